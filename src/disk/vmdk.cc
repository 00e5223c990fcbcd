/*
 * Opens VMDK images and presents each as one run of bytes to read and, where the kind allows it,
 * to write. open_vmdk chooses by the magic at the file's start: a sparse extent is checked by
 * read_headers and then served grain by grain through its directory and tables, while a descriptor
 * file becomes a chain of FLAT and ZERO extents. Both cut a request into parts at grain or extent
 * borders. The sparse reader loads a grain table when a read needs it, but a write first loads
 * them all. It also keeps a map of claimed byte ranges, so that overlapping ones are reported as
 * damage.
 */
#include "disk/vmdk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "disk/disk_container.h"
#include "disk/inflate.h"
#include "disk/sector_size.h"
#include "disk/vmdk_descriptor.h"
#include "disk/vmdk_layout.h"
#include "dos/le_bytes.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// A descriptor larger than this is no descriptor.
constexpr std::uint64_t kMaxDescriptorBytes = 1 << 20;
// Grains larger than this are no grains that a VMDK makes.
constexpr std::uint64_t kMaxGrainSectors = 1 << 16;
// Says that inflated_ holds no grain. No grain of a disk has this number, because read_headers
// limits the capacity to 2^53 bytes and a grain has at least one sector.
constexpr std::uint64_t kNoGrain = ~std::uint64_t{0};

// Returns null so that a function that opens an image can return the result as its own;
// read_headers, which returns bool, compares it with nullptr to get false.
std::unique_ptr<ImageFile> refuse(const std::string& name,
                                  const std::string& what, std::string* err) {
  *err = with_hint(name + ": " + what, convert_to_raw_hint(name));
  return nullptr;
}

// A snapshot read alone would show the parts it shares with its parent as zeros, so both the
// sparse and the descriptor path stop here once has_parent() is true. The two hints nest: the
// inner offers the merge, the outer adds the raw image.
std::unique_ptr<ImageFile> refuse_snapshot(const std::string& name,
                                           std::string* err) {
  *err = with_hint(
      with_hint(name + ": a VMDK snapshot, which holds only what changed since "
                       "its parent disk",
                "merge it into its parent first (qemu-img commit " + name +
                    ", or the merge of the program that made it) and use the "
                    "parent"),
      "or make one raw image of both: " + raw_image_command(name));
  return nullptr;
}

std::string damage_message(const std::string& name, const std::string& what) {
  return container_damage(name, "VMDK image", what);
}

// The bytes [start, end) of a file that something of the VMDK takes,
// named for the message that finds another thing there too.
struct Region {
  // One past the last byte taken. The first byte is the region's key in regions_.
  std::uint64_t end;
  std::string what;
};

// A disk in one sparse file, whose grain tables give each grain's first sector. With grains of
// 65536 bytes and 512 entries a table, byte 40000000 lies in grain 610 at byte 23040, so in entry
// 98 of table 1. read_headers must succeed before any read or write, since the sizes that these
// divide by are zero until then.
class SparseVmdk : public ImageFile {
 public:
  SparseVmdk(std::unique_ptr<ImageFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // Reads and checks the header (head), the footer's copy of it where the
  // directory is at the end, the descriptor and both directories.
  bool read_headers(const std::uint8_t* head, std::string* err);

  std::uint64_t size() const override { return size_of_disk(); }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override;
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override;
  bool sync(std::string* err) override { return file_->sync(err); }
  // Reads each table now, so that a bad entry anywhere is reported before a first write changes
  // the file. write_at asks for the same, which costs nothing once all_tables_loaded_ is set.
  bool check_before_writing(std::string* err) override {
    return load_all_tables(err);
  }
  bool writable() const override { return file_->writable(); }

 private:
  bool damaged(const std::string& what, std::string* err);
  bool check_descriptor(const std::uint8_t* header, std::string* err);
  // Adds [start, start + size) of the file, which must lie inside it and
  // share no byte with what was added before.
  bool claim(std::uint64_t start, std::uint64_t size, const std::string& what,
             std::string* err);
  bool read_directory(std::uint64_t sector, std::vector<std::uint32_t>* gd,
                      std::string* err);
  bool read_gd(std::uint64_t sector, std::uint64_t bytes, const char* what,
               std::vector<std::uint32_t>* gd, std::string* err);
  bool load_table(std::uint32_t table, std::string* err);
  bool load_all_tables(std::string* err);
  bool grain_entry(std::uint64_t grain, std::uint32_t* entry, std::string* err);
  // With the zeroed-entries flag, kZeroedGrain stands for a grain of zeros that takes no space, so
  // reads and writes treat it like a missing one. Without the flag the same value is an ordinary
  // sector number.
  bool allocated(std::uint32_t entry) const {
    return entry != vmdk::kUnallocated &&
           !(zeroed_entries_ && entry == vmdk::kZeroedGrain);
  }
  // Inflates the compressed grain whose marker is at sector entry.
  bool read_compressed(std::uint64_t grain, std::uint32_t entry,
                       std::string* err);
  bool read_in_grain(std::uint64_t grain, std::uint64_t in_grain, char* out,
                     std::size_t size, std::string* err);
  // Appends empty tables for the grain table's part of the disk and
  // points both directories at them.
  bool allocate_table(std::uint32_t table, std::string* err);
  bool write_in_grain(std::uint64_t grain, std::uint64_t in_grain,
                      const char* data, std::size_t size, std::string* err);
  bool within_disk(const char* action, std::uint64_t offset, std::size_t size,
                   std::string* err) const {
    return kva2zeb::within_disk(name_, "VMDK's", action, offset, size,
                                size_of_disk(), err);
  }

  std::uint64_t size_of_disk() const { return capacity_ * kSectorSize; }
  std::uint64_t grain_bytes() const { return grain_ * kSectorSize; }
  // The entries alone. What a table takes in the file is this rounded up to whole sectors, which
  // callers do themselves.
  std::uint64_t table_bytes() const {
    return std::uint64_t{entries_per_table_} * vmdk::kEntrySize;
  }

  std::unique_ptr<ImageFile> file_;
  std::string name_;
  // The file's length at opening, raised by each append; bounds are checked against this and not
  // against a fresh file_->size().
  std::uint64_t file_size_ = 0;
  std::uint64_t capacity_ = 0;  // sectors
  std::uint64_t grain_ = 0;     // sectors
  std::uint32_t entries_per_table_ = 0;
  bool redundant_ = false;
  bool zeroed_entries_ = false;
  bool compressed_ = false;
  // The first sector of each grain table, by table number, or kUnallocated. allocate_table changes
  // an entry here only after the file has it.
  std::vector<std::uint32_t> gd_;
  std::vector<std::uint32_t> rgd_;  // empty without redundant tables
  std::uint64_t gd_sector_ = 0;
  std::uint64_t rgd_sector_ = 0;
  // Each table read so far, its entries checked, by its number.
  std::map<std::uint32_t, std::vector<std::uint32_t>> tables_;
  // Not cleared once set: write_in_grain and allocate_table keep tables_ and the directories in
  // step with what they write, so no table needs reading again.
  bool all_tables_loaded_ = false;
  // What the file holds, by first byte.
  std::map<std::uint64_t, Region> regions_;
  // Where appended grains go.
  std::uint64_t end_ = 0;
  // The compressed grain inflated last, and its bytes.
  std::uint64_t inflated_grain_ = kNoGrain;
  std::vector<std::uint8_t> inflated_;
  std::string damage_;
};

// Keeps the message in damage_ as well, and load_table then refuses every later call with it.
// Without that, a second try at a table would meet the claims left by the first and blame its own
// grains for overlapping. Returns false so that callers can return the result.
bool SparseVmdk::damaged(const std::string& what, std::string* err) {
  damage_ = damage_message(name_, what);
  *err = damage_;
  return false;
}

// The regions held so far do not overlap, so only two neighbours matter: the last that starts
// before start and the first that starts at or after it. With the header at [0, 512), a claim of
// 1024 bytes at 512 passes, since the header's end is not greater than 512, and one at 256 fails.
bool SparseVmdk::claim(std::uint64_t start, std::uint64_t size,
                       const std::string& what, std::string* err) {
  // Written as a subtraction because start + size could wrap for a huge size. Past this test the
  // sum is at most file_size_, so the additions below need no check of their own.
  if (start > file_size_ || size > file_size_ - start) {
    return damaged(what + " at byte " + std::to_string(start) +
                       " reaches past the end of the file (" +
                       std::to_string(file_size_) + " bytes)",
                   err);
  }
  auto next = regions_.lower_bound(start);
  const Region* other = nullptr;
  if (next != regions_.begin() && std::prev(next)->second.end > start) {
    other = &std::prev(next)->second;
  } else if (next != regions_.end() && next->first < start + size) {
    other = &next->second;
  }
  if (other != nullptr) {
    return damaged(
        what + " at byte " + std::to_string(start) + " overlaps " + other->what,
        err);
  }
  regions_.emplace_hint(next, start, Region{start + size, what});
  return true;
}

// Relies on file_size_, capacity_ and compressed_, so read_headers sets these first. It is handed
// the header at the file's start even when a footer gives the rest, as that is where the
// descriptor's place is taken from.
bool SparseVmdk::check_descriptor(const std::uint8_t* header,
                                  std::string* err) {
  const std::uint64_t offset = get_le64(header + vmdk::VMDK_DescriptorOffset);
  const std::uint64_t sectors = get_le64(header + vmdk::VMDK_DescriptorSize);
  if (offset == 0 || sectors == 0) {
    *err = with_hint(name_ +
                         ": a VMDK sparse extent without a descriptor, one "
                         "part of a disk that a descriptor file names",
                     convert_to_raw_hint(name_));
    return false;
  }
  // Both numbers are bounded before they are multiplied, so the products below cannot wrap and the
  // text buffer stays within kMaxDescriptorBytes, which is 2048 sectors of 512 bytes.
  if (sectors > kMaxDescriptorBytes / kSectorSize ||
      offset > file_size_ / kSectorSize) {
    return damaged("its descriptor of " + std::to_string(sectors) +
                       " sectors at sector " + std::to_string(offset) +
                       " is out of bounds",
                   err);
  }
  if (!claim(offset * kSectorSize, sectors * kSectorSize, "the descriptor",
             err)) {
    return false;
  }
  std::string text(static_cast<std::size_t>(sectors * kSectorSize), '\0');
  if (!file_->read_at(offset * kSectorSize, &text[0], text.size(), err)) {
    return false;
  }
  VmdkDescriptor descriptor;
  std::string why;
  if (!parse_vmdk_descriptor(text, &descriptor, &why)) {
    return damaged("its descriptor's " + why, err);
  }
  if (descriptor.has_parent()) {
    refuse_snapshot(name_, err);
    return false;
  }
  // Readers that go by the descriptor and readers that go by the header
  // must read one disk.
  const char* kind = compressed_ ? "streamOptimized" : "monolithicSparse";
  if (descriptor.create_type != kind) {
    return damaged("its descriptor gives the kind \"" + descriptor.create_type +
                       "\", its header a " + kind + " one",
                   err);
  }
  // The extent's file name is not compared, so an image that was renamed still opens. Its sector
  // count must equal the capacity exactly.
  if (descriptor.extents.size() != 1 ||
      descriptor.extents[0].type != "SPARSE" ||
      descriptor.extents[0].sectors != capacity_) {
    return damaged("its descriptor does not name the one SPARSE extent of " +
                       std::to_string(capacity_) +
                       " sectors that its header gives",
                   err);
  }
  // Asked only of an image opened for writing; one opened for reading is not turned away for a
  // read-only descriptor.
  if (descriptor.extents[0].access != "RW" && file_->writable()) {
    *err = with_hint(name_ + ": its descriptor makes the VMDK read-only (" +
                         descriptor.extents[0].access + ")",
                     convert_to_raw_hint(name_));
    return false;
  }
  return true;
}

// Reads as many entries as gd already has, so callers size the vector first. Directories and grain
// tables both go through here, as both are arrays of little-endian 32-bit sector numbers.
bool SparseVmdk::read_directory(std::uint64_t sector,
                                std::vector<std::uint32_t>* gd,
                                std::string* err) {
  if (gd->empty()) return true;  // of a disk of no sectors
  std::vector<std::uint8_t> bytes(gd->size() * vmdk::kEntrySize);
  if (!file_->read_at(sector * kSectorSize, bytes.data(), bytes.size(), err)) {
    return false;
  }
  for (std::size_t i = 0; i < gd->size(); ++i) {
    (*gd)[i] = get_le32(bytes.data() + i * vmdk::kEntrySize);
  }
  return true;
}

// gd must have its final size. bytes is the space to claim, rounded up to sectors, while only the
// entries themselves are read.
bool SparseVmdk::read_gd(std::uint64_t sector, std::uint64_t bytes,
                         const char* what, std::vector<std::uint32_t>* gd,
                         std::string* err) {
  // The sector is a 64-bit number from the file, and multiplied unchecked it could wrap round to
  // an offset that looks valid.
  if (sector > file_size_ / kSectorSize) {
    return damaged(std::string(what) + " at sector " + std::to_string(sector) +
                       " lies past the end of the file",
                   err);
  }
  // The claim comes first, so a directory that runs past the file's end is reported as damage and
  // not as a failed read.
  return claim(sector * kSectorSize, bytes, what, err) &&
         read_directory(sector, gd, err);
}

// The order matters: file_size_ comes first because claim measures against it, the flags before
// the checks that depend on them, and the capacity and grain sizes before the descriptor and the
// directories. The grain tables' entries are mostly left to load_table, so opening a large image
// stays quick.
bool SparseVmdk::read_headers(const std::uint8_t* head, std::string* err) {
  file_size_ = file_->size();
  // Table and directory entries count sectors, so anything appended has to start on a sector
  // border: a file of 1000 bytes gets its first new grain at byte 1024.
  end_ = round_up(file_size_, kSectorSize);
  const std::uint32_t version = get_le32(head + vmdk::VMDK_Version);
  if (version < vmdk::kMinVersion || version > vmdk::kMaxVersion) {
    *err = with_hint(name_ + ": a VMDK of version " + std::to_string(version) +
                         ", which is not read here",
                     convert_to_raw_hint(name_));
    return false;
  }
  if (!claim(0, kSectorSize, "the header", err)) return false;
  std::uint8_t footer[vmdk::kHeaderSize];
  // The copy that gives the flags, the sizes and the directories' places: head, or the footer once
  // that has been read. The version, the unclean mark and the descriptor's place are taken from
  // head in either case.
  const std::uint8_t* header = head;
  if (get_le64(head + vmdk::VMDK_GdOffset) == vmdk::kGdAtEnd) {
    // A stream's directory follows its grains; the footer gives it.
    if (file_size_ < vmdk::kFooterFromEnd + kSectorSize) {
      return damaged("it is too short for the footer that its header names",
                     err);
    }
    const std::uint64_t at = file_size_ - vmdk::kFooterFromEnd;
    if (!file_->read_at(at, footer, sizeof footer, err)) return false;
    // A footer that again puts the directory at the end would leave its place unknown, so it
    // counts as no footer.
    if (std::memcmp(footer, vmdk::kSparseMagic, 4) != 0 ||
        get_le64(footer + vmdk::VMDK_GdOffset) == vmdk::kGdAtEnd) {
      return damaged(
          "there is no footer that gives its grain directory at "
          "byte " +
              std::to_string(at),
          err);
    }
    if (!claim(at, sizeof footer, "the footer", err)) return false;
    header = footer;
  }
  const std::uint32_t flags = get_le32(header + vmdk::VMDK_Flags);
  compressed_ = (flags & vmdk::kCompressedGrains) != 0;
  redundant_ = (flags & vmdk::kRedundantTables) != 0;
  zeroed_entries_ = (flags & vmdk::kZeroedGrainEntries) != 0;
  // read_compressed takes a grain's length from the marker ahead of it, so deflated grains without
  // markers are refused along with other algorithms.
  if (compressed_ &&
      (get_le16(header + vmdk::VMDK_CompressAlgorithm) != vmdk::kDeflate ||
       (flags & vmdk::kMarkers) == 0)) {
    return refuse(name_,
                  "a VMDK whose grains are compressed in a way not "
                  "read here",
                  err) != nullptr;
  }
  // write_in_grain puts plain bytes at a fixed place inside a grain, and a deflated grain has no
  // such place.
  if (compressed_ && file_->writable()) {
    *err = with_hint(
        name_ +
            ": a streamOptimized VMDK, whose compressed grains are read "
            "here but not written",
        "convert it to one that is written here and use that: qemu-img "
        "convert -O vmdk " +
            name_ + " new.vmdk, or " + raw_image_command(name_));
    return false;
  }
  if (head[vmdk::VMDK_UncleanShutdown] != 0) {
    *err =
        with_hint(name_ +
                      ": the VMDK was not closed cleanly, so its "
                      "tables may be out of date",
                  "check and repair it first: qemu-img check -r all " + name_);
    return false;
  }
  capacity_ = get_le64(header + vmdk::VMDK_Capacity);
  grain_ = get_le64(header + vmdk::VMDK_GrainSize);
  entries_per_table_ = get_le32(header + vmdk::VMDK_NumGTEsPerGT);
  // A power of two shares no bit with the number below it: 128 & 127 is 0, while 96 & 95 is 64.
  // Zero would pass that test, so it is refused separately; the divisions below need it to be
  // nonzero.
  if (grain_ == 0 || grain_ > kMaxGrainSectors ||
      (grain_ & (grain_ - 1)) != 0) {
    return damaged("its grains of " + std::to_string(grain_) +
                       " sectors are no power of two up to " +
                       std::to_string(kMaxGrainSectors),
                   err);
  }
  // Zero would divide by zero below. Tables with fewer entries than kEntriesPerTable are accepted,
  // which is why the code counts with entries_per_table_ throughout.
  if (entries_per_table_ == 0 || entries_per_table_ > vmdk::kEntriesPerTable) {
    return damaged("its grain tables of " + std::to_string(entries_per_table_) +
                       " entries are of no size that a VMDK has",
                   err);
  }
  // A directory entry for each table that the capacity needs; a directory
  // larger than the file is damage, found before it is allocated.
  const std::uint64_t grains = (capacity_ + grain_ - 1) / grain_;
  // Both divisions round up: 1000 sectors in grains of 128 make 8 grains, and with 4 entries a
  // table these need 2 tables.
  const std::uint64_t tables =
      (grains + entries_per_table_ - 1) / entries_per_table_;
  // A capacity near 2^64 can wrap the sums above, but then this first test refuses it whatever
  // number of tables came out. Past it, size_of_disk() fits in 64 bits.
  if (capacity_ > (std::uint64_t{1} << 53) / kSectorSize ||
      tables * vmdk::kEntrySize > file_size_) {
    return damaged("its grain directory for a disk of " +
                       std::to_string(capacity_) +
                       " sectors is larger than the file",
                   err);
  }
  if (!check_descriptor(head, err)) return false;
  gd_.resize(static_cast<std::size_t>(tables));
  const std::uint64_t gd_bytes =
      round_up(tables * vmdk::kEntrySize, kSectorSize);
  gd_sector_ = get_le64(header + vmdk::VMDK_GdOffset);
  if (!read_gd(gd_sector_, gd_bytes, "the grain directory", &gd_, err)) {
    return false;
  }
  if (redundant_) {
    rgd_.resize(gd_.size());
    rgd_sector_ = get_le64(header + vmdk::VMDK_RgdOffset);
    if (!read_gd(rgd_sector_, gd_bytes, "the redundant grain directory", &rgd_,
                 err)) {
      return false;
    }
  }
  const std::uint64_t gt_bytes = round_up(table_bytes(), kSectorSize);
  // Compares the two directories table by table and claims each table's sectors, so that
  // load_table can later read any table that gd_ names without checking its place again.
  for (std::size_t t = 0; t < gd_.size(); ++t) {
    const std::string number = std::to_string(t);
    // This has to be damage, because load_table reads rgd_[t] for every table that gd_ names.
    if (redundant_ && gd_[t] != vmdk::kUnallocated &&
        rgd_[t] == vmdk::kUnallocated) {
      return damaged(
          "its grain directory and the redundant one disagree "
          "whether grain table " +
              number + " is allocated",
          err);
    }
    // A redundant table of zeros ahead of its table is what a write cut
    // before the directory took the new table leaves; one that holds
    // entries is read by some readers only.
    if (redundant_ && gd_[t] == vmdk::kUnallocated &&
        rgd_[t] != vmdk::kUnallocated) {
      // The copy is only looked at, not kept. load_table treats the table as empty, and the first
      // write to it appends a new pair and points both directories there.
      std::vector<std::uint32_t> copy(entries_per_table_);
      if (!claim(std::uint64_t{rgd_[t]} * kSectorSize, gt_bytes,
                 "redundant grain table " + number, err) ||
          !read_directory(rgd_[t], &copy, err)) {
        return false;
      }
      if (std::find_if(copy.begin(), copy.end(), [](std::uint32_t e) {
            return e != vmdk::kUnallocated;
          }) != copy.end()) {
        return damaged("its redundant grain directory names a grain table " +
                           number + " with entries, its grain directory none",
                       err);
      }
      // The redundant table is claimed already; going on to the claims below would report it as
      // overlapping itself.
      continue;
    }
    if (gd_[t] != vmdk::kUnallocated &&
        !claim(std::uint64_t{gd_[t]} * kSectorSize, gt_bytes,
               "grain table " + number, err)) {
      return false;
    }
    if (redundant_ && rgd_[t] != vmdk::kUnallocated &&
        !claim(std::uint64_t{rgd_[t]} * kSectorSize, gt_bytes,
               "redundant grain table " + number, err)) {
      return false;
    }
  }
  return true;
}

// Brings one table into tables_ with its entries checked. Both copies are read before any grain is
// claimed, so a failed read leaves no claims behind and the call can be repeated, whereas damage
// is final.
bool SparseVmdk::load_table(std::uint32_t table, std::string* err) {
  if (!damage_.empty()) {
    *err = damage_;
    return false;
  }
  if (tables_.count(table) != 0) return true;
  std::vector<std::uint32_t> entries(entries_per_table_, vmdk::kUnallocated);
  // A missing table is stored as a full one of unallocated entries, so grain_entry and
  // write_in_grain can index tables_ without asking whether the file has it.
  if (gd_[table] == vmdk::kUnallocated) {
    tables_.emplace(table, std::move(entries));
    return true;
  }
  std::vector<std::uint32_t> copy(entries.size());
  if (!read_directory(gd_[table], &entries, err) ||
      (redundant_ && !read_directory(rgd_[table], &copy, err))) {
    return false;
  }
  // Table 2 of 512 entries starts at grain 1024.
  const std::uint64_t first = std::uint64_t{table} * entries_per_table_;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t grain = first + i;
    const std::string what = "grain " + std::to_string(grain);
    const std::uint32_t entry = entries[i];
    // An entry in the copy only is what a write cut before its table
    // took it leaves: every reader reads the table.
    if (redundant_ && copy[i] != entry &&
        (allocated(entry) || !allocated(copy[i]))) {
      // Two different allocated entries end here, as does an allocated entry missing from the
      // copy. So do two entries that are both unallocated but differ, kUnallocated against
      // kZeroedGrain.
      return damaged("grain table " + std::to_string(table) +
                         " and its redundant copy disagree about " + what,
                     err);
    }
    if (!allocated(entry)) continue;
    // For 1000 sectors in grains of 128, grain 7 starts at sector 896 and passes, while grain 8
    // would start at 1024. read_compressed counts on this when it subtracts a grain's start from
    // the disk's size.
    if (grain * grain_ >= capacity_) {
      return damaged("grain table " + std::to_string(table) + " names " + what +
                         ", past the disk's end",
                     err);
    }
    // A compressed grain's length is in its marker, read with the grain.
    const std::uint64_t bytes =
        compressed_ ? vmdk::kGrainMarkerSize : grain_bytes();
    // This also catches two entries that name the same sectors, where a write to one grain would
    // change the other.
    if (!claim(std::uint64_t{entry} * kSectorSize, bytes, what, err)) {
      return false;
    }
  }
  tables_.emplace(table, std::move(entries));
  return true;
}

bool SparseVmdk::load_all_tables(std::string* err) {
  if (all_tables_loaded_) return true;
  for (std::uint32_t t = 0; t < gd_.size(); ++t) {
    if (!load_table(t, err)) return false;
  }
  all_tables_loaded_ = true;
  return true;
}

// Goes through load_table even for a table already held, so that once damage is found later reads
// fail with its message and do not return data.
bool SparseVmdk::grain_entry(std::uint64_t grain, std::uint32_t* entry,
                             std::string* err) {
  const auto table = static_cast<std::uint32_t>(grain / entries_per_table_);
  if (!load_table(table, err)) return false;
  *entry = tables_[table][grain % entries_per_table_];
  return true;
}

// Leaves the grain's bytes in inflated_. A run of small reads within one grain therefore inflates
// it once.
bool SparseVmdk::read_compressed(std::uint64_t grain, std::uint32_t entry,
                                 std::string* err) {
  if (inflated_grain_ == grain) return true;
  // Cleared before inflated_ is overwritten; otherwise a failure below would leave the old number
  // on a buffer that no longer holds that grain.
  inflated_grain_ = kNoGrain;
  const std::string what = "grain " + std::to_string(grain);
  const std::uint64_t start = std::uint64_t{entry} * kSectorSize;
  std::uint8_t marker[vmdk::kGrainMarkerSize];
  if (!file_->read_at(start, marker, sizeof marker, err)) return false;
  const std::uint64_t lba = get_le64(marker + vmdk::GM_Lba);
  const std::uint32_t size = get_le32(marker + vmdk::GM_Size);
  // The marker repeats the grain's first sector on the disk: for grain 3 of 128 sectors it must be
  // 384. A mismatch means that the table points at another grain's data.
  if (lba != grain * grain_) {
    return damaged(
        "the marker of " + what + " gives it sector " + std::to_string(lba),
        err);
  }
  // load_table claimed the marker's bytes inside the file, so the subtraction does not wrap.
  if (size > file_size_ - start - sizeof marker) {
    return damaged("compressed " + what + " of " + std::to_string(size) +
                       " bytes reaches past the end of the file",
                   err);
  }
  std::vector<std::uint8_t> in(size);
  if (size != 0 &&
      !file_->read_at(start + sizeof marker, in.data(), in.size(), err)) {
    return false;
  }
  // A whole grain even for the disk's last one, whose data may be full length or end early.
  inflated_.assign(static_cast<std::size_t>(grain_bytes()), 0);
  std::size_t written = 0;
  std::string why;
  if (!inflate_zlib(in.data(), in.size(), inflated_.data(), inflated_.size(),
                    &written, &why)) {
    return damaged(what + " does not inflate: " + why, err);
  }
  // Only the disk's last grain may end early.
  const std::uint64_t expected =
      std::min(grain_bytes(), size_of_disk() - grain * grain_bytes());
  // For 1000 sectors in grains of 128, grain 7 has only 104 sectors of disk left, so 53248 bytes
  // are enough with sectors of 512. Every grain before it must inflate to its full 65536.
  if (written < expected) {
    return damaged(what + " inflates to " + std::to_string(written) +
                       " bytes, not " + std::to_string(expected),
                   err);
  }
  inflated_grain_ = grain;
  return true;
}

// The range must stay inside the grain, in_grain + size being at most grain_bytes(); read_at cuts
// its parts that way. A grain without an allocated entry reads as zeros.
bool SparseVmdk::read_in_grain(std::uint64_t grain, std::uint64_t in_grain,
                               char* out, std::size_t size, std::string* err) {
  std::uint32_t entry;
  if (!grain_entry(grain, &entry, err)) return false;
  if (!allocated(entry)) {
    std::memset(out, 0, size);
    return true;
  }
  if (compressed_) {
    if (!read_compressed(grain, entry, err)) return false;
    std::memcpy(out, inflated_.data() + in_grain, size);
    return true;
  }
  return file_->read_at(std::uint64_t{entry} * kSectorSize + in_grain, out,
                        size, err);
}

bool SparseVmdk::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                         std::string* err) {
  if (!within_disk("read", offset, size, err)) return false;
  char* out = static_cast<char*>(buffer);
  // Each round goes to the end of the current grain or of the request. With grains of 65536 bytes,
  // 100000 bytes at offset 60000 are read as 5536, 65536 and 28928. A failure leaves the earlier
  // parts in the buffer.
  for (std::size_t done = 0; done < size;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t in_grain = at % grain_bytes();
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - done, grain_bytes() - in_grain));
    if (!read_in_grain(at / grain_bytes(), in_grain, out + done, n, err)) {
      return false;
    }
    done += n;
  }
  return true;
}

// Called with all tables loaded, so tables_[table] already holds the unallocated entries that
// match the zeros written here, and only the directories change in memory.
bool SparseVmdk::allocate_table(std::uint32_t table, std::string* err) {
  const std::uint64_t gt_bytes = round_up(table_bytes(), kSectorSize);
  const std::uint64_t start = end_;
  const std::uint64_t copies = redundant_ ? 2 : 1;
  // A directory entry is a 32-bit sector number, so the new tables, both copies counted, have to
  // end within that range.
  if (start / kSectorSize > 0xFFFFFFFFu - copies * gt_bytes / kSectorSize) {
    *err = "cannot write " + name_ +
           ": the VMDK has grown as far as its grain directory can point";
    return false;
  }
  // The redundant table first, behind it the table, both empty; then the
  // redundant directory names its table, and last the directory that every
  // reader reads.
  const std::vector<char> zeros(static_cast<std::size_t>(copies * gt_bytes),
                                '\0');
  // With tables of 2048 bytes appended at byte 1048576 and sectors of 512, the redundant table is
  // at sector 2048 and the table at 2052. Without redundant tables both numbers are the start, and
  // only primary is written to the file.
  const auto redundant = static_cast<std::uint32_t>(start / kSectorSize);
  const auto primary = static_cast<std::uint32_t>(
      (start + (copies - 1) * gt_bytes) / kSectorSize);
  std::uint8_t value[vmdk::kEntrySize];
  const std::uint64_t at = std::uint64_t{table} * vmdk::kEntrySize;
  // Each step is synced before the next, so that a directory entry does not reach the disk ahead
  // of the table that it names.
  if (!file_->write_at(start, zeros.data(), zeros.size(), err) ||
      !file_->sync(err)) {
    return false;
  }
  put_le32(redundant, value);
  if (redundant_ && (!file_->write_at(rgd_sector_ * kSectorSize + at, value,
                                      sizeof value, err) ||
                     !file_->sync(err))) {
    return false;
  }
  put_le32(primary, value);
  if (!file_->write_at(gd_sector_ * kSectorSize + at, value, sizeof value,
                       err) ||
      !file_->sync(err)) {
    return false;
  }
  // The state in memory moves only after every write and sync has succeeded. One region covers
  // both copies.
  end_ = start + zeros.size();
  file_size_ = std::max(file_size_, end_);
  regions_.emplace(start, Region{end_, "grain table " + std::to_string(table)});
  gd_[table] = primary;
  if (redundant_) rgd_[table] = redundant;
  return true;
}

// Overwrites an allocated grain in place; for any other, appends a whole grain and enters it in
// the tables. Needs the tables loaded, which write_at sees to.
bool SparseVmdk::write_in_grain(std::uint64_t grain, std::uint64_t in_grain,
                                const char* data, std::size_t size,
                                std::string* err) {
  const auto table = static_cast<std::uint32_t>(grain / entries_per_table_);
  const std::uint64_t index = grain % entries_per_table_;
  if (gd_[table] == vmdk::kUnallocated && !allocate_table(table, err)) {
    return false;
  }
  const std::uint32_t entry = tables_[table][index];
  // No table changes here, so nothing has to be ordered and the data waits for the caller's
  // sync().
  if (allocated(entry)) {
    return file_->write_at(std::uint64_t{entry} * kSectorSize + in_grain, data,
                           size, err);
  }
  const std::uint64_t start = end_;
  // The new grain's sector must fit a 32-bit entry. With grains of 128 sectors the last start
  // allowed is sector 4294967167.
  if (start / kSectorSize > 0xFFFFFFFFu - grain_) {
    *err = "cannot write " + name_ +
           ": the VMDK has grown as far as its grain tables can point";
    return false;
  }
  // The grain read as zeros until now, so the bytes around the new data are written as zeros to
  // keep reading that way.
  std::vector<char> bytes(static_cast<std::size_t>(grain_bytes()), '\0');
  std::memcpy(bytes.data() + in_grain, data, size);
  std::uint8_t value[vmdk::kEntrySize];
  put_le32(static_cast<std::uint32_t>(start / kSectorSize), value);
  const std::uint64_t at = index * vmdk::kEntrySize;
  // The grain first, then the redundant table, then the table that every
  // reader reads: each lost write leaves the disk as it was.
  if (!file_->write_at(start, bytes.data(), bytes.size(), err) ||
      !file_->sync(err)) {
    return false;
  }
  if (redundant_ &&
      (!file_->write_at(std::uint64_t{rgd_[table]} * kSectorSize + at, value,
                        sizeof value, err) ||
       !file_->sync(err))) {
    return false;
  }
  if (!file_->write_at(std::uint64_t{gd_[table]} * kSectorSize + at, value,
                       sizeof value, err) ||
      !file_->sync(err)) {
    return false;
  }
  // As in allocate_table, memory follows the file. Setting the entry makes the next write to this
  // grain go in place instead of appending another.
  end_ = start + grain_bytes();
  file_size_ = std::max(file_size_, end_);
  tables_[table][index] = static_cast<std::uint32_t>(start / kSectorSize);
  regions_.emplace(start, Region{end_, "grain " + std::to_string(grain)});
  return true;
}

// Parts written before an error stay written; nothing is rolled back.
bool SparseVmdk::write_at(std::uint64_t offset, const void* data,
                          std::size_t size, std::string* err) {
  if (!within_disk("write", offset, size, err)) return false;
  // Grains are appended only where no entry of any table points.
  if (!load_all_tables(err)) return false;
  const char* in = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t in_grain = at % grain_bytes();
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - done, grain_bytes() - in_grain));
    if (!write_in_grain(at / grain_bytes(), in_grain, in + done, n, err)) {
      return false;
    }
    done += n;
  }
  return true;
}

// The disk that a descriptor file's FLAT and ZERO extents make up, one
// after the other.
class ExtentsVmdk : public ImageFile {
 public:
  // The disk's next bytes, found in file from offset on. Each extent owns its open file.
  struct Extent {
    std::uint64_t bytes = 0;
    std::unique_ptr<ImageFile> file;  // null for a ZERO extent
    std::uint64_t offset = 0;         // bytes
  };

  ExtentsVmdk(std::string name, bool writable)
      : name_(std::move(name)), writable_(writable) {}

  // The order of the calls is the order on the disk, since each_part finds an extent by adding up
  // the sizes of those before it.
  void add(Extent extent) {
    size_ += extent.bytes;
    extents_.push_back(std::move(extent));
  }

  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override {
    char* out = static_cast<char*>(buffer);
    return each_part("read", offset, size, err,
                     [out, err](Extent& e, std::uint64_t at, std::size_t done,
                                std::size_t n) {
                       if (e.file == nullptr) {
                         std::memset(out + done, 0, n);
                         return true;
                       }
                       return e.file->read_at(e.offset + at, out + done, n,
                                              err);
                     });
  }
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override {
    const char* in = static_cast<const char*>(data);
    // Every extent of a disk opened for writing is a writable FLAT one.
    return each_part("write", offset, size, err,
                     [in, err](Extent& e, std::uint64_t at, std::size_t done,
                               std::size_t n) {
                       return e.file->write_at(e.offset + at, in + done, n,
                                               err);
                     });
  }
  // Stops at the first file that fails, so the ones after it are not synced.
  bool sync(std::string* err) override {
    for (Extent& e : extents_) {
      if (e.file != nullptr && !e.file->sync(err)) return false;
    }
    return true;
  }
  bool writable() const override { return writable_; }

 private:
  // Calls part(extent, offset in it, bytes done, bytes) for each extent
  // that [offset, offset + size) reaches.
  template <typename Part>
  bool each_part(const char* action, std::uint64_t offset, std::size_t size,
                 std::string* err, Part part) {
    // Past this check the extents cover the whole range, because size_ is their sum; so the loop
    // ends with done equal to size.
    if (!within_disk(name_, "VMDK's", action, offset, size, size_, err)) {
      return false;
    }
    // start is where the current extent begins on the disk. With extents of 1000 and 500 bytes,
    // 300 bytes at offset 900 become 100 bytes at 900 of the first and 200 at 0 of the second.
    std::uint64_t start = 0;
    std::size_t done = 0;
    for (Extent& e : extents_) {
      if (done == size) break;
      const std::uint64_t at = offset + done;
      // An extent that ends at or before the position is passed over, and so is one of no bytes.
      if (at < start + e.bytes) {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(size - done, start + e.bytes - at));
        if (!part(e, at - start, done, n)) return false;
        done += n;
      }
      start += e.bytes;
    }
    return true;
  }

  std::string name_;
  bool writable_;
  std::uint64_t size_ = 0;
  std::vector<Extent> extents_;
};

// Where the extent named file lies: against the folder of the descriptor
// at path, unless the name is absolute.
std::string extent_path(const std::string& path, const std::string& file) {
  // rfind with position 0 matches only at the start of the name. A drive letter counts as absolute
  // even without a slash after it.
  const bool absolute = file.rfind('/', 0) == 0 || file.rfind('\\', 0) == 0 ||
                        (file.size() > 1 && file[1] == ':');
  if (absolute) return file;
  const std::size_t slash = path.find_last_of("/\\");
  // The slash itself is kept: /vm/disk.vmdk and disk-flat.vmdk give /vm/disk-flat.vmdk. Without a
  // folder in path the name is used as it is.
  return slash == std::string::npos ? file : path.substr(0, slash + 1) + file;
}

// The descriptor's file is read whole and then let go; the disk returned holds only the extents'
// files. Whether it was opened for writing decides how all of those are opened.
std::unique_ptr<ImageFile> open_descriptor_file(std::unique_ptr<ImageFile> file,
                                                const std::string& path,
                                                DiskImages* images,
                                                std::string* err) {
  const std::uint64_t size = file->size();
  if (size > kMaxDescriptorBytes) {
    *err = damage_message(path, "its descriptor of " + std::to_string(size) +
                                    " bytes is too large for one");
    return nullptr;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!file->read_at(0, &text[0], text.size(), err)) return nullptr;
  VmdkDescriptor descriptor;
  std::string why;
  if (!parse_vmdk_descriptor(text, &descriptor, &why)) {
    *err = damage_message(path, "its descriptor's " + why);
    return nullptr;
  }
  if (descriptor.has_parent()) return refuse_snapshot(path, err);
  if (descriptor.extents.empty()) {
    *err = damage_message(path, "its descriptor names no extent");
    return nullptr;
  }
  const bool writable = file->writable();
  // Every extent is judged before the first is opened, so a refusal on the descriptor's word
  // touches no other file.
  for (const VmdkExtent& e : descriptor.extents) {
    if (e.type != "FLAT" && e.type != "ZERO") {
      return refuse(path,
                    "a VMDK of kind " + descriptor.create_type + ", whose " +
                        e.type + " extents are not read here",
                    err);
    }
    // For reading, only NOACCESS is refused; for writing, each extent has to be RW, as ExtentsVmdk
    // has a single writable flag for the whole disk.
    if (e.access == "NOACCESS" || (writable && e.access != "RW")) {
      return refuse(path,
                    "a VMDK whose descriptor gives an extent as " + e.access +
                        ", which is not " + (writable ? "written" : "read") +
                        " here",
                    err);
    }
    if (writable && e.type == "ZERO") {
      return refuse(path,
                    "a VMDK with a ZERO extent, which is not written "
                    "here",
                    err);
    }
    // Limits both numbers so that their byte values below, and the sum of the two, fit in 64 bits.
    if (e.sectors > (std::uint64_t{1} << 53) / kSectorSize ||
        e.offset > (std::uint64_t{1} << 53) / kSectorSize) {
      *err = damage_message(path, "its extent " + e.file + " is too large");
      return nullptr;
    }
  }
  // Without images there is no way to open the extents. Asked only now, so that a snapshot or an
  // unread kind gets its own message first.
  if (images == nullptr) {
    return refuse(path, "a VMDK image whose descriptor names other files", err);
  }
  auto disk = std::make_unique<ExtentsVmdk>(path, writable);
  for (const VmdkExtent& e : descriptor.extents) {
    ExtentsVmdk::Extent extent;
    extent.bytes = e.sectors * kSectorSize;
    extent.offset = e.offset * kSectorSize;
    // A ZERO extent keeps a null file, which read_at takes as zeros.
    if (e.type == "FLAT") {
      extent.file =
          images->open_image(extent_path(path, e.file), writable, err);
      if (extent.file == nullptr) return nullptr;
      // The offset is compared first, so that the subtraction after it cannot wrap. A file longer
      // than the extent needs is accepted.
      if (extent.offset > extent.file->size() ||
          extent.bytes > extent.file->size() - extent.offset) {
        *err = damage_message(path,
                              "its extent " + e.file + " of " +
                                  std::to_string(extent.file->size()) +
                                  " bytes is shorter than the " +
                                  std::to_string(extent.offset + extent.bytes) +
                                  " that the descriptor gives");
        return nullptr;
      }
    }
    disk->add(std::move(extent));
  }
  return disk;
}

}  // namespace

// Takes over file, and on failure returns null with the reason in *err. head is the start of that
// file, already read by the caller; a file with neither magic is taken for a descriptor.
std::unique_ptr<ImageFile> open_vmdk(std::unique_ptr<ImageFile> file,
                                     const std::string& path,
                                     DiskImages* images,
                                     const std::uint8_t* head,
                                     std::size_t size_of_head,
                                     std::string* err) {
  if (size_of_head >= vmdk::kHeaderSize &&
      std::memcmp(head, vmdk::kSparseMagic, 4) == 0) {
    auto disk = std::make_unique<SparseVmdk>(std::move(file), path);
    // On failure the disk goes, and the file it owns with it.
    if (!disk->read_headers(head, err)) return nullptr;
    return disk;
  }
  // Compares four bytes without asking size_of_head, so callers must hand over at least that many.
  if (std::memcmp(head, vmdk::kCowdMagic, 4) == 0) {
    return refuse(path, "an ESX server's COW disk (a VMDK), not a raw disk",
                  err);
  }
  return open_descriptor_file(std::move(file), path, images, err);
}

}  // namespace kva2zeb
