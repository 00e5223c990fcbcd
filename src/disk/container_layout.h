// Where the images of other emulators keep the magic numbers that tell
// them from a raw disk: qcow2 (integers big-endian), as byte offsets
// named as the boot sector's are; a VDI's are in vdi_layout.h, a VMDK's
// in vmdk_layout.h.
#ifndef KVA2ZEB_DISK_CONTAINER_LAYOUT_H_
#define KVA2ZEB_DISK_CONTAINER_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {

namespace qcow {
constexpr std::size_t QCOW_Magic = 0;  // 4
constexpr char kMagic[] = "QFI\xfb";
}  // namespace qcow

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_CONTAINER_LAYOUT_H_
