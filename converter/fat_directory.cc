#include "fat_directory.h"

#include <algorithm>
#include <cstring>

#include "dos_drive.h"
#include "fat_layout.h"
#include "le_bytes.h"

namespace kva2zeb {

namespace {

// The bytes that a short name may hold besides letters, digits and bytes
// above 127.
bool is_short_name_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

}  // namespace

bool short_name_of(const std::string& component, bool strict,
                   std::string* key) {
  const std::string folded = fold_dos_case(component);
  const std::string::size_type dot = folded.find('.');
  const std::string base = folded.substr(0, dot);
  const std::string ext =
      dot == std::string::npos ? std::string() : folded.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return false;
  *key = base.substr(0, 8);
  key->resize(8, ' ');
  *key += ext.substr(0, 3);
  key->resize(fat::kNameSize, ' ');
  if (!strict) return true;
  const std::string cut = base.substr(0, 8) + ext.substr(0, 3);
  return std::all_of(cut.begin(), cut.end(), [](char c) {
    return is_short_name_byte(static_cast<unsigned char>(c));
  });
}

std::string display_name(const std::string& key) {
  std::string base = key.substr(0, 8);
  std::string ext = key.substr(8, 3);
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

bool DirectoryEntry::is_directory() const {
  return (attributes & fat::kDirectory) != 0;
}

DirectoryEntry decode_entry(const std::uint8_t* raw, FatType type,
                            std::uint64_t offset) {
  DirectoryEntry entry;
  entry.name.assign(reinterpret_cast<const char*>(raw + fat::kEntryName),
                    fat::kNameSize);
  if (raw[0] == fat::kStandsForDeletedByte) {
    entry.name[0] = static_cast<char>(fat::kDeleted);
  }
  entry.attributes = raw[fat::kEntryAttributes];
  entry.first_cluster = get_le16(raw + fat::kEntryClusterLow);
  if (type == FatType::kFat32) {
    entry.first_cluster |= std::uint32_t{get_le16(raw + fat::kEntryClusterHigh)}
                           << 16;
  }
  entry.size = get_le32(raw + fat::kEntryFileSize);
  entry.offset = offset;
  return entry;
}

const DirectoryEntry* FatDirectory::find(const std::string& key) const {
  auto found = by_name.find(key);
  return found == by_name.end() ? nullptr : &entries[found->second];
}

void FatDirectory::add(DirectoryEntry entry) {
  by_name.emplace(fold_dos_case(entry.name), entries.size());
  entries.push_back(std::move(entry));
}

bool read_directory(ImageFile* image, const FatGeometry& g, FatTable* fat,
                    std::uint32_t first_cluster, const std::string& what,
                    FatDirectory* dir, std::string* err) {
  *dir = FatDirectory();
  std::vector<std::uint64_t> runs;  // image offsets of its parts
  std::size_t run_size;
  if (first_cluster == 0) {
    runs.push_back(g.root_offset());
    run_size = std::size_t{g.root_entries} * fat::kEntrySize;
  } else {
    const std::uint64_t max_clusters = g.max_directory_clusters();
    if (!fat->chain(image, first_cluster, max_clusters + 1, what,
                    &dir->clusters, err)) {
      return false;
    }
    if (dir->clusters.size() > max_clusters) {
      *err = what + " runs on past " +
             std::to_string(fat::kMaxDirectoryEntries) +
             " entries, more than a directory holds" + kCheckTheVolume;
      return false;
    }
    for (std::uint32_t cluster : dir->clusters) {
      runs.push_back(g.cluster_offset(cluster));
    }
    run_size = g.cluster_size;
  }
  std::vector<std::uint8_t> bytes(run_size);
  bool ended = false;
  for (std::uint64_t run : runs) {
    if (!image->read_at(run, bytes.data(), bytes.size(), err)) return false;
    for (std::size_t at = 0; at + fat::kEntrySize <= bytes.size();
         at += fat::kEntrySize) {
      const std::uint8_t* raw = &bytes[at];
      const std::uint64_t offset = run + at;
      // After the first never-used entry, every entry counts as never used.
      ended = ended || raw[0] == fat::kEndOfDirectory;
      if (ended) {
        if (raw[0] == fat::kEndOfDirectory) dir->free_slots.push_back(offset);
        continue;
      }
      if (raw[0] == fat::kDeleted) {
        dir->free_slots.push_back(offset);
        continue;
      }
      const std::uint8_t attributes = raw[fat::kEntryAttributes];
      if ((attributes & fat::kLongName) == fat::kLongName ||
          (attributes & fat::kVolumeLabel) != 0 || raw[0] == '.') {
        continue;
      }
      dir->add(decode_entry(raw, g.type, offset));
    }
  }
  return true;
}

}  // namespace kva2zeb
