#include "fat/fat_directory.h"

#include <algorithm>
#include <cstring>

#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "host/hint.h"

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

std::string display_name(const ShortName& name) {
  std::string base(name.begin(), name.begin() + 8);
  std::string ext(name.begin() + 8, name.end());
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

bool DirectoryEntry::is_directory() const {
  return (attributes & fat::kDirectory) != 0;
}

FileInfo DirectoryEntry::file_info() const {
  FileInfo info;
  info.kind =
      is_directory() ? FileInfo::Kind::kDirectory : FileInfo::Kind::kFile;
  info.writable = (attributes & fat::kReadOnly) == 0;
  return info;
}

namespace {

// The fields of an entry that a look-up tells, read out of its 32 bytes
// into a DirectoryEntry or into what a directory's table keeps of one,
// which name them alike. A directory is read into its table in place: an
// entry decoded first and copied on is read back from memory before its
// stores land, which cost as much as all the rest of the reading.
template <typename Fields>
inline void decode_fields(const std::uint8_t* raw, FatType type,
                          Fields* fields) {
  std::memcpy(fields->name.data(), raw + fat::DIR_Name, fat::kNameSize);
  if (raw[fat::DIR_Name] == fat::kStandsForDeletedByte) {
    fields->name[0] = static_cast<char>(fat::kDeleted);
  }
  fields->attributes = raw[fat::DIR_Attr];
  fields->first_cluster = get_le16(raw + fat::DIR_FstClusLO);
  if (type == FatType::kFat32) {
    fields->first_cluster |= std::uint32_t{get_le16(raw + fat::DIR_FstClusHI)}
                             << 16;
  }
  fields->size = get_le32(raw + fat::DIR_FileSize);
}

}  // namespace

DirectoryEntry decode_entry(const std::uint8_t* raw, FatType type,
                            std::uint64_t offset) {
  DirectoryEntry entry;
  decode_fields(raw, type, &entry);
  entry.offset = offset;
  return entry;
}

void encode_entry(const DirectoryEntry& entry, FatType type,
                  DosTimestamp written, std::uint8_t* raw) {
  std::memcpy(raw + fat::DIR_Name, entry.name.data(), fat::kNameSize);
  if (raw[fat::DIR_Name] == fat::kDeleted) {
    raw[fat::DIR_Name] = fat::kStandsForDeletedByte;
  }
  raw[fat::DIR_Attr] = entry.attributes;
  put_le16(type == FatType::kFat32
               ? static_cast<std::uint16_t>(entry.first_cluster >> 16)
               : 0,
           raw + fat::DIR_FstClusHI);
  put_le16(static_cast<std::uint16_t>(entry.first_cluster & 0xFFFF),
           raw + fat::DIR_FstClusLO);
  put_le32(entry.size, raw + fat::DIR_FileSize);
  put_le16(written.time, raw + fat::DIR_ModTime);
  put_le16(written.date, raw + fat::DIR_ModDate);
}

void encode_new_entry(const DirectoryEntry& entry, FatType type,
                      DosTimestamp written, std::uint8_t* raw) {
  std::memset(raw, 0, fat::kEntrySize);
  put_le16(written.time, raw + fat::DIR_CrtTime);
  put_le16(written.date, raw + fat::DIR_CrtDate);
  put_le16(written.date, raw + fat::DIR_LstAccDate);
  encode_entry(entry, type, written, raw);
}

namespace {

constexpr std::size_t kMostReadAtOnce = 64 * 1024;

// A name in capitals as two words that overlap, bytes 0 to 7 and 3 to
// 10, so that names are hashed and compared a word at a time.
struct FoldedName {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;

  bool operator==(const FoldedName& other) const {
    return head == other.head && tail == other.tail;
  }
};

// Each byte a to z of the word as A to Z; every other byte as it is.
inline std::uint64_t capitals(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = kOnes * 0x80;
  // Per byte, seven bits plus an offset stay below 0x100, so no carry
  // crosses into the next byte; the high bit then says "at least a" and
  // "past z".
  const std::uint64_t low_bits = bytes & ~kHighBits;
  const std::uint64_t from_a = low_bits + kOnes * (0x80 - 'a');
  const std::uint64_t past_z = low_bits + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t lower = from_a & ~past_z & ~bytes & kHighBits;
  return bytes ^ (lower >> 2);
}

inline FoldedName folded(const char* name) {
  static_assert(fat::kNameSize == 11, "two words of 8 bytes cover a name");
  FoldedName words;
  std::memcpy(&words.head, name, 8);
  std::memcpy(&words.tail, name + 3, 8);
  words.head = capitals(words.head);
  words.tail = capitals(words.tail);
  return words;
}

// Both words multiplied into one, its high bits folded onto the low ones
// that pick the slot: names that differ in one digit spread over the whole
// table, for two multiplications per name.
inline std::uint64_t name_hash(const FoldedName& name) {
  const std::uint64_t hash =
      (name.head ^ (name.tail * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu;
  return hash ^ (hash >> 29);
}

// An entry's index in the table and its position in its directory are
// kept in 16 bits.
static_assert(fat::kMaxDirectoryEntries <= 0x10000,
              "an index and a position fit in 16 bits");

}  // namespace

const DirectoryEntry* FatDirectory::find(const std::string& key) const {
  if (key.size() != fat::kNameSize) return nullptr;
  const FoldedName name = folded(key.data());
  const auto is_named = [&](std::size_t at) {
    return folded(kept_[at].name.data()) == name;
  };
  if (!bucket_ends_.empty()) {
    const std::size_t bucket = name_hash(name) & (bucket_ends_.size() - 1);
    // A bucket holds its entries in the directory's order.
    for (std::uint32_t i = bucket == 0 ? 0 : bucket_ends_[bucket - 1];
         i != bucket_ends_[bucket]; ++i) {
      if (is_named(order_[i])) return entry_at(order_[i]);
    }
  }
  // Then those added since the table was made, which all come after.
  for (std::size_t at = order_.size(); at < kept_.size(); ++at) {
    if (is_named(at)) return entry_at(at);
  }
  return nullptr;
}

const DirectoryEntry* FatDirectory::entry_at(std::size_t at) const {
  const auto key = static_cast<std::uint32_t>(at);
  auto found = found_.find(key);
  if (found == found_.end()) {
    found = found_.emplace(key, entry_of(at)).first;
  }
  return &found->second;
}

void FatDirectory::add(const std::uint8_t* raw, FatType type,
                       std::uint64_t offset) {
  keep(raw, type, position_of(offset));
  // Those past the table are compared one by one, so it is made again
  // when they come to a quarter of those in it.
  if ((kept_.size() - order_.size()) * 4 > order_.size() + 64) index_all();
}

void FatDirectory::update(const std::uint8_t* raw, FatType type,
                          std::uint64_t offset) {
  const std::uint32_t position = position_of(offset);
  for (std::size_t at = 0; at < kept_.size(); ++at) {
    if (positions_[at] != position) continue;
    decode_fields(raw, type, &kept_[at]);
    auto found = found_.find(static_cast<std::uint32_t>(at));
    if (found != found_.end()) found->second = entry_of(at);
  }
}

std::vector<ShortName> FatDirectory::names() const {
  std::vector<ShortName> names;
  names.reserve(kept_.size());
  for (const Kept& kept : kept_) names.push_back(kept.name);
  return names;
}

inline void FatDirectory::keep(const std::uint8_t* raw, FatType type,
                               std::uint32_t position) {
  decode_fields(raw, type, &kept_.emplace_back());
  positions_.push_back(static_cast<std::uint16_t>(position));
}

DirectoryEntry FatDirectory::entry_of(std::size_t at) const {
  DirectoryEntry entry;
  entry.name = kept_[at].name;
  entry.attributes = kept_[at].attributes;
  entry.first_cluster = kept_[at].first_cluster;
  entry.size = kept_[at].size;
  entry.offset = offset_of(positions_[at]);
  return entry;
}

void FatDirectory::add_space(std::uint64_t offset, std::uint32_t entries) {
  pieces_.push_back(offset);
  piece_entries_ = entries;
}

bool FatDirectory::slot_after(std::uint64_t offset, std::uint64_t* next) const {
  const std::uint32_t position = position_of(offset) + 1;
  if (position >= pieces_.size() * piece_entries_) return false;
  *next = offset_of(position);
  return true;
}

std::uint64_t FatDirectory::offset_of(std::uint32_t position) const {
  return pieces_[position / piece_entries_] +
         std::uint64_t{position % piece_entries_} * fat::kEntrySize;
}

std::uint32_t FatDirectory::position_of(std::uint64_t offset) const {
  const std::uint64_t piece_size =
      std::uint64_t{piece_entries_} * fat::kEntrySize;
  std::size_t piece = 0;
  while (piece + 1 < pieces_.size() && offset - pieces_[piece] >= piece_size) {
    ++piece;
  }
  return static_cast<std::uint32_t>(
      piece * piece_entries_ + (offset - pieces_[piece]) / fat::kEntrySize);
}

// A counting sort of the entries by bucket: one pass counts, one places,
// and neither branches on what it meets.
void FatDirectory::index_all() {
  const std::size_t count = kept_.size();
  std::size_t buckets = 16;
  while (buckets * 8 < count) buckets *= 2;
  bucket_ends_.assign(buckets, 0);
  std::vector<std::uint16_t> bucket_of(count);
  for (std::size_t at = 0; at < count; ++at) {
    const std::size_t bucket =
        name_hash(folded(kept_[at].name.data())) & (buckets - 1);
    bucket_of[at] = static_cast<std::uint16_t>(bucket);
    ++bucket_ends_[bucket];
  }
  // Each bucket's start, which the placing then moves on to its end.
  std::uint32_t start = 0;
  for (std::uint32_t& end : bucket_ends_) {
    const std::uint32_t size = end;
    end = start;
    start += size;
  }
  order_.resize(count);
  for (std::size_t at = 0; at < count; ++at) {
    order_[bucket_ends_[bucket_of[at]]++] = static_cast<std::uint16_t>(at);
  }
}

void FatDirectory::take_slot(std::uint64_t offset, std::uint64_t new_end) {
  free_slots_.erase(std::find(free_slots_.begin(), free_slots_.end(), offset));
  if (new_end != 0) free_slots_.insert(free_slots_.begin(), new_end);
}

void FatDirectory::grow(std::uint32_t cluster, std::uint64_t offset,
                        std::uint32_t entries) {
  clusters_.push_back(cluster);
  add_space(offset, entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    free_slots_.push_back(offset + std::uint64_t{i} * fat::kEntrySize);
  }
}

bool FatDirectory::read(ImageFile* image, const FatGeometry& g, FatTable* fat,
                        std::uint32_t first_cluster, const std::string& what,
                        FatDirectory* dir, std::string* err) {
  *dir = FatDirectory();
  // Its parts as image offsets and sizes: consecutive clusters are read
  // together, up to 64 KiB at a time.
  std::vector<std::pair<std::uint64_t, std::size_t>> runs;
  if (first_cluster == 0) {
    runs.emplace_back(g.root_offset(),
                      std::size_t{g.root_entries} * fat::kEntrySize);
    dir->add_space(g.root_offset(), g.root_entries);
  } else {
    const std::uint64_t max_clusters = g.max_directory_clusters();
    if (!fat->chain(image, first_cluster, max_clusters + 1, what,
                    &dir->clusters_, err)) {
      return false;
    }
    if (dir->clusters_.size() > max_clusters) {
      *err = with_hint(what + " runs on past " +
                           std::to_string(fat::kMaxDirectoryEntries) +
                           " entries, more than a directory holds",
                       kCheckTheVolume);
      return false;
    }
    for (std::uint32_t cluster : dir->clusters_) {
      const std::uint64_t offset = g.cluster_offset(cluster);
      dir->add_space(offset, g.cluster_size / fat::kEntrySize);
      if (!runs.empty() && runs.back().first + runs.back().second == offset &&
          runs.back().second + g.cluster_size <= kMostReadAtOnce) {
        runs.back().second += g.cluster_size;
      } else {
        runs.emplace_back(offset, g.cluster_size);
      }
    }
  }
  // Room for every entry the chain can hold, taken at once: the pages
  // that no name fills are never touched and none is copied to grow.
  std::size_t most_entries = 0;
  for (const auto& run : runs) most_entries += run.second / fat::kEntrySize;
  dir->kept_.reserve(most_entries);
  dir->positions_.reserve(most_entries);
  std::vector<std::uint8_t> bytes;
  bool ended = false;
  std::uint32_t position = 0;
  for (const auto& run : runs) {
    bytes.resize(run.second);
    if (!image->read_at(run.first, bytes.data(), bytes.size(), err)) {
      return false;
    }
    const std::uint8_t* const first = bytes.data();
    const std::uint8_t* const last =
        first + bytes.size() / fat::kEntrySize * fat::kEntrySize;
    for (const std::uint8_t* raw = first; raw != last;
         raw += fat::kEntrySize, ++position) {
      const std::uint64_t offset =
          run.first + static_cast<std::uint64_t>(raw - first);
      const std::uint8_t lead = raw[0];
      // After the first never-used entry, every entry counts as never used.
      ended = ended || lead == fat::kEndOfDirectory;
      if (ended) {
        if (lead == fat::kEndOfDirectory) {
          dir->free_slots_.push_back(offset);
        } else if (lead != fat::kDeleted && dir->in_use_past_end_ == 0) {
          dir->in_use_past_end_ = offset;
        }
        continue;
      }
      if (lead == fat::kDeleted) {
        dir->free_slots_.push_back(offset);
        continue;
      }
      // A long-name entry has the volume label's bit among its four.
      static_assert((fat::kLongName & fat::kVolumeLabel) != 0,
                    "one test skips labels and long names");
      if ((raw[fat::DIR_Attr] & fat::kVolumeLabel) != 0 || lead == '.') {
        continue;
      }
      dir->keep(raw, g.type, position);
    }
  }
  dir->index_all();
  return true;
}

}  // namespace kva2zeb
