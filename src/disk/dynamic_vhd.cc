/*
 * Presents a dynamic VHD as one flat disk. A byte range is split at block boundaries, each block
 * is looked up in the block allocation table, and the block's bitmap decides which sectors come
 * from the file and which are zeros. read_headers has to succeed first, since it sets the sizes
 * and offsets that the reads and writes divide and index by. Table pages and bitmaps are checked
 * as they are loaded and then kept in memory, where writes update them along with the file. A
 * write either changes an allocated block in place or appends a new one where the footer stood.
 */
#include "disk/dynamic_vhd.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/disk_container.h"
#include "disk/image_format.h"
#include "disk/sector_size.h"
#include "disk/vhd_layout.h"
#include "dos/le_bytes.h"

namespace kva2zeb {

namespace {

// The table is read a sector of entries at a time, where the run reaches,
// and in runs of up to so many sectors when all of it is read.
constexpr std::uint32_t kEntriesPerPage = kSectorSize / vhd::kTableEntrySize;
// With 128 entries to a page, 256 pages are 32768 entries, or 128 KiB, in one read.
constexpr std::uint32_t kPagesAtOnce = 256;
// The unmarked sectors of a block that are read at once to see them zero.
constexpr std::uint64_t kUnmarkedAtOnce = 128;

// Compares exactly kCookieSize bytes, so bytes needs no terminating null but must hold at least
// that many.
bool has_cookie(const std::uint8_t* bytes, const char* cookie) {
  return std::memcmp(bytes, cookie, vhd::kCookieSize) == 0;
}

// Bits count from the most significant one down: sector 0 is 0x80 of byte 0, sector 9 is 0x40 of
// byte 1.
bool is_marked(const std::vector<std::uint8_t>& bitmap, std::uint64_t sector) {
  return (bitmap[sector / 8] & (0x80 >> (sector % 8))) != 0;
}

void mark(std::vector<std::uint8_t>* bitmap, std::uint64_t sector) {
  (*bitmap)[sector / 8] =
      static_cast<std::uint8_t>((*bitmap)[sector / 8] | 0x80 >> (sector % 8));
}

// block_size_ is zero until read_headers has set it, and read_at and write_at divide by it, so an
// object whose read_headers failed must not be used.
class DynamicVhd : public ImageFile {
 public:
  DynamicVhd(std::unique_ptr<ImageFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // Reads and checks the footer, against head (the file's first 512
  // bytes), and the dynamic header.
  bool read_headers(const std::uint8_t* head, std::string* err);

  std::uint64_t size() const override { return disk_size_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override;
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override;
  // Needed after write_at: data written over sectors already marked, and a bitmap changed in
  // place, are not flushed by the write itself.
  bool sync(std::string* err) override { return file_->sync(err); }
  // Brings damage anywhere in the table to light before the caller changes anything. write_at asks
  // for the same, which costs nothing once the table is read.
  bool check_before_writing(std::string* err) override {
    return read_whole_table(err);
  }
  bool writable() const override { return file_->writable(); }

 private:
  // "<name>: the dynamic VHD is damaged: <what>" and its hint, kept to be said
  // again of every later use.
  bool damaged(const std::string& what, std::string* err);
  bool within_disk(const char* action, std::uint64_t offset, std::size_t size,
                   std::string* err) const {
    // The qualification is needed, as the member's own name hides the free function.
    return kva2zeb::within_disk(name_, "VHD's", action, offset, size,
                                disk_size_, err);
  }

  // Reads the pages of the table from first to last that are not read
  // yet, checking each entry.
  bool read_pages(std::uint32_t first, std::uint32_t last, std::string* err);
  bool read_whole_table(std::string* err);
  bool check_entry(std::uint32_t block, std::uint32_t sector, std::string* err);
  // Adds an allocated block unless it overlaps one added before.
  bool add_block(std::uint32_t block, std::uint32_t sector, std::string* err);
  bool table_entry(std::uint32_t block, std::uint32_t* sector,
                   std::string* err);
  // The block's bitmap, read once, each sector that it leaves unmarked
  // checked to hold zeros: some readers read the bitmap, others the bytes.
  const std::vector<std::uint8_t>* bitmap(std::uint32_t block,
                                          std::uint32_t sector,
                                          std::string* err);
  bool check_unmarked_zero(std::uint32_t block, std::uint32_t sector,
                           const std::vector<std::uint8_t>& bits,
                           std::string* err);

  // The part of the disk's bytes [in_block, in_block + size) that lies in
  // one block.
  bool read_in_block(std::uint32_t block, std::uint64_t in_block, char* out,
                     std::size_t size, std::string* err);
  bool write_in_block(std::uint32_t block, std::uint64_t in_block,
                      const char* data, std::size_t size, std::string* err);
  // Whole sectors [first, first + sectors.size() / 512) of the block.
  bool write_sectors(std::uint32_t block, std::uint32_t sector,
                     std::uint64_t first, const std::vector<char>& sectors,
                     std::string* err);
  bool allocate(std::uint32_t block, std::uint64_t first,
                const std::vector<char>& sectors, std::string* err);

  // The room one block takes in the file, its bitmap directly before its data. A block of 2 MiB
  // takes 512 + 2097152 = 2097664 bytes.
  std::uint64_t block_bytes() const { return bitmap_size_ + block_size_; }

  std::unique_ptr<ImageFile> file_;
  std::string name_;
  std::vector<std::uint8_t> footer_;  // as read, to move to a new end
  // Where the footer is: new blocks go there, and it moves behind them.
  std::uint64_t footer_offset_ = 0;
  std::uint64_t disk_size_ = 0;
  std::uint64_t header_offset_ = 0;
  std::uint64_t table_offset_ = 0;
  // Counts the entries that the header declares, not just the blocks_ in use, so that no block may
  // lie over the spare ones either.
  std::uint64_t table_size_ = 0;  // bytes of all its entries
  std::uint64_t block_size_ = 0;
  std::uint64_t bitmap_size_ = 0;  // in whole sectors
  std::uint32_t blocks_ = 0;       // that the disk's size needs
  // The pages of entries read so far, each entry checked.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> table_;
  bool whole_table_read_ = false;
  // The allocated blocks among them, by first sector, to find overlaps.
  std::map<std::uint32_t, std::uint32_t> allocated_;
  // A bitmap gets in here from bitmap(), after its unmarked sectors were found to be zeros, or
  // from allocate(), which made it. write_sectors relies on finding it here.
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> bitmaps_;
  // Why the VHD is damaged, once the table has shown it.
  std::string damage_;
};

// Returns false so that a failed check can return this call's result directly.
bool DynamicVhd::damaged(const std::string& what, std::string* err) {
  damage_ = container_damage(name_, "dynamic VHD", what);
  *err = damage_;
  return false;
}

// The order matters: the footer is proved by cookie, checksum and copy before its offsets are
// used, and the header likewise before the block size and the table's place are taken from it.
bool DynamicVhd::read_headers(const std::uint8_t* head, std::string* err) {
  const std::uint64_t file_size = file_->size();
  // Also keeps the subtractions below from wrapping: footer_offset_ is then at least kFooterSize +
  // kHeaderSize.
  if (file_size < 2 * vhd::kFooterSize + vhd::kHeaderSize) {
    return damaged(
        "it is too short for a footer, its copy and a dynamic "
        "header (" +
            std::to_string(file_size) + " bytes)",
        err);
  }
  footer_offset_ = file_size - vhd::kFooterSize;
  footer_.resize(vhd::kFooterSize);
  if (!file_->read_at(footer_offset_, footer_.data(), footer_.size(), err)) {
    return false;
  }
  const std::uint8_t* footer = footer_.data();
  if (!has_cookie(footer, vhd::kFooterCookie)) {
    return damaged("its last 512 bytes are no footer", err);
  }
  if (!vhd_checksum_holds(footer, vhd::kFooterSize, vhd::VHD_Checksum)) {
    return damaged("the checksum of its footer does not hold", err);
  }
  if (get_be32(footer + vhd::VHD_DiskType) != vhd::kDynamic) {
    return damaged("its footer gives a disk of type " +
                       std::to_string(get_be32(footer + vhd::VHD_DiskType)) +
                       ", its copy at the start a dynamic one",
                   err);
  }
  // Some readers take the copy, others the footer.
  if (!has_cookie(head, vhd::kFooterCookie)) {
    return damaged("the copy of its footer at the start is missing", err);
  }
  // Compares all of the footer, not only the fields used here, and names the first byte that
  // differs. A changed time stamp is thus refused even if the copy's own checksum holds.
  const auto differ = std::mismatch(footer, footer + vhd::kFooterSize, head);
  if (differ.first != footer + vhd::kFooterSize) {
    return damaged(
        "the copy of its footer at the start differs from the "
        "footer at byte " +
            std::to_string(differ.first - footer),
        err);
  }
  disk_size_ = get_be64(footer + vhd::VHD_CurrentSize);
  header_offset_ = get_be64(footer + vhd::VHD_DataOffset);
  // Compared with a difference rather than adding the header's size to header_offset_, a 64-bit
  // value from the file whose sum could wrap round and pass.
  if (header_offset_ < vhd::kFooterSize ||
      header_offset_ > footer_offset_ - vhd::kHeaderSize) {
    return damaged("its dynamic header at byte " +
                       std::to_string(header_offset_) +
                       " lies outside the file",
                   err);
  }
  std::uint8_t header[vhd::kHeaderSize];
  if (!file_->read_at(header_offset_, header, sizeof header, err)) {
    return false;
  }
  if (!has_cookie(header, vhd::kHeaderCookie)) {
    return damaged(
        "there is no dynamic header at byte " + std::to_string(header_offset_),
        err);
  }
  if (!vhd_checksum_holds(header, sizeof header, vhd::DDH_Checksum)) {
    return damaged("the checksum of its dynamic header does not hold", err);
  }
  block_size_ = get_be32(header + vhd::DDH_BlockSize);
  // Zero would be a divisor further down. Whole sectors are required because the bitmap has one
  // bit for each sector and no sector may straddle two blocks.
  if (block_size_ == 0 || block_size_ % kSectorSize != 0) {
    return damaged("its blocks of " + std::to_string(block_size_) +
                       " bytes are no whole number of sectors",
                   err);
  }
  // One bit for each sector, rounded up to whole bytes and then to whole sectors. 2 MiB blocks
  // have 4096 sectors, so 512 bytes; 512 KiB blocks need only 128 bytes but still take 512.
  bitmap_size_ = round_up((block_size_ / kSectorSize + 7) / 8, kSectorSize);
  const std::uint64_t entries = get_be32(header + vhd::DDH_MaxTableEntries);
  // Rounds up without adding to disk_size_ first, which could overflow. 8 GiB in blocks of 2 MiB
  // gives 4095 + 1 = 4096; one byte more would need 4097. An empty disk is set apart since 0 - 1
  // would wrap.
  const std::uint64_t needed =
      disk_size_ == 0 ? 0 : (disk_size_ - 1) / block_size_ + 1;
  if (needed > entries) {
    return damaged("its block allocation table has " + std::to_string(entries) +
                       " entries, too few for a disk of " +
                       std::to_string(disk_size_) + " bytes in blocks of " +
                       std::to_string(block_size_),
                   err);
  }
  // Nothing is cut off: needed is at most entries, which came from a 32-bit field.
  blocks_ = static_cast<std::uint32_t>(needed);
  table_offset_ = get_be64(header + vhd::DDH_TableOffset);
  table_size_ = entries * vhd::kTableEntrySize;
  // The second test has to come before the third, whose subtraction would wrap for a table that
  // starts behind the footer.
  if (table_offset_ < vhd::kFooterSize || table_offset_ > footer_offset_ ||
      table_size_ > footer_offset_ - table_offset_) {
    return damaged("its block allocation table at byte " +
                       std::to_string(table_offset_) +
                       " reaches outside the file",
                   err);
  }
  if (overlap(table_offset_, table_size_, header_offset_, vhd::kHeaderSize)) {
    return damaged("its block allocation table overlaps its dynamic header",
                   err);
  }
  return true;
}

// Holds a block against the footer, the dynamic header and the table; add_block holds it against
// the other blocks. Entries equal to kUnallocated must not be passed here, since they are no
// sector numbers.
bool DynamicVhd::check_entry(std::uint32_t block, std::uint32_t sector,
                             std::string* err) {
  // A byte offset goes well past 32 bits: the entry 0x7fffffff stands for byte 1099511627264.
  const std::uint64_t start = sector * kSectorSize;
  const std::string what = "block " + std::to_string(block) + " at byte " +
                           std::to_string(start) + " of the file";
  // A block may end exactly where the footer begins, as one that allocate() appends does.
  if (start < vhd::kFooterSize || start + block_bytes() > footer_offset_) {
    return damaged(what +
                       " reaches outside the file, whose footer is at byte " +
                       std::to_string(footer_offset_),
                   err);
  }
  if (overlap(start, block_bytes(), header_offset_, vhd::kHeaderSize)) {
    return damaged(what + " overlaps the dynamic header", err);
  }
  if (overlap(start, block_bytes(), table_offset_, table_size_)) {
    return damaged(what + " overlaps the block allocation table", err);
  }
  return true;
}

// All blocks take the same number of sectors, so only the nearest neighbour on each side can
// overlap first. With 4097 sectors to a block, one at sector 100 reaches through 4196: a new one
// at 4196 is refused, as 4196 - 100 < 4097, and one at 4197 fits.
bool DynamicVhd::add_block(std::uint32_t block, std::uint32_t sector,
                           std::string* err) {
  const std::uint64_t sectors = block_bytes() / kSectorSize;
  auto next = allocated_.lower_bound(sector);
  std::uint32_t other = 0;
  // lower_bound gives a first sector not below this one, so the unsigned difference cannot wrap.
  // Two entries with the same sector end up here with a difference of 0.
  if (next != allocated_.end() && next->first - sector < sectors) {
    other = next->second;
  } else if (next != allocated_.begin() &&
             sector - std::prev(next)->first < sectors) {
    other = std::prev(next)->second;
  } else {
    allocated_.emplace_hint(next, sector, block);
    return true;
  }
  return damaged("blocks " + std::to_string(std::min(block, other)) + " and " +
                     std::to_string(std::max(block, other)) +
                     " overlap in the file",
                 err);
}

// first and last are both included and must be pages that blocks_ reaches into. A page is stored
// only when all its entries have passed.
bool DynamicVhd::read_pages(std::uint32_t first, std::uint32_t last,
                            std::string* err) {
  // A page that fails leaves those of its blocks that had passed in allocated_. Were it read
  // again, they would seem to overlap themselves, so the first message is repeated instead.
  if (!damage_.empty()) {
    *err = damage_;
    return false;
  }
  const std::uint64_t from = std::uint64_t{first} * kEntriesPerPage;
  // Entries past the disk's last block are neither read nor checked. With 130 blocks, page 1 holds
  // just the entries 128 and 129.
  const std::uint64_t to = std::min<std::uint64_t>(
      blocks_, (std::uint64_t{last} + 1) * kEntriesPerPage);
  std::vector<std::uint8_t> bytes((to - from) * vhd::kTableEntrySize);
  if (!file_->read_at(table_offset_ + from * vhd::kTableEntrySize, bytes.data(),
                      bytes.size(), err)) {
    return false;
  }
  for (std::uint32_t page = first; page <= last; ++page) {
    // Adding the blocks of a page already read a second time would report them as overlapping
    // themselves.
    if (table_.count(page) != 0) continue;
    std::vector<std::uint32_t> entries;
    const std::uint64_t page_start = std::uint64_t{page} * kEntriesPerPage;
    for (std::uint64_t i = page_start;
         i < std::min<std::uint64_t>(to, page_start + kEntriesPerPage); ++i) {
      const auto block = static_cast<std::uint32_t>(i);
      const std::uint32_t sector =
          get_be32(bytes.data() + (i - from) * vhd::kTableEntrySize);
      if (sector != vhd::kUnallocated && (!check_entry(block, sector, err) ||
                                          !add_block(block, sector, err))) {
        return false;
      }
      entries.push_back(sector);
    }
    table_.emplace(page, std::move(entries));
  }
  return true;
}

// Reads in runs of kPagesAtOnce pages, the last one cut short: 600 pages are read as 0 to 255, 256
// to 511 and 512 to 599. The flag is set only after the last run, so a failed read is tried again
// by the next call.
bool DynamicVhd::read_whole_table(std::string* err) {
  if (whole_table_read_) return true;
  const std::uint32_t pages = (blocks_ + kEntriesPerPage - 1) / kEntriesPerPage;
  for (std::uint32_t page = 0; page < pages; page += kPagesAtOnce) {
    if (!read_pages(page, std::min(pages, page + kPagesAtOnce) - 1, err)) {
      return false;
    }
  }
  whole_table_read_ = true;
  return true;
}

// block must be below blocks_, which the callers get from the range check against the disk's size.
// Block 3000 is entry 56 of page 23, as 23 * 128 = 2944.
bool DynamicVhd::table_entry(std::uint32_t block, std::uint32_t* sector,
                             std::string* err) {
  const std::uint32_t page = block / kEntriesPerPage;
  if (table_.count(page) == 0 && !read_pages(page, page, err)) return false;
  *sector = table_[page][block % kEntriesPerPage];
  return true;
}

// sector must be the block's table entry, not kUnallocated. The pointer stays good while other
// bitmaps are added, as an unordered_map does not move its elements. On failure nothing is kept
// and the result is null with *err set.
const std::vector<std::uint8_t>* DynamicVhd::bitmap(std::uint32_t block,
                                                    std::uint32_t sector,
                                                    std::string* err) {
  auto found = bitmaps_.find(block);
  if (found != bitmaps_.end()) return &found->second;
  std::vector<std::uint8_t> bits(bitmap_size_);
  if (!file_->read_at(sector * kSectorSize, bits.data(), bits.size(), err) ||
      !check_unmarked_zero(block, sector, bits, err)) {
    return nullptr;
  }
  return &bitmaps_.emplace(block, std::move(bits)).first->second;
}

// Walks the bitmap and reads each run of unmarked sectors, in pieces of up to 128 sectors or 64
// KiB. Bits that pad the bitmap beyond the block's last sector are not looked at.
bool DynamicVhd::check_unmarked_zero(std::uint32_t block, std::uint32_t sector,
                                     const std::vector<std::uint8_t>& bits,
                                     std::string* err) {
  const std::uint64_t data = sector * kSectorSize + bitmap_size_;
  const std::uint64_t sectors = block_size_ / kSectorSize;
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t s = 0; s < sectors;) {
    if (is_marked(bits, s)) {
      ++s;
      continue;
    }
    std::uint64_t end = s + 1;
    while (end < sectors && end - s < kUnmarkedAtOnce &&
           !is_marked(bits, end)) {
      ++end;
    }
    bytes.resize(static_cast<std::size_t>((end - s) * kSectorSize));
    if (!file_->read_at(data + s * kSectorSize, bytes.data(), bytes.size(),
                        err)) {
      return false;
    }
    const auto nonzero = std::find_if(bytes.begin(), bytes.end(),
                                      [](std::uint8_t b) { return b != 0; });
    if (nonzero != bytes.end()) {
      // Turns the byte's place in the run into a sector of the block: byte 1300 of a run that
      // starts at sector 8 lies in sector 8 + 2 = 10.
      const std::uint64_t at =
          s + static_cast<std::uint64_t>(nonzero - bytes.begin()) / kSectorSize;
      return damaged("the bitmap of block " + std::to_string(block) +
                         " leaves its sector " + std::to_string(at) +
                         " unmarked, which holds bytes other than zeros",
                     err);
    }
    s = end;
  }
  return true;
}

// The range must not leave the block. A block without an entry in the table reads as zeros,
// without touching the file.
bool DynamicVhd::read_in_block(std::uint32_t block, std::uint64_t in_block,
                               char* out, std::size_t size, std::string* err) {
  std::uint32_t sector;
  if (!table_entry(block, &sector, err)) return false;
  if (sector == vhd::kUnallocated) {
    std::memset(out, 0, size);
    return true;
  }
  const std::vector<std::uint8_t>* bits = bitmap(block, sector, err);
  if (bits == nullptr) return false;
  const std::uint64_t data = sector * kSectorSize + bitmap_size_;
  // Runs of sectors that the bitmap marks alike: read, or zeros.
  for (std::uint64_t at = in_block, end = in_block + size; at < end;) {
    const bool marked = is_marked(*bits, at / kSectorSize);
    std::uint64_t run_end = at;
    // Moves run_end to the next sector boundary while the mark stays the same. For 1000 bytes from
    // 700 in sectors all marked it goes 1024, 1536, 1700, and one read covers the lot; if sector 2
    // is unmarked, the first run ends at 1024.
    while (run_end < end && is_marked(*bits, run_end / kSectorSize) == marked) {
      run_end = std::min(end, (run_end / kSectorSize + 1) * kSectorSize);
    }
    char* to = out + (at - in_block);
    const auto n = static_cast<std::size_t>(run_end - at);
    if (!marked) {
      std::memset(to, 0, n);
    } else if (!file_->read_at(data + at, to, n, err)) {
      return false;
    }
    at = run_end;
  }
  return true;
}

// Cuts the range at block boundaries: with 2 MiB blocks, 1024 bytes from 2096640 are 512 from
// block 0 and 512 from block 1. On an error the buffer may already be filled in part.
bool DynamicVhd::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                         std::string* err) {
  if (!within_disk("read", offset, size, err)) return false;
  char* out = static_cast<char*>(buffer);
  for (std::size_t done = 0; done < size;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t in_block = at % block_size_;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - done, block_size_ - in_block));
    if (!read_in_block(static_cast<std::uint32_t>(at / block_size_), in_block,
                       out + done, n, err)) {
      return false;
    }
    done += n;
  }
  return true;
}

// Only for an allocated block whose bitmap has been loaded, as bitmaps_.at() throws for any other.
// write_in_block calls bitmap() first for that reason.
bool DynamicVhd::write_sectors(std::uint32_t block, std::uint32_t sector,
                               std::uint64_t first,
                               const std::vector<char>& sectors,
                               std::string* err) {
  const std::uint64_t start = sector * kSectorSize;
  if (!file_->write_at(start + bitmap_size_ + first * kSectorSize,
                       sectors.data(), sectors.size(), err)) {
    return false;
  }
  std::vector<std::uint8_t>* bits = &bitmaps_.at(block);
  const std::uint64_t end = first + sectors.size() / kSectorSize;
  // Starts as an empty range, from behind to, so that it stays empty if no bit changes.
  std::uint64_t changed_from = end;
  std::uint64_t changed_to = first;
  for (std::uint64_t s = first; s < end; ++s) {
    if (is_marked(*bits, s)) continue;
    mark(bits, s);
    changed_from = std::min(changed_from, s);
    changed_to = s + 1;
  }
  // All sectors were marked already, so the bitmap in the file need not be written.
  if (changed_from >= changed_to) return true;
  // The sectors hold their data before the bitmap says so.
  const std::uint64_t bits_from = changed_from / 8 / kSectorSize * kSectorSize;
  // Only the bitmap's sectors that changed are written, whole. Marking sector 5000 changes byte
  // 625, so bytes 512 to 1023 go out; marking sectors 1 to 7 changes byte 0, so bytes 0 to 511 do.
  const std::uint64_t bits_to = round_up((changed_to - 1) / 8 + 1, kSectorSize);
  return file_->sync(err) &&
         file_->write_at(start + bits_from, bits->data() + bits_from,
                         static_cast<std::size_t>(bits_to - bits_from), err);
}

// Needs the whole table read beforehand: an entry not yet seen could point into the room behind
// the footer's old place once the file has grown.
bool DynamicVhd::allocate(std::uint32_t block, std::uint64_t first,
                          const std::vector<char>& sectors, std::string* err) {
  // If the footer is not on a sector boundary, the block starts at the next one, as entries count
  // in sectors. A footer at 10300 gives 10752; it ends at 10812, still within the bitmap's first
  // sector, so none of its bytes end up in the block's data.
  const std::uint64_t start = round_up(footer_offset_, kSectorSize);
  const std::uint64_t end = start + block_bytes();
  // The sector number has to fit the 4-byte entry and must not equal the value that means
  // unallocated.
  if (start / kSectorSize >= vhd::kUnallocated) {
    *err = "cannot write " + name_ +
           ": the VHD has grown as far as its block allocation table can "
           "point";
    return false;
  }
  // Only the sectors given are marked. The rest of the block is left unmarked and reads as zeros.
  std::vector<std::uint8_t> bits(bitmap_size_, 0);
  for (std::uint64_t s = first; s < first + sectors.size() / kSectorSize; ++s) {
    mark(&bits, s);
  }
  std::uint8_t entry[vhd::kTableEntrySize];
  put_be32(static_cast<std::uint32_t>(start / kSectorSize), entry);
  // The footer first, so that the file always ends in one; the block's
  // bitmap then takes the old footer's place; the table points at the
  // block last. What lies between is zeros, as the file grew over it.
  if (!file_->write_at(end, footer_.data(), footer_.size(), err) ||
      !file_->sync(err) ||
      !file_->write_at(start, bits.data(), bits.size(), err) ||
      !file_->write_at(start + bitmap_size_ + first * kSectorSize,
                       sectors.data(), sectors.size(), err) ||
      !file_->sync(err) ||
      !file_->write_at(
          table_offset_ + std::uint64_t{block} * vhd::kTableEntrySize, entry,
          sizeof entry, err) ||
      !file_->sync(err)) {
    return false;
  }
  // The members change only after every step has succeeded. Until then they describe the block as
  // unallocated and the footer at its old place.
  footer_offset_ = end;
  const auto sector = static_cast<std::uint32_t>(start / kSectorSize);
  // The page must be in table_ already: operator[] would otherwise make an empty vector and the
  // index would run past it.
  table_[block / kEntriesPerPage][block % kEntriesPerPage] = sector;
  allocated_.emplace(sector, block);
  bitmaps_[block] = std::move(bits);
  return true;
}

// Widens the range to whole sectors. 1000 bytes at 700 become sectors 1 to 3, a buffer of 1536
// bytes in which the data starts at lead = 188. size must not be zero, which the loop in write_at
// ensures.
bool DynamicVhd::write_in_block(std::uint32_t block, std::uint64_t in_block,
                                const char* data, std::size_t size,
                                std::string* err) {
  // Whole sectors, the disk's own bytes around a part of one.
  const std::uint64_t first = in_block / kSectorSize;
  const std::uint64_t end = round_up(in_block + size, kSectorSize);
  std::vector<char> sectors(
      static_cast<std::size_t>(end - first * kSectorSize));
  const std::uint64_t lead = in_block - first * kSectorSize;
  // Only the first and the last sector can be covered in part, so only they are read; the data
  // overwrites those between. If both are the same sector it is read twice into the same place. In
  // an unallocated block they come back as zeros.
  if ((lead != 0 || (in_block + size) % kSectorSize != 0) &&
      (!read_in_block(block, first * kSectorSize, sectors.data(), kSectorSize,
                      err) ||
       !read_in_block(block, end - kSectorSize,
                      sectors.data() + sectors.size() - kSectorSize,
                      kSectorSize, err))) {
    return false;
  }
  std::memcpy(sectors.data() + lead, data, size);
  std::uint32_t sector;
  if (!table_entry(block, &sector, err)) return false;
  if (sector == vhd::kUnallocated) return allocate(block, first, sectors, err);
  // bitmap() is called for what it does, not for its result: it puts the block's bitmap where
  // write_sectors looks for it.
  return bitmap(block, sector, err) != nullptr &&
         write_sectors(block, sector, first, sectors, err);
}

// Goes block by block, so an error in a later block leaves the earlier ones written.
bool DynamicVhd::write_at(std::uint64_t offset, const void* data,
                          std::size_t size, std::string* err) {
  if (!within_disk("write", offset, size, err)) return false;
  // A block is appended only where no entry of the table can point.
  if (!read_whole_table(err)) return false;
  const char* in = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t in_block = at % block_size_;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - done, block_size_ - in_block));
    if (!write_in_block(static_cast<std::uint32_t>(at / block_size_), in_block,
                        in + done, n, err)) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

// The sum leaves out the four bytes of the checksum itself, and its complement is what is stored:
// other bytes that add up to 0x1234 need a stored 0xffffedcb. The field must lie within size.
bool vhd_checksum_holds(const std::uint8_t* bytes, std::size_t size,
                        std::size_t checksum_at) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (i < checksum_at || i >= checksum_at + vhd::kChecksumSize) {
      sum += bytes[i];
    }
  }
  return ~sum == get_be32(bytes + checksum_at);
}

// Takes over file, which is closed along with the disk object if the headers are refused. head is
// used only during the call.
std::unique_ptr<ImageFile> open_dynamic_vhd(std::unique_ptr<ImageFile> file,
                                            const std::string& name,
                                            const std::uint8_t* head,
                                            std::string* err) {
  auto disk = std::make_unique<DynamicVhd>(std::move(file), name);
  if (!disk->read_headers(head, err)) return nullptr;
  return disk;
}

// A false result means that the file could not be read. That it is no dynamic VHD is an answer,
// given as true with *dynamic false.
bool ends_in_dynamic_footer(ImageFile* file, const std::uint8_t* head,
                            bool* dynamic, std::string* err) {
  *dynamic = false;
  // The same least size that read_headers asks for; a shorter file is simply not a dynamic VHD,
  // and the offset below cannot wrap.
  if (file->size() < 2 * vhd::kFooterSize + vhd::kHeaderSize) return true;
  std::uint8_t tail[vhd::kFooterSize];
  if (!file->read_at(file->size() - vhd::kFooterSize, tail, sizeof tail, err)) {
    return false;
  }
  const ImageFormat format = image_format(head, tail);
  *dynamic = format.kind == ImageFormat::Kind::kVhd &&
             format.vhd_type == vhd::kDynamic &&
             vhd_checksum_holds(tail, sizeof tail, vhd::VHD_Checksum);
  return true;
}

}  // namespace kva2zeb
