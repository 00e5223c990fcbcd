/*
 * Presents a qcow2 image as a flat disk of disk_size_ bytes. Opening checks the header, loads the
 * L1 table and opens the chain of backing files; a read then maps a disk cluster through L1 and L2
 * to file data, zeros, compressed data or the backing file. The first write checks tables and
 * refcounts as a whole. After that, bytes go in place where the entry is marked as the image's
 * own, and otherwise into new clusters past end_. Those are synced first, then their refcounts,
 * then the tables that point at them; the refcounts of what they replaced come down last.
 */
#include "disk/qcow2.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/disk_container.h"
#include "disk/inflate.h"
#include "disk/qcow2_layout.h"
#include "disk/sector_size.h"
#include "dos/le_bytes.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// Backing files down one chain: more is taken for a loop whose names
// differ (links, "a/../b").
constexpr std::size_t kMaxChain = 16;

// Big-endian, as qcow2 stores its numbers: the bytes 01 02 give 0x0102. bytes may be at most 8,
// since more would shift the first ones out of value.
std::uint64_t get_be(const std::uint8_t* in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | in[i];
  return value;
}

// Digits are put in front, lowest first: 0x1f gives "f", then "1f". The loop body runs once even
// for 0, so that 0 becomes "0x0" and not a bare "0x".
std::string hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

// A colon as second character stands for a drive letter, so "C:\x" and also "C:x" are taken as
// they are and not joined to a folder.
bool is_absolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                           (path.size() > 1 && path[1] == ':'));
}

// Keeps the last slash, so that a name can be appended directly: "vm/top.qcow2" gives "vm/". A
// bare name gives "", which leaves the joined name relative.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// path without "." and "name/.." steps, to tell a loop of backing files.
std::string normal_path(const std::string& path) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
  // start may equal the size, after a trailing slash or for an empty path; that pass yields an
  // empty step, which is dropped. It ends the loop, as end + 1 is then past the size.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string step = path.substr(start, end - start);
    if (step == "..") {
      // ".." cancels the name before it. At the root of a rooted path it is dropped; in a relative
      // path it stays, as the folder above is not known: "a/../../b" becomes "../b".
      if (!steps.empty() && steps.back() != "..") {
        steps.pop_back();
      } else if (!rooted) {
        steps.push_back(step);
      }
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    start = end + 1;
  }
  // Either kind of slash comes out as "/", so "x\y" and "x/y" compare equal in the chain.
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    out += (i == 0 ? "" : "/") + steps[i];
  }
  return out;
}

// One qcow2 image, which owns its file and its backing image. open() must succeed before any read
// or write: cluster_size_ is 0 until read_header() sets it, and the methods divide by it.
class Qcow2 : public ImageFile {
 public:
  Qcow2(std::unique_ptr<ImageFile> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // chain holds the normal paths of the images above this one and is empty for the topmost. images
  // may be null, in which case an image with a backing file is refused.
  bool open(DiskImages* images, std::vector<std::string> chain,
            std::string* err);

  std::uint64_t size() const override { return disk_size_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override;
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override;
  bool sync(std::string* err) override { return file_->sync(err); }
  // Reads and checks every table, as the first write does.
  bool check_before_writing(std::string* err) override;
  bool writable() const override { return file_->writable(); }

 private:
  // kUnallocated lets the backing file show through, while kZero hides it and reads as zeros.
  enum class Kind { kUnallocated, kZero, kData, kCompressed };
  // What a cluster of the disk's L2 entry says.
  struct Mapping {
    Kind kind = Kind::kUnallocated;
    // The raw L2 entry, kept because write_at() needs its kCopied bit to tell whether the cluster
    // may be written in place.
    std::uint64_t entry = 0;
    std::uint64_t offset = 0;  // in the file, where it has one
    std::uint64_t size = 0;    // of compressed data
  };
  // What uses a cluster of the file, to name both of two that share one.
  struct User {
    // kNone must stay the value of a fresh User: claim() takes it as a sign that the cluster is
    // still free.
    enum Kind : std::uint8_t {
      kNone,
      kHeader,
      kL1,
      kRefcountTable,
      kRefcountBlock,
      kSnapshotTable,
      kSnapshotL1,
      kL2,
      kData,
      kCompressed,
    };
    Kind kind = kNone;
    // Counts what the kind names: an L1 entry for kL2, a disk cluster for kData and kCompressed, a
    // refcount table entry for kRefcountBlock, a snapshot for kSnapshotL1. It is 0 for the others,
    // of which there is one each.
    std::uint64_t index = 0;
  };
  // A cluster of the disk that goes into a new cluster of the file.
  struct Moved {
    std::uint64_t cluster;
    // A full cluster_size_ bytes, old content and new merged, since move_clusters() copies that
    // many.
    std::vector<std::uint8_t> data;
    // Where the cluster was before, so that its old place can lose one reference once the tables
    // no longer point there.
    Mapping old;
  };
  // The refcounts as they are to be: the blocks that change, which of
  // them are new, and the table, moved to the end where it grows.
  struct RefcountPlan {
    // Whole blocks by their index in the refcount table, copies of blocks_ or new ones; blocks_
    // takes them over only after they are on disk.
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;
    std::map<std::uint64_t, std::uint64_t> new_blocks;  // index to offset
    std::vector<std::uint64_t> table;
    bool table_moved = false;
    // This offset and table_clusters are set only together with table_moved; otherwise the table
    // stays at refcount_table_offset_.
    std::uint64_t table_offset = 0;
    std::uint32_t table_clusters = 0;
  };

  bool damaged(const std::string& what, std::string* err);
  bool refuse(const std::string& what, const std::string& next_step,
              std::string* err);
  bool read_header(std::string* err);
  bool read_extensions(const std::vector<std::uint8_t>& head, std::string* err);
  bool open_backing(const std::vector<std::uint8_t>& head, DiskImages* images,
                    std::vector<std::string> chain, std::string* err);
  bool read_l1(std::string* err);
  bool within_disk(const char* action, std::uint64_t offset, std::size_t size,
                   std::string* err) const {
    return kva2zeb::within_disk(name_, "qcow2 image's", action, offset, size,
                                disk_size_, err);
  }
  // Whether what, size bytes at offset of the file, lies inside it and
  // clear of the header, the L1 table and the refcount table.
  bool check_place(const std::string& what, std::uint64_t offset,
                   std::uint64_t size, std::string* err);
  // Null with *err on failure. The pointer is to an element of l2_, which an unordered_map does
  // not move when other tables are added.
  const std::vector<std::uint64_t>* l2_table(std::uint64_t offset,
                                             std::uint64_t l1_index,
                                             std::string* err);
  bool check_l2_entry(std::uint64_t l1_index, std::uint64_t index,
                      std::uint64_t entry, std::string* err);
  Mapping mapping_of(std::uint64_t entry) const;
  bool map(std::uint64_t cluster, Mapping* mapping, std::string* err);
  // The bytes [in_cluster, in_cluster + size) of one cluster of the disk.
  bool read_in_cluster(std::uint64_t cluster, std::uint64_t in_cluster,
                       std::uint8_t* out, std::size_t size, std::string* err);
  // The whole cluster, inflated, or null with *err.
  const std::uint8_t* inflate(std::uint64_t cluster, const Mapping& mapping,
                              std::string* err);

  // Checks before the first write, then clears what a writer who does not
  // keep it up to date must clear.
  bool prepare_writing(std::string* err);
  bool read_refcounts(std::string* err);
  bool claim(std::uint64_t offset, std::uint64_t size, User user,
             std::string* err);
  bool count_l1(const std::vector<std::uint64_t>& l1, bool active,
                std::string* err);
  bool count_snapshots(std::string* err);
  bool check_refcounts(std::string* err);
  // Reads every L2 table and inflates every compressed cluster, down the
  // chain of backing files, so that no refusal comes after a write.
  bool check_reads(std::string* err);
  std::string describe(User user) const;
  std::uint64_t refcount(std::uint64_t offset) const;
  std::uint64_t get_refcount(const std::vector<std::uint8_t>& block,
                             std::uint64_t index) const;
  void set_refcount(std::vector<std::uint8_t>* block, std::uint64_t index,
                    std::uint64_t value) const;
  // A refcount has 2^refcount_order_ bits. With 64 KiB clusters and order 4 (16 bits), 524288 bits
  // shifted right by 4 give 32768 refcounts, so one block covers 2 GiB of the file.
  std::uint64_t refcounts_per_block() const {
    return (cluster_size_ * 8) >> refcount_order_;
  }
  bool plan_refcounts(const std::vector<std::uint64_t>& fresh,
                      std::uint64_t* next, RefcountPlan* plan,
                      std::string* err);
  // Entries [from, to) of the table at offset table.
  bool write_entries(std::uint64_t table,
                     const std::vector<std::uint64_t>& entries,
                     std::uint64_t from, std::uint64_t to, std::string* err);
  bool move_clusters(std::vector<Moved>* moved, std::string* err);
  bool lower_refcounts(
      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
      std::string* err);

  std::unique_ptr<ImageFile> file_;
  // Used in messages, and also as the base against which a relative backing file name is resolved.
  std::string name_;
  // Null without a backing file. It is read from and not written to here: changed clusters go into
  // this image.
  std::unique_ptr<ImageFile> backing_;
  // Does not own: it points into backing_ and lets check_reads() go down the chain.
  Qcow2* backing_qcow2_ = nullptr;  // backing_, where it is a qcow2 image
  // Grows as move_clusters() appends. check_place() measures against it, so that tables written
  // since the opening pass.
  std::uint64_t file_size_ = 0;
  // Stays fixed while file_size_ grows. mapping_of() cuts the size of compressed data with it;
  // with the growing size, the same entry would later yield a longer range and more clusters than
  // were counted for it.
  std::uint64_t data_end_ = 0;  // the file's size when opened
  std::uint32_t version_ = 0;
  std::uint32_t cluster_bits_ = 0;
  std::uint64_t cluster_size_ = 0;
  std::uint64_t l2_entries_ = 0;
  std::uint64_t disk_size_ = 0;
  std::uint64_t l1_offset_ = 0;
  std::uint32_t l1_size_ = 0;
  std::uint64_t refcount_table_offset_ = 0;
  std::uint32_t refcount_table_clusters_ = 0;
  std::uint32_t refcount_order_ = qcow::kDefaultRefcountOrder;
  std::uint32_t snapshots_ = 0;
  std::uint64_t snapshots_offset_ = 0;
  // Nonzero only for a version 3 image with such features set, and 0 again once prepare_writing()
  // has cleared them.
  std::uint64_t autoclear_ = 0;
  std::uint64_t header_length_ = 0;
  std::string backing_format_;
  std::vector<std::uint64_t> l1_;
  // The L2 tables read so far, by offset, each entry checked.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> l2_;
  // The compressed cluster inflated last, as the sectors of one are read
  // one at a time.
  std::uint64_t inflated_from_ = 0;
  // Empty until the first cluster is inflated; this, not inflated_from_, tells that nothing is
  // kept. Keying by file offset holds across writes because moved clusters go past the end and
  // leave the old compressed bytes as they are.
  std::vector<std::uint8_t> inflated_;
  // Read and checked, and prepared, before the first write.
  bool checked_ = false;
  // Set after checked_, once the autoclear bits are gone from the file too. A caller may ask for
  // the check alone, which leaves the file as it was.
  bool prepared_ = false;
  // This and blocks_ are empty until read_refcounts() has run, then kept equal to the file;
  // blocks_ goes by index in this table, and a 0 here means there is no block.
  std::vector<std::uint64_t> refcount_table_;
  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> blocks_;
  // Filled only while check_before_writing() runs and given back when it passes, since one element
  // per cluster adds up for a large file.
  std::vector<User> users_;              // by cluster of the file
  std::vector<std::uint64_t> expected_;  // the references to each
  // Where new clusters go.
  std::uint64_t end_ = 0;
  // The first damage stops later mapping, so no read or write goes on from tables known to be
  // broken.
  std::string damage_;
};

// Records the damage besides reporting it: map() fails with the same message from then on. Returns
// false so that a caller can return its result directly.
bool Qcow2::damaged(const std::string& what, std::string* err) {
  damage_ = container_damage(name_, "qcow2 image", what);
  *err = damage_;
  return false;
}

// Unlike damaged(), leaves damage_ alone: the image is not broken but needs something this code
// does not do. The message carries a next step for the user.
bool Qcow2::refuse(const std::string& what, const std::string& next_step,
                   std::string* err) {
  *err = with_hint(name_ + ": " + what, next_step);
  return false;
}

// Checks go from what later ones depend on: the version decides which fields exist, the cluster
// size gives the unit for the tables, and features are judged before the table fields are read. No
// table is loaded yet.
bool Qcow2::read_header(std::string* err) {
  file_size_ = file_->size();
  data_end_ = file_size_;
  // Zeroed because a version 2 file may be shorter than a version 3 header; what the read below
  // does not reach stays 0.
  std::uint8_t fixed[qcow::kHeaderSizeV3] = {};
  if (file_size_ < qcow::kHeaderSizeV2) {
    return damaged("it is too short for a header (" +
                       std::to_string(file_size_) + " bytes)",
                   err);
  }
  if (!file_->read_at(0, fixed,
                      std::min<std::uint64_t>(sizeof fixed, file_size_), err)) {
    return false;
  }
  version_ = get_be32(fixed + qcow::QCOW_Version);
  if (version_ != 2 && version_ != 3) {
    return refuse("a qcow image of version " + std::to_string(version_) +
                      ", which is not read here",
                  convert_to_raw_hint(name_), err);
  }
  cluster_bits_ = get_be32(fixed + qcow::QCOW_ClusterBits);
  // Must come before the shift below. It also keeps cluster_bits_ - 8 positive in mapping_of(),
  // which takes the width of a bit field from it.
  if (cluster_bits_ < qcow::kMinClusterBits ||
      cluster_bits_ > qcow::kMaxClusterBits) {
    return damaged("its clusters of 2^" + std::to_string(cluster_bits_) +
                       " bytes are outside 512 bytes to 2 MiB",
                   err);
  }
  cluster_size_ = std::uint64_t{1} << cluster_bits_;
  l2_entries_ = cluster_size_ / qcow::kEntrySize;
  // What a version 2 image has, which lacks the version 3 fields: no feature bits, deflate, and
  // the default refcount width from the member's initial value.
  header_length_ = qcow::kHeaderSizeV2;
  std::uint64_t incompatible = 0;
  std::uint8_t compression = qcow::kDeflate;
  if (version_ == 3) {
    if (file_size_ < qcow::kHeaderSizeV3) {
      return damaged("it is too short for a header (" +
                         std::to_string(file_size_) + " bytes)",
                     err);
    }
    incompatible = get_be64(fixed + qcow::QCOW_IncompatibleFeatures);
    autoclear_ = get_be64(fixed + qcow::QCOW_AutoclearFeatures);
    refcount_order_ = get_be32(fixed + qcow::QCOW_RefcountOrder);
    header_length_ = get_be32(fixed + qcow::QCOW_HeaderLength);
    // The extensions start where the header ends and are looked for in the first cluster only, so
    // a header longer than a cluster cannot be followed.
    if (header_length_ < qcow::kHeaderSizeV3 || header_length_ % 8 != 0 ||
        header_length_ > cluster_size_) {
      return damaged("its header length of " + std::to_string(header_length_) +
                         " bytes is not one of version 3",
                     err);
    }
    // Up to 2^6 bits, a refcount fits the std::uint64_t that get_refcount() returns.
    if (refcount_order_ > qcow::kMaxRefcountOrder) {
      return damaged("its refcounts of 2^" + std::to_string(refcount_order_) +
                         " bits are wider than 64",
                     err);
    }
    // Read on its own because the byte exists only if header_length_ reaches past it. Without the
    // feature bit, or with a shorter header, the type stays deflate.
    if ((incompatible & qcow::kCompressionType) != 0 &&
        header_length_ > qcow::QCOW_CompressionType) {
      std::uint8_t type = 0;
      if (!file_->read_at(qcow::QCOW_CompressionType, &type, 1, err)) {
        return false;
      }
      compression = type;
    }
  }
  const std::string repair = "qemu-img check -r all " + name_;
  // Corrupt and dirty are asked before any unsupported feature, so an image with both is sent to
  // repair before conversion.
  if ((incompatible & qcow::kCorrupt) != 0) {
    return refuse("the qcow2 image is marked corrupt",
                  "repair it with " + repair + ", or restore it from a backup",
                  err);
  }
  if ((incompatible & qcow::kDirty) != 0) {
    return refuse(
        "the qcow2 image was not closed cleanly, and its lazy refcounts "
        "are out of date",
        "repair them first: " + repair, err);
  }
  // Reports only the bits left after masking out the known ones. Known bits that are not supported
  // get a message of their own below.
  if ((incompatible & ~qcow::kKnownIncompatible) != 0) {
    return refuse(
        "the qcow2 image uses features that are not read here "
        "(incompatible feature bits " +
            hex(incompatible & ~qcow::kKnownIncompatible) + ")",
        convert_to_raw_hint(name_), err);
  }
  if ((incompatible & qcow::kExternalDataFile) != 0) {
    return refuse("the qcow2 image keeps its data in an external data file",
                  convert_to_raw_hint(name_), err);
  }
  const std::string plain =
      "qemu-img convert -O qcow2 " + name_ + " plain.qcow2";
  if ((incompatible & qcow::kExtendedL2) != 0) {
    return refuse("the qcow2 image has subclusters (extended L2 entries)",
                  "convert it to a qcow2 image without: " + plain, err);
  }
  if (compression != qcow::kDeflate) {
    return refuse(
        "the qcow2 image is compressed with a method other than "
        "deflate (compression type " +
            std::to_string(compression) + ")",
        "convert it to an uncompressed qcow2 image: " + plain, err);
  }
  if (get_be32(fixed + qcow::QCOW_CryptMethod) != 0) {
    return refuse("the qcow2 image is encrypted",
                  "convert it, with its key, to an unencrypted raw image "
                  "first: " +
                      raw_image_command(name_),
                  err);
  }
  disk_size_ = get_be64(fixed + qcow::QCOW_Size);
  l1_size_ = get_be32(fixed + qcow::QCOW_L1Size);
  l1_offset_ = get_be64(fixed + qcow::QCOW_L1TableOffset);
  refcount_table_offset_ = get_be64(fixed + qcow::QCOW_RefcountTableOffset);
  refcount_table_clusters_ = get_be32(fixed + qcow::QCOW_RefcountTableClusters);
  snapshots_ = get_be32(fixed + qcow::QCOW_NbSnapshots);
  snapshots_offset_ = get_be64(fixed + qcow::QCOW_SnapshotsOffset);
  // The bytes of disk that one L2 table covers, which is one L1 entry: with 64 KiB clusters 8192 *
  // 65536, or 512 MiB. A disk of 1 GiB and one byte rounds up to 3 entries.
  const std::uint64_t per_l2 = l2_entries_ * cluster_size_;
  const std::uint64_t needed = (disk_size_ + per_l2 - 1) / per_l2;
  // The size limit also covers a sum above that wrapped for a size near 2^64, since it is tested
  // without using needed. That needed fits l1_size_ is what lets map() index l1_ without a check.
  if (disk_size_ > (std::uint64_t{1} << 56) || needed > l1_size_) {
    return damaged("its L1 table has " + std::to_string(l1_size_) + " " +
                       one_or_many(l1_size_, "entry", "entries") +
                       ", too few for a disk of " + std::to_string(disk_size_) +
                       " bytes",
                   err);
  }
  if (l1_offset_ % cluster_size_ != 0 ||
      refcount_table_offset_ % cluster_size_ != 0) {
    return damaged("its L1 or refcount table does not start at a cluster", err);
  }
  const std::uint64_t l1_bytes = std::uint64_t{l1_size_} * qcow::kEntrySize;
  const std::uint64_t table_bytes =
      std::uint64_t{refcount_table_clusters_} * cluster_size_;
  // Compares by subtraction, after the offset is known to lie in the file, so a huge offset cannot
  // wrap a sum. An offset below one cluster would put the table on the header.
  if (refcount_table_clusters_ == 0 || refcount_table_offset_ < cluster_size_ ||
      refcount_table_offset_ > file_size_ ||
      table_bytes > file_size_ - refcount_table_offset_) {
    return damaged("its refcount table at byte " +
                       std::to_string(refcount_table_offset_) +
                       " reaches past the end of the file",
                   err);
  }
  // An image of size 0 may have no L1 table at all, and its offset is then not judged.
  if (l1_size_ != 0 && (l1_offset_ < cluster_size_ || l1_offset_ > file_size_ ||
                        l1_bytes > file_size_ - l1_offset_)) {
    return damaged("its L1 table at byte " + std::to_string(l1_offset_) +
                       " reaches past the end of the file",
                   err);
  }
  if (overlap(l1_offset_, l1_bytes, refcount_table_offset_, table_bytes)) {
    return damaged("its L1 table overlaps its refcount table", err);
  }
  // New clusters start at a cluster border past a ragged end: a file of 200000 bytes with 64 KiB
  // clusters appends from 262144.
  end_ = round_up(file_size_, cluster_size_);
  return true;
}

// Keeps only the backing file's format. backing_format_ stays empty without that extension, and
// open_backing() then goes by the file's first bytes.
bool Qcow2::read_extensions(const std::vector<std::uint8_t>& head,
                            std::string* err) {
  // They end at type 0, or where the backing file's name starts.
  const std::uint64_t backing = get_be64(&head[qcow::QCOW_BackingFileOffset]);
  const std::uint64_t end =
      backing != 0 && backing < head.size() ? backing : head.size();
  for (std::uint64_t at = header_length_; at + qcow::kExtensionHead <= end;) {
    const std::uint32_t type = get_be32(&head[at + qcow::EXT_Type]);
    const std::uint32_t length = get_be32(&head[at + qcow::EXT_Length]);
    if (type == qcow::kEndOfExtensions) break;
    at += qcow::kExtensionHead;
    // Tested before the bytes are used. end - at cannot wrap, because the loop's condition left
    // room for the head that was just skipped.
    if (length > end - at) {
      return damaged("its header extensions reach past its first cluster", err);
    }
    if (type == qcow::kBackingFormatExtension) {
      backing_format_.assign(reinterpret_cast<const char*>(&head[at]), length);
    }
    // Extension data is padded to 8 bytes: a length of 5 moves on by 8. If the padding passes end,
    // the loop's condition ends the walk.
    at += round_up(length, 8);
  }
  return true;
}

// Takes one of three ways: a file declared raw is used as it is, one without the qcow2 magic goes
// to open_disk(), and a qcow2 image is opened here. The last way hands chain on, so that loops are
// found, and sets backing_qcow2_.
bool Qcow2::open_backing(const std::vector<std::uint8_t>& head,
                         DiskImages* images, std::vector<std::string> chain,
                         std::string* err) {
  const std::uint64_t offset = get_be64(&head[qcow::QCOW_BackingFileOffset]);
  const std::uint32_t size = get_be32(&head[qcow::QCOW_BackingFileSize]);
  if (offset == 0) return true;
  // The name must lie within head, as it is copied from there. The subtraction comes after offset
  // is known not to exceed head.size().
  if (size == 0 || size > qcow::kMaxBackingFileSize || offset > head.size() ||
      size > head.size() - offset) {
    return damaged(
        "the name of its backing file does not lie in its first "
        "cluster",
        err);
  }
  const std::string named(reinterpret_cast<const char*>(&head[offset]), size);
  // A relative name counts from this image's folder, not from the working directory: "base.qcow2"
  // named in "vm/top.qcow2" is "vm/base.qcow2".
  const std::string path =
      is_absolute(named) ? named : folder_of(name_) + named;
  const std::string rebase =
      "qemu-img rebase -u -b BACKING_FILE -F FORMAT " + name_;
  // chain already ends with this image, so one that names itself is caught as well. The length
  // limit stops loops that the names do not show, which would otherwise open files without end.
  if (std::find(chain.begin(), chain.end(), normal_path(path)) != chain.end() ||
      chain.size() >= kMaxChain) {
    return refuse("its chain of backing files loops back at " + path,
                  "point it at the right backing file: " + rebase, err);
  }
  if (images == nullptr) {
    return refuse("its backing file " + path + " cannot be opened here",
                  convert_to_raw_hint(name_), err);
  }
  std::string why;
  std::unique_ptr<ImageFile> file = images->open_image(path, false, &why);
  if (file == nullptr) {
    return refuse(
        "its backing file " + path + " cannot be opened: " + why,
        "put the backing file there, or point the image at it: " + rebase, err);
  }
  // Taken at its word, without looking at the content: a raw disk may hold any bytes, even ones
  // that look like the start of an image format.
  if (backing_format_ == "raw") {
    backing_ = std::move(file);
    return true;
  }
  // The size leaves out the literal's terminating NUL. For a file shorter than that the bytes stay
  // 0, do not match, and open_disk() decides.
  std::uint8_t magic[sizeof qcow::kMagic - 1] = {};
  if (file->size() >= sizeof magic &&
      !file->read_at(qcow::QCOW_Magic, magic, sizeof magic, err)) {
    return false;
  }
  if (std::memcmp(magic, qcow::kMagic, sizeof magic) != 0) {
    backing_ = open_disk(std::move(file), path, images, err);
    return backing_ != nullptr;
  }
  auto disk = std::make_unique<Qcow2>(std::move(file), path);
  if (!disk->open(images, std::move(chain), err)) return false;
  // Taken before the move below empties disk; the object itself stays where it is.
  backing_qcow2_ = disk.get();
  backing_ = std::move(disk);
  return true;
}

// The header comes first, since the size of head and the checks in read_l1() rest on its fields.
// The backing file comes last, so a broken image is reported before any other file is opened.
bool Qcow2::open(DiskImages* images, std::vector<std::string> chain,
                 std::string* err) {
  if (!read_header(err)) return false;
  // A file may end before its first cluster does, so head can be shorter than cluster_size_.
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min(cluster_size_, file_size_)));
  if (!file_->read_at(0, head.data(), head.size(), err) ||
      !read_extensions(head, err) || !read_l1(err)) {
    return false;
  }
  // Must precede open_backing(), which looks for the backing file's path among these.
  chain.push_back(normal_path(name_));
  return open_backing(head, images, std::move(chain), err);
}

bool Qcow2::check_place(const std::string& what, std::uint64_t offset,
                        std::uint64_t size, std::string* err) {
  const std::string where = what + " at byte " + std::to_string(offset);
  // Written as a subtraction so that an offset near 2^64 cannot wrap around and pass.
  if (offset > file_size_ || size > file_size_ - offset) {
    return damaged(where + " reaches past the end of the file (" +
                       std::to_string(file_size_) + " bytes)",
                   err);
  }
  if (offset < cluster_size_)
    return damaged(where + " lies in the header", err);
  if (overlap(offset, size, l1_offset_,
              std::uint64_t{l1_size_} * qcow::kEntrySize)) {
    return damaged(where + " lies in the L1 table", err);
  }
  if (overlap(offset, size, refcount_table_offset_,
              std::uint64_t{refcount_table_clusters_} * cluster_size_)) {
    return damaged(where + " lies in the refcount table", err);
  }
  return true;
}

// Loads the whole L1 table and checks each entry's place, so map() can follow an entry without
// checking it again. The L2 tables themselves are read later, as they are needed.
bool Qcow2::read_l1(std::string* err) {
  std::vector<std::uint8_t> bytes(std::size_t{l1_size_} * qcow::kEntrySize);
  if (!bytes.empty() &&
      !file_->read_at(l1_offset_, bytes.data(), bytes.size(), err)) {
    return false;
  }
  l1_.resize(l1_size_);
  for (std::uint32_t i = 0; i < l1_size_; ++i) {
    const std::uint64_t entry = get_be64(&bytes[i * qcow::kEntrySize]);
    l1_[i] = entry;
    // 0 means no L2 table: that whole stretch of the disk is unallocated. An entry with only a
    // flag set does not pass here and fails in check_place(), as its offset 0 lies in the header.
    if (entry == 0) continue;
    const std::string what = "the L2 table of L1 entry " + std::to_string(i);
    if ((entry & qcow::kL1Reserved) != 0) {
      return damaged("L1 entry " + std::to_string(i) + " sets reserved bits",
                     err);
    }
    const std::uint64_t offset = entry & qcow::kL1OffsetMask;
    if (offset % cluster_size_ != 0) {
      return damaged(what + " does not start at a cluster", err);
    }
    if (!check_place(what, offset, cluster_size_, err)) return false;
  }
  return true;
}

// Splits an L2 entry into kind and place without checking it; check_l2_entry() does that once,
// when the table is loaded.
Qcow2::Mapping Qcow2::mapping_of(std::uint64_t entry) const {
  Mapping m;
  m.entry = entry;
  if ((entry & qcow::kCompressed) != 0) {
    // The border between the offset and the sector count, which moves with the cluster size. With
    // 64 KiB clusters (16 bits) x is 54: the low 54 bits are the offset, and the 8 bits above them
    // count the sectors after the first.
    const std::uint32_t x = 62 - (cluster_bits_ - 8);
    m.kind = Kind::kCompressed;
    m.offset = entry & ((std::uint64_t{1} << x) - 1);
    const std::uint64_t sectors =
        ((entry >> x) & ((std::uint64_t{1} << (cluster_bits_ - 8)) - 1)) + 1;
    // The data may start inside a sector, and the part before it is not its own. With 512-byte
    // sectors, an offset of 1000 and a count field of 2 give 3 * 512 - 488 = 1048 bytes.
    m.size =
        sectors * qcow::kCompressedSector - m.offset % qcow::kCompressedSector;
    // The last one's sectors may run past the end of the file as it was.
    if (m.offset < data_end_) m.size = std::min(m.size, data_end_ - m.offset);
    return m;
  }
  m.offset = entry & qcow::kL2OffsetMask;
  // Tested before the offset, because a zero cluster may still have a cluster of the file
  // allocated to it. m.offset keeps that place, so that it is counted and later released.
  if ((entry & qcow::kZero) != 0) {
    m.kind = Kind::kZero;
  } else if (m.offset != 0) {
    m.kind = Kind::kData;
  }
  return m;
}

// l1_index and index serve only to name the disk's cluster in messages. What passes here can be
// read at its offset without a further check of its place.
bool Qcow2::check_l2_entry(std::uint64_t l1_index, std::uint64_t index,
                           std::uint64_t entry, std::string* err) {
  if (entry == 0) return true;
  const std::uint64_t cluster = l1_index * l2_entries_ + index;
  const std::string what =
      "cluster " + std::to_string(cluster) + " of the disk";
  const Mapping m = mapping_of(entry);
  if (m.kind == Kind::kCompressed) {
    // A compressed cluster cannot be written in place, since its neighbours may share the same
    // clusters of the file; the mark contradicts that.
    if ((entry & qcow::kCopied) != 0) {
      return damaged(what + " is compressed and marked as its own", err);
    }
    return check_place(what, m.offset, m.size, err);
  }
  // The zero flag came with version 3, so in a version 2 image it counts as a reserved bit.
  if ((entry & qcow::kL2Reserved) != 0 ||
      (version_ < 3 && (entry & qcow::kZero) != 0)) {
    return damaged("the L2 entry of " + what + " sets reserved bits", err);
  }
  // Nothing is allocated, so there is no place to check: the cluster reads as zeros or from the
  // backing file.
  if (m.offset == 0) return true;
  if (m.offset % cluster_size_ != 0) {
    return damaged(what + " does not start at a cluster of the file", err);
  }
  return check_place(what, m.offset, cluster_size_, err);
}

// Goes by file offset, so a table that the disk and a snapshot share is read and checked once. An
// error then names the L1 entry by which it was first reached.
const std::vector<std::uint64_t>* Qcow2::l2_table(std::uint64_t offset,
                                                  std::uint64_t l1_index,
                                                  std::string* err) {
  auto found = l2_.find(offset);
  if (found != l2_.end()) return &found->second;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(cluster_size_));
  if (!file_->read_at(offset, bytes.data(), bytes.size(), err)) return nullptr;
  std::vector<std::uint64_t> entries(static_cast<std::size_t>(l2_entries_));
  for (std::uint64_t i = 0; i < l2_entries_; ++i) {
    entries[i] = get_be64(&bytes[i * qcow::kEntrySize]);
    // Returns before the table is stored, so one with a bad entry does not get into l2_.
    if (!check_l2_entry(l1_index, i, entries[i], err)) return nullptr;
  }
  return &l2_.emplace(offset, std::move(entries)).first->second;
}

// cluster must lie within the disk, as within_disk() sees to for read_at() and write_at(); l1_ is
// indexed without a check.
bool Qcow2::map(std::uint64_t cluster, Mapping* mapping, std::string* err) {
  if (!damage_.empty()) {
    *err = damage_;
    return false;
  }
  // With 64 KiB clusters, cluster 8200 is entry 8 of the table at L1 entry 1, as one table has
  // 8192 entries.
  const std::uint64_t l1_index = cluster / l2_entries_;
  const std::uint64_t l2_offset = l1_[l1_index] & qcow::kL1OffsetMask;
  *mapping = Mapping();
  // Without an L2 table the fresh Mapping stands, which says kUnallocated.
  if (l2_offset == 0) return true;
  const std::vector<std::uint64_t>* table = l2_table(l2_offset, l1_index, err);
  if (table == nullptr) return false;
  *mapping = mapping_of((*table)[cluster % l2_entries_]);
  return true;
}

// The result points into inflated_ and holds only until another cluster is inflated, so callers
// copy from it at once. cluster is used for messages only.
const std::uint8_t* Qcow2::inflate(std::uint64_t cluster, const Mapping& m,
                                   std::string* err) {
  // Sector reads from one compressed cluster inflate it once. The kept cluster is replaced only on
  // success, so a failed attempt does not leave half a cluster behind.
  if (m.offset != inflated_from_ || inflated_.empty()) {
    std::vector<std::uint8_t> in(static_cast<std::size_t>(m.size));
    if (!file_->read_at(m.offset, in.data(), in.size(), err)) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(cluster_size_));
    std::size_t written = 0;
    std::string why;
    // m.size counts whole sectors and can take in bytes behind the stream, which inflate_raw()
    // ignores after the final block.
    if (!inflate_raw(in.data(), in.size(), bytes.data(), bytes.size(), &written,
                     &why)) {
      damaged("compressed cluster " + std::to_string(cluster) +
                  " of the disk does not inflate: " + why,
              err);
      return nullptr;
    }
    // inflate_raw() accepts a stream that ends early, so a short result has to be caught here.
    // This holds for the disk's last cluster too, which is also a full one.
    if (written != bytes.size()) {
      damaged("compressed cluster " + std::to_string(cluster) +
                  " of the disk inflates to " + std::to_string(written) +
                  " bytes, not a cluster",
              err);
      return nullptr;
    }
    inflated_ = std::move(bytes);
    inflated_from_ = m.offset;
  }
  return inflated_.data();
}

// The range must stay inside the cluster; read_at() cuts its request accordingly. write_at() also
// reads through here when it needs a cluster's old content.
bool Qcow2::read_in_cluster(std::uint64_t cluster, std::uint64_t in_cluster,
                            std::uint8_t* out, std::size_t size,
                            std::string* err) {
  Mapping m;
  if (!map(cluster, &m, err)) return false;
  // The same offset applies in the backing file, as both show the same disk.
  const std::uint64_t at = cluster * cluster_size_ + in_cluster;
  switch (m.kind) {
    case Kind::kData:
      return file_->read_at(m.offset + in_cluster, out, size, err);
    case Kind::kZero:
      std::memset(out, 0, size);
      return true;
    case Kind::kCompressed: {
      const std::uint8_t* whole = inflate(cluster, m, err);
      if (whole == nullptr) return false;
      std::memcpy(out, whole + in_cluster, size);
      return true;
    }
    case Kind::kUnallocated:
      break;
  }
  // From the backing file as far as it reaches, zeros past it.
  std::size_t from_backing = 0;
  // A backing file may be smaller than this disk. If it has 100000 bytes, a read of 8192 at 98304
  // takes 1696 bytes from it and sets the other 6496 to zero.
  if (backing_ != nullptr && at < backing_->size()) {
    from_backing = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, backing_->size() - at));
    if (!backing_->read_at(at, out, from_backing, err)) return false;
  }
  std::memset(out + from_backing, 0, size - from_backing);
  return true;
}

// Goes cluster by cluster, as neighbours on the disk can lie anywhere in the file: with 64 KiB
// clusters, 1000 bytes at 65000 are read as 536 and then 464. After a failure, the start of the
// buffer may already be filled.
bool Qcow2::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                    std::string* err) {
  if (!within_disk("read", offset, size, err)) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t done = 0; done < size;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t in_cluster = at % cluster_size_;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - done, cluster_size_ - in_cluster));
    if (!read_in_cluster(at / cluster_size_, in_cluster, out + done, n, err)) {
      return false;
    }
    done += n;
  }
  return true;
}

std::string Qcow2::describe(User user) const {
  const std::string n = std::to_string(user.index);
  switch (user.kind) {
    case User::kNone:
      break;
    case User::kHeader:
      return "the header";
    case User::kL1:
      return "the L1 table";
    case User::kRefcountTable:
      return "the refcount table";
    case User::kRefcountBlock:
      return "refcount block " + n;
    case User::kSnapshotTable:
      return "the snapshot table";
    case User::kSnapshotL1:
      return "the L1 table of snapshot " + n;
    case User::kL2:
      return "the L2 table of L1 entry " + n;
    case User::kData:
      return "cluster " + n + " of the disk";
    case User::kCompressed:
      return "compressed cluster " + n + " of the disk";
  }
  return "nothing";
}

// Counts one reference for each cluster the range touches and fails if another user has it. Needs
// users_ and expected_ sized by check_before_writing().
bool Qcow2::claim(std::uint64_t offset, std::uint64_t size, User user,
                  std::string* err) {
  // Starts at the cluster that holds offset, which need not be aligned: 200 bytes of compressed
  // data at 131000 touch clusters 1 and 2 where clusters are 64 KiB.
  for (std::uint64_t c = offset / cluster_size_;
       c * cluster_size_ < offset + size; ++c) {
    if (c >= users_.size()) {
      return damaged(describe(user) + " reaches past the end of the file", err);
    }
    ++expected_[c];
    const User had = users_[c];
    // Compressed clusters are packed and may share a cluster of the file, each adding a reference:
    // three of them in one make its expected refcount 3.
    if (had.kind == User::kNone ||
        (had.kind == User::kCompressed && user.kind == User::kCompressed)) {
      users_[c] = user;
      continue;
    }
    return damaged(describe(had) + " and " + describe(user) +
                       " both use byte " + std::to_string(c * cluster_size_) +
                       " of the file",
                   err);
  }
  return true;
}

// Refcounts narrower than a byte fill it from the low bits up: with 2 bits each, index 5 is at bit
// 10, so bits 2 and 3 of byte 1. Wider ones are big-endian numbers.
std::uint64_t Qcow2::get_refcount(const std::vector<std::uint8_t>& block,
                                  std::uint64_t index) const {
  const std::uint32_t bits = 1u << refcount_order_;
  if (bits < 8) {
    const std::uint64_t bit = index * bits;
    return (std::uint32_t{block[bit / 8]} >> (bit % 8)) & ((1u << bits) - 1);
  }
  return get_be(&block[index * (bits / 8)], bits / 8);
}

// The counterpart of get_refcount(), changing the block in memory only. value must fit the width;
// the callers set 1 or lower a count by one, which does.
void Qcow2::set_refcount(std::vector<std::uint8_t>* block, std::uint64_t index,
                         std::uint64_t value) const {
  const std::uint32_t bits = 1u << refcount_order_;
  if (bits < 8) {
    const std::uint64_t bit = index * bits;
    // Covers this refcount's bits alone, so the others in the same byte keep their values.
    const auto mask =
        static_cast<std::uint8_t>(((1u << bits) - 1) << (bit % 8));
    std::uint8_t* byte = &(*block)[bit / 8];
    *byte = static_cast<std::uint8_t>((*byte & ~mask) |
                                      ((value << (bit % 8)) & mask));
    return;
  }
  // High byte first: for 16 bits the shifts are 8 and then 0.
  for (std::uint32_t i = 0; i < bits / 8; ++i) {
    (*block)[index * (bits / 8) + i] =
        static_cast<std::uint8_t>(value >> (8 * (bits / 8 - 1 - i)));
  }
}

// Refcount of the cluster that holds offset. Call it only after read_refcounts(), as blocks_.at()
// expects a block for each nonzero table entry.
std::uint64_t Qcow2::refcount(std::uint64_t offset) const {
  const std::uint64_t cluster = offset / cluster_size_;
  const std::uint64_t index = cluster / refcounts_per_block();
  // A cluster beyond the table, or one whose block does not exist, counts as free.
  if (index >= refcount_table_.size() || refcount_table_[index] == 0) return 0;
  return get_refcount(blocks_.at(index), cluster % refcounts_per_block());
}

// Keeps each block in memory: the later checks look up counts there, and a write changes copies of
// these blocks and writes them back whole.
bool Qcow2::read_refcounts(std::string* err) {
  const std::uint64_t table_bytes =
      std::uint64_t{refcount_table_clusters_} * cluster_size_;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(table_bytes));
  if (!file_->read_at(refcount_table_offset_, bytes.data(), bytes.size(),
                      err)) {
    return false;
  }
  refcount_table_.resize(bytes.size() / qcow::kEntrySize);
  for (std::uint64_t i = 0; i < refcount_table_.size(); ++i) {
    const std::uint64_t entry = get_be64(&bytes[i * qcow::kEntrySize]);
    refcount_table_[i] = entry;
    // No block here: the clusters it would cover are free, and plan_refcounts() makes one when it
    // needs it.
    if (entry == 0) continue;
    const std::string what = "refcount block " + std::to_string(i);
    if (entry % cluster_size_ != 0) {
      return damaged(what + " does not start at a cluster", err);
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(cluster_size_));
    // The place is checked before the read, and the claim then finds a block that shares its
    // cluster with another structure.
    if (!check_place(what, entry, cluster_size_, err) ||
        !file_->read_at(entry, block.data(), block.size(), err) ||
        !claim(entry, cluster_size_, {User::kRefcountBlock, i}, err)) {
      return false;
    }
    blocks_.emplace(i, std::move(block));
  }
  return true;
}

// Counts the references of an L1 table's L2 tables and their clusters;
// those of the disk's own view (active) also claim what they use.
bool Qcow2::count_l1(const std::vector<std::uint64_t>& l1, bool active,
                     std::string* err) {
  for (std::uint64_t i = 0; i < l1.size(); ++i) {
    const std::uint64_t offset = l1[i] & qcow::kL1OffsetMask;
    if (offset == 0) continue;
    // read_l1() has checked the disk's own entries, but not those of snapshots. Without this, the
    // offset could index expected_ past its end.
    if (!active &&
        !check_place("an L2 table of a snapshot", offset, cluster_size_, err)) {
      return false;
    }
    if (active) {
      if (!claim(offset, cluster_size_, {User::kL2, i}, err)) return false;
    } else {
      // Only counted, not claimed: sharing with the disk or another snapshot is what snapshots are
      // for, and the refcount has to cover it.
      ++expected_[offset / cluster_size_];
    }
    const std::vector<std::uint64_t>* table = l2_table(offset, i, err);
    if (table == nullptr) return false;
    for (std::uint64_t j = 0; j < table->size(); ++j) {
      const Mapping m = mapping_of((*table)[j]);
      const std::uint64_t cluster = i * l2_entries_ + j;
      std::uint64_t size = cluster_size_;
      User user{User::kData, cluster};
      if (m.kind == Kind::kCompressed) {
        size = m.size;
        user.kind = User::kCompressed;
      } else if (m.offset == 0) {
        // Nothing allocated, so nothing to count. A zero cluster that kept a place in the file has
        // an offset and does not stop here.
        continue;
      }
      if (active) {
        if (!claim(m.offset, size, user, err)) return false;
        continue;
      }
      // The same walk as in claim(), without its test for a second user. l2_table() has checked
      // the place, so c stays within expected_.
      for (std::uint64_t c = m.offset / cluster_size_;
           c * cluster_size_ < m.offset + size; ++c) {
        ++expected_[c];
      }
    }
  }
  return true;
}

// Walks the snapshot table, whose entries vary in length, so each one's start is known only from
// the one before. The L1 tables are collected on the way, and what they refer to is counted after
// the whole table has been claimed.
bool Qcow2::count_snapshots(std::string* err) {
  if (snapshots_ == 0) return true;
  if (snapshots_offset_ % cluster_size_ != 0 ||
      snapshots_offset_ >= file_size_) {
    return damaged("its snapshot table at byte " +
                       std::to_string(snapshots_offset_) +
                       " does not lie in the file",
                   err);
  }
  std::vector<std::vector<std::uint64_t>> tables;
  std::uint64_t at = snapshots_offset_;
  std::uint64_t table_end = at;
  for (std::uint32_t s = 0; s < snapshots_; ++s) {
    std::uint8_t head[qcow::kSnapshotHead];
    // Covers the fixed part of this entry. It also stops the walk when the lengths in the entry
    // before led past the end of the file.
    if (at + sizeof head > file_size_) {
      return damaged("its snapshot table reaches past the end of the file",
                     err);
    }
    if (!file_->read_at(at, head, sizeof head, err)) return false;
    const std::uint64_t l1 = get_be64(head + qcow::SNAP_L1TableOffset);
    const std::uint32_t l1_size = get_be32(head + qcow::SNAP_L1Size);
    // The last entry's padding may be missing at the end of the file.
    table_end = at + sizeof head + get_be32(head + qcow::SNAP_ExtraDataSize) +
                get_be(head + qcow::SNAP_IdSize, 2) +
                get_be(head + qcow::SNAP_NameSize, 2);
    // Entries start at multiples of 8: one that ends at byte 65597 is followed by the next at
    // 65600.
    at = round_up(table_end, 8);
    const std::uint64_t l1_bytes = std::uint64_t{l1_size} * qcow::kEntrySize;
    if (l1 % cluster_size_ != 0 || l1 > file_size_ ||
        l1_bytes > file_size_ - l1) {
      return damaged("the L1 table of snapshot " + std::to_string(s) +
                         " does not lie in the file",
                     err);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(l1_bytes));
    if (!bytes.empty() &&
        !file_->read_at(l1, bytes.data(), bytes.size(), err)) {
      return false;
    }
    std::vector<std::uint64_t> table(l1_size);
    for (std::uint32_t i = 0; i < l1_size; ++i) {
      table[i] = get_be64(&bytes[i * qcow::kEntrySize]);
    }
    // A snapshot of an empty disk may have an L1 table without entries, which takes up no cluster.
    if (l1_size != 0 && !claim(l1, l1_bytes, {User::kSnapshotL1, s}, err)) {
      return false;
    }
    tables.push_back(std::move(table));
  }
  // The test in the loop covers only the fixed parts, so the last entry's name and extra data are
  // checked here.
  if (table_end > file_size_) {
    return damaged("its snapshot table reaches past the end of the file", err);
  }
  if (!claim(snapshots_offset_, table_end - snapshots_offset_,
             {User::kSnapshotTable, 0}, err)) {
    return false;
  }
  for (const std::vector<std::uint64_t>& table : tables) {
    if (!count_l1(table, false, err)) return false;
  }
  return true;
}

// Needs the counts of the disk and its snapshots to be complete. Moving a cluster lowers the count
// of its old place, so one that is too low would reach 0 while something still refers to it.
bool Qcow2::check_refcounts(std::string* err) {
  for (std::uint64_t c = 0; c < expected_.size(); ++c) {
    const std::uint64_t stored = refcount(c * cluster_size_);
    // A count that is too high passes: it only keeps space from being freed. 2 stored for 1
    // reference is accepted, 1 stored for 2 is damage.
    if (stored >= expected_[c]) continue;
    const std::string what = "byte " + std::to_string(c * cluster_size_) +
                             " of the file, which " + describe(users_[c]) +
                             " uses,";
    if (stored == 0) return damaged(what + " has a refcount of 0 (free)", err);
    return damaged(what + " has a refcount of " + std::to_string(stored) +
                       " for " + std::to_string(expected_[c]) + " references",
                   err);
  }
  // What is marked as the image's own is written in place.
  for (std::uint64_t i = 0; i < l1_.size(); ++i) {
    const std::uint64_t offset = l1_[i] & qcow::kL1OffsetMask;
    if (offset == 0) continue;
    // With a count of 2, a change to this table in place would show in whatever else refers to it,
    // such as a snapshot.
    if ((l1_[i] & qcow::kCopied) != 0 && refcount(offset) != 1) {
      return damaged("the L2 table of L1 entry " + std::to_string(i) +
                         " is marked as its own but has a refcount of " +
                         std::to_string(refcount(offset)),
                     err);
    }
    for (std::uint64_t j = 0; j < l2_entries_; ++j) {
      // at() relies on count_l1() having loaded each L2 table of the disk.
      const std::uint64_t entry = l2_.at(offset)[j];
      const Mapping m = mapping_of(entry);
      if ((entry & qcow::kCopied) != 0 && m.kind != Kind::kCompressed &&
          m.offset != 0 && refcount(m.offset) != 1) {
        return damaged("cluster " + std::to_string(i * l2_entries_ + j) +
                           " of the disk is marked as its own but has a "
                           "refcount of " +
                           std::to_string(refcount(m.offset)),
                       err);
      }
    }
  }
  return true;
}

// Inflates only to see that it works; the bytes are dropped, apart from the last cluster, which
// stays in inflated_. A partial write to a compressed cluster has to read it first, and that
// should not fail halfway.
bool Qcow2::check_reads(std::string* err) {
  for (std::uint64_t i = 0; i < l1_.size(); ++i) {
    const std::uint64_t offset = l1_[i] & qcow::kL1OffsetMask;
    if (offset == 0) continue;
    const std::vector<std::uint64_t>* table = l2_table(offset, i, err);
    if (table == nullptr) return false;
    for (std::uint64_t j = 0; j < table->size(); ++j) {
      const Mapping m = mapping_of((*table)[j]);
      if (m.kind == Kind::kCompressed &&
          inflate(i * l2_entries_ + j, m, err) == nullptr) {
        return false;
      }
    }
  }
  // Goes on through the qcow2 images of the chain and ends at a backing file of another format.
  // Refcounts further down are not checked, as nothing is written there.
  return backing_qcow2_ == nullptr || backing_qcow2_->check_reads(err);
}

// Reads the whole image's tables but changes nothing in the file. A pass is remembered, so later
// writes do not pay for it again.
bool Qcow2::check_before_writing(std::string* err) {
  if (checked_) return true;
  if (!damage_.empty()) {
    *err = damage_;
    return false;
  }
  // end_ is rounded up, so a last cluster that the file only partly fills is counted too.
  const std::uint64_t clusters = end_ / cluster_size_;
  users_.assign(static_cast<std::size_t>(clusters), User());
  expected_.assign(static_cast<std::size_t>(clusters), 0);
  // The order matters: the fixed structures claim their clusters first, so that a table or data
  // cluster on top of them is found. The refcounts are compared only after the disk and the
  // snapshots have been counted.
  if (!claim(0, cluster_size_, {User::kHeader, 0}, err) ||
      (l1_size_ != 0 &&
       !claim(l1_offset_, std::uint64_t{l1_size_} * qcow::kEntrySize,
              {User::kL1, 0}, err)) ||
      !claim(refcount_table_offset_,
             std::uint64_t{refcount_table_clusters_} * cluster_size_,
             {User::kRefcountTable, 0}, err) ||
      !read_refcounts(err) || !count_l1(l1_, true, err) ||
      !count_snapshots(err) || !check_refcounts(err) || !check_reads(err)) {
    return false;
  }
  users_.clear();
  users_.shrink_to_fit();
  expected_.clear();
  expected_.shrink_to_fit();
  checked_ = true;
  return true;
}

bool Qcow2::prepare_writing(std::string* err) {
  if (prepared_) return true;
  if (!check_before_writing(err)) return false;
  // Features that a writer who does not keep them up to date must clear.
  if (autoclear_ != 0) {
    // autoclear_ is nonzero only for version 3, so these eight bytes are a header field and not an
    // extension of a version 2 image.
    std::uint8_t zeros[8] = {};
    // Synced before any data changes; otherwise a crash could leave changed data beside a feature
    // that still claims to match it.
    if (!file_->write_at(qcow::QCOW_AutoclearFeatures, zeros, sizeof zeros,
                         err) ||
        !file_->sync(err)) {
      return false;
    }
    autoclear_ = 0;
  }
  prepared_ = true;
  return true;
}

// Gives each cluster in fresh, and those added on the way, a refcount of 1. *next is the first
// unused byte past the end and moves on with each block or table placed there. Works on copies in
// plan, so a failure leaves the members as they were.
bool Qcow2::plan_refcounts(const std::vector<std::uint64_t>& fresh,
                           std::uint64_t* next, RefcountPlan* plan,
                           std::string* err) {
  plan->table = refcount_table_;
  std::uint64_t capacity = refcount_table_.size();
  std::vector<std::uint64_t> pending = fresh;
  for (int grown = 0;; ++grown) {
    // A new block takes a cluster that needs a refcount itself, hence the rounds. With 32768
    // refcounts a block, the first new cluster 32768 needs block 1; the block is placed after the
    // other new clusters, and the next round sets its own count, here in the same block.
    while (!pending.empty()) {
      std::vector<std::uint64_t> more;
      for (std::uint64_t offset : pending) {
        const std::uint64_t cluster = offset / cluster_size_;
        const std::uint64_t index = cluster / refcounts_per_block();
        // May grow past what the table on disk has room for; the test against capacity below then
        // moves the table.
        if (index >= plan->table.size()) plan->table.resize(index + 1, 0);
        auto block = plan->blocks.find(index);
        if (block == plan->blocks.end()) {
          std::vector<std::uint8_t> bytes;
          if (plan->table[index] == 0) {
            bytes.assign(static_cast<std::size_t>(cluster_size_), 0);
            plan->table[index] = *next;
            plan->new_blocks.emplace(index, *next);
            more.push_back(*next);
            *next += cluster_size_;
          } else {
            bytes = blocks_.at(index);
          }
          block = plan->blocks.emplace(index, std::move(bytes)).first;
        }
        // Each of these clusters gets one pointer to it, from an L2 entry, the L1 table, the
        // refcount table or the header.
        set_refcount(&block->second, cluster % refcounts_per_block(), 1);
      }
      pending = std::move(more);
    }
    if (plan->table.size() <= capacity) break;
    // The moved table has room for twice the entries needed, and its own clusters go through the
    // loop once more. A second move is refused instead of growing without a limit.
    if (grown > 0) {
      *err = "cannot write " + name_ + ": its refcount table outgrew its move";
      return false;
    }
    // A larger table at the end, with room to grow again.
    const std::uint64_t clusters =
        round_up((plan->table.size() * 2 + 8) * qcow::kEntrySize,
                 cluster_size_) /
        cluster_size_;
    // With 64 KiB clusters a one-cluster table holds 8192 entries. Needing 8193 asks for (16386 +
    // 8) * 8 = 131152 bytes, so 3 clusters with room for 24576.
    plan->table_moved = true;
    plan->table_offset = *next;
    plan->table_clusters = static_cast<std::uint32_t>(clusters);
    for (std::uint64_t i = 0; i < clusters; ++i) {
      // The table's own clusters need refcounts, which can call for further blocks.
      pending.push_back(*next + i * cluster_size_);
    }
    *next += clusters * cluster_size_;
    capacity = clusters * cluster_size_ / qcow::kEntrySize;
  }
  // Filled up with zeros to whole clusters, so that its size in memory again says how much fits on
  // disk.
  plan->table.resize(static_cast<std::size_t>(capacity), 0);
  return true;
}

// Takes one reference from each cluster that the ranges touch. It runs after the tables have been
// synced, so a crash before it leaves counts too high, which check_refcounts() accepts. Clusters
// that reach 0 are not used again here, as new ones go past end_.
bool Qcow2::lower_refcounts(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
    std::string* err) {
  // Collects the blocks that changed, so that each is written once however many of its clusters
  // were released.
  std::map<std::uint64_t, bool> changed;
  for (const auto& [offset, size] : ranges) {
    for (std::uint64_t c = offset / cluster_size_;
         c * cluster_size_ < offset + size; ++c) {
      const std::uint64_t index = c / refcounts_per_block();
      if (index >= refcount_table_.size() || refcount_table_[index] == 0) {
        continue;
      }
      std::vector<std::uint8_t>* block = &blocks_.at(index);
      const std::uint64_t count =
          get_refcount(*block, c % refcounts_per_block());
      // Already free; lowering it would wrap around to the largest count.
      if (count == 0) continue;
      set_refcount(block, c % refcounts_per_block(), count - 1);
      changed[index] = true;
    }
  }
  for (const auto& entry : changed) {
    const std::vector<std::uint8_t>& block = blocks_.at(entry.first);
    if (!file_->write_at(refcount_table_[entry.first], block.data(),
                         block.size(), err)) {
      return false;
    }
  }
  return changed.empty() || file_->sync(err);
}

// Writes the entries in one piece: from 5 to 8 is 24 bytes, starting 40 bytes into the table.
bool Qcow2::write_entries(std::uint64_t table,
                          const std::vector<std::uint64_t>& entries,
                          std::uint64_t from, std::uint64_t to,
                          std::string* err) {
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>((to - from) * qcow::kEntrySize));
  for (std::uint64_t i = from; i < to; ++i) {
    put_be64(entries[i], &bytes[(i - from) * qcow::kEntrySize]);
  }
  return file_->write_at(table + from * qcow::kEntrySize, bytes.data(),
                         bytes.size(), err);
}

// Puts the clusters of one write_at() into new places and switches the tables over, with a sync
// after each stage that the next one relies on. Needs prepare_writing() to have passed, and each
// disk cluster at most once in moved.
bool Qcow2::move_clusters(std::vector<Moved>* moved, std::string* err) {
  // An L2 table with its new entries. is_new says that it goes to a new cluster and L1 must point
  // there; otherwise only the changed entries are written in place.
  struct TableChange {
    std::vector<std::uint64_t> entries;
    std::vector<std::uint64_t> changed;  // indexes, of a table kept in place
    std::uint64_t offset = 0;            // where the table is, or is to be
    bool is_new = false;
  };
  std::uint64_t next = end_;
  std::vector<std::uint64_t> fresh;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> replaced;
  std::map<std::uint64_t, TableChange> tables;  // by L1 index
  std::vector<std::uint64_t> targets;
  for (Moved& m : *moved) {
    const std::uint64_t target = next;
    next += cluster_size_;
    fresh.push_back(target);
    targets.push_back(target);
    const std::uint64_t l1_index = m.cluster / l2_entries_;
    auto table = tables.find(l1_index);
    if (table == tables.end()) {
      TableChange change;
      const std::uint64_t l1_entry = l1_[l1_index];
      change.offset = l1_entry & qcow::kL1OffsetMask;
      if (change.offset == 0) {
        change.entries.assign(static_cast<std::size_t>(l2_entries_), 0);
        change.is_new = true;
      } else {
        // A copy, so that l2_ still shows the file's state if a step below fails. at() finds the
        // table, as the check before the first write has loaded it.
        change.entries = l2_.at(change.offset);
        // A table that a snapshot shares is copied.
        if ((l1_entry & qcow::kCopied) == 0) {
          change.is_new = true;
          // Only the table's own cluster loses a reference. The clusters it points at keep theirs
          // apart from those moved, because refcounts count each L1 table's references separately.
          replaced.emplace_back(change.offset, cluster_size_);
        }
      }
      table = tables.emplace(l1_index, std::move(change)).first;
    }
    // The new cluster has a refcount of 1, so it carries the mark, and later writes to it go in
    // place.
    table->second.entries[m.cluster % l2_entries_] = target | qcow::kCopied;
    table->second.changed.push_back(m.cluster % l2_entries_);
    if (m.old.kind == Kind::kCompressed) {
      replaced.emplace_back(m.old.offset, m.old.size);
    } else if (m.old.offset != 0) {
      // Also releases the place that a zero cluster had kept.
      replaced.emplace_back(m.old.offset, cluster_size_);
    }
  }
  // New tables follow the data: three clusters moved under one new table take end_ and the two
  // after it, and the table is the fourth. New refcount blocks and a moved refcount table come
  // behind.
  for (auto& entry : tables) {
    if (!entry.second.is_new) continue;
    entry.second.offset = next;
    fresh.push_back(next);
    next += cluster_size_;
  }
  RefcountPlan plan;
  if (!plan_refcounts(fresh, &next, &plan, err)) return false;

  // Everything new, past the end, where nothing points yet.
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(next - end_), 0);
  // Offsets from end_ up to next only, which tail covers; the plan above has already moved next
  // past its own clusters.
  auto place = [&](std::uint64_t offset) { return &tail[offset - end_]; };
  for (std::size_t i = 0; i < moved->size(); ++i) {
    std::memcpy(place(targets[i]), (*moved)[i].data.data(), cluster_size_);
  }
  for (const auto& entry : tables) {
    if (!entry.second.is_new) continue;
    std::uint8_t* out = place(entry.second.offset);
    for (std::uint64_t j = 0; j < l2_entries_; ++j) {
      put_be64(entry.second.entries[j], out + j * qcow::kEntrySize);
    }
  }
  for (const auto& entry : plan.new_blocks) {
    std::memcpy(place(entry.second), plan.blocks.at(entry.first).data(),
                cluster_size_);
  }
  if (plan.table_moved) {
    for (std::uint64_t i = 0; i < plan.table.size(); ++i) {
      put_be64(plan.table[i], place(plan.table_offset) + i * qcow::kEntrySize);
    }
  }
  // The sync has to come before any pointer is written, or a crash could leave a table pointing at
  // clusters whose content did not arrive.
  if (!file_->write_at(end_, tail.data(), tail.size(), err) ||
      !file_->sync(err)) {
    return false;
  }
  // Their refcounts.
  for (const auto& entry : plan.blocks) {
    // New blocks are already in the tail; here the old ones are overwritten where they lie.
    // refcount_table_ is still the old table, which holds their places.
    if (plan.new_blocks.count(entry.first) != 0) continue;
    if (!file_->write_at(refcount_table_[entry.first], entry.second.data(),
                         entry.second.size(), err)) {
      return false;
    }
  }
  if (plan.table_moved) {
    // Offset and cluster count lie side by side in the header, so one write of 12 bytes switches
    // both.
    std::uint8_t fields[12];
    put_be64(plan.table_offset, fields);
    put_be32(plan.table_clusters, fields + 8);
    if (!file_->write_at(qcow::QCOW_RefcountTableOffset, fields, sizeof fields,
                         err)) {
      return false;
    }
  } else {
    // A new block's own refcount is in a block of a later index, or in
    // itself: those are pointed at first, so that no block is in the table
    // before its refcount is.
    for (auto entry = plan.new_blocks.rbegin(); entry != plan.new_blocks.rend();
         ++entry) {
      std::uint8_t bytes[qcow::kEntrySize];
      put_be64(entry->second, bytes);
      if (!file_->write_at(
              refcount_table_offset_ + entry->first * qcow::kEntrySize, bytes,
              sizeof bytes, err)) {
        return false;
      }
    }
  }
  // Refcounts must be on disk before the L2 and L1 entries below, or a crash could leave a cluster
  // in use that is marked free.
  if (!file_->sync(err)) return false;
  // Remembered before the members change, as the old table's clusters are released at the end.
  const std::uint64_t old_table = refcount_table_offset_;
  const std::uint64_t old_table_clusters = refcount_table_clusters_;
  for (auto& entry : plan.blocks)
    blocks_[entry.first] = std::move(entry.second);
  refcount_table_ = std::move(plan.table);
  if (plan.table_moved) {
    refcount_table_offset_ = plan.table_offset;
    refcount_table_clusters_ = plan.table_clusters;
    replaced.emplace_back(old_table, old_table_clusters * cluster_size_);
  }
  // From here on the new clusters count as used even if a later step fails, so the next write is
  // placed behind them.
  end_ = next;
  file_size_ = std::max(file_size_, next);

  // Then the tables point at them, each table's changed entries in one
  // write: every entry stands alone, so that a write cut between them
  // leaves fewer clusters moved.
  std::vector<std::uint64_t> l1 = l1_;
  // Starts as an empty range, from above to, which stays so if no L1 entry changes; the L1 write
  // is then left out.
  std::uint64_t l1_from = l1.size();
  std::uint64_t l1_to = 0;
  for (auto& entry : tables) {
    TableChange& change = entry.second;
    if (change.is_new) {
      l1[entry.first] = change.offset | qcow::kCopied;
      l1_from = std::min(l1_from, entry.first);
      l1_to = std::max(l1_to, entry.first + 1);
      continue;
    }
    // Spans the lowest to the highest changed entry. Entries between them, of clusters written in
    // place, go out again with their old values.
    const auto range =
        std::minmax_element(change.changed.begin(), change.changed.end());
    if (!write_entries(change.offset, change.entries, *range.first,
                       *range.second + 1, err)) {
      return false;
    }
  }
  // Synced before the old clusters lose their references: a count must not drop while the table on
  // disk may still point there.
  if ((l1_from < l1_to &&
       !write_entries(l1_offset_, l1, l1_from, l1_to, err)) ||
      !file_->sync(err)) {
    return false;
  }
  l1_ = std::move(l1);
  for (auto& entry : tables) {
    // A copied table is entered under its new offset. The one it was copied from stays under the
    // old offset, where the file still holds it unchanged.
    l2_[entry.second.offset] = std::move(entry.second.entries);
  }
  // What they replaced is no longer the disk's.
  return lower_refcounts(replaced, err);
}

// Writes in place what is the image's own and gathers the rest for one move_clusters(). The range
// is checked first, so a write outside the disk does not start the preparation. Bytes written in
// place are not synced here; that is left to sync().
bool Qcow2::write_at(std::uint64_t offset, const void* data, std::size_t size,
                     std::string* err) {
  if (!within_disk("write", offset, size, err) || !prepare_writing(err)) {
    return false;
  }
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::vector<Moved> moved;
  for (std::size_t done = 0; done < size;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t cluster = at / cluster_size_;
    const std::uint64_t in_cluster = at % cluster_size_;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - done, cluster_size_ - in_cluster));
    Mapping m;
    if (!map(cluster, &m, err)) return false;
    // The mark alone is not enough: a zero cluster may carry it too, but its place in the file
    // holds no valid content.
    if (m.kind == Kind::kData && (m.entry & qcow::kCopied) != 0) {
      if (!file_->write_at(m.offset + in_cluster, in + done, n, err)) {
        return false;
      }
    } else {
      // The cluster as the disk reads it, with the new bytes in it.
      Moved whole{
          cluster,
          std::vector<std::uint8_t>(static_cast<std::size_t>(cluster_size_), 0),
          m};
      const std::uint64_t cluster_start = cluster * cluster_size_;
      // The disk may end inside its last cluster: with 100000 bytes and 64 KiB clusters, cluster 1
      // has 34464 readable bytes, and the rest stays zero.
      const std::uint64_t readable =
          std::min<std::uint64_t>(cluster_size_, disk_size_ - cluster_start);
      // A cluster that is overwritten as a whole needs none of its old content, so reading and
      // inflating it is spared.
      if (n < cluster_size_ &&
          !read_in_cluster(cluster, 0, whole.data.data(),
                           static_cast<std::size_t>(readable), err)) {
        return false;
      }
      std::memcpy(whole.data.data() + in_cluster, in + done, n);
      moved.push_back(std::move(whole));
    }
    done += n;
  }
  // Moved together, so that tables and refcounts are written once for the whole request and not
  // once for each cluster.
  return moved.empty() || move_clusters(&moved, err);
}

}  // namespace

// The magic is not compared here, so the caller must already know that file is a qcow2 image.
// Takes file over, and returns null with *err if the image cannot be opened. The empty chain makes
// this the topmost image.
std::unique_ptr<ImageFile> open_qcow2(std::unique_ptr<ImageFile> file,
                                      const std::string& path,
                                      DiskImages* images, std::string* err) {
  auto disk = std::make_unique<Qcow2>(std::move(file), path);
  if (!disk->open(images, {}, err)) return nullptr;
  return disk;
}

}  // namespace kva2zeb
