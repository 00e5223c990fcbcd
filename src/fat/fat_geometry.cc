/*
 * Turns the raw parameter block of a boot sector into a FatGeometry, refusing numbers that
 * contradict each other or the room the volume has. read_fat_geometry checks in the order that its
 * arithmetic needs: sizes before they divide, the start of the data before the cluster count, the
 * count before the type, the type before the size that a FAT needs. The small methods work from
 * type and cluster_size, so they hold only once those are set.
 */
#include "fat/fat_geometry.h"

#include "disk/boot_sector.h"
#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "host/hint.h"

namespace kva2zeb {

const char kCheckTheVolume[] =
    "have fsck.fat, or CHKDSK in DOS, look at the volume";

namespace {

// Only a boot sector with the extended signature has the state byte.
bool state_says_dirty(const std::uint8_t* boot, std::size_t state,
                      std::size_t signature) {
  // Without the signature the state byte may be boot code, whose low bit would pass for a dirty
  // flag.
  return (boot[signature] == fat::kExtendedSignatureShort ||
          boot[signature] == fat::kExtendedSignatureFull) &&
         (boot[state] & fat::kStateDirty) != 0;
}

}  // namespace

std::uint32_t FatGeometry::max_entry() const {
  // FAT32 uses 28 bits of each 32-bit entry, so this does not follow from entry_bits().
  return type == FatType::kFat12   ? 0xFFF
         : type == FatType::kFat16 ? 0xFFFF
                                   : 0x0FFFFFFF;
}

std::uint32_t FatGeometry::entry_bits() const {
  return type == FatType::kFat12 ? 12 : type == FatType::kFat16 ? 16 : 32;
}

std::uint64_t FatGeometry::max_directory_clusters() const {
  // 65536 entries of 32 bytes are 2 MiB: 512 clusters of 4 KiB, or 32 of 64 KiB.
  return clusters_for(std::uint64_t{fat::kMaxDirectoryEntries} *
                      fat::kEntrySize);
}

bool read_fat_geometry(const std::uint8_t* boot, VolumeLocation location,
                       FatGeometry* g, std::string* why) {
  const auto impossible = [why](const std::string& what) {
    *why = with_hint("impossible boot sector: " + what, kCheckTheVolume);
    return false;
  };
  *g = FatGeometry();
  // *g is filled as the checks go, so after a false return it holds only part of a geometry.
  g->volume_offset = location.offset;
  g->bytes_per_sector = get_le16(boot + fat::BPB_BytsPerSec);
  const std::uint32_t sectors_per_cluster = boot[fat::BPB_SecPerClus];
  g->reserved_sectors = get_le16(boot + fat::BPB_RsvdSecCnt);
  g->fat_count = boot[fat::BPB_NumFATs];
  g->root_entries = get_le16(boot + fat::BPB_RootEntCnt);
  const std::uint32_t total16 = get_le16(boot + fat::BPB_TotSec16);
  const std::uint32_t fat16_sectors = get_le16(boot + fat::BPB_FATSz16);
  const std::uint32_t total32 = get_le32(boot + fat::BPB_TotSec32);
  if (!possible_bytes_per_sector(g->bytes_per_sector)) {
    return impossible(std::to_string(g->bytes_per_sector) +
                      " bytes per sector");
  }
  if (!possible_sectors_per_cluster(sectors_per_cluster)) {
    return impossible(std::to_string(sectors_per_cluster) +
                      " sectors per cluster");
  }
  g->cluster_size = g->bytes_per_sector * sectors_per_cluster;
  // Two sizes that are possible alone can still be too much together: 512 * 128 is just 64 KiB and
  // passes, 4096 * 128 does not.
  if (g->cluster_size > fat::kMaxClusterSize) {
    return impossible("clusters of " + std::to_string(g->cluster_size) +
                      " bytes, more than 64 KiB");
  }
  if (g->reserved_sectors == 0) return impossible("no reserved sectors");
  if (g->fat_count == 0) return impossible("no FAT");
  // A 16-bit FAT size of 0 is FAT32's layout.
  const bool fat32 = fat16_sectors == 0;
  g->fat_sectors = fat32 ? get_le32(boot + fat::BPB_FATSz32) : fat16_sectors;
  if (g->fat_sectors == 0) return impossible("FATs of no sectors");
  if (fat32 && g->root_entries != 0) {
    return impossible("a FAT32 volume with a fixed root directory");
  }
  if (!fat32 && g->root_entries == 0) {
    return impossible("a root directory of no entries");
  }
  const std::uint64_t total_sectors = total16 != 0 ? total16 : total32;
  // Rounded up to whole sectors: 17 entries are 544 bytes and take two sectors of 512. On FAT32
  // this comes to 0.
  const std::uint64_t root_sectors =
      (std::uint64_t{g->root_entries} * fat::kEntrySize + g->bytes_per_sector -
       1) /
      g->bytes_per_sector;
  // Summed in 64 bits, since a large FAT size times the count could wrap and pass the next check.
  g->first_data_sector = g->reserved_sectors +
                         std::uint64_t{g->fat_count} * g->fat_sectors +
                         root_sectors;
  // Also keeps the subtraction below from wrapping.
  if (total_sectors <= g->first_data_sector) {
    return impossible(std::to_string(total_sectors) +
                      " sectors, too few for its FATs and root directory");
  }
  const std::uint64_t clusters =
      (total_sectors - g->first_data_sector) / sectors_per_cluster;
  if (clusters == 0) return impossible("no data clusters");
  // The limits keep last_cluster() below the bad cluster mark: 65524 clusters end at 0xFFF5, and
  // the mark is 0xFFF7.
  if (fat32 ? clusters > fat::kMaxFat32Clusters
            : clusters > fat::kMaxFat16Clusters) {
    return impossible(std::to_string(clusters) + " clusters, more than " +
                      (fat32 ? "FAT32" : "FAT16") + " can number");
  }
  g->cluster_count = static_cast<std::uint32_t>(clusters);
  // Must be set before entry_bits() is called below.
  g->type = fat32                                        ? FatType::kFat32
            : g->cluster_count <= fat::kMaxFat12Clusters ? FatType::kFat12
                                                         : FatType::kFat16;
  // A FAT must hold an entry for each cluster and the two before them; a
  // larger one is legal, and DOS never reads past the clusters it counts.
  const std::uint64_t needed_bytes =
      ((std::uint64_t{g->cluster_count} + 2) * g->entry_bits() + 7) / 8;
  // 4084 FAT12 clusters need 4086 entries of 12 bits, which is 6129 bytes or 12 sectors of 512.
  const std::uint64_t needed_sectors =
      (needed_bytes + g->bytes_per_sector - 1) / g->bytes_per_sector;
  if (g->fat_sectors < needed_sectors) {
    return impossible("FATs of " + std::to_string(g->fat_sectors) +
                      " sectors cannot hold " +
                      std::to_string(g->cluster_count) + " clusters");
  }
  if (total_sectors * g->bytes_per_sector > location.length) {
    *why = with_hint(
        "the volume is " + std::to_string(total_sectors * g->bytes_per_sector) +
            " bytes long, but the image holds only " +
            std::to_string(location.length) + " of them (cut short?)",
        kCheckTheVolume);
    return false;
  }
  if (fat32) {
    const std::uint16_t flags = get_le16(boot + fat::BPB_ExtFlags32);
    // The low bits count only with mirroring off: 0x0081 selects FAT 1, 0x0001 still FAT 0.
    g->active_fat =
        (flags & fat::kMirroringOff) != 0 ? flags & fat::kActiveFatMask : 0;
    if (g->active_fat >= g->fat_count) {
      return impossible("FAT " + std::to_string(g->active_fat) +
                        " is in use, but there are only " +
                        std::to_string(g->fat_count));
    }
    g->root_cluster = get_le32(boot + fat::BPB_RootClus32);
    // cluster_offset() subtracts 2, so a smaller number would wrap.
    if (g->root_cluster < fat::kFirstDataCluster ||
        g->root_cluster > g->last_cluster()) {
      return impossible("the root directory at cluster " +
                        std::to_string(g->root_cluster) +
                        ", outside the volume");
    }
    // Not held against the reserved sectors here: the volume can still be read, and FatReplace
    // refuses to write to it.
    const std::uint32_t fs_info = get_le16(boot + fat::BPB_FSInfo32);
    // Sector 0 is the boot sector; 0xFFFF names none either.
    g->fs_info_sector = fs_info == fat::kNoFsInfo ? 0 : fs_info;
    g->dirty = state_says_dirty(boot, fat::BS_NTres32, fat::BS_BootSig32);
  } else {
    // The fields that only FAT32 has keep their zeros: first FAT, fixed root, no FSInfo. A dirty
    // volume is still accepted; FatReplace::check_clean turns it away.
    g->dirty = state_says_dirty(boot, fat::BS_NTres, fat::BS_BootSig);
  }
  return true;
}

}  // namespace kva2zeb
