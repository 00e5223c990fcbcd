/*
 * Tests four fields in bytes 11 to 16 of a sector, stopping at the first that no FAT volume could
 * hold; neither the jump nor the boot signature is looked at.
 */
#include "disk/boot_sector.h"

#include "disk/boot_sector_layout.h"
#include "dos/le_bytes.h"

namespace kva2zeb {

bool possible_bytes_per_sector(std::uint32_t bytes_per_sector) {
  return is_power_of_two(bytes_per_sector) && bytes_per_sector >= 512 &&
         bytes_per_sector <= 4096;
}

bool possible_sectors_per_cluster(std::uint32_t sectors_per_cluster) {
  return is_power_of_two(sectors_per_cluster);
}

bool has_possible_parameters(const std::uint8_t* boot) {
  // The caller must supply at least 17 bytes.
  return possible_bytes_per_sector(get_le16(boot + fat::BPB_BytsPerSec)) &&
         possible_sectors_per_cluster(boot[fat::BPB_SecPerClus]) &&
         get_le16(boot + fat::BPB_RsvdSecCnt) != 0 &&
         boot[fat::BPB_NumFATs] != 0;
}

}  // namespace kva2zeb
