// Directories of a FAT volume and the 8.3 short names in them.
#ifndef KVA2ZEB_FAT_FAT_DIRECTORY_H_
#define KVA2ZEB_FAT_FAT_DIRECTORY_H_

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos_timestamp.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "host/file_system.h"
#include "host/image_file.h"

namespace kva2zeb {

// The 11 bytes of a short name, as an entry holds them (0x05 as 0xE5).
using ShortName = std::array<char, 11>;

// The 11-byte short name that DOS makes of a name: capitals, the name cut
// to 8 bytes and the extension to 3, each padded with blanks. False when no
// short name is made of it (nothing before the dot, a second dot); with
// strict, also when a byte is one that a short name may not hold.
bool short_name_of(const std::string& component, bool strict, std::string* key);

// "NAME.EXT", or "NAME" without an extension, of a short name.
std::string display_name(const ShortName& name);

struct DirectoryEntry {
  ShortName name = {};
  std::uint8_t attributes = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint64_t offset = 0;  // of the entry in the image

  bool is_directory() const;
  // What a look-up tells of the entry: a directory or a file, and whether
  // it is read-only.
  FileInfo file_info() const;
};

// Reads the entry's fields out of its 32 bytes.
DirectoryEntry decode_entry(const std::uint8_t* raw, FatType type,
                            std::uint64_t offset);
// Writes the entry's name, attributes, first cluster and size into its 32
// bytes, as decode_entry reads them, and written as the time it was last
// written; the time of creation, the date of the last access and the other
// bytes stay as they are. Below FAT32 the high word of the first cluster is
// written 0.
void encode_entry(const DirectoryEntry& entry, FatType type,
                  DosTimestamp written, std::uint8_t* raw);
// Writes all 32 bytes of a new entry: as encode_entry, created and last
// accessed when it was written, every other byte 0.
void encode_new_entry(const DirectoryEntry& entry, FatType type,
                      DosTimestamp written, std::uint8_t* raw);

class FatDirectory {
 public:
  // Reads the directory at first_cluster, 0 for the fixed root, named what
  // in messages. A chain longer than a directory can be is damage.
  static bool read(ImageFile* image, const FatGeometry& geometry, FatTable* fat,
                   std::uint32_t first_cluster, const std::string& what,
                   FatDirectory* dir, std::string* err);

  // Its clusters, in order; none for a fixed root.
  const std::vector<std::uint32_t>& clusters() const { return clusters_; }
  // Whether no slot is left for a new entry: neither a deleted entry's nor
  // one past the end.
  bool full() const { return free_slots_.empty(); }
  // The offset in the image of the first slot free for a new entry, in the
  // directory's order; only when it is not full.
  std::uint64_t first_free_slot() const { return free_slots_.front(); }
  // A new entry takes the free slot at offset; new_end, when not 0, is the
  // slot after it that now ends the directory, the first free one after.
  void take_slot(std::uint64_t offset, std::uint64_t new_end);
  // Adds cluster, at offset in the image, to the directory's end, with
  // entries slots all free.
  void grow(std::uint32_t cluster, std::uint64_t offset, std::uint32_t entries);

  // The entry of a short name as short_name_of makes it, or null; of two
  // entries with one name in capitals, the first. The entry lasts as long
  // as the directory.
  const DirectoryEntry* find(const std::string& key) const;
  // Adds the entry of 32 bytes at offset in the image after those there.
  void add(const std::uint8_t* raw, FatType type, std::uint64_t offset);
  // Where the directory's next entries lie: that many from offset on (a
  // cluster, or the fixed root), as many as in each space before. Entries
  // that are added or put in place lie in these spaces.
  void add_space(std::uint64_t offset, std::uint32_t entries);
  // The offset of the slot after the one at offset, in the directory's
  // order; false when that is its last.
  bool slot_after(std::uint64_t offset, std::uint64_t* next) const;
  // Puts the entry of 32 bytes in place of the one at its offset.
  void update(const std::uint8_t* raw, FatType type, std::uint64_t offset);
  // The short names, in the directory's order.
  std::vector<ShortName> names() const;
  // The offset in the image of the first slot in use after the slot that
  // ended the directory, or 0: DOS stops at the end, fsck.fat reads on.
  std::uint64_t in_use_past_end() const { return in_use_past_end_; }

 private:
  // What the table keeps of a decoded entry: all but its offset, which its
  // position in the directory gives, kept beside it in 2 bytes; 22 bytes in
  // all, so that a directory of thousands of names is kept in few pages.
  struct Kept {
    ShortName name;
    std::uint8_t attributes;
    std::uint32_t first_cluster;
    std::uint32_t size;
  };

  // Keeps the entry of 32 bytes at position, after those kept.
  void keep(const std::uint8_t* raw, FatType type, std::uint32_t position);
  // The entry kept at, whole.
  DirectoryEntry entry_of(std::size_t at) const;
  std::uint64_t offset_of(std::uint32_t position) const;
  std::uint32_t position_of(std::uint64_t offset) const;
  // The entry kept at, made whole once, for find.
  const DirectoryEntry* entry_at(std::size_t at) const;
  // Makes the table of all the entries there.
  void index_all();

  std::vector<std::uint32_t> clusters_;
  std::uint64_t in_use_past_end_ = 0;
  std::vector<std::uint64_t> free_slots_;  // offsets in the image, in order
  std::vector<std::uint64_t> pieces_;      // the offsets of the spaces
  std::uint32_t piece_entries_ = 0;        // the entries in each
  // The entries that a look-up finds, in the directory's order: neither
  // deleted nor never used, nor long names, labels or dot entries.
  std::vector<Kept> kept_;
  std::vector<std::uint16_t> positions_;  // of each entry kept
  // The table: the indexes of the entries that were there when it was
  // made, by a hash of their name in capitals, bucket after bucket, and
  // where each bucket ends. Four to eight entries share a bucket on
  // average, so that the bucket ends of a large directory take few pages;
  // a directory holds at most 65,536.
  std::vector<std::uint16_t> order_;
  std::vector<std::uint32_t> bucket_ends_;
  // The entries found so far, by their index.
  mutable std::unordered_map<std::uint32_t, DirectoryEntry> found_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_FAT_DIRECTORY_H_
