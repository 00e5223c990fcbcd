#include "disk/vdi.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/disk_container.h"
#include "disk/sector_size.h"
#include "disk/vdi_layout.h"
#include "dos/le_bytes.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// The map is read a sector of entries at a time, where the run reaches,
// and in runs of up to so many sectors when all of it is read.
constexpr std::uint32_t kEntriesPerPage = kSectorSize / vdi::kEntrySize;
constexpr std::uint32_t kPagesAtOnce = 256;
// A new block is written whole from memory; VirtualBox and qemu-img make
// blocks of 1 MiB.
constexpr std::uint64_t kLargestBlock = 64 << 20;

bool allocated(std::uint32_t entry) { return entry < vdi::kBlockZero; }

class Vdi : public ImageFile {
 public:
  Vdi(std::unique_ptr<ImageFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // Reads and checks the header, which head (the file's first 512 bytes)
  // holds.
  bool read_header(const std::uint8_t* head, std::string* err);

  std::uint64_t size() const override { return disk_size_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override;
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override;
  bool sync(std::string* err) override { return file_->sync(err); }
  bool check_before_writing(std::string* err) override {
    return read_whole_map(err);
  }
  bool writable() const override { return file_->writable(); }

 private:
  // "<name>: the VDI image is damaged: <what>" and its hint, kept to be
  // said again of every later use.
  bool damaged(const std::string& what, std::string* err);
  bool within_disk(const char* action, std::uint64_t offset, std::size_t size,
                   std::string* err) const {
    return kva2zeb::within_disk(name_, "VDI's", action, offset, size,
                                disk_size_, err);
  }

  // Reads the pages of the map from first to last that are not read yet,
  // checking each entry.
  bool read_pages(std::uint32_t first, std::uint32_t last, std::string* err);
  bool read_whole_map(std::string* err);
  bool check_entry(std::uint32_t block, std::uint32_t entry, std::string* err);
  bool map_entry(std::uint32_t block, std::uint32_t* entry, std::string* err);

  std::uint64_t data_at(std::uint32_t entry) const {
    return data_offset_ + entry * block_bytes() + block_extra_;
  }
  std::uint64_t block_bytes() const { return block_extra_ + block_size_; }

  // The part of the disk's bytes [in_block, in_block + size) that lies in
  // one block.
  bool read_in_block(std::uint32_t block, std::uint64_t in_block, char* out,
                     std::size_t size, std::string* err);
  bool write_in_block(std::uint32_t block, std::uint64_t in_block,
                      const char* data, std::size_t size, std::string* err);
  bool allocate(std::uint32_t block, std::uint64_t in_block, const char* data,
                std::size_t size, std::string* err);

  std::unique_ptr<ImageFile> file_;
  std::string name_;
  std::uint64_t disk_size_ = 0;
  std::uint64_t map_offset_ = 0;
  std::uint64_t data_offset_ = 0;
  std::uint64_t block_size_ = 0;
  std::uint64_t block_extra_ = 0;
  std::uint32_t entries_ = 0;    // of the map
  std::uint32_t allocated_ = 0;  // as the header counts them
  // The pages of entries read so far, each entry checked.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> map_;
  bool whole_map_read_ = false;
  // The block that names each data block read so far, to find two.
  std::unordered_map<std::uint32_t, std::uint32_t> named_by_;
  // Why the VDI is damaged, once the map has shown it.
  std::string damage_;
};

bool Vdi::damaged(const std::string& what, std::string* err) {
  damage_ = container_damage(name_, "VDI image", what);
  *err = damage_;
  return false;
}

// How VirtualBox makes a new VDI of one that is not read here, a whole
// disk of a differencing one and its parents.
std::string clone_command(const std::string& name, const std::string& copy) {
  return "VBoxManage clonemedium disk " + name + " " + copy;
}

bool refuse(const std::string& name, const std::string& what,
            const std::string& next_step, std::string* err) {
  *err = with_hint(name + ": " + what, next_step);
  return false;
}

bool Vdi::read_header(const std::uint8_t* head, std::string* err) {
  const std::uint32_t version = get_le32(head + vdi::VDI_Version);
  if (version != vdi::kVersion1_1) {
    return refuse(name_,
                  "a VirtualBox VDI image of version " +
                      std::to_string(version >> 16) + "." +
                      std::to_string(version & 0xFFFF) +
                      ", which is not read here (only 1.1 is)",
                  "have VirtualBox copy it into one of version 1.1: " +
                      clone_command(name_, "copy.vdi"),
                  err);
  }
  const std::uint32_t header_size = get_le32(head + vdi::VDI_HeaderSize);
  if (header_size != vdi::kHeaderSize &&
      header_size != vdi::kHeaderSizeWithGeometry) {
    return refuse(name_,
                  "a VirtualBox VDI image whose header of " +
                      std::to_string(header_size) +
                      " bytes is not one of version 1.1",
                  "have VirtualBox make a new copy of it: " +
                      clone_command(name_, "copy.vdi"),
                  err);
  }
  const std::uint32_t type = get_le32(head + vdi::VDI_ImageType);
  if (type == vdi::kDifferencing || type == vdi::kUndo) {
    // qemu-img reads such an image without its parent: only VirtualBox
    // makes a whole disk of both.
    return refuse(
        name_,
        std::string(type == vdi::kUndo ? "an undo" : "a differencing") +
            " VDI image, which holds only what changed since its parent "
            "VDI",
        with_hint("have VirtualBox make one whole image of it and its "
                  "parent first (" +
                      clone_command(name_, "whole.vdi") + ") and use that",
                  "or make a raw image of that whole one: " +
                      raw_image_command("whole.vdi")),
        err);
  }
  if (type != vdi::kNormal && type != vdi::kFixed) {
    return damaged(
        "its header gives the unknown image type " + std::to_string(type), err);
  }
  block_size_ = get_le32(head + vdi::VDI_BlockSize);
  block_extra_ = get_le32(head + vdi::VDI_BlockExtra);
  if (block_size_ == 0 || block_size_ % kSectorSize != 0) {
    return damaged("its blocks of " + std::to_string(block_size_) +
                       " bytes are no whole number of sectors",
                   err);
  }
  if (block_bytes() > kLargestBlock) {
    return refuse(name_,
                  "a VirtualBox VDI image in blocks of " +
                      std::to_string(block_bytes()) +
                      " bytes, larger than the 64 MiB read here",
                  convert_to_raw_hint(name_), err);
  }
  disk_size_ = get_le64(head + vdi::VDI_DiskSize);
  entries_ = get_le32(head + vdi::VDI_Blocks);
  const std::uint64_t needed =
      disk_size_ / block_size_ + (disk_size_ % block_size_ != 0 ? 1 : 0);
  if (needed > entries_) {
    return damaged("its block map has " + std::to_string(entries_) +
                       " entries, too few for a disk of " +
                       std::to_string(disk_size_) + " bytes in blocks of " +
                       std::to_string(block_size_),
                   err);
  }
  allocated_ = get_le32(head + vdi::VDI_BlocksAllocated);
  if (allocated_ > entries_) {
    return damaged("its header counts " + std::to_string(allocated_) +
                       " allocated blocks, more than the " +
                       std::to_string(entries_) + " of its block map",
                   err);
  }
  map_offset_ = get_le32(head + vdi::VDI_BlocksOffset);
  data_offset_ = get_le32(head + vdi::VDI_DataOffset);
  const std::uint64_t map_end =
      map_offset_ + std::uint64_t{entries_} * vdi::kEntrySize;
  if (map_offset_ < vdi::VDI_HeaderSize + header_size) {
    return damaged("its block map at byte " + std::to_string(map_offset_) +
                       " overlaps its header",
                   err);
  }
  if (map_end > file_->size()) {
    return damaged("its block map at byte " + std::to_string(map_offset_) +
                       " reaches past the end of the file",
                   err);
  }
  if (data_offset_ < map_end) {
    return damaged("its data at byte " + std::to_string(data_offset_) +
                       " begins before the end of its block map at byte " +
                       std::to_string(map_end),
                   err);
  }
  return true;
}

bool Vdi::check_entry(std::uint32_t block, std::uint32_t entry,
                      std::string* err) {
  const std::string what = "block " + std::to_string(block) +
                           " names data block " + std::to_string(entry);
  // A new block goes where the count says, so no entry may name one there
  // or past it.
  if (entry >= allocated_) {
    return damaged(what + ", but its header counts only " +
                       std::to_string(allocated_) + " allocated blocks",
                   err);
  }
  const std::uint64_t end =
      data_offset_ + (std::uint64_t{entry} + 1) * block_bytes();
  if (end > file_->size()) {
    return damaged(what + ", which reaches past the end of the file at byte " +
                       std::to_string(file_->size()) + ": it is cut short",
                   err);
  }
  const auto named = named_by_.emplace(entry, block);
  if (!named.second) {
    return damaged("blocks " + std::to_string(named.first->second) + " and " +
                       std::to_string(block) + " both name data block " +
                       std::to_string(entry),
                   err);
  }
  return true;
}

bool Vdi::read_pages(std::uint32_t first, std::uint32_t last,
                     std::string* err) {
  if (!damage_.empty()) {
    *err = damage_;
    return false;
  }
  const std::uint64_t from = std::uint64_t{first} * kEntriesPerPage;
  const std::uint64_t to = std::min<std::uint64_t>(
      entries_, (std::uint64_t{last} + 1) * kEntriesPerPage);
  std::vector<std::uint8_t> bytes((to - from) * vdi::kEntrySize);
  if (!file_->read_at(map_offset_ + from * vdi::kEntrySize, bytes.data(),
                      bytes.size(), err)) {
    return false;
  }
  for (std::uint32_t page = first; page <= last; ++page) {
    if (map_.count(page) != 0) continue;
    std::vector<std::uint32_t> entries;
    const std::uint64_t page_start = std::uint64_t{page} * kEntriesPerPage;
    for (std::uint64_t i = page_start;
         i < std::min<std::uint64_t>(to, page_start + kEntriesPerPage); ++i) {
      const std::uint32_t entry =
          get_le32(bytes.data() + (i - from) * vdi::kEntrySize);
      if (allocated(entry) &&
          !check_entry(static_cast<std::uint32_t>(i), entry, err)) {
        return false;
      }
      entries.push_back(entry);
    }
    map_.emplace(page, std::move(entries));
  }
  return true;
}

bool Vdi::read_whole_map(std::string* err) {
  if (whole_map_read_) return true;
  const std::uint32_t pages =
      (entries_ + kEntriesPerPage - 1) / kEntriesPerPage;
  for (std::uint32_t page = 0; page < pages; page += kPagesAtOnce) {
    if (!read_pages(page, std::min(pages, page + kPagesAtOnce) - 1, err)) {
      return false;
    }
  }
  // Each entry names a data block below the count, no two the same one:
  // fewer would leave a data block that a writer that goes by the count
  // takes for free.
  if (named_by_.size() != allocated_) {
    return damaged("its header counts " + std::to_string(allocated_) +
                       " allocated blocks, its block map " +
                       std::to_string(named_by_.size()),
                   err);
  }
  whole_map_read_ = true;
  return true;
}

bool Vdi::map_entry(std::uint32_t block, std::uint32_t* entry,
                    std::string* err) {
  const std::uint32_t page = block / kEntriesPerPage;
  if (map_.count(page) == 0 && !read_pages(page, page, err)) return false;
  *entry = map_[page][block % kEntriesPerPage];
  return true;
}

bool Vdi::read_in_block(std::uint32_t block, std::uint64_t in_block, char* out,
                        std::size_t size, std::string* err) {
  std::uint32_t entry;
  if (!map_entry(block, &entry, err)) return false;
  if (!allocated(entry)) {
    std::memset(out, 0, size);
    return true;
  }
  return file_->read_at(data_at(entry) + in_block, out, size, err);
}

bool Vdi::read_at(std::uint64_t offset, void* buffer, std::size_t size,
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

bool Vdi::allocate(std::uint32_t block, std::uint64_t in_block,
                   const char* data, std::size_t size, std::string* err) {
  // Where the count says: past every data block that an entry names, and
  // over any that a lost write left unnamed.
  const std::uint32_t entry = allocated_;
  if (!allocated(entry)) {
    *err = "cannot write " + name_ +
           ": the VDI has as many data blocks as its block map can name";
    return false;
  }
  std::vector<char> bytes(static_cast<std::size_t>(block_bytes()), '\0');
  std::memcpy(bytes.data() + block_extra_ + in_block, data, size);
  // The count and the entry go in one write, the bytes between them as
  // they are: a reader that finds the two disagree calls the image
  // corrupt.
  const std::uint64_t from = vdi::VDI_BlocksAllocated;
  const std::uint64_t to =
      map_offset_ + (std::uint64_t{block} + 1) * vdi::kEntrySize;
  std::vector<std::uint8_t> count_to_entry(static_cast<std::size_t>(to - from));
  if (!file_->read_at(from, count_to_entry.data(),
                      static_cast<std::size_t>(map_offset_ - from), err)) {
    return false;
  }
  put_le32(entry + 1, count_to_entry.data());
  for (std::uint32_t b = 0; b <= block; ++b) {
    put_le32(
        b == block ? entry : map_[b / kEntriesPerPage][b % kEntriesPerPage],
        count_to_entry.data() + (map_offset_ - from) +
            std::uint64_t{b} * vdi::kEntrySize);
  }
  if (!file_->write_at(data_offset_ + entry * block_bytes(), bytes.data(),
                       bytes.size(), err) ||
      !file_->sync(err) ||
      !file_->write_at(from, count_to_entry.data(), count_to_entry.size(),
                       err) ||
      !file_->sync(err)) {
    return false;
  }
  allocated_ = entry + 1;
  map_[block / kEntriesPerPage][block % kEntriesPerPage] = entry;
  named_by_.emplace(entry, block);
  return true;
}

bool Vdi::write_in_block(std::uint32_t block, std::uint64_t in_block,
                         const char* data, std::size_t size, std::string* err) {
  std::uint32_t entry;
  if (!map_entry(block, &entry, err)) return false;
  if (!allocated(entry)) return allocate(block, in_block, data, size, err);
  return file_->write_at(data_at(entry) + in_block, data, size, err);
}

bool Vdi::write_at(std::uint64_t offset, const void* data, std::size_t size,
                   std::string* err) {
  if (!within_disk("write", offset, size, err)) return false;
  // A block is appended only where no entry of the map names one.
  if (!read_whole_map(err)) return false;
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

std::unique_ptr<ImageFile> open_vdi(std::unique_ptr<ImageFile> file,
                                    const std::string& name,
                                    const std::uint8_t* head,
                                    std::string* err) {
  auto disk = std::make_unique<Vdi>(std::move(file), name);
  if (!disk->read_header(head, err)) return nullptr;
  return disk;
}

}  // namespace kva2zeb
