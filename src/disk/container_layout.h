// Where the images of other emulators keep the magic numbers that tell
// them from a raw disk: qcow2 (integers big-endian) and VMDK (a VDI's
// are in vdi_layout.h), as byte offsets named as the boot sector's are.
#ifndef KVA2ZEB_DISK_CONTAINER_LAYOUT_H_
#define KVA2ZEB_DISK_CONTAINER_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {

namespace qcow {
constexpr std::size_t QCOW_Magic = 0;  // 4
constexpr char kMagic[] = "QFI\xfb";
}  // namespace qcow

namespace vmdk {
// A sparse extent's header, an ESX server's COW disk's, or a descriptor
// file's first line, each at 0.
constexpr std::size_t VMDK_Magic = 0;
constexpr char kSparseMagic[] = "KDMV";
constexpr char kCowdMagic[] = "COWD";
constexpr char kDescriptorStart[] = "# Disk DescriptorFile";
}  // namespace vmdk

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_CONTAINER_LAYOUT_H_
