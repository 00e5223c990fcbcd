/*
 * Makes test volumes and disks, reads them through FatVolume, and reads or damages their bytes
 * directly. The VolumeBytes constructor works out the layout from the boot sector once, and its
 * other methods turn those numbers into offsets in the caller's string, which they change in
 * place. The string must therefore outlive the object, and later changes to the boot sector's
 * layout fields go unnoticed. The damage functions look up a directory entry by name, then rewrite
 * links or a start cluster.
 */
#include "testing/fat_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk/disk_image.h"
#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "fat/fat_directory.h"
#include "fat/fat_layout.h"
#include "host/file_system.h"

namespace kva2zeb {

std::unique_ptr<FatVolume> open_volume(ImageFile* image, std::string* err,
                                       const std::string& name) {
  VolumeLocation location;
  if (!locate_fat_volume(image, name, kFirstFatPartition,
                         "KVA2ZEB_DRIVE_C_PARTITION", &location, err)) {
    return nullptr;
  }
  return FatVolume::open(image, name, location, err);
}

bool read_whole(FatVolume* volume, const std::string& path, std::string* data,
                std::string* err) {
  Lookup found;
  std::unique_ptr<InputFile> file =
      volume->open_for_reading(dos_path_names(path), &found, err);
  // A file that did not open gives false before the read, which is limited to 1 << 24 bytes, or 16
  // MiB.
  return file != nullptr && read_up_to(file.get(), 1 << 24, data, err);
}

std::string pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The i * 7 part repeats every 256 bytes, so i / 512 is what tells sectors apart: byte 0 is
    // seed and byte 512 is seed + 1. The whole pattern repeats after 128 KiB.
    bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7 + i / 512));
  }
  return bytes;
}

void make_volume_with_data_file(FatKind kind, const std::string& image,
                                const std::string& contents) {
  make_volume(kind, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", contents);
}

std::string make_dynamic_vhd_disk(const TempDir& dir,
                                  const std::string& old_data,
                                  std::uint64_t disk_size) {
  const std::string raw = dir / "disk.img";
  // 8192 sectors of 512 bytes are 4 MiB, just the 4096 KiB that make_volume gives a FAT16 volume.
  make_mbr_disk(raw, disk_size, {"start=2048, size=8192, type=6"});
  make_volume(FatKind::kFat16, raw + ".volume");
  place_volume(raw + ".volume", raw, kVhdVolumeOffset);
  mtools("mmd", raw, "::/_DAT", kVhdVolumeOffset);
  mtools_put(raw, "/_DAT/DOSMGR.DAT", old_data, kVhdVolumeOffset);
  mtools_put(raw, "/ZEROS.BIN", std::string(3 << 19, '\0'), kVhdVolumeOffset);
  const std::string vhd = dir / "disk.vhd";
  make_dynamic_vhd(raw, vhd);
  return read_file(vhd);
}

VolumeBytes::VolumeBytes(std::string* bytes) : bytes_(bytes) {
  const std::uint8_t* boot = raw(0);
  bytes_per_sector_ = get_le16(boot + fat::BPB_BytsPerSec);
  const std::uint32_t fat16_sectors = get_le16(boot + fat::BPB_FATSz16);
  // A FAT32 boot sector keeps its 16-bit FAT size at zero and has the real one in the 32-bit
  // field.
  fat32_ = fat16_sectors == 0;
  fat_ = std::size_t{get_le16(boot + fat::BPB_RsvdSecCnt)} * bytes_per_sector_;
  fat_size_ =
      std::size_t{fat32_ ? get_le32(boot + fat::BPB_FATSz32) : fat16_sectors} *
      bytes_per_sector_;
  copies_ = boot[fat::BPB_NumFATs];
  cluster_size_ = bytes_per_sector_ * boot[fat::BPB_SecPerClus];
  const std::size_t root_bytes =
      std::size_t{get_le16(boot + fat::BPB_RootEntCnt)} * fat::kEntrySize;
  // The root directory is rounded up to whole sectors: 500 entries of 32 bytes are 16,000 bytes
  // and take 32 sectors of 512. FAT32 has no such area and adds nothing here.
  data_ = fat_ + copies_ * fat_size_ +
          (root_bytes + bytes_per_sector_ - 1) / bytes_per_sector_ *
              bytes_per_sector_;
  const std::uint32_t total16 = get_le16(boot + fat::BPB_TotSec16);
  const std::uint64_t total =
      total16 != 0 ? total16 : get_le32(boot + fat::BPB_TotSec32);
  clusters_ = static_cast<std::uint32_t>((total * bytes_per_sector_ - data_) /
                                         cluster_size_);
  // The cluster count alone separates FAT12 from FAT16, so it has to be computed first.
  bits_ = fat32_ ? 32 : clusters_ <= fat::kMaxFat12Clusters ? 12 : 16;
}

std::uint32_t VolumeBytes::root_cluster() {
  return get_le32(raw(0) + fat::BPB_RootClus32);
}

std::size_t VolumeBytes::fs_info() {
  return std::size_t{get_le16(raw(0) + fat::BPB_FSInfo32)} * bytes_per_sector_;
}

std::uint32_t VolumeBytes::fat_entry(std::uint32_t cluster) {
  std::uint8_t* at = raw(fat_entry_offset(cluster));
  // Two FAT12 entries share three bytes. Cluster 2 is the low 12 bits at byte 24 / 8 = 3, and
  // cluster 3 the high 12 bits at byte 36 / 8 = 4.
  if (bits_ == 12) {
    const std::uint32_t pair = get_le16(at);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
  }
  return bits_ == 16 ? get_le16(at) : get_le32(at) & 0x0FFFFFFF;
}

void VolumeBytes::set_fat_entry(std::uint32_t cluster, std::uint32_t value) {
  for (std::size_t copy = 0; copy < copies_; ++copy) {
    std::uint8_t* at = raw(fat_ + copy * fat_size_ + cluster * bits_ / 8);
    // The neighbour's four bits in the pair are kept: writing 0x123 into 0xABC5 gives 0x1235 for
    // an odd cluster and 0xA123 for an even one. The value must fit in 12 bits.
    if (bits_ == 12) {
      const std::uint32_t pair = get_le16(at);
      put_le16(static_cast<std::uint16_t>((cluster & 1) != 0
                                              ? (pair & 0x000F) | value << 4
                                              : (pair & 0xF000) | value),
               at);
    } else if (bits_ == 16) {
      put_le16(static_cast<std::uint16_t>(value), at);
    } else {
      put_le32(value, at);
    }
  }
}

std::uint32_t VolumeBytes::free_clusters() {
  std::uint32_t count = 0;
  for (std::uint32_t c = 2; c <= last_cluster(); ++c) {
    if (fat_entry(c) == 0) ++count;
  }
  return count;
}

std::vector<std::uint32_t> VolumeBytes::chain(std::uint32_t first) {
  std::vector<std::uint32_t> clusters;
  // Any link outside the data clusters ends the walk, be it an end mark, a bad mark or zero. The
  // size test stops a looping chain once it has clusters_ + 1 entries.
  for (std::uint32_t c = first;
       c >= 2 && c <= last_cluster() && clusters.size() <= clusters_;
       c = fat_entry(c)) {
    clusters.push_back(c);
  }
  return clusters;
}

void VolumeBytes::move_second_cluster(std::uint32_t first, std::uint32_t to) {
  ASSERT_EQ(fat_entry(to), 0u);
  const std::uint32_t second = fat_entry(first);
  std::memcpy(raw(cluster_offset(to)), raw(cluster_offset(second)),
              cluster_size_);
  std::memset(raw(cluster_offset(second)), 0, cluster_size_);
  // The old link is copied before it is cleared, or the rest of the chain would be lost. With 5,
  // 6, 7 and to as 20, the chain becomes 5, 20, 7.
  set_fat_entry(to, fat_entry(second));
  set_fat_entry(second, 0);
  set_fat_entry(first, to);
}

std::size_t VolumeBytes::entry(const std::string& name) {
  // Searches the whole image in entry-sized steps, not just directories, so file data that matches
  // at such an offset counts too. The name must be padded to its full 11 bytes.
  for (std::size_t at = 0; at + fat::kEntrySize <= bytes_->size();
       at += fat::kEntrySize) {
    if (bytes_->compare(at, fat::kNameSize, name) == 0) return at;
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

std::uint32_t VolumeBytes::first_cluster(std::size_t entry) {
  return decode_entry(raw(entry), type(), entry).first_cluster;
}

void VolumeBytes::set_first_cluster(std::size_t entry, std::uint32_t cluster) {
  DirectoryEntry decoded = decode_entry(raw(entry), type(), entry);
  decoded.first_cluster = cluster;
  // encode_entry takes a timestamp, so the entry's own date and time are read back first to keep
  // them.
  const DosTimestamp written = {get_le16(raw(entry + fat::DIR_ModDate)),
                                get_le16(raw(entry + fat::DIR_ModTime))};
  encode_entry(decoded, type(), written, raw(entry));
}

std::uint32_t first_data_sector(const std::uint8_t* boot) {
  const std::uint32_t fat16 = get_le16(boot + fat::BPB_FATSz16);
  const std::uint32_t bytes_per_sector = get_le16(boot + fat::BPB_BytsPerSec);
  return get_le16(boot + fat::BPB_RsvdSecCnt) +
         boot[fat::BPB_NumFATs] *
             (fat16 != 0 ? fat16 : get_le32(boot + fat::BPB_FATSz32)) +
         (get_le16(boot + fat::BPB_RootEntCnt) * 32u + bytes_per_sector - 1) /
             bytes_per_sector;
}

std::uint32_t data_file_cluster(VolumeBytes* v) {
  return v->first_cluster(v->entry(kDataFileName));
}

void chain_into_a_free_cluster(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), 0);
}

void chain_at_a_bad_cluster(std::string* b) {
  VolumeBytes v(b);
  // The mark is the end mark less 8: 0xFF7, 0xFFF7 or 0x0FFFFFF7.
  v.set_fat_entry(data_file_cluster(&v), v.bad_mark());
}

void chain_in_its_directory(std::string* b) {
  VolumeBytes v(b);
  v.set_first_cluster(v.entry(kDataFileName),
                      v.first_cluster(v.entry(kDatName)));
}

void chain_past_a_directory(VolumeBytes* v, std::uint32_t first) {
  // Overwrites whatever these entries held, in every FAT copy. Nothing checks the range, so the
  // volume must have clusters up to first + 4097.
  for (std::uint32_t c = first; c < first + 4097; ++c)
    v->set_fat_entry(c, c + 1);
  v->set_fat_entry(first + 4097, v->end_mark());
}

void directory_past_its_bound(std::string* b) {
  VolumeBytes v(b);
  chain_past_a_directory(&v, v.first_cluster(v.entry(kDatName)));
}

}  // namespace kva2zeb
