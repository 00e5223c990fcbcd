/*
 * Turns the raw entries of one FAT directory into a list that can be searched by short name.
 * read_directory works out where the directory lies in the image, reads it in runs, decodes the
 * live entries, keeps the offsets of reusable slots and builds the hash index last. find and add
 * both work through that index, which stores positions in entries rather than copies, so the two
 * have to change together. short_name_of makes the padded keys that find expects, and display_name
 * turns them back.
 */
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
  // Folding comes first because the byte test below accepts no small letters. "readme.markdown"
  // splits into README and MARKDOWN and gives the key "README  MAR"; "foo" and "foo." give the
  // same key.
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
  // The kept bytes are tested without their padding, since a space is no short-name byte. A ninth
  // byte of the base is cut off before this and cannot cause a refusal.
  return std::all_of(cut.begin(), cut.end(), [](char c) {
    return is_short_name_byte(static_cast<unsigned char>(c));
  });
}

std::string display_name(const ShortName& name) {
  std::string base(name.begin(), name.begin() + 8);
  std::string ext(name.begin() + 8, name.end());
  // For a part that is all spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole part is erased.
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
  std::memcpy(entry.name.data(), raw + fat::kEntryName, fat::kNameSize);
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

namespace {

constexpr std::size_t kMostReadAtOnce = 64 * 1024;

char capital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// FNV-1a of the name in capitals.
template <typename Name>
std::size_t name_hash(const Name& name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(capital(c))) * 16777619u;
  }
  return hash;
}

template <typename Name>
bool same_capitals(const Name& a, const ShortName& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return capital(x) == capital(y); });
}

}  // namespace

// slots_ is an open-addressed table: 0 is an empty slot, and another value is a position in
// entries plus one. The walk ends because add and index_all keep at least half the slots empty.
// The result points into entries, so a later add may leave it dangling.
const DirectoryEntry* FatDirectory::find(const std::string& key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = name_hash(key) & mask; slots_[i] != 0;
       i = (i + 1) & mask) {
    const DirectoryEntry& entry = entries[slots_[i] - 1];
    if (same_capitals(key, entry.name)) return &entry;
  }
  return nullptr;
}

void FatDirectory::add(DirectoryEntry entry) {
  entries.push_back(std::move(entry));
  // Sixteen slots serve eight entries; the ninth makes 18 > 16, and index_all rebuilds the table
  // with 32.
  if (entries.size() * 2 > slots_.size()) {
    index_all();
  } else {
    index(static_cast<std::uint32_t>(entries.size() - 1));
  }
}

void FatDirectory::index_all() {
  // A power of two, so that size - 1 can serve as the bit mask in find and index.
  std::size_t size = 16;
  while (size < entries.size() * 2) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t at = 0; at < entries.size(); ++at) {
    index(static_cast<std::uint32_t>(at));
  }
}

void FatDirectory::index(std::uint32_t at) {
  const ShortName& name = entries[at].name;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = name_hash(name) & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    // The first of two entries with one name is the one found.
    if (same_capitals(name, entries[slots_[i] - 1].name)) return;
  }
  slots_[i] = at + 1;
}

bool read_directory(ImageFile* image, const FatGeometry& g, FatTable* fat,
                    std::uint32_t first_cluster, const std::string& what,
                    FatDirectory* dir, std::string* err) {
  *dir = FatDirectory();
  // Its parts as image offsets and sizes: consecutive clusters are read
  // together, up to 64 KiB at a time.
  std::vector<std::pair<std::uint64_t, std::size_t>> runs;
  if (first_cluster == 0) {
    runs.emplace_back(g.root_offset(),
                      std::size_t{g.root_entries} * fat::kEntrySize);
  } else {
    const std::uint64_t max_clusters = g.max_directory_clusters();
    if (!fat->chain(image, first_cluster, max_clusters + 1, what,
                    &dir->clusters, err)) {
      return false;
    }
    // chain was given a limit one cluster above the maximum, so that an overlong directory can be
    // told from one that just fits.
    if (dir->clusters.size() > max_clusters) {
      *err = what + " runs on past " +
             std::to_string(fat::kMaxDirectoryEntries) +
             " entries, more than a directory holds" + kCheckTheVolume;
      return false;
    }
    for (std::uint32_t cluster : dir->clusters) {
      const std::uint64_t offset = g.cluster_offset(cluster);
      // With 4 KiB clusters the chain 5, 6, 7, 9 gives two runs: 12 KiB from cluster 5 and 4 KiB
      // from cluster 9.
      if (!runs.empty() && runs.back().first + runs.back().second == offset &&
          runs.back().second + g.cluster_size <= kMostReadAtOnce) {
        runs.back().second += g.cluster_size;
      } else {
        runs.emplace_back(offset, g.cluster_size);
      }
    }
  }
  std::vector<std::uint8_t> bytes;
  bool ended = false;
  for (const auto& run : runs) {
    bytes.resize(run.second);
    if (!image->read_at(run.first, bytes.data(), bytes.size(), err)) {
      return false;
    }
    for (std::size_t at = 0; at + fat::kEntrySize <= bytes.size();
         at += fat::kEntrySize) {
      const std::uint8_t* raw = &bytes[at];
      const std::uint64_t offset = run.first + at;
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
      // Long-name pieces, labels and the dot entries are neither listed nor offered as free slots,
      // so a new entry does not overwrite them.
      if ((attributes & fat::kLongName) == fat::kLongName ||
          (attributes & fat::kVolumeLabel) != 0 || raw[0] == '.') {
        continue;
      }
      dir->entries.push_back(decode_entry(raw, g.type, offset));
    }
  }
  dir->index_all();
  return true;
}

}  // namespace kva2zeb
