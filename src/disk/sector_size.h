// The sector that a disk is counted in: by the partition table, and by the
// containers (a VHD's table and bitmaps), whatever the volume's own
// sector size.
#ifndef KVA2ZEB_DISK_SECTOR_SIZE_H_
#define KVA2ZEB_DISK_SECTOR_SIZE_H_

#include <cstdint>

namespace kva2zeb {

constexpr std::uint64_t kSectorSize = 512;

// The start of the sector of sector_size bytes that holds offset, and the
// end of the last one that value reaches into, counted from where the
// sectors start.
constexpr std::uint64_t round_down(std::uint64_t offset,
                                   std::uint64_t sector_size) {
  return offset / sector_size * sector_size;
}
constexpr std::uint64_t round_up(std::uint64_t value,
                                 std::uint64_t sector_size) {
  return round_down(value + sector_size - 1, sector_size);
}

// Whether the byte ranges [a, a + a_size) and [b, b + b_size) share a byte.
constexpr bool overlap(std::uint64_t a, std::uint64_t a_size, std::uint64_t b,
                       std::uint64_t b_size) {
  return a < b + b_size && b < a + a_size;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_SECTOR_SIZE_H_
