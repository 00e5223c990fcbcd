// The numbers of a FAT volume that its boot sector gives, checked for
// whether they can be true, and where they put its parts in the image.
#ifndef KVA2ZEB_FAT_FAT_GEOMETRY_H_
#define KVA2ZEB_FAT_FAT_GEOMETRY_H_

#include <cstdint>
#include <string>

#include "disk/volume_location.h"

namespace kva2zeb {

enum class FatType { kFat12, kFat16, kFat32 };

struct FatGeometry {
  FatType type = FatType::kFat12;
  std::uint64_t volume_offset = 0;  // in the image
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t cluster_size = 0;  // in bytes
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_count = 0;
  std::uint32_t fat_sectors = 0;   // of each copy
  std::uint32_t active_fat = 0;    // the copy that is read
  std::uint32_t root_entries = 0;  // of the fixed root; 0 on FAT32
  std::uint64_t first_data_sector = 0;
  std::uint32_t cluster_count = 0;  // data clusters, numbered from 2
  std::uint32_t root_cluster = 0;   // 0, the fixed root, before FAT32
  // FAT32; 0 when it has none, and damage past the reserved sectors.
  std::uint32_t fs_info_sector = 0;
  bool dirty = false;  // the boot sector says: not cleanly unmounted

  std::uint32_t last_cluster() const { return cluster_count + 1; }
  // The largest value that a FAT entry holds. It and the seven below it
  // end a chain; the one below them marks a bad cluster.
  std::uint32_t max_entry() const;
  std::uint32_t bad_cluster_mark() const { return max_entry() - 8; }
  std::uint32_t end_of_chain_mark() const { return max_entry() - 7; }
  std::uint32_t entry_bits() const;
  // The clusters that a file of size bytes takes.
  std::uint64_t clusters_for(std::uint64_t size) const {
    return (size + cluster_size - 1) / cluster_size;
  }
  // The most clusters that a directory's chain may hold.
  std::uint64_t max_directory_clusters() const;

  // Offsets in the image.
  std::uint64_t sector_offset(std::uint64_t sector) const {
    return volume_offset + sector * bytes_per_sector;
  }
  std::uint64_t fat_offset(std::uint32_t copy) const {
    return sector_offset(reserved_sectors + std::uint64_t{copy} * fat_sectors);
  }
  std::uint64_t cluster_offset(std::uint32_t cluster) const {
    return sector_offset(first_data_sector) +
           std::uint64_t{cluster - 2} * cluster_size;
  }
  // The fixed root follows the last FAT.
  std::uint64_t root_offset() const { return fat_offset(fat_count); }
};

// Reads the geometry out of the first 512 bytes of the boot sector of the
// volume at location. False with *why, which says what cannot be true, when a
// number is impossible or the volume does not fit where it lies.
bool read_fat_geometry(const std::uint8_t* boot, VolumeLocation location,
                       FatGeometry* geometry, std::string* why);

// The next step after a message about a damaged volume, or one that was
// not cleanly unmounted.
extern const char kCheckTheVolume[];

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_FAT_GEOMETRY_H_
