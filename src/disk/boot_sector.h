// Whether a sector could be a FAT volume's boot sector, as far as telling a
// bare volume from a partitioned disk needs; the FAT layer's geometry checks
// the rest.
#ifndef KVA2ZEB_DISK_BOOT_SECTOR_H_
#define KVA2ZEB_DISK_BOOT_SECTOR_H_

#include <cstdint>

namespace kva2zeb {

// A power of two from 512 to 4096.
bool possible_bytes_per_sector(std::uint32_t bytes_per_sector);
// A power of two.
bool possible_sectors_per_cluster(std::uint32_t sectors_per_cluster);

// Whether the parameter block of the boot sector could be a FAT volume's:
// bytes and sectors per cluster possible, and some reserved sectors and
// FATs. read_fat_geometry says which of these fails, and checks much more.
bool has_possible_parameters(const std::uint8_t* boot);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_BOOT_SECTOR_H_
