// What the tests of FAT volumes share, in memory and through the real
// programs: a volume's numbers read and changed in its bytes, the damage
// done to them, and opening and reading a volume in an image.
#ifndef KVA2ZEB_TESTING_FAT_TEST_SUPPORT_H_
#define KVA2ZEB_TESTING_FAT_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fat/fat_volume.h"
#include "host/image_file.h"
#include "testing/fat_tools.h"
#include "testing/test_support.h"

namespace kva2zeb {

// The volume in image, found as a drive finds it, the image named name in
// messages.
std::unique_ptr<FatVolume> open_volume(ImageFile* image, std::string* err,
                                       const std::string& name = "test.img");

// The whole file at the DOS path, as a drive reads it.
bool read_whole(FatVolume* volume, const std::string& path, std::string* data,
                std::string* err);

// Bytes that differ from cluster to cluster, so that a cluster read in the
// wrong place shows.
std::string pattern(std::size_t size, char seed);

// Makes a volume of kind at image, as make_volume does, that holds
// \_DAT\DOSMGR.DAT with contents.
void make_volume_with_data_file(FatKind kind, const std::string& image,
                                const std::string& contents);

// Where the disk of make_dynamic_vhd_disk holds its volume.
inline constexpr std::uint64_t kVhdVolumeOffset = 2048 * 512;

// The dynamic VHD that qemu-img makes of a disk of disk_size bytes with a
// FAT16 partition at kVhdVolumeOffset that holds old_data as
// \_DAT\DOSMGR.DAT and then 1.5 MiB of zeros, so that the disk's first
// 2 MiB block is allocated and a new data file lands in the second, which
// is not. dir holds the files it is made from.
std::string make_dynamic_vhd_disk(const TempDir& dir,
                                  const std::string& old_data,
                                  std::uint64_t disk_size = 16 << 20);

// The kinds of volume that most tests run on, each with the type that it
// must be read as.
struct KindCase {
  const char* label;
  FatKind kind;
  FatVolume::Type type;
};

inline constexpr KindCase kKinds[] = {
    {"floppy_fat12", FatKind::kFloppy12, FatVolume::Type::kFat12},
    {"fat16", FatKind::kFat16, FatVolume::Type::kFat16},
    {"sparse_fat32", FatKind::kFat32, FatVolume::Type::kFat32},
};

// The directory entries' names of the data file and of its directory.
inline constexpr char kDataFileName[] = "DOSMGR  DAT";
inline constexpr char kDatName[] = "_DAT       ";

// A volume's numbers as the tests find and change them in its bytes, read
// with the layout's offsets rather than through the volume.
class VolumeBytes {
 public:
  explicit VolumeBytes(std::string* bytes);

  std::uint8_t* raw(std::size_t at) {
    return reinterpret_cast<std::uint8_t*>(&(*bytes_)[at]);
  }
  std::uint32_t cluster_size() const { return cluster_size_; }
  std::uint32_t last_cluster() const { return clusters_ + 1; }
  std::uint32_t end_mark() const {
    return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF;
  }
  std::uint32_t bad_mark() const { return end_mark() - 8; }
  std::uint32_t root_cluster();
  std::size_t fs_info();

  // Of the first FAT copy.
  std::size_t fat_entry_offset(std::uint32_t cluster) const {
    return fat_ + cluster * bits_ / 8;
  }
  std::uint32_t fat_entry(std::uint32_t cluster);
  // In every copy.
  void set_fat_entry(std::uint32_t cluster, std::uint32_t value);
  std::uint32_t free_clusters();
  std::vector<std::uint32_t> chain(std::uint32_t first);

  // Moves the second cluster of the chain from first, bytes and link, to
  // the free cluster to.
  void move_second_cluster(std::uint32_t first, std::uint32_t to);
  std::size_t cluster_offset(std::uint32_t cluster) const {
    return data_ + std::size_t{cluster - 2} * cluster_size_;
  }

  // The offset of the first directory entry whose name and extension are
  // these 11 bytes.
  std::size_t entry(const std::string& name);
  std::uint32_t first_cluster(std::size_t entry);
  void set_first_cluster(std::size_t entry, std::uint32_t cluster);

 private:
  FatType type() const {
    return fat32_        ? FatType::kFat32
           : bits_ == 12 ? FatType::kFat12
                         : FatType::kFat16;
  }

  std::string* bytes_;
  bool fat32_;
  std::uint32_t bytes_per_sector_;
  std::size_t fat_;       // offset of the first FAT
  std::size_t fat_size_;  // bytes of each copy
  std::size_t copies_;
  std::uint32_t cluster_size_;
  std::size_t data_;  // offset of cluster 2
  std::uint32_t clusters_;
  std::uint32_t bits_;
};

// Where the data clusters start, in sectors, as the boot sector lays them
// out.
std::uint32_t first_data_sector(const std::uint8_t* boot);

// The first cluster of DOSMGR.DAT, whose chain a replace frees.
std::uint32_t data_file_cluster(VolumeBytes* v);

// Damage to a volume with DOSMGR.DAT in _DAT, which both the reader and the
// replace must refuse.
void chain_into_a_free_cluster(std::string* b);
void chain_at_a_bad_cluster(std::string* b);
// DOSMGR.DAT starts in the cluster of the directory that holds it.
void chain_in_its_directory(std::string* b);
// The chain from first runs through the 4,097 clusters after it: 2 MiB of
// 512-byte clusters and one more.
void chain_past_a_directory(VolumeBytes* v, std::uint32_t first);
void directory_past_its_bound(std::string* b);

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FAT_TEST_SUPPORT_H_
