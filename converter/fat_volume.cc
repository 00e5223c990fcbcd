/*
 * Opens a FAT12, FAT16 or FAT32 volume inside a disk image, finds, lists and reads its files, and
 * replaces whole files. open checks the boot sector and sets the geometry that the later offset
 * arithmetic relies on; the FAT and the directories are read on first use and then cached in the
 * object. Paths go through locate, which walks the cached directories, while chain follows the
 * links in fat_. replace_file does the refusals and the planning, then write_replacement writes in
 * an order that keeps the old or the new contents reachable, and updates the caches as it goes.
 */
#include "fat_volume.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "dos_drive.h"
#include "le_bytes.h"

namespace kva2zeb {

namespace {

constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kNameSize = 11;
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kDirectoryAttribute = 0x10;
constexpr std::uint8_t kArchive = 0x20;
// All four low bits together mark a piece of a long name. The value includes kVolumeLabel, so it
// has to be compared as a whole and not tested bit by bit.
constexpr std::uint8_t kLongName = 0x0F;
constexpr std::uint8_t kDeleted = 0xE5;
// A stored first byte of 0x05 stands for a name that starts with 0xE5.
constexpr std::uint8_t kStandsForDeletedByte = 0x05;
constexpr std::uint32_t kFsInfoLeadSignature = 0x41615252;
constexpr std::uint32_t kFsInfoStructSignature = 0x61417272;
constexpr std::uint32_t kFsInfoTrailSignature = 0xAA550000;
constexpr std::uint32_t kUnknownFreeCount = 0xFFFFFFFF;

// The bytes that a short name may hold besides letters, digits and bytes
// above 127.
bool is_short_name_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The 11-byte short name that DOS makes of a name: capitals, the name cut
// to 8 bytes and the extension to 3. False when no short name is made of it
// (nothing before the dot, a second dot); with strict, also when a byte is
// one that a short name may not hold.
bool short_name_of(const std::string& component, bool strict,
                   std::string* key) {
  // locate calls this without strict, so that a lookup cuts names as DOS does; replace_file calls
  // it with strict before it creates anything. "archive2024.text" gives the key "ARCHIVE2TEX"
  // either way.
  const std::string folded = fold_dos_case(component);
  const std::string::size_type dot = folded.find('.');
  const std::string base = folded.substr(0, dot);
  const std::string ext =
      dot == std::string::npos ? std::string() : folded.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return false;
  *key = base.substr(0, 8);
  key->resize(8, ' ');
  *key += ext.substr(0, 3);
  key->resize(kNameSize, ' ');
  if (!strict) return true;
  // Built again without padding, because the spaces that fill up the key would fail the byte test.
  const std::string cut = base.substr(0, 8) + ext.substr(0, 3);
  return std::all_of(cut.begin(), cut.end(), [](char c) {
    return is_short_name_byte(static_cast<unsigned char>(c));
  });
}

std::string display_name(const std::string& key) {
  std::string base = key.substr(0, 8);
  std::string ext = key.substr(8, 3);
  // A blank extension gives npos, npos + 1 wraps to 0, and erase then empties it, which is what
  // leaves out the dot below.
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

// The local time as DOS stamps a file with it.
void dos_time_now(std::uint16_t* date, std::uint16_t* time_of_day) {
  const std::time_t now = std::time(nullptr);
  struct tm local = {};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // tm_year counts from 1900 and DOS years from 1980, so an earlier clock would give a negative
  // year; it is stamped as midnight on 1 January 1980 instead. The time keeps seconds in five bits
  // by halving them: 13:45:30 becomes 13 << 11 | 45 << 5 | 15, which is 0x6DAF.
  if (local.tm_year < 80) {
    *date = (1 << 5) | 1;
    *time_of_day = 0;
    return;
  }
  *date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 |
                                     (local.tm_mon + 1) << 5 | local.tm_mday);
  *time_of_day = static_cast<std::uint16_t>(
      local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

// Reads a file from the cluster offsets worked out when it was opened, so it never looks at the
// FAT. The image is borrowed and must outlive it, and the offset list is not renewed when the
// volume replaces the file.
class FatInputFile : public InputFile {
 public:
  FatInputFile(ImageFile* image, std::vector<std::uint64_t> cluster_offsets,
               std::uint32_t cluster_size, std::uint32_t size)
      : image_(image),
        cluster_offsets_(std::move(cluster_offsets)),
        cluster_size_(cluster_size),
        size_(size) {}

  // One call stops at the end of the current cluster, so a caller has to loop until *got is 0.
  // With 4096-byte clusters, position 4000 and 1000 bytes wanted from a long file, it gives 96
  // bytes, and the next call starts in the next cluster.
  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    const std::uint32_t in_cluster = position_ % cluster_size_;
    const std::size_t n = std::min<std::size_t>(
        {size, size_ - position_, cluster_size_ - in_cluster});
    // At the end of the file n is 0, and the position may then index one past the last offset, or
    // into an empty list for an empty file; the test keeps that from being evaluated.
    if (n > 0 && !image_->read_at(
                     cluster_offsets_[position_ / cluster_size_] + in_cluster,
                     buffer, n, err)) {
      return false;
    }
    // Moved only after a successful read, so a failed call leaves the position where it was.
    position_ += static_cast<std::uint32_t>(n);
    *got = n;
    return true;
  }

 private:
  ImageFile* image_;
  std::vector<std::uint64_t> cluster_offsets_;
  std::uint32_t cluster_size_;
  std::uint32_t size_;
  std::uint32_t position_ = 0;
};

}  // namespace

// No components means the root, which comes out as a single backslash.
std::string dos_path_text(const std::vector<std::string>& components) {
  std::string path = "\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    path += (i > 0 ? "\\" : "") + components[i];
  }
  return path;
}

// Reads no more than the boot sector. When that is refused the half-filled object is thrown away,
// so read_boot_sector may set members before it has checked them.
std::unique_ptr<FatVolume> FatVolume::open(ImageFile* image, std::string name,
                                           VolumeLocation where,
                                           std::string* err) {
  std::unique_ptr<FatVolume> volume(new FatVolume(image, std::move(name)));
  if (!volume->read_boot_sector(where, err)) return nullptr;
  return volume;
}

std::string FatVolume::fail(const std::string& what) const {
  return name_ + ": " + what;
}

bool FatVolume::read_boot_sector(VolumeLocation where, std::string* err) {
  std::uint8_t boot[512];
  if (where.length < sizeof boot) {
    *err = fail("too short for a FAT volume (" + std::to_string(where.length) +
                " bytes)");
    return false;
  }
  if (!image_->read_at(where.offset, boot, sizeof boot, err)) return false;
  const auto impossible = [&](const std::string& what) {
    *err = fail("impossible boot sector: " + what);
    return false;
  };
  volume_offset_ = where.offset;
  bytes_per_sector_ = get_le16(boot + 11);
  const std::uint32_t sectors_per_cluster = boot[13];
  reserved_sectors_ = get_le16(boot + 14);
  fat_count_ = boot[16];
  root_entries_ = get_le16(boot + 17);
  const std::uint32_t total16 = get_le16(boot + 19);
  const std::uint32_t fat16_sectors = get_le16(boot + 22);
  const std::uint32_t total32 = get_le32(boot + 32);
  // The sector size is checked before anything else because it is a divisor in the sums that
  // follow, and read_fs_info needs a sector of at least 512 bytes.
  if (!is_power_of_two(bytes_per_sector_) || bytes_per_sector_ < 512 ||
      bytes_per_sector_ > 4096) {
    return impossible(std::to_string(bytes_per_sector_) + " bytes per sector");
  }
  if (!is_power_of_two(sectors_per_cluster)) {
    return impossible(std::to_string(sectors_per_cluster) +
                      " sectors per cluster");
  }
  cluster_size_ = bytes_per_sector_ * sectors_per_cluster;
  if (reserved_sectors_ == 0) return impossible("no reserved sectors");
  if (fat_count_ == 0) return impossible("no FAT");
  // A zero in the 16-bit FAT size is what marks FAT32, whose size is in a 32-bit field. This is
  // settled before the cluster count is known.
  const bool fat32 = fat16_sectors == 0;
  fat_sectors_ = fat32 ? get_le32(boot + 36) : fat16_sectors;
  if (fat_sectors_ == 0) return impossible("FATs of no sectors");
  // The 16-bit count is 0 when the volume is described by the 32-bit one.
  const std::uint64_t total_sectors = total16 != 0 ? total16 : total32;
  // Rounded up to whole sectors: 500 entries take 16000 bytes, which is 31.25 sectors of 512 and
  // so 32. With no root entries, as FAT32 must have, the result is 0.
  const std::uint64_t root_sectors =
      (std::uint64_t{root_entries_} * kEntrySize + bytes_per_sector_ - 1) /
      bytes_per_sector_;
  first_data_sector_ = reserved_sectors_ +
                       std::uint64_t{fat_count_} * fat_sectors_ + root_sectors;
  // Has to come before the subtraction below, which is unsigned and would wrap to a huge cluster
  // count.
  if (total_sectors <= first_data_sector_) {
    return impossible(std::to_string(total_sectors) +
                      " sectors, too few for its FATs and root directory");
  }
  const std::uint64_t clusters =
      (total_sectors - first_data_sector_) / sectors_per_cluster;
  // The last cluster number is the count plus 1. At the limit that is 0x0FFFFFF6, just below the
  // value that marks a bad cluster, so no real cluster can be mistaken for a mark.
  if (clusters == 0 || clusters > 0x0FFFFFF5) {
    return impossible(std::to_string(clusters) + " clusters");
  }
  cluster_count_ = static_cast<std::uint32_t>(clusters);
  type_ = fat32                   ? Type::kFat32
          : cluster_count_ < 4085 ? Type::kFat12
                                  : Type::kFat16;
  // FAT16 links hold 16 bits, and values from 0xFFF7 on are no clusters.
  if (type_ == Type::kFat16 && cluster_count_ >= 65525) {
    return impossible("a FAT16 volume of " + std::to_string(cluster_count_) +
                      " clusters");
  }
  const std::uint64_t entry_bits = type_ == Type::kFat12   ? 12
                                   : type_ == Type::kFat16 ? 16
                                                           : 32;
  // The 2 stands for the first two entries, which belong to no cluster. A FAT12 volume of 2847
  // clusters needs 2849 * 12 bits, or 4274 bytes: nine sectors of 512 hold them, eight do not.
  // fat_entry and set_fat_entry index without a bounds check and depend on this.
  if (std::uint64_t{fat_sectors_} * bytes_per_sector_ * 8 <
      (std::uint64_t{cluster_count_} + 2) * entry_bits) {
    return impossible("FATs of " + std::to_string(fat_sectors_) +
                      " sectors cannot hold " + std::to_string(cluster_count_) +
                      " clusters");
  }
  // Checked against the length of the volume's own location, so that cluster offsets computed
  // later stay inside it.
  if (total_sectors * bytes_per_sector_ > where.length) {
    *err = fail("the volume is " +
                std::to_string(total_sectors * bytes_per_sector_) +
                " bytes long, but the image holds only " +
                std::to_string(where.length) + " of them (cut short?)");
    return false;
  }
  if (fat32) {
    if (root_entries_ != 0) {
      return impossible("a FAT32 volume with a fixed root directory");
    }
    const std::uint16_t flags = get_le16(boot + 40);
    // Bit 7 turns mirroring off: then only the FAT that bits 0-3 name is
    // read.
    active_fat_ = (flags & 0x80) != 0 ? flags & 0x0F : 0;
    if (active_fat_ >= fat_count_) {
      return impossible("FAT " + std::to_string(active_fat_) +
                        " is in use, but there are only " +
                        std::to_string(fat_count_));
    }
    root_cluster_ = get_le32(boot + 44);
    // Cluster numbers run from 2 to the count plus 1.
    if (root_cluster_ < 2 || root_cluster_ >= cluster_count_ + 2) {
      return impossible("the root directory at cluster " +
                        std::to_string(root_cluster_));
    }
    fs_info_sector_ = get_le16(boot + 48);
    // The FAT32 boot sector keeps this flag at another place than the FAT12 and FAT16 one. Only
    // check_clean looks at it, so a dirty volume can still be read.
    boot_dirty_ = (boot[0x41] & 0x01) != 0;
  } else {
    if (root_entries_ == 0) return impossible("a root directory of no entries");
    boot_dirty_ = (boot[0x25] & 0x01) != 0;
  }
  return true;
}

// Data clusters are numbered from 2, so cluster must be at least 2 or the subtraction wraps. With
// data from sector 33, one 512-byte sector per cluster and a volume at offset 0, cluster 5 is
// sector 36, at byte 18432.
std::uint64_t FatVolume::cluster_offset(std::uint32_t cluster) const {
  return sector_offset(first_data_sector_) +
         std::uint64_t{cluster - 2} * cluster_size_;
}

std::uint64_t FatVolume::sector_offset(std::uint64_t sector) const {
  return volume_offset_ + sector * bytes_per_sector_;
}

// copy may equal fat_count_: the result is then the first byte after the last FAT, where
// read_directory looks for the fixed root.
std::uint64_t FatVolume::fat_offset(std::uint32_t copy) const {
  return sector_offset(reserved_sectors_ + std::uint64_t{copy} * fat_sectors_);
}

// Besides being the largest link, this is the value written to end a chain, and chain and
// check_clean derive their marks from it. FAT32 links use 28 of their 32 bits.
std::uint32_t FatVolume::max_entry() const {
  return type_ == Type::kFat12   ? 0xFFF
         : type_ == Type::kFat16 ? 0xFFFF
                                 : 0x0FFFFFFF;
}

// An empty fat_ means not yet loaded. The read goes into a local buffer first, so that a failure
// leaves fat_ empty and the next call tries again.
bool FatVolume::load_fat(std::string* err) {
  if (!fat_.empty()) return true;
  std::vector<std::uint8_t> fat(std::size_t{fat_sectors_} * bytes_per_sector_);
  if (!image_->read_at(fat_offset(active_fat_), fat.data(), fat.size(), err)) {
    return false;
  }
  fat_ = std::move(fat);
  return true;
}

// cluster must be below cluster_count_ + 2; entry 1 is also read this way, by check_clean.
std::uint32_t FatVolume::fat_entry(const std::vector<std::uint8_t>& fat,
                                   std::uint32_t cluster) const {
  switch (type_) {
    case Type::kFat12: {
      // Two FAT12 entries share three bytes. Cluster 4 is the low 12 bits of the pair at byte 6,
      // and cluster 5 the high 12 bits of the pair at byte 7.
      const std::uint16_t pair = get_le16(&fat[cluster + cluster / 2]);
      return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFFu;
    }
    case Type::kFat16:
      return get_le16(&fat[std::size_t{cluster} * 2]);
    case Type::kFat32:
      break;
  }
  return get_le32(&fat[std::size_t{cluster} * 4]) & 0x0FFFFFFF;
}

// Changes memory only: fat_, from which chains are followed, and each loaded copy, from which
// write_fat_changes writes. The copies must be loaded before the first change, or it cannot reach
// the image.
void FatVolume::set_fat_entry(std::uint32_t cluster, std::uint32_t value) {
  std::size_t offset = 0;
  std::size_t bytes = 2;
  std::vector<std::vector<std::uint8_t>*> fats = {&fat_};
  for (auto& copy : fat_copies_) fats.push_back(&copy);
  for (std::vector<std::uint8_t>* fat : fats) {
    switch (type_) {
      case Type::kFat12: {
        offset = cluster + cluster / 2;
        std::uint16_t pair = get_le16(&(*fat)[offset]);
        // Four bits of the pair belong to the neighbouring entry and must survive. Writing 0xABC
        // for an odd cluster over the pair 0x123F gives 0xABCF.
        pair = (cluster & 1) != 0
                   ? static_cast<std::uint16_t>((pair & 0x000F) | value << 4)
                   : static_cast<std::uint16_t>((pair & 0xF000) |
                                                (value & 0x0FFF));
        put_le16(pair, &(*fat)[offset]);
        break;
      }
      case Type::kFat16:
        offset = std::size_t{cluster} * 2;
        put_le16(static_cast<std::uint16_t>(value), &(*fat)[offset]);
        break;
      case Type::kFat32: {
        offset = std::size_t{cluster} * 4;
        bytes = 4;
        // The top four bits are reserved and kept as they are.
        const std::uint32_t old = get_le32(&(*fat)[offset]);
        put_le32((old & 0xF0000000) | (value & 0x0FFFFFFF), &(*fat)[offset]);
        break;
      }
    }
  }
  // A FAT12 entry may lie across two sectors, so the sectors of its first and last byte are both
  // noted. With 512-byte sectors cluster 341 sits in bytes 511 and 512, which are in sectors 0 and
  // 1.
  changed_fat_sectors_.insert(
      static_cast<std::uint32_t>(offset / bytes_per_sector_));
  changed_fat_sectors_.insert(
      static_cast<std::uint32_t>((offset + bytes - 1) / bytes_per_sector_));
}

// Follows a cluster chain to its end. A chain that loops, leaves the volume
// or runs into a free or bad cluster is damage, named in *err.
bool FatVolume::chain(std::uint32_t first, const std::string& what,
                      std::vector<std::uint32_t>* clusters, std::string* err) {
  if (!load_fat(err)) return false;
  // Links from here on end the chain; the one before marks a bad cluster.
  const std::uint32_t end_mark = max_entry() - 7;
  const std::uint32_t last_cluster = cluster_count_ + 1;
  // Only this chain's clusters: a bitmap of the volume would take 32 MB at
  // FAT32's largest.
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t cluster = first;
  clusters->clear();
  while (true) {
    // Catches a free entry, which is 0, in the middle of a chain, and also a first cluster of 0 or
    // 1 taken straight from a directory entry.
    if (cluster < 2) {
      *err = fail("the cluster chain of " + what + " points at cluster " +
                  std::to_string(cluster));
      return false;
    }
    // Tested before the FAT is indexed, as the number may come unchecked from the image.
    if (cluster > last_cluster) {
      *err = fail("the cluster chain of " + what + " points at cluster " +
                  std::to_string(cluster) + ", outside the volume");
      return false;
    }
    // Without this a chain that returns to an earlier cluster would be followed, and *clusters
    // would grow, without end.
    if (!seen.insert(cluster).second) {
      *err = fail("the cluster chain of " + what + " loops at cluster " +
                  std::to_string(cluster));
      return false;
    }
    clusters->push_back(cluster);
    const std::uint32_t next = fat_entry(fat_, cluster);
    if (next >= end_mark) return true;
    // The mark stands in the bad cluster's own entry, so the cluster to name is the present one
    // and not next. On FAT12 the mark is 0xFF7, and 0xFF8 to 0xFFF end a chain.
    if (next == end_mark - 1) {
      *err = fail("the cluster chain of " + what + " runs into bad cluster " +
                  std::to_string(cluster));
      return false;
    }
    cluster = next;
  }
}

// first_cluster 0 stands for the fixed root of FAT12 and FAT16. That root has no chain, so
// dir->clusters stays empty for it and it cannot be extended.
bool FatVolume::read_directory(std::uint32_t first_cluster, Directory* dir,
                               std::string* err) {
  std::vector<std::uint64_t> runs;  // image offsets of its parts
  std::size_t run_size;
  if (first_cluster == 0) {
    // The fixed root follows the last FAT.
    runs.push_back(fat_offset(fat_count_));
    run_size = std::size_t{root_entries_} * kEntrySize;
  } else {
    const std::string what =
        first_cluster == root_cluster_
            ? std::string("the root directory")
            : "the directory at cluster " + std::to_string(first_cluster);
    if (!chain(first_cluster, what, &dir->clusters, err)) return false;
    for (std::uint32_t cluster : dir->clusters) {
      runs.push_back(cluster_offset(cluster));
    }
    run_size = cluster_size_;
  }
  std::vector<std::uint8_t> bytes(run_size);
  bool ended = false;
  for (std::uint64_t run : runs) {
    if (!image_->read_at(run, bytes.data(), bytes.size(), err)) return false;
    for (std::size_t at = 0; at + kEntrySize <= bytes.size();
         at += kEntrySize) {
      const std::uint8_t* raw = &bytes[at];
      const std::uint64_t offset = run + at;
      // After the first never-used entry, every entry counts as never used.
      ended = ended || raw[0] == 0x00;
      if (ended) {
        // Slots past the end whose first byte is not zero are passed over: they are neither
        // entries nor offered for reuse.
        if (raw[0] == 0x00) dir->free_slots.push_back(offset);
        continue;
      }
      if (raw[0] == kDeleted) {
        dir->free_slots.push_back(offset);
        continue;
      }
      const std::uint8_t attributes = raw[11];
      // What is skipped here is not added to free_slots either, so a new file does not overwrite a
      // label, a long-name piece or a dot entry.
      if ((attributes & kLongName) == kLongName ||
          (attributes & kVolumeLabel) != 0 || raw[0] == '.') {
        continue;
      }
      Entry entry;
      entry.name.assign(reinterpret_cast<const char*>(raw), kNameSize);
      // Restores the real first byte, so that the name equals a key from short_name_of;
      // write_replacement does the reverse when it stores a name.
      if (raw[0] == kStandsForDeletedByte) {
        entry.name[0] = static_cast<char>(kDeleted);
      }
      entry.attributes = attributes;
      entry.first_cluster = get_le16(raw + 26);
      if (type_ == Type::kFat32) {
        entry.first_cluster |= std::uint32_t{get_le16(raw + 20)} << 16;
      }
      entry.size = get_le32(raw + 28);
      // The place in the image is kept because write_replacement changes an existing entry where
      // it stands.
      entry.offset = offset;
      dir->entries.push_back(std::move(entry));
    }
  }
  return true;
}

// Reads a directory once and keeps the result, a failure included, so later lookups there give the
// same error without reading again. write_replacement has to keep the cached copy in step with the
// image.
const FatVolume::Directory& FatVolume::directory(std::uint32_t first_cluster) {
  auto found = directories_.find(first_cluster);
  if (found != directories_.end()) return found->second;
  Directory dir;
  if (!read_directory(first_cluster, &dir, &dir.error)) {
    // Entries read before the failure are dropped, leaving nothing but the error to be found.
    dir = Directory{{}, {}, {}, dir.error};
  }
  return directories_.emplace(first_cluster, std::move(dir)).first->second;
}

// Walks from the root, one directory for each component. On kFound a null *entry means the root
// itself. *dir_key is the directory in which the last name was looked up, not the one that was
// found, so a caller that wants to go inside must take the entry's first cluster. *entry points
// into the cache and holds until that directory's entries change.
Lookup FatVolume::locate(const std::vector<std::string>& components,
                         std::uint32_t* dir_key, const Entry** entry,
                         std::string* err) {
  *dir_key = root_cluster_;
  *entry = nullptr;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const Directory& dir = directory(*dir_key);
    if (!dir.error.empty()) {
      *err = dir.error;
      return Lookup::kFailed;
    }
    std::string key;
    // A name with a second dot or nothing before its dot cannot be on the volume, so it is missing
    // and not an error.
    if (!short_name_of(components[i], false, &key)) return Lookup::kMissing;
    auto match = std::find_if(
        dir.entries.begin(), dir.entries.end(),
        [&key](const Entry& candidate) { return candidate.name == key; });
    if (match == dir.entries.end()) return Lookup::kMissing;
    if (i + 1 == components.size()) {
      *entry = &*match;
      return Lookup::kFound;
    }
    // A file in the middle of a path has nothing below it, which makes the rest missing.
    if ((match->attributes & kDirectoryAttribute) == 0) return Lookup::kMissing;
    // Must be refused, because read_directory would take 0 for the fixed root and the walk would
    // go on in the wrong directory.
    if (match->first_cluster == 0) {
      *err = fail("the directory " +
                  dos_path_text({components.begin(),
                                 components.begin() +
                                     static_cast<std::ptrdiff_t>(i + 1)}) +
                  " starts at cluster 0");
      return Lookup::kFailed;
    }
    *dir_key = match->first_cluster;
  }
  return Lookup::kFound;
}

Lookup FatVolume::find(const std::vector<std::string>& components,
                       FileInfo* info, std::string* err) {
  std::uint32_t dir_key;
  const Entry* entry;
  const Lookup found = locate(components, &dir_key, &entry, err);
  if (found != Lookup::kFound) return found;
  // The root has no entry of its own and so no attributes to ask.
  if (entry == nullptr) {
    info->kind = FileInfo::Kind::kDirectory;
    info->writable = true;
    return Lookup::kFound;
  }
  info->kind = (entry->attributes & kDirectoryAttribute) != 0
                   ? FileInfo::Kind::kDirectory
                   : FileInfo::Kind::kFile;
  // Speaks of the read-only attribute alone; whether the image itself can be written is asked in
  // replace_file.
  info->writable = (entry->attributes & kReadOnly) == 0;
  return Lookup::kFound;
}

std::unique_ptr<InputFile> FatVolume::open_for_reading(
    const std::vector<std::string>& components, Lookup* found,
    std::string* err) {
  std::uint32_t dir_key;
  const Entry* entry;
  const std::string path = dos_path_text(components);
  *found = locate(components, &dir_key, &entry, err);
  if (*found == Lookup::kFailed) return nullptr;
  // A directory gives a null result too, but *found stays kFound there, which lets a caller tell
  // it from a missing file.
  if (*found == Lookup::kMissing || entry == nullptr ||
      (entry->attributes & kDirectoryAttribute) != 0) {
    *err = fail(path + (*found == Lookup::kMissing ? ": no such file"
                                                   : ": is a directory"));
    return nullptr;
  }
  std::vector<std::uint64_t> offsets;
  // An empty file normally has first cluster 0, which chain would report as damage, so its chain
  // is not followed.
  if (entry->size > 0) {
    std::vector<std::uint32_t> clusters;
    if (!chain(entry->first_cluster, path, &clusters, err)) {
      *found = Lookup::kFailed;
      return nullptr;
    }
    // Rounded up: 5000 bytes in clusters of 2048 need 3. The sum is made in 64 bits because a size
    // near 4 GiB would overflow 32.
    const std::uint64_t needed =
        (std::uint64_t{entry->size} + cluster_size_ - 1) / cluster_size_;
    // A chain that is too short would leave reads without an offset. One that is longer than
    // needed is accepted, and its extra clusters are left out.
    if (clusters.size() < needed) {
      *err = fail("the cluster chain of " + path + " holds " +
                  std::to_string(clusters.size()) + " clusters, too few for " +
                  std::to_string(entry->size) + " bytes");
      *found = Lookup::kFailed;
      return nullptr;
    }
    for (std::uint64_t i = 0; i < needed; ++i) {
      offsets.push_back(cluster_offset(clusters[i]));
    }
  }
  return std::make_unique<FatInputFile>(image_, std::move(offsets),
                                        cluster_size_, entry->size);
}

bool FatVolume::list_directory(const std::vector<std::string>& components,
                               std::vector<std::string>* names,
                               std::string* err) {
  std::uint32_t dir_key;
  const Entry* entry;
  const Lookup found = locate(components, &dir_key, &entry, err);
  if (found == Lookup::kFailed) return false;
  if (found == Lookup::kMissing ||
      (entry != nullptr && (entry->attributes & kDirectoryAttribute) == 0)) {
    *err = fail(dos_path_text(components) + (found == Lookup::kMissing
                                                 ? ": no such directory"
                                                 : ": not a directory"));
    return false;
  }
  // locate gave the parent's key, so it is exchanged for the directory's own cluster. For the root
  // entry is null and the key is right already.
  if (entry != nullptr) {
    if (entry->first_cluster == 0) {
      *err = fail("the directory " + dos_path_text(components) +
                  " starts at cluster 0");
      return false;
    }
    dir_key = entry->first_cluster;
  }
  const Directory& dir = directory(dir_key);
  if (!dir.error.empty()) {
    *err = dir.error;
    return false;
  }
  // Cleared only now, so that a failed call leaves *names as it was.
  names->clear();
  for (const Entry& listed : dir.entries) {
    names->push_back(display_name(listed.name));
  }
  return true;
}

// A volume that was not cleanly unmounted may hold damage that a check
// would repair first; writing into it could make that worse.
bool FatVolume::check_clean(std::string* err) {
  if (!load_fat(err)) return false;
  // FAT12 has no such bit; FAT16 and FAT32 keep it as the top bit of the
  // second entry.
  const std::uint32_t clean_bit = (max_entry() >> 1) + 1;
  // The two flags have opposite senses: this bit is set on a clean volume, boot_dirty_ on a dirty
  // one. The bit is 0x8000 on FAT16 and 0x08000000 on FAT32.
  const bool fat_dirty =
      type_ != Type::kFat12 && (fat_entry(fat_, 1) & clean_bit) == 0;
  if (!fat_dirty && !boot_dirty_) return true;
  *err = fail(
      "the volume was not cleanly unmounted; check it (fsck.fat, "
      "or CHKDSK in DOS) before writing to it");
  return false;
}

// Read afresh for each replace, the active FAT among them. Each copy is kept apart, so entries in
// which the copies differ are written back as they were in each.
bool FatVolume::load_fat_copies(std::string* err) {
  fat_copies_.assign(fat_count_, {});
  for (std::uint32_t copy = 0; copy < fat_count_; ++copy) {
    fat_copies_[copy].resize(std::size_t{fat_sectors_} * bytes_per_sector_);
    if (!image_->read_at(fat_offset(copy), fat_copies_[copy].data(),
                         fat_copies_[copy].size(), err)) {
      // A partial set must not stay: buffers of zeros would look like free clusters to
      // free_clusters.
      fat_copies_.clear();
      return false;
    }
  }
  return true;
}

// Writes just the sectors that set_fat_entry noted, into every copy, and syncs, so that the next
// step can count on the links being in the image.
bool FatVolume::write_fat_changes(std::string* err) {
  for (std::uint32_t copy = 0; copy < fat_count_; ++copy) {
    for (std::uint32_t sector : changed_fat_sectors_) {
      const std::size_t at = std::size_t{sector} * bytes_per_sector_;
      if (!image_->write_at(fat_offset(copy) + at, &fat_copies_[copy][at],
                            bytes_per_sector_, err)) {
        return false;
      }
    }
  }
  changed_fat_sectors_.clear();
  return image_->sync(err);
}

// FAT32 keeps the number of free clusters and where to look for one in
// its FSInfo sector. A volume without a valid FSInfo sector leaves
// fs_info_ empty, and its sector is neither trusted nor written.
bool FatVolume::read_fs_info(std::string* err) {
  fs_info_.clear();
  // The sector must lie in the reserved area; from reserved_sectors_ on there are FATs. Having
  // none is no failure, so the result is true.
  if (type_ != Type::kFat32 || fs_info_sector_ == 0 ||
      fs_info_sector_ >= reserved_sectors_) {
    return true;
  }
  std::vector<std::uint8_t> info(bytes_per_sector_);
  if (!image_->read_at(fs_info_offset(), info.data(), info.size(), err)) {
    return false;
  }
  if (get_le32(&info[0]) == kFsInfoLeadSignature &&
      get_le32(&info[484]) == kFsInfoStructSignature &&
      get_le32(&info[508]) == kFsInfoTrailSignature) {
    fs_info_ = std::move(info);
  }
  return true;
}

std::uint64_t FatVolume::fs_info_offset() const {
  return sector_offset(fs_info_sector_);
}

// Clusters that are free in every FAT copy, from the FSInfo hint on (FAT32)
// or from the start, wrapping around.
bool FatVolume::free_clusters(std::uint32_t wanted,
                              std::vector<std::uint32_t>* found) {
  // Needs fat_copies_ loaded, since a test over no copies would call every cluster free, and
  // *found empty on entry. The hint is used only when it names a real cluster.
  std::uint32_t start = 2;
  if (!fs_info_.empty()) {
    const std::uint32_t hint = get_le32(&fs_info_[492]);
    if (hint >= 2 && hint < cluster_count_ + 2) start = hint;
  }
  for (std::uint32_t i = 0; i < cluster_count_ && found->size() < wanted; ++i) {
    // Wraps within the range of clusters: with 100 clusters and start 90, i = 11 gives 101, the
    // last one, and i = 12 gives 2.
    const std::uint32_t cluster = 2 + (start - 2 + i) % cluster_count_;
    const bool free_everywhere =
        std::all_of(fat_copies_.begin(), fat_copies_.end(),
                    [&](const std::vector<std::uint8_t>& fat) {
                      return fat_entry(fat, cluster) == 0;
                    });
    if (free_everywhere) found->push_back(cluster);
  }
  // When there are too few, *found holds every free cluster, and replace_file reports the free
  // space from it.
  return found->size() == wanted;
}

// While the FAT changes the free count is marked unknown, so that a replace
// cut off halfway leaves no wrong count behind; afterwards it is counted
// again from the FAT.
bool FatVolume::update_fs_info(bool counted, std::uint32_t next_free,
                               std::string* err) {
  if (fs_info_.empty()) return true;
  std::uint32_t free_count = kUnknownFreeCount;
  if (counted) {
    // Counted in fat_, which must already hold the new links and the freed ones.
    free_count = 0;
    for (std::uint32_t cluster = 2; cluster < cluster_count_ + 2; ++cluster) {
      if (fat_entry(fat_, cluster) == 0) ++free_count;
    }
  }
  put_le32(free_count, &fs_info_[488]);
  put_le32(next_free, &fs_info_[492]);
  return image_->write_at(fs_info_offset(), fs_info_.data(), fs_info_.size(),
                          err) &&
         image_->sync(err);
}

// Checks and plans without writing: the refusals, the old chain, the free clusters. The image is
// first touched in write_replacement, so an error returned from here leaves it as it was.
bool FatVolume::replace_file(const std::vector<std::string>& components,
                             const std::string& contents, std::string* err) {
  const std::string path = dos_path_text(components);
  const auto refuse = [&](const std::string& why) {
    *err = fail("cannot replace " + path + ": " + why);
    return false;
  };
  if (components.empty()) return refuse("it is the root directory");
  if (!image_->writable()) return refuse("the image is open for reading only");
  std::string key;
  if (!short_name_of(components.back(), true, &key)) {
    return refuse("\"" + components.back() + "\" cannot be a DOS short name");
  }
  // The size field of a directory entry has 32 bits.
  if (contents.size() > 0xFFFFFFFFu) return refuse("too large for FAT");
  if (!check_clean(err)) return false;

  // The directory that holds the file.
  std::uint32_t dir_key;
  const Entry* parent;
  std::vector<std::string> parent_path(components.begin(),
                                       components.end() - 1);
  const Lookup parent_found = locate(parent_path, &dir_key, &parent, err);
  if (parent_found == Lookup::kFailed) return false;
  if (parent_found == Lookup::kMissing ||
      (parent != nullptr && (parent->attributes & kDirectoryAttribute) == 0)) {
    return refuse("no such directory");
  }
  if (parent != nullptr) {
    if (parent->first_cluster == 0) {
      *err = fail("the directory " + dos_path_text(parent_path) +
                  " starts at cluster 0");
      return false;
    }
    // The key from locate names the parent's parent; from here on it names the directory that will
    // hold the file.
    dir_key = parent->first_cluster;
  }
  if (!directory(dir_key).error.empty()) {
    *err = directory(dir_key).error;
    return false;
  }
  // directory() has put this key into the cache above. Without that call the brackets would create
  // an empty directory that looks successfully read.
  Directory& dir = directories_[dir_key];
  auto old = std::find_if(dir.entries.begin(), dir.entries.end(),
                          [&key](const Entry& e) { return e.name == key; });
  const bool exists = old != dir.entries.end();
  std::vector<std::uint32_t> old_chain;
  if (exists) {
    if ((old->attributes & kDirectoryAttribute) != 0) {
      return refuse("it is a directory");
    }
    if ((old->attributes & kReadOnly) != 0) {
      return refuse("the file is read-only");
    }
    // The whole old chain is followed before anything is written, so damage in it stops the
    // replace while the old file is still in place.
    if (old->first_cluster != 0 &&
        !chain(old->first_cluster, path, &old_chain, err)) {
      return false;
    }
  }
  // Only a new file needs a slot. With none left, the directory gets one more cluster, except for
  // the fixed root, whose size cannot change.
  const bool grow = !exists && dir.free_slots.empty();
  if (grow && dir_key == 0) return refuse("the root directory is full");

  // Both come before free_clusters, which looks for clusters free in each copy and starts at the
  // FSInfo hint.
  if (!load_fat_copies(err) || !read_fs_info(err)) return false;
  const std::uint32_t data_clusters = static_cast<std::uint32_t>(
      (contents.size() + cluster_size_ - 1) / cluster_size_);
  std::vector<std::uint32_t> fresh;
  // The old clusters are still taken at this point, so the volume must have room for both
  // versions: replacing ten clusters by ten needs ten free ones.
  if (!free_clusters(data_clusters + (grow ? 1 : 0), &fresh)) {
    return refuse("not enough free space on the volume (" +
                  std::to_string(contents.size()) + " bytes needed, " +
                  std::to_string(fresh.size() * cluster_size_) +
                  " bytes free)");
  }

  // The pointer into dir.entries stays good, because write_replacement adds to that vector only
  // when it is given no old entry.
  return write_replacement(&dir, exists ? &*old : nullptr, key, contents, fresh,
                           old_chain, grow, err);
}

// Writes data, then links, then the entry, then frees the old chain, with a sync after each write
// stage. Cut off before the entry is written, the old file is intact and some clusters are merely
// taken for nothing; after it, the new file is whole. Moving a step forward would break this.
bool FatVolume::write_replacement(Directory* dir, Entry* old,
                                  const std::string& key,
                                  const std::string& contents,
                                  const std::vector<std::uint32_t>& fresh,
                                  const std::vector<std::uint32_t>& old_chain,
                                  bool grow, std::string* err) {
  const bool exists = old != nullptr;
  // With grow the last of the fresh clusters is for the directory, and those before it are for the
  // data.
  const std::uint32_t data_clusters =
      static_cast<std::uint32_t>(fresh.size() - (grow ? 1 : 0));
  if (!update_fs_info(false, fresh.empty() ? 2 : fresh.front(), err)) {
    return false;
  }
  // 1. The new bytes, and the directory's new cluster, into free clusters.
  std::vector<char> buffer(cluster_size_);
  for (std::uint32_t i = 0; i < data_clusters; ++i) {
    const std::size_t at = std::size_t{i} * cluster_size_;
    const std::size_t n =
        std::min<std::size_t>(cluster_size_, contents.size() - at);
    // Clears what the previous cluster left in the buffer. Of 5000 bytes in 4096-byte clusters,
    // the second holds 904, and the other 3192 are zeros.
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::memcpy(buffer.data(), contents.data() + at, n);
    if (!image_->write_at(cluster_offset(fresh[i]), buffer.data(),
                          buffer.size(), err)) {
      return false;
    }
  }
  if (grow) {
    // A zero first byte marks an entry as never used, so the cluster must be blank before it is
    // linked; old data there would be read as directory entries.
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (!image_->write_at(cluster_offset(fresh.back()), buffer.data(),
                          buffer.size(), err)) {
      return false;
    }
  }
  if (!image_->sync(err)) return false;

  // 2. Their chains, in every FAT copy.
  const std::uint32_t end_of_chain = max_entry();
  // Fresh clusters 7, 8 and 12 become the links 7 to 8, 8 to 12, and 12 to the end mark.
  for (std::uint32_t i = 0; i < data_clusters; ++i) {
    set_fat_entry(fresh[i],
                  i + 1 < data_clusters ? fresh[i + 1] : end_of_chain);
  }
  if (grow) {
    // The old last cluster of the directory now leads to the new one. clusters is not empty here,
    // as replace_file refuses to grow the fixed root.
    set_fat_entry(dir->clusters.back(), fresh.back());
    set_fat_entry(fresh.back(), end_of_chain);
  }
  // Empty contents in a directory with room change no links, and then there is nothing to write.
  if (!changed_fat_sectors_.empty() && !write_fat_changes(err)) return false;
  // The cache follows once the links are in the image. free_slots was empty, so its front becomes
  // the start of the new cluster.
  if (grow) {
    dir->clusters.push_back(fresh.back());
    for (std::uint32_t at = 0; at < cluster_size_; at += kEntrySize) {
      dir->free_slots.push_back(cluster_offset(fresh.back()) + at);
    }
  }

  // 3. The directory entry, in one sector write.
  const std::uint64_t slot = exists ? old->offset : dir->free_slots.front();
  // The sector is counted from the start of the volume. For a volume at offset 0 with 512-byte
  // sectors, slot 20000 is in sector 39, at 19968, and the entry begins at byte 32 of it.
  const std::uint64_t entry_sector =
      sector_offset((slot - volume_offset_) / bytes_per_sector_);
  std::vector<std::uint8_t> sector(bytes_per_sector_);
  // A 512-byte sector holds 16 entries, so the others are read and written back unchanged.
  if (!image_->read_at(entry_sector, sector.data(), sector.size(), err)) {
    return false;
  }
  std::uint8_t* raw = &sector[slot - entry_sector];
  std::uint16_t date;
  std::uint16_t time_of_day;
  dos_time_now(&date, &time_of_day);
  const std::uint32_t first = data_clusters > 0 ? fresh.front() : 0;
  // An existing entry keeps its name, its other attributes and its creation time. A new one is
  // cleared first, since the slot may hold a deleted file's entry.
  if (!exists) {
    std::memset(raw, 0, kEntrySize);
    std::memcpy(raw, key.data(), kNameSize);
    if (raw[0] == kDeleted) raw[0] = kStandsForDeletedByte;
    put_le16(time_of_day, raw + 14);
    put_le16(date, raw + 16);
    put_le16(date, raw + 18);
  }
  raw[11] = static_cast<std::uint8_t>(raw[11] | kArchive);
  // Only FAT32 has cluster numbers that need the upper half; the other types get 0 here.
  put_le16(type_ == Type::kFat32 ? static_cast<std::uint16_t>(first >> 16) : 0,
           raw + 20);
  put_le16(time_of_day, raw + 22);
  put_le16(date, raw + 24);
  put_le16(static_cast<std::uint16_t>(first & 0xFFFF), raw + 26);
  put_le32(static_cast<std::uint32_t>(contents.size()), raw + 28);
  if (!image_->write_at(entry_sector, sector.data(), sector.size(), err) ||
      !image_->sync(err)) {
    return false;
  }
  // The cache is changed only after the sector is written and synced, so a failed write leaves it
  // describing the old file.
  if (exists) {
    old->attributes = raw[11];
    old->first_cluster = first;
    old->size = static_cast<std::uint32_t>(contents.size());
  } else {
    // Removes the slot just used. It was the front one for a reason: a later slot could lie behind
    // the first never-used entry, where read_directory no longer accepts entries.
    dir->free_slots.erase(dir->free_slots.begin());
    dir->entries.push_back(Entry{key, raw[11], first,
                                 static_cast<std::uint32_t>(contents.size()),
                                 slot});
  }

  // 4. The old chain is free.
  for (std::uint32_t cluster : old_chain) set_fat_entry(cluster, 0);
  // Freed only now that the entry leads to the new chain; earlier, a file still in use would have
  // pointed at free clusters.
  if (!changed_fat_sectors_.empty() && !write_fat_changes(err)) return false;

  // 5. What FAT32 keeps of the free space.
  const std::uint32_t next_free =
      fresh.empty() ? 2 : 2 + (fresh.back() - 1) % cluster_count_;
  // The hint is the cluster after the last one used, wrapping around: with 100 clusters, 50 gives
  // 51 and 101 gives 2. If this write fails the result is false although the new contents are
  // already in place.
  return update_fs_info(true, next_free, err);
}

}  // namespace kva2zeb
