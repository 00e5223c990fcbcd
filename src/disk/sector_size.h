// The sector that a disk is counted in: by the partition table, and by the
// containers (a VHD's table and bitmaps), whatever the volume's own
// sector size.
#ifndef KVA2ZEB_DISK_SECTOR_SIZE_H_
#define KVA2ZEB_DISK_SECTOR_SIZE_H_

#include <cstdint>

namespace kva2zeb {

constexpr std::uint64_t kSectorSize = 512;

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_SECTOR_SIZE_H_
