// FAT volumes made and checked by the host's FAT tools: what they write is
// read here as DOS reads it, and what is written here they read back and
// find nothing wrong with, whatever write fails or is lost on the way.
#include "fat/fat_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "drives/dos_drive.h"
#include "drives/image_drive.h"
#include "fat/disk_image.h"
#include "fat/fat_geometry.h"
#include "fat/fat_layout.h"
#include "fat/fat_table.h"
#include "host/file_system.h"
#include "platform/host_system.h"
#include "testing/end_to_end.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

std::unique_ptr<FatVolume> open_volume(ImageFile* image, std::string* err) {
  VolumeLocation location;
  if (!locate_fat_volume(image, "test.img", kFirstFatPartition,
                         "KVA2ZEB_DRIVE_C_PARTITION", &location, err)) {
    return nullptr;
  }
  return FatVolume::open(image, "test.img", location, err);
}

bool read_whole(FatVolume* volume, const std::string& path, std::string* data,
                std::string* err) {
  Lookup found;
  std::unique_ptr<InputFile> file =
      volume->open_for_reading(dos_path_names(path), &found, err);
  return file != nullptr && read_up_to(file.get(), 1 << 24, data, err);
}

// Bytes that differ from cluster to cluster, so that a cluster read in the
// wrong place shows.
std::string pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7 + i / 512));
  }
  return bytes;
}

// A volume's numbers as the tests find and change them in its bytes, read
// with the layout's offsets rather than through the volume.
class VolumeBytes {
 public:
  explicit VolumeBytes(std::string* bytes) : bytes_(bytes) {
    const std::uint8_t* boot = raw(0);
    bytes_per_sector_ = get_le16(boot + fat::BPB_BytsPerSec);
    const std::uint32_t fat16_sectors = get_le16(boot + fat::BPB_FATSz16);
    fat32_ = fat16_sectors == 0;
    fat_ =
        std::size_t{get_le16(boot + fat::BPB_RsvdSecCnt)} * bytes_per_sector_;
    fat_size_ = std::size_t{fat32_ ? get_le32(boot + fat::BPB_FATSz32)
                                   : fat16_sectors} *
                bytes_per_sector_;
    copies_ = boot[fat::BPB_NumFATs];
    cluster_size_ = bytes_per_sector_ * boot[fat::BPB_SecPerClus];
    const std::size_t root_bytes =
        std::size_t{get_le16(boot + fat::BPB_RootEntCnt)} * fat::kEntrySize;
    data_ = fat_ + copies_ * fat_size_ +
            (root_bytes + bytes_per_sector_ - 1) / bytes_per_sector_ *
                bytes_per_sector_;
    const std::uint32_t total16 = get_le16(boot + fat::BPB_TotSec16);
    const std::uint64_t total =
        total16 != 0 ? total16 : get_le32(boot + fat::BPB_TotSec32);
    clusters_ = static_cast<std::uint32_t>((total * bytes_per_sector_ - data_) /
                                           cluster_size_);
    bits_ = fat32_ ? 32 : clusters_ <= fat::kMaxFat12Clusters ? 12 : 16;
  }

  std::uint8_t* raw(std::size_t at) {
    return reinterpret_cast<std::uint8_t*>(&(*bytes_)[at]);
  }
  std::uint32_t cluster_size() const { return cluster_size_; }
  std::uint32_t last_cluster() const { return clusters_ + 1; }
  std::uint32_t end_mark() const {
    return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF;
  }
  std::uint32_t bad_mark() const { return end_mark() - 8; }
  std::uint32_t root_cluster() {
    return get_le32(raw(0) + fat::BPB_RootClus32);
  }
  std::size_t fs_info() {
    return std::size_t{get_le16(raw(0) + fat::BPB_FSInfo32)} *
           bytes_per_sector_;
  }

  // Of the first FAT copy.
  std::size_t fat_entry_offset(std::uint32_t cluster) const {
    return fat_ + cluster * bits_ / 8;
  }
  std::uint32_t fat_entry(std::uint32_t cluster) {
    std::uint8_t* at = raw(fat_entry_offset(cluster));
    if (bits_ == 12) {
      const std::uint32_t pair = get_le16(at);
      return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    }
    return bits_ == 16 ? get_le16(at) : get_le32(at) & 0x0FFFFFFF;
  }
  void set_fat_entry(std::uint32_t cluster, std::uint32_t value) {
    for (std::size_t copy = 0; copy < copies_; ++copy) {
      std::uint8_t* at = raw(fat_ + copy * fat_size_ + cluster * bits_ / 8);
      if (bits_ == 12) {
        const std::uint32_t pair = get_le16(at);
        put_le16(static_cast<std::uint16_t>((cluster & 1) != 0
                                                ? (pair & 0x000F) | value << 4
                                                : (pair & 0xF000) | value),
                 at);
      } else if (bits_ == 16) {
        put_le16(static_cast<std::uint16_t>(value), at);
      } else {
        put_le32(value, at);
      }
    }
  }
  std::uint32_t free_clusters() {
    std::uint32_t count = 0;
    for (std::uint32_t c = 2; c <= last_cluster(); ++c) {
      if (fat_entry(c) == 0) ++count;
    }
    return count;
  }
  std::vector<std::uint32_t> chain(std::uint32_t first) {
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t c = first;
         c >= 2 && c <= last_cluster() && clusters.size() <= clusters_;
         c = fat_entry(c)) {
      clusters.push_back(c);
    }
    return clusters;
  }

  // Moves the second cluster of the chain from first, bytes and link, to
  // the free cluster to.
  void move_second_cluster(std::uint32_t first, std::uint32_t to) {
    ASSERT_EQ(fat_entry(to), 0u);
    const std::uint32_t second = fat_entry(first);
    std::memcpy(raw(cluster_offset(to)), raw(cluster_offset(second)),
                cluster_size_);
    std::memset(raw(cluster_offset(second)), 0, cluster_size_);
    set_fat_entry(to, fat_entry(second));
    set_fat_entry(second, 0);
    set_fat_entry(first, to);
  }
  std::size_t cluster_offset(std::uint32_t cluster) const {
    return data_ + std::size_t{cluster - 2} * cluster_size_;
  }

  // The offset of the first directory entry whose name and extension are
  // these 11 bytes.
  std::size_t entry(const std::string& name) {
    for (std::size_t at = 0; at + fat::kEntrySize <= bytes_->size();
         at += fat::kEntrySize) {
      if (bytes_->compare(at, fat::kNameSize, name) == 0) return at;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  std::uint32_t first_cluster(std::size_t entry) {
    return get_le16(raw(entry + fat::DIR_FstClusLO)) |
           (fat32_
                ? std::uint32_t{get_le16(raw(entry + fat::DIR_FstClusHI))} << 16
                : 0);
  }
  void set_first_cluster(std::size_t entry, std::uint32_t cluster) {
    put_le16(static_cast<std::uint16_t>(cluster & 0xFFFF),
             raw(entry + fat::DIR_FstClusLO));
    if (fat32_) {
      put_le16(static_cast<std::uint16_t>(cluster >> 16),
               raw(entry + fat::DIR_FstClusHI));
    }
  }

 private:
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

const char kDataFileName[] = "DOSMGR  DAT";
const char kDatName[] = "_DAT       ";

struct KindCase {
  const char* label;
  FatKind kind;
  FatVolume::Type type;
};

const KindCase kKinds[] = {
    {"floppy_fat12", FatKind::kFloppy12, FatVolume::Type::kFat12},
    {"fat16", FatKind::kFat16, FatVolume::Type::kFat16},
    {"sparse_fat32", FatKind::kFat32, FatVolume::Type::kFat32},
};

class FatVolumeKinds : public testing::TestWithParam<KindCase> {};

TEST_P(FatVolumeKinds, ReadsNamesAsDosSeesThem) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image, "-n LABEL");
  mtools("mmd", image, "::/_DAT ::/ICONS");
  const std::string data = pattern(1300, 'd');
  mtools_put(image, "/_DAT/DOSMGR.DAT", data);
  mtools_put(image, "/WORDPROC.COM", "word");
  mtools_put(image, "/Long File Name.txt", "long");
  mtools_put(image, "/ICONS/EDITOR.ICN", "icon");
  mtools_put(image, "/ICONS/GONE.ICN", "gone");
  mtools("mdel", image, "::/ICONS/GONE.ICN");
  mtools("mattrib", image, "+r ::/WORDPROC.COM");

  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  EXPECT_EQ(volume->type(), GetParam().type);

  struct Expected {
    const char* path;
    Lookup found;
    FileInfo::Kind kind;
    bool writable;
  };
  const Expected expected[] = {
      {"_dat\\dosmgr.dat", Lookup::kFound, FileInfo::Kind::kFile, true},
      {"_DAT", Lookup::kFound, FileInfo::Kind::kDirectory, true},
      {"", Lookup::kFound, FileInfo::Kind::kDirectory, true},
      {"WordProcess.com", Lookup::kFound, FileInfo::Kind::kFile, false},
      {"WORDPROC.COMMAND", Lookup::kFound, FileInfo::Kind::kFile, false},
      {"WORDPROC.COM.X", Lookup::kMissing, {}, {}},
      {"LONGFI~1.TXT", Lookup::kFound, FileInfo::Kind::kFile, true},
      {"Long File Name.txt", Lookup::kMissing, {}, {}},
      {"LABEL", Lookup::kMissing, {}, {}},
      {"ICONS\\GONE.ICN", Lookup::kMissing, {}, {}},
      {"_DAT\\DOSMGR.DAT\\X", Lookup::kMissing, {}, {}},
      {"NONE\\X", Lookup::kMissing, {}, {}},
  };
  for (const Expected& want : expected) {
    SCOPED_TRACE(want.path);
    FileInfo info;
    ASSERT_EQ(volume->find(dos_path_names(want.path), &info, &err), want.found)
        << err;
    if (want.found != Lookup::kFound) continue;
    EXPECT_EQ(info.kind, want.kind);
    EXPECT_EQ(info.writable, want.writable);
  }

  std::string read;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &read, &err)) << err;
  EXPECT_EQ(read, data);
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory(dos_path_names("ICONS"), &names, &err))
      << err;
  EXPECT_EQ(names, std::vector<std::string>{"EDITOR.ICN"});
  ASSERT_TRUE(volume->list_directory({}, &names, &err)) << err;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ICONS", "LONGFI~1.TXT",
                                             "WORDPROC.COM", "_DAT"}));
}

// A list, a data file and a directory each with its second cluster moved
// near the end of the volume: every read and write follows the chains, not
// the clusters after on disk. The old data file has lost its archive bit,
// and on FAT32 its entries hold the four reserved bits, which stay.
TEST_P(FatVolumeKinds, FollowsFragmentedChains) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  // With "." and "..", 14 files fill _DAT's first cluster.
  for (int i = 0; i < 14; ++i) {
    mtools_put(image, "/_DAT/FILL" + std::to_string(i), "fill");
  }
  const std::string old_data = pattern(1500, 'o');
  mtools_put(image, "/_DAT/DOSMGR.DAT", old_data);
  const std::string list = pattern(1300, 'l');
  mtools_put(image, "/DOSAPP.LST", list);
  mtools("mattrib", image, "-a ::/_DAT/DOSMGR.DAT");
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  v.move_second_cluster(v.first_cluster(v.entry(kDatName)), v.last_cluster());
  v.move_second_cluster(v.first_cluster(v.entry(kDataFileName)),
                        v.last_cluster() - 1);
  v.move_second_cluster(v.first_cluster(v.entry("DOSAPP  LST")),
                        v.last_cluster() - 2);
  const std::vector<std::uint32_t> old_chain =
      v.chain(v.first_cluster(v.entry(kDataFileName)));
  const bool fat32 = GetParam().type == FatVolume::Type::kFat32;
  if (fat32) {
    for (std::uint32_t cluster : old_chain) {
      v.set_fat_entry(cluster, v.fat_entry(cluster) | 0xA0000000);
    }
  }
  write_file(image, bytes);
  ASSERT_EQ(fsck_volume(image).messages, std::vector<std::string>{});
  ASSERT_TRUE(mtools_read(image, "/DOSAPP.LST") == list);

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string read;
  ASSERT_TRUE(read_whole(volume.get(), "DOSAPP.LST", &read, &err)) << err;
  EXPECT_TRUE(read == list);
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &read, &err)) << err;
  EXPECT_TRUE(read == old_data);
  const std::string new_data = pattern(2600, 'n');
  ASSERT_TRUE(volume->replace_through(
      &memory, dos_path_names("_DAT\\DOSMGR.DAT"), new_data, &err))
      << err;

  std::string after = memory.bytes();
  VolumeBytes written(&after);
  const std::size_t entry = written.entry(kDataFileName);
  EXPECT_NE(*written.raw(entry + fat::DIR_Attr) & fat::kArchive, 0);
  if (fat32) {
    for (std::uint32_t cluster : old_chain) {
      EXPECT_EQ(written.raw(written.fat_entry_offset(cluster))[3] & 0xF0, 0xA0)
          << "cluster " << cluster;
    }
  }
  write_file(image, after);
  EXPECT_EQ(fsck_volume(image).messages, std::vector<std::string>{});
  EXPECT_TRUE(mtools_read(image, "/_DAT/DOSMGR.DAT") == new_data);
  EXPECT_EQ(mtools_read(image, "/_DAT/FILL13"), "fill");
}

TEST_P(FatVolumeKinds, ReadsADirectoryOnceForAllItsNames) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/ICONS");
  for (const char* name : {"A.ICN", "B.ICN", "C.ICN"}) {
    mtools_put(image, std::string("/ICONS/") + name, name);
  }
  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  FileInfo info;
  ASSERT_EQ(volume->find(dos_path_names("ICONS\\A.ICN"), &info, &err),
            Lookup::kFound);
  const int reads = memory.reads();
  for (const char* name : {"B.ICN", "C.ICN", "D.ICN", "a.icn"}) {
    volume->find(dos_path_names(std::string("ICONS\\") + name), &info, &err);
  }
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory(dos_path_names("ICONS"), &names, &err));
  EXPECT_EQ(memory.reads(), reads);
}

// A run reads the list and 120 icons and looks for names that are not
// there: once the volume is open, no sector of the image is read twice.
TEST_P(FatVolumeKinds, ReadsEachSectorOnceForARun) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  const std::string tree = dir / "tree";
  std::filesystem::create_directories(std::filesystem::u8path(tree + "/ICONS"));
  std::filesystem::create_directories(std::filesystem::u8path(tree + "/_DAT"));
  write_file(tree + "/_DAT/DOSAPP.LST", pattern(3000, 'l'));
  for (int i = 0; i < 120; ++i) {
    write_file(tree + "/ICONS/PROG" + std::to_string(1000 + i) + ".ICN",
               pattern(200, static_cast<char>(i)));
  }
  mtools("mcopy -s", image,
         shell_quote(tree + "/_DAT") + " " + shell_quote(tree + "/ICONS") +
             " ::/");

  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  const std::uint64_t opening = memory.bytes_read_again();
  std::string data;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSAPP.LST", &data, &err)) << err;
  for (int i = 0; i < 120; ++i) {
    const std::string name = std::to_string(1000 + i) + ".ICN";
    ASSERT_TRUE(read_whole(volume.get(), "ICONS\\PROG" + name, &data, &err))
        << err;
    EXPECT_EQ(data, pattern(200, static_cast<char>(i)));
    FileInfo info;
    EXPECT_EQ(volume->find(dos_path_names("ICONS\\GONE" + name), &info, &err),
              Lookup::kMissing);
  }
  EXPECT_EQ(memory.bytes_read_again(), opening);
}

// A name whose first byte is 0xE5, the mark of a deleted entry, is stored
// with 0x05 in its place and found again by its own name.
TEST_P(FatVolumeKinds, StoresALeading0xE5As0x05) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  ASSERT_TRUE(
      volume->replace_through(&memory, {"_DAT", "\xE5name.dat"}, "data", &err))
      << err;

  std::string after = memory.bytes();
  EXPECT_NE(after.find("\x05NAME   DAT"), std::string::npos);
  EXPECT_EQ(after.find("\xE5NAME   DAT"), std::string::npos);
  MemoryImage reread(after);
  volume = open_volume(&reread, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string data;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\\xE5NAME.DAT", &data, &err))
      << err;
  EXPECT_EQ(data, "data");
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory({"_DAT"}, &names, &err)) << err;
  EXPECT_EQ(names, std::vector<std::string>{"\xE5NAME.DAT"});
  write_file(image, after);
  EXPECT_EQ(fsck_volume(image).messages, std::vector<std::string>{});
}

// Another writer replaces one file and makes another between what this
// volume read and its own replace: the replace is planned again from the
// disk, and neither writer's file is lost or overwritten.
TEST_P(FatVolumeKinds, PlansAgainWhenAnotherWriterChangedTheVolume) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(1500, 'o'));
  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string data;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &data, &err)) << err;

  std::unique_ptr<FatVolume> other = open_volume(&memory, &err);
  ASSERT_NE(other, nullptr) << err;
  ASSERT_TRUE(other->replace_through(&memory, {"_DAT", "OTHER.DAT"},
                                     pattern(2000, 'x'), &err))
      << err;
  ASSERT_TRUE(other->replace_through(&memory, {"_DAT", "DOSMGR.DAT"},
                                     pattern(1700, 'b'), &err))
      << err;
  const std::string mine = pattern(2100, 'a');
  ASSERT_TRUE(
      volume->replace_through(&memory, {"_DAT", "DOSMGR.DAT"}, mine, &err))
      << err;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &data, &err)) << err;
  EXPECT_EQ(data, mine);

  write_file(image, memory.bytes());
  const FsckReport report = fsck_volume(image);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(image, "/_DAT/DOSMGR.DAT"), mine);
  EXPECT_EQ(mtools_read(image, "/_DAT/OTHER.DAT"), pattern(2000, 'x'));
}

// A cache of two sectors drops and reads again what a chain across the
// whole FAT and a search of it need, FAT12 entries that straddle two
// sectors among them, and finds what the FAT holds.
TEST(FatTableTest, AChainAndAFreeSearchThroughASmallCache) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFloppy12, image);
  mtools_put(image, "/BIG.DAT", std::string(1400000, 'b'));
  std::string bytes = read_file(image);
  VolumeBytes expected(&bytes);
  const std::vector<std::uint32_t> chain =
      expected.chain(expected.first_cluster(expected.entry("BIG     DAT")));
  std::vector<std::uint32_t> free;
  for (std::uint32_t c = 2; c <= expected.last_cluster(); ++c) {
    if (expected.fat_entry(c) == 0) free.push_back(c);
  }

  MemoryImage memory(bytes);
  FatGeometry geometry;
  std::string err;
  ASSERT_TRUE(
      read_fat_geometry(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        VolumeLocation{0, bytes.size()}, &geometry, &err))
      << err;
  FatTable fat(&geometry, 2 * 512);
  std::vector<std::uint32_t> walked;
  ASSERT_TRUE(fat.chain(&memory, chain.front(), chain.size() + 1, "BIG.DAT",
                        &walked, &err))
      << err;
  EXPECT_EQ(walked, chain);
  std::vector<std::uint32_t> found;
  ASSERT_TRUE(fat.find_free(&memory, chain.back(),
                            static_cast<std::uint32_t>(free.size()) + 1, &found,
                            &err))
      << err;
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, free);
}

// How a replace finds the volume: a file there or not, and room in its
// directory or not.
struct ReplaceCase {
  const char* label;
  const char* path;      // the file replaced or made
  std::size_t old_size;  // of the file there before; 0: no file
  std::size_t fill;      // files put into its directory first
  std::size_t new_size;
  // Bytes of a file put into the root first, so that the new chain lies
  // further into the FAT.
  std::size_t ahead;
  // The third file that fill put in is deleted again, leaving its entry
  // marked 0xE5 for the new file to take.
  bool delete_one = false;
  // A file fills the volume but for the clusters that the new file takes,
  // which include its last data cluster.
  bool to_the_last_cluster = false;
  bool fat32_only = false;
};

const ReplaceCase kReplaces[] = {
    {"replaces_a_longer_file", "_DAT\\DOSMGR.DAT", 3000, 0, 1200, 0},
    {"replaces_a_shorter_file", "_DAT\\DOSMGR.DAT", 100, 0, 2600, 0},
    {"empties_a_file", "_DAT\\DOSMGR.DAT", 700, 0, 0, 0},
    {"makes_a_new_file", "_DAT\\dosmgr.dat", 0, 3, 1600, 0},
    // 14 files and "." and ".." fill a directory of one 512-byte cluster.
    {"grows_a_full_directory", "_DAT\\DOSMGR.DAT", 0, 14, 900, 0},
    {"reuses_a_deleted_entry_before_the_end", "_DAT\\DOSMGR.DAT", 0, 4, 900, 0,
     true},
    {"reuses_a_deleted_entry_of_a_full_directory", "_DAT\\DOSMGR.DAT", 0, 14,
     900, 0, true},
    {"makes_a_file_in_the_root", "NEW.DAT", 0, 0, 513, 0},
    // _DAT and 15 files fill a root of 16 entries: a fixed one, or FAT32's
    // of one 512-byte cluster.
    {"reuses_a_deleted_entry_of_a_full_root", "NEW.DAT", 0, 15, 513, 0, true},
    // On the floppy the file gets cluster 341, whose FAT entry spans two
    // sectors of the FAT.
    {"chain_across_fat_sectors", "_DAT\\DOSMGR.DAT", 0, 0, 512, 338 * 512},
    {"chain_to_the_last_cluster", "_DAT\\DOSMGR.DAT", 3000, 0, 1200, 0, false,
     true},
    // Past cluster 65535 a FAT32 entry keeps the high word of its first
    // cluster apart.
    {"first_cluster_past_16_bits", "_DAT\\DOSMGR.DAT", 300, 0, 1200,
     66000 * 512, false, false, true},
};

struct ReplaceParam {
  KindCase kind;
  ReplaceCase replace;
  std::string label;
};

std::vector<ReplaceParam> replace_params() {
  std::vector<ReplaceParam> params;
  for (const KindCase& kind : kKinds) {
    for (const ReplaceCase& replace : kReplaces) {
      if (replace.fat32_only && kind.kind != FatKind::kFat32) continue;
      params.push_back(
          {kind, replace, std::string(kind.label) + "_" + replace.label});
    }
  }
  return params;
}

class FatVolumeReplace : public testing::TestWithParam<ReplaceParam> {};

TEST_P(FatVolumeReplace, ToolsReadBackTheNewFileOnACleanVolume) {
  SKIP_WITHOUT_FAT_TOOLS();
  const ReplaceCase& c = GetParam().replace;
  const bool fat32 = GetParam().kind.kind == FatKind::kFat32;
  const bool in_dat = std::string(c.path).rfind("_DAT", 0) == 0;
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind.kind, image, fat32 ? "" : "-r 16");
  mtools("mmd", image, "::/_DAT");
  if (c.ahead > 0) mtools_put(image, "/AHEAD.DAT", std::string(c.ahead, 'a'));
  const std::string fill_dir = in_dat ? "/_DAT/" : "/";
  for (std::size_t i = 0; i < c.fill; ++i) {
    mtools_put(image, fill_dir + "FILL" + std::to_string(i) + ".LST", "fill");
  }
  if (c.delete_one) mtools("mdel", image, "::" + fill_dir + "FILL2.LST");
  if (c.old_size > 0) {
    mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(c.old_size, 'o'));
  }
  std::string dos_path = fold_dos_case(c.path);
  std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
  const std::string contents = pattern(c.new_size, 'n');
  std::string bytes = read_file(image);
  VolumeBytes before(&bytes);
  const std::uint32_t cluster_size = before.cluster_size();
  if (c.to_the_last_cluster) {
    const std::size_t taken = (c.new_size + cluster_size - 1) / cluster_size;
    mtools_put(
        image, "/FULL.DAT",
        std::string((before.free_clusters() - taken) * cluster_size, 'f'));
    bytes = read_file(image);
    ASSERT_EQ(VolumeBytes(&bytes).free_clusters(), taken);
    ASSERT_EQ(VolumeBytes(&bytes).fat_entry(before.last_cluster()), 0u);
  }
  // The deleted entry, where the new one goes.
  const std::size_t deleted =
      c.delete_one ? VolumeBytes(&bytes).entry("\xE5ILL2   LST") : 0;

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  ASSERT_TRUE(
      volume->replace_through(&memory, dos_path_names(c.path), contents, &err))
      << err;
  std::string read;
  ASSERT_TRUE(read_whole(volume.get(), c.path, &read, &err)) << err;
  EXPECT_EQ(read, contents);

  std::string after = memory.bytes();
  VolumeBytes written(&after);
  const std::string name = in_dat ? kDataFileName : "NEW     DAT";
  if (c.delete_one) {
    EXPECT_EQ(after.compare(deleted, fat::kNameSize, name), 0)
        << "the new entry is not where the deleted one was";
  }
  const std::uint32_t first = written.first_cluster(written.entry(name));
  const std::vector<std::uint32_t> chain = written.chain(first);
  if (c.to_the_last_cluster) {
    EXPECT_EQ(chain.back(), written.last_cluster());
  }
  if (c.fat32_only) {
    EXPECT_GT(first, 0xFFFFu);
  }
  if (fat32) {
    // FSInfo counts what is free, and looks next after the last cluster
    // taken.
    const std::size_t fs_info = written.fs_info();
    EXPECT_EQ(get_le32(written.raw(fs_info + fat::FSI_Free_Count)),
              written.free_clusters());
    if (!chain.empty() && c.fill == 0) {
      EXPECT_EQ(get_le32(written.raw(fs_info + fat::FSI_Nxt_Free)),
                chain.back() == written.last_cluster() ? 2 : chain.back() + 1);
    }
  }

  write_file(image, after);
  const FsckReport report = fsck_volume(image);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(image, "/" + dos_path), contents);
  std::string listing;
  run_command(
      "MTOOLS_SKIP_CHECK=1 mdir -b -i " + shell_quote(image) + " ::" + fill_dir,
      &listing);
  const long in_root = in_dat ? 0 : 1;  // _DAT
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'),
            static_cast<long>(c.fill - (c.delete_one ? 1 : 0) + 1) + in_root +
                (c.ahead > 0 && !in_dat ? 1 : 0))
      << listing;
}

// Volumes that DOS uses as they are, however mkfs.fat or an older system
// laid them out; some finished by hand where mkfs.fat makes no such volume.
struct GeometryCase {
  const char* label;
  const char* options;  // mkfs.fat's
  int kilobytes;
  FatVolume::Type type;
  void (*edit)(std::string* bytes);  // once mtools has put the files
  // Undoes the edit for mtools and fsck.fat, which cannot read the volume.
  void (*undo)(std::string* bytes) = nullptr;
};

// Where the data clusters start, in sectors, as the boot sector lays them
// out.
std::uint32_t first_data_sector(const std::uint8_t* boot) {
  const std::uint32_t fat16 = get_le16(boot + fat::BPB_FATSz16);
  const std::uint32_t bytes_per_sector = get_le16(boot + fat::BPB_BytsPerSec);
  return get_le16(boot + fat::BPB_RsvdSecCnt) +
         boot[fat::BPB_NumFATs] *
             (fat16 != 0 ? fat16 : get_le32(boot + fat::BPB_FATSz32)) +
         (get_le16(boot + fat::BPB_RootEntCnt) * 32u + bytes_per_sector - 1) /
             bytes_per_sector;
}

// Sets the sector count so that the volume has exactly that many data
// clusters, growing or cutting the image to match; the FAT that mkfs.fat
// sized must hold them.
template <std::uint32_t kClusters>
void with_clusters(std::string* b) {
  auto* boot = reinterpret_cast<std::uint8_t*>(&(*b)[0]);
  const std::uint32_t total =
      first_data_sector(boot) + kClusters * boot[fat::BPB_SecPerClus];
  const bool small = total < 0x10000 && get_le16(boot + fat::BPB_FATSz16) != 0;
  put_le16(static_cast<std::uint16_t>(small ? total : 0),
           boot + fat::BPB_TotSec16);
  put_le32(small ? 0 : total, boot + fat::BPB_TotSec32);
  const std::size_t bytes_per_sector = get_le16(boot + fat::BPB_BytsPerSec);
  b->resize(std::size_t{total} * bytes_per_sector);
  boot = reinterpret_cast<std::uint8_t*>(&(*b)[0]);
  if (get_le16(boot + fat::BPB_FATSz16) == 0) {
    // FAT32's backup of the boot sector, and FSInfo's count of what is
    // free.
    std::memcpy(boot + get_le16(boot + fat::BPB_BkBootSec32) * bytes_per_sector,
                boot, fat::kBootSectorSize);
    put_le32(VolumeBytes(b).free_clusters(),
             boot + get_le16(boot + fat::BPB_FSInfo32) * bytes_per_sector +
                 fat::FSI_Free_Count);
  }
}

// A boot sector from before DOS 4: the parameter block ends at the total
// sector count, and what follows is boot code, here bytes that would read
// as a dirty flag.
template <bool kFat32>
void before_dos_4(std::string* b) {
  const std::size_t from = kFat32 ? fat::BS_NTres32 - 1 : fat::BS_NTres - 1;
  for (std::size_t at = from; at < from + 26; ++at) (*b)[at] = '\x01';
}

// A fixed root whose entries end inside its last sector: 17 of them take
// two sectors, as 32 do. mtools counts one sector and fsck.fat refuses
// such a root, so they read the volume with its 32 entries.
template <std::uint16_t kEntries>
void root_entries(std::string* b) {
  put_le16(kEntries, VolumeBytes(b).raw(fat::BPB_RootEntCnt));
}

const GeometryCase kGeometries[] = {
    // FATs larger than their clusters need.
    {"fat12_of_64_sector_clusters", "-F 12 -s 64", 8192,
     FatVolume::Type::kFat12, nullptr},
    {"fat12_of_32_sector_clusters", "-F 12 -s 32", 60000,
     FatVolume::Type::kFat12, nullptr},
    {"fat16_of_128_sector_clusters", "-F 16 -s 128", 262144,
     FatVolume::Type::kFat16, nullptr},
    {"fat12_of_4096_byte_sectors", "-F 12 -S 4096 -s 8", 100000,
     FatVolume::Type::kFat12, nullptr},
    // The type's boundaries, from the cluster count alone.
    {"fat12_of_4084_clusters", "-F 12 -s 1", 2048, FatVolume::Type::kFat12,
     with_clusters<4084>},
    {"fat16_of_4085_clusters", "-F 16 -s 1", 4096, FatVolume::Type::kFat16,
     with_clusters<4085>},
    {"fat16_of_65524_clusters", "-F 16 -s 1", 33000, FatVolume::Type::kFat16,
     with_clusters<65524>},
    {"fat32_of_65525_clusters", "-F 32 -s 1", 40960, FatVolume::Type::kFat32,
     with_clusters<65525>},
    {"fat12_before_dos_4", "-F 12", 1440, FatVolume::Type::kFat12,
     before_dos_4<false>},
    {"fat16_before_dos_4", "-F 16 -s 1", 4096, FatVolume::Type::kFat16,
     before_dos_4<false>},
    {"fat32_without_extended_signature", "-F 32 -s 1", 40960,
     FatVolume::Type::kFat32, before_dos_4<true>},
    {"root_ending_inside_a_sector", "-F 16 -s 1 -r 32", 4096,
     FatVolume::Type::kFat16, root_entries<17>, root_entries<32>},
};

class FatVolumeGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(FatVolumeGeometry, ReadsAndReplacesAsTheToolsDo) {
  SKIP_WITHOUT_FAT_TOOLS();
  const GeometryCase& c = GetParam();
  TempDir dir;
  const std::string image = dir / "test.img";
  must_run("mkfs.fat -C " + std::string(c.options) + " " + shell_quote(image) +
           " " + std::to_string(c.kilobytes));
  mtools("mmd", image, "::/_DAT");
  // Three clusters of the largest size, many of the smallest.
  const std::string old_data = pattern(70000, 'o');
  mtools_put(image, "/_DAT/DOSMGR.DAT", old_data);
  std::string bytes = read_file(image);
  if (c.edit != nullptr) c.edit(&bytes);
  // fsck.fat reads a dirty flag and a label where a boot sector from
  // before DOS 4 has none: what it says of the volume before, it may say
  // again after the replace, and nothing more.
  const auto tools_see = [&](std::string b) {
    if (c.undo != nullptr) c.undo(&b);
    write_file(image, b);
    return fsck_volume(image);
  };
  const FsckReport made = tools_see(bytes);

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  EXPECT_EQ(volume->type(), c.type);
  std::string read;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &read, &err)) << err;
  EXPECT_TRUE(read == old_data);
  const std::string new_data = pattern(140000, 'n');
  ASSERT_TRUE(volume->replace_through(
      &memory, dos_path_names("_DAT\\DOSMGR.DAT"), new_data, &err))
      << err;

  const FsckReport report = tools_see(memory.bytes());
  EXPECT_EQ(report.exit_code, made.exit_code);
  EXPECT_EQ(report.messages, made.messages);
  EXPECT_TRUE(mtools_read(image, "/_DAT/DOSMGR.DAT") == new_data);
}

// Sets the bits that a volume's FAT[1] and boot sector keep of whether it
// was cleanly unmounted, as a system does that has it mounted.
void mark_dirty_fat(std::string* bytes, bool fat32) {
  auto* image = reinterpret_cast<std::uint8_t*>(&(*bytes)[0]);
  const std::uint32_t fat = get_le16(image + 14) * 512u;
  const std::uint32_t fat_size =
      (fat32 ? get_le32(image + 36) : get_le16(image + 22)) * 512u;
  for (std::uint32_t copy = 0; copy < image[16]; ++copy) {
    std::uint8_t* entry1 = image + fat + copy * fat_size + (fat32 ? 4 : 2);
    entry1[fat32 ? 3 : 1] = static_cast<std::uint8_t>(entry1[fat32 ? 3 : 1] &
                                                      (fat32 ? ~0x08 : ~0x80));
  }
}

// A system that mounts the volume after this one read its FAT marks it in
// use; the replace sees the mark as the disk has it under the lock, not as
// it was read, and leaves the image as the other system left it.
TEST_P(FatVolumeKinds, RefusesAVolumeMarkedInUseAfterItWasRead) {
  SKIP_WITHOUT_FAT_TOOLS();
  if (GetParam().type == FatVolume::Type::kFat12) {
    GTEST_SKIP() << "FAT12 keeps no such mark in its FAT";
  }
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(1500, 'o'));
  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string data;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &data, &err)) << err;

  std::string mounted = memory.bytes();
  mark_dirty_fat(&mounted, GetParam().type == FatVolume::Type::kFat32);
  ASSERT_TRUE(memory.write_at(0, mounted.data(), mounted.size(), &err));
  EXPECT_FALSE(volume->replace_through(&memory, {"_DAT", "DOSMGR.DAT"},
                                       pattern(2100, 'a'), &err));
  EXPECT_NE(err.find("not cleanly unmounted"), std::string::npos) << err;
  EXPECT_EQ(memory.bytes(), mounted);
}

struct RefusalCase {
  const char* label;
  FatKind kind;
  const char* path;
  std::size_t size;
  void (*damage)(std::string* bytes);
  bool writable;
  const char* reason;
  // Damage, which the message asks a check of the volume for.
  bool damaged = false;
};

// The first cluster of DOSMGR.DAT, whose chain a replace frees.
std::uint32_t data_file_cluster(VolumeBytes* v) {
  return v->first_cluster(v->entry(kDataFileName));
}

void chain_runs_on(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), v.last_cluster());
  v.set_fat_entry(v.last_cluster(), v.end_mark());
}

void chain_loops(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), data_file_cluster(&v));
}

void chain_into_a_free_cluster(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), 0);
}

void chain_at_a_bad_cluster(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), v.bad_mark());
}

// DOSMGR.DAT starts in the cluster of the directory that holds it.
void chain_in_its_directory(std::string* b) {
  VolumeBytes v(b);
  v.set_first_cluster(v.entry(kDataFileName),
                      v.first_cluster(v.entry(kDatName)));
}

// The chain from first runs through the 4,097 clusters after it: 2 MiB of
// 512-byte clusters and one more.
void chain_past_a_directory(VolumeBytes* v, std::uint32_t first) {
  for (std::uint32_t c = first; c < first + 4097; ++c)
    v->set_fat_entry(c, c + 1);
  v->set_fat_entry(first + 4097, v->end_mark());
}

void directory_past_its_bound(std::string* b) {
  VolumeBytes v(b);
  chain_past_a_directory(&v, v.first_cluster(v.entry(kDatName)));
}

const RefusalCase kRefusals[] = {
    {"not_enough_space", FatKind::kFloppy12, "_DAT\\DOSMGR.DAT", 1500000,
     nullptr, true, "not enough free space"},
    {"full_fixed_root", FatKind::kFloppy12, "NEW.DAT", 10, nullptr, true,
     "the root directory is full"},
    {"read_only_entry", FatKind::kFat16, "_DAT\\RO.DAT", 10, nullptr, true,
     "read-only"},
    {"image_not_writable", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10, nullptr,
     false, "reading only"},
    {"dirty_fat16", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10,
     [](std::string* b) { mark_dirty_fat(b, false); }, true,
     "not cleanly unmounted"},
    {"dirty_fat32", FatKind::kFat32, "_DAT\\DOSMGR.DAT", 10,
     [](std::string* b) { mark_dirty_fat(b, true); }, true,
     "not cleanly unmounted"},
    {"dirty_boot_sector", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10,
     [](std::string* b) { (*b)[0x25] = 1; }, true, "not cleanly unmounted"},
    {"dirty_fat32_boot_sector", FatKind::kFat32, "_DAT\\DOSMGR.DAT", 10,
     [](std::string* b) { (*b)[0x41] = 1; }, true, "not cleanly unmounted"},
    {"no_short_name", FatKind::kFat16, "_DAT\\A B.DAT", 10, nullptr, true,
     "cannot be a DOS short name"},
    {"two_dots", FatKind::kFat16, "_DAT\\A.B.C", 10, nullptr, true,
     "cannot be a DOS short name"},
    {"a_directory", FatKind::kFat16, "_DAT", 10, nullptr, true,
     "it is a directory"},
    {"no_directory", FatKind::kFat16, "NONE\\DOSMGR.DAT", 10, nullptr, true,
     "no such directory"},
    // The old chain that a replace would free is refused unless it is the
    // file's own, as long as its size needs and no longer.
    {"old_chain_runs_on", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10,
     chain_runs_on, true, "its cluster chain runs on past the 1 clusters",
     true},
    {"old_chain_loops", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10, chain_loops,
     true, "loops at cluster", true},
    {"old_chain_into_a_free_cluster", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10,
     chain_into_a_free_cluster, true, "points at cluster 0", true},
    {"old_chain_in_its_directory", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10,
     chain_in_its_directory, true, "runs into its directory's at cluster",
     true},
    {"old_chain_at_a_bad_cluster_fat12", FatKind::kFloppy12, "_DAT\\DOSMGR.DAT",
     10, chain_at_a_bad_cluster, true, "runs into bad cluster", true},
    {"old_chain_at_a_bad_cluster_fat16", FatKind::kFat16, "_DAT\\DOSMGR.DAT",
     10, chain_at_a_bad_cluster, true, "runs into bad cluster", true},
    {"old_chain_at_a_bad_cluster_fat32", FatKind::kFat32, "_DAT\\DOSMGR.DAT",
     10, chain_at_a_bad_cluster, true, "runs into bad cluster", true},
    {"directory_past_its_bound", FatKind::kFat16, "_DAT\\DOSMGR.DAT", 10,
     directory_past_its_bound, true, "runs on past 65536 entries", true},
};

class FatVolumeRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(FatVolumeRefusal, LeavesTheImageAsItWas) {
  SKIP_WITHOUT_FAT_TOOLS();
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string image = dir / "test.img";
  // A floppy's root of 16 entries, filled, for the full root.
  make_volume(c.kind, image, c.kind == FatKind::kFloppy12 ? "-r 16" : "");
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", "old");
  mtools_put(image, "/_DAT/RO.DAT", "read-only");
  mtools("mattrib", image, "+r ::/_DAT/RO.DAT");
  if (c.kind == FatKind::kFloppy12) {
    for (int i = 0; i < 15; ++i) {
      mtools_put(image, "/F" + std::to_string(i) + ".LST", "fill");
    }
    mtools_put(image, "/_DAT/BIG.DAT", std::string(700000, 'b'));
  }
  std::string bytes = read_file(image);
  if (c.damage != nullptr) c.damage(&bytes);

  MemoryImage memory(bytes, c.writable);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  EXPECT_FALSE(volume->replace_through(&memory, dos_path_names(c.path),
                                       std::string(c.size, 'n'), &err));
  EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
  if (c.damaged) {
    EXPECT_NE(err.find(kCheckTheVolume), std::string::npos) << err;
  }
  EXPECT_TRUE(memory.bytes() == bytes);
}

// Every write and flush of a replace fails in turn, and the run stops dead
// after each write: the file is the old one or the new one, whole, every
// time, and the volume holds at worst clusters that no file owns.
struct FaultCase {
  const char* label;
  FaultyImage::Fault fault;
  FatKind kind;
};

const FaultCase kFaults[] = {
    {"failed_write_fat12", FaultyImage::Fault::kFailWrite, FatKind::kFloppy12},
    {"failed_sync_fat12", FaultyImage::Fault::kFailSync, FatKind::kFloppy12},
    {"crash_fat12", FaultyImage::Fault::kCrashAfterWrite, FatKind::kFloppy12},
    {"failed_write_fat16", FaultyImage::Fault::kFailWrite, FatKind::kFat16},
    {"failed_sync_fat16", FaultyImage::Fault::kFailSync, FatKind::kFat16},
    {"crash_fat16", FaultyImage::Fault::kCrashAfterWrite, FatKind::kFat16},
    {"failed_write_fat32", FaultyImage::Fault::kFailWrite, FatKind::kFat32},
    {"failed_sync_fat32", FaultyImage::Fault::kFailSync, FatKind::kFat32},
    {"crash_fat32", FaultyImage::Fault::kCrashAfterWrite, FatKind::kFat32},
};

class FatVolumeFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FatVolumeFaults, OldOrNewFileAndAtWorstLostClusters) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  const std::string old_data = pattern(1500, 'o');
  mtools_put(image, "/_DAT/DOSMGR.DAT", old_data);
  const std::string new_data = pattern(2100, 'n');
  const std::string before = read_file(image);
  int faults = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE("fault at " + std::to_string(at));
    MemoryImage memory(before);
    FaultyImage faulty(&memory, GetParam().fault, at);
    std::string err;
    std::unique_ptr<FatVolume> volume = open_volume(&faulty, &err);
    ASSERT_NE(volume, nullptr) << err;
    const bool replaced = volume->replace_through(
        &faulty, dos_path_names("_DAT\\DOSMGR.DAT"), new_data, &err);
    if (!faulty.hit()) {
      EXPECT_TRUE(replaced) << err;
      break;
    }
    ++faults;
    if (GetParam().fault != FaultyImage::Fault::kCrashAfterWrite) {
      EXPECT_FALSE(replaced);
      EXPECT_NE(err.find("injected fault"), std::string::npos) << err;
    }

    MemoryImage after(memory.bytes());
    std::unique_ptr<FatVolume> reread = open_volume(&after, &err);
    ASSERT_NE(reread, nullptr) << err;
    std::string data;
    ASSERT_TRUE(read_whole(reread.get(), "_DAT\\DOSMGR.DAT", &data, &err))
        << err;
    EXPECT_TRUE(data == old_data || data == new_data);

    write_file(image, memory.bytes());
    const FsckReport report = fsck_volume(image);
    for (const std::string& message : report.messages) {
      EXPECT_TRUE(harmless_after_fault(message)) << message;
    }
  }
  EXPECT_GT(faults, 3);
}

// A volume with one file of three clusters in a directory of one, damaged
// in one place; the reader says what is wrong, and never hangs.
struct DamageCase {
  const char* label;
  FatKind kind;
  void (*damage)(std::string* bytes);
  const char* wrong;  // in the message
};

void set_boot16(std::string* b, std::size_t at, std::uint16_t value) {
  put_le16(value, VolumeBytes(b).raw(at));
}

const DamageCase kDamages[] = {
    {"chain_loops", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       const std::uint32_t first = data_file_cluster(&v);
       v.set_fat_entry(first + 1, first);
     },
     "the cluster chain of \\_DAT\\DOSMGR.DAT loops at cluster"},
    {"chain_outside_the_volume", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       v.set_fat_entry(data_file_cluster(&v), 0xFFF0);
     },
     "points at cluster 65520, outside the volume"},
    {"chain_at_free_cluster", FatKind::kFat16, chain_into_a_free_cluster,
     "points at cluster 0"},
    {"chain_at_cluster_1", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       v.set_fat_entry(data_file_cluster(&v), 1);
     },
     "points at cluster 1"},
    // A bad cluster's mark is one below the marks that end a chain.
    {"chain_at_bad_cluster_fat12", FatKind::kFloppy12, chain_at_a_bad_cluster,
     "runs into bad cluster"},
    {"chain_at_bad_cluster_fat16", FatKind::kFat16, chain_at_a_bad_cluster,
     "runs into bad cluster"},
    {"chain_at_bad_cluster_fat32", FatKind::kFat32, chain_at_a_bad_cluster,
     "runs into bad cluster"},
    {"entry_at_cluster_0", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       v.set_first_cluster(v.entry(kDataFileName), 0);
     },
     "points at cluster 0"},
    {"chain_shorter_than_size", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       put_le32(5000, v.raw(v.entry(kDataFileName) + fat::DIR_FileSize));
     },
     "3 clusters, too few for 5000 bytes"},
    {"directory_loops", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       const std::uint32_t dir = v.first_cluster(v.entry(kDatName));
       v.set_fat_entry(dir, dir);
     },
     "loops at cluster"},
    {"directory_past_its_bound", FatKind::kFat16, directory_past_its_bound,
     "the directory at cluster 2 runs on past 65536 entries"},
    {"fat32_root_past_its_bound", FatKind::kFat32,
     [](std::string* b) {
       VolumeBytes v(b);
       chain_past_a_directory(&v, v.root_cluster());
     },
     "the root directory runs on past 65536 entries"},
    // The boot sector's numbers.
    {"no_bytes_per_sector", FatKind::kFat16,
     [](std::string* b) { set_boot16(b, fat::BPB_BytsPerSec, 0); },
     "impossible boot sector: 0 bytes per sector"},
    {"sectors_of_768_bytes", FatKind::kFat16,
     [](std::string* b) { set_boot16(b, fat::BPB_BytsPerSec, 768); },
     "impossible boot sector: 768 bytes per sector"},
    {"sectors_of_8192_bytes", FatKind::kFat16,
     [](std::string* b) { set_boot16(b, fat::BPB_BytsPerSec, 8192); },
     "impossible boot sector: 8192 bytes per sector"},
    {"three_sectors_per_cluster", FatKind::kFat16,
     [](std::string* b) { (*b)[fat::BPB_SecPerClus] = 3; },
     "impossible boot sector: 3 sectors per cluster"},
    {"clusters_over_64_kib", FatKind::kFat16,
     [](std::string* b) {
       set_boot16(b, fat::BPB_BytsPerSec, 4096);
       (*b)[fat::BPB_SecPerClus] = static_cast<char>(128);
     },
     "impossible boot sector: clusters of 524288 bytes, more than 64 KiB"},
    {"no_fat", FatKind::kFat16,
     [](std::string* b) { (*b)[fat::BPB_NumFATs] = 0; },
     "impossible boot sector: no FAT"},
    {"too_many_clusters_for_fat16", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       v.raw(0)[fat::BPB_SecPerClus] = 1;
       put_le16(0, v.raw(fat::BPB_TotSec16));
       put_le32(200000, v.raw(fat::BPB_TotSec32));
     },
     "clusters, more than FAT16 can number"},
    {"fat_too_small", FatKind::kFat16,
     [](std::string* b) { set_boot16(b, fat::BPB_FATSz16, 1); }, "cannot hold"},
    {"too_few_sectors", FatKind::kFat16,
     [](std::string* b) { set_boot16(b, fat::BPB_TotSec16, 20); },
     "too few for its FATs"},
    {"fat32_root_outside_the_volume", FatKind::kFat32,
     [](std::string* b) {
       VolumeBytes v(b);
       put_le32(v.last_cluster() + 1, v.raw(fat::BPB_RootClus32));
     },
     "impossible boot sector: the root directory at cluster"},
    {"truncated_image", FatKind::kFat16,
     [](std::string* b) { b->resize(b->size() / 2); }, "cut short"},
};

class FatVolumeDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(FatVolumeDamage, SaysWhatIsWrong) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(1300, 'd'));
  std::string bytes = read_file(image);
  GetParam().damage(&bytes);

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = FatVolume::open(
      &memory, "test.img", VolumeLocation{0, memory.size()}, &err);
  if (volume != nullptr) {
    std::string data;
    std::vector<std::string> names;
    EXPECT_FALSE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &data, &err) &&
                 volume->list_directory(dos_path_names("_DAT"), &names, &err));
  }
  EXPECT_NE(err.find(GetParam().wrong), std::string::npos) << err;
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
  // Each says what is wrong and asks for a check.
  const std::string check = kCheckTheVolume;
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), check.size())), check)
      << err;
}

// A run reads the list, then replaces the data file. Each chain that it
// walks must end where its size says and share no cluster with another:
// else the list is read or the replace refused, the image as it was.
struct CrossLinkCase {
  const char* label;
  FatKind kind;
  // Given the list's three clusters, the data file's two and _DAT's one.
  void (*damage)(VolumeBytes* v, const std::vector<std::uint32_t>& list,
                 const std::vector<std::uint32_t>& data, std::uint32_t dat);
  const char* wrong;  // in the message
};

const CrossLinkCase kCrossLinks[] = {
    {"list_ends_in_a_free_cluster", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>&,
        std::uint32_t) { v->set_fat_entry(list[2], 0); },
     "the cluster chain of \\DOSAPP.LST points at cluster 0"},
    {"list_runs_on_past_its_size", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>&, std::uint32_t) {
       v->set_fat_entry(list[2], v->last_cluster());
       v->set_fat_entry(v->last_cluster(), v->end_mark());
     },
     "the cluster chain of \\DOSAPP.LST runs on past the 3 clusters that its "
     "1300 bytes need"},
    {"data_file_runs_into_the_list_fat12", FatKind::kFloppy12,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>& data,
        std::uint32_t) { v->set_fat_entry(data[0], list[2]); },
     "the cluster chains of \\_DAT\\DOSMGR.DAT and \\DOSAPP.LST meet at "
     "cluster"},
    {"data_file_runs_into_the_list_fat32", FatKind::kFat32,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>& data,
        std::uint32_t) { v->set_fat_entry(data[0], list[2]); },
     "the cluster chains of \\_DAT\\DOSMGR.DAT and \\DOSAPP.LST meet at "
     "cluster"},
    {"list_runs_into_the_data_file", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>& data,
        std::uint32_t) { v->set_fat_entry(list[1], data[1]); },
     "the cluster chains of \\_DAT\\DOSMGR.DAT and \\DOSAPP.LST meet at "
     "cluster"},
    {"list_runs_into_its_directory", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>&,
        std::uint32_t dat) { v->set_fat_entry(list[1], dat); },
     "the cluster chains of the directory at cluster 2 and \\DOSAPP.LST meet "
     "at cluster 2"},
};

class FatVolumeCrossLink : public testing::TestWithParam<CrossLinkCase> {};

TEST_P(FatVolumeCrossLink, RefusesBeforeAnyWrite) {
  SKIP_WITHOUT_FAT_TOOLS();
  const CrossLinkCase& c = GetParam();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(c.kind, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/DOSAPP.LST", pattern(1300, 'l'));
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(900, 'o'));
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  const std::vector<std::uint32_t> list =
      v.chain(v.first_cluster(v.entry("DOSAPP  LST")));
  const std::vector<std::uint32_t> data = v.chain(data_file_cluster(&v));
  ASSERT_EQ(list.size(), 3u);
  ASSERT_EQ(data.size(), 2u);
  c.damage(&v, list, data, v.first_cluster(v.entry(kDatName)));

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string read;
  if (read_whole(volume.get(), "DOSAPP.LST", &read, &err)) {
    EXPECT_FALSE(volume->replace_through(
        &memory, dos_path_names("_DAT\\DOSMGR.DAT"), pattern(2000, 'n'), &err));
  }
  EXPECT_NE(err.find(c.wrong), std::string::npos) << err;
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
  EXPECT_NE(err.find(kCheckTheVolume), std::string::npos) << err;
  EXPECT_TRUE(memory.bytes() == bytes);
}

// A directory that ends (0x00) before stale entries that a system left
// there: a new entry put where it ends moves the end on, so that what DOS
// and the tools see is the old directory and the new entry.
struct EndMarkCase {
  const char* label;
  FatKind kind;
  const char* dir;  // "" for the root
  int files;        // FILE0.LST on, put into it first
  int end_at;       // the file whose entry becomes the end
};

const EndMarkCase kEndMarks[] = {
    {"inside_a_sector", FatKind::kFat16, "_DAT", 6, 3},
    // "." and ".." and 14 files fill the first of two 512-byte clusters,
    // so that the end lies in its last slot.
    {"at_a_cluster_end", FatKind::kFat16, "_DAT", 16, 13},
    {"at_a_cluster_end_fat32", FatKind::kFat32, "_DAT", 16, 13},
    // _DAT and 15 files fill the fixed root's first sector.
    {"at_a_sector_end_of_a_fixed_root", FatKind::kFloppy12, "", 17, 14},
};

class FatVolumeEndMark : public testing::TestWithParam<EndMarkCase> {};

TEST_P(FatVolumeEndMark, KeepsStaleEntriesPastTheEnd) {
  SKIP_WITHOUT_FAT_TOOLS();
  const EndMarkCase& c = GetParam();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(c.kind, image);
  mtools("mmd", image, "::/_DAT");
  const std::string in_dir =
      c.dir[0] == '\0' ? "/" : "/" + std::string(c.dir) + "/";
  std::vector<std::string> before;
  if (c.dir[0] == '\0') before.push_back("_DAT");
  for (int i = 0; i < c.files; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".LST";
    mtools_put(image, in_dir + name, "stale");
    if (i < c.end_at) before.push_back(name);
  }
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  std::string end_name = "FILE" + std::to_string(c.end_at);
  end_name.resize(8, ' ');
  const std::size_t end = v.entry(end_name + "LST");
  bytes[end] = '\0';
  // The clusters of the files past the end are lost now; FAT32's count of
  // what is free is made unknown rather than wrong.
  if (c.kind == FatKind::kFat32) {
    put_le32(fat::kUnknownFreeCount, v.raw(v.fs_info() + fat::FSI_Free_Count));
  }

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory(dos_path_names(c.dir), &names, &err))
      << err;
  EXPECT_EQ(names, before);
  const std::string path =
      c.dir[0] == '\0' ? "DOSMGR.DAT" : std::string(c.dir) + "\\DOSMGR.DAT";
  const std::string contents = pattern(700, 'n');
  ASSERT_TRUE(
      volume->replace_through(&memory, dos_path_names(path), contents, &err))
      << err;
  before.push_back("DOSMGR.DAT");
  ASSERT_TRUE(volume->list_directory(dos_path_names(c.dir), &names, &err))
      << err;
  EXPECT_EQ(names, before);

  const std::string after = memory.bytes();
  EXPECT_EQ(after.compare(end, fat::kNameSize, kDataFileName), 0);
  // fsck.fat reads on past an end mark, unlike DOS and mtools: it finds no
  // more wrong than the clusters of the stale files that the new end hides.
  write_file(image, after);
  for (const std::string& message : fsck_volume(image).messages) {
    EXPECT_TRUE(harmless_after_fault(message)) << message;
  }
  std::string listing;
  run_command(
      "MTOOLS_SKIP_CHECK=1 mdir -b -i " + shell_quote(image) + " ::" + in_dir,
      &listing);
  std::string expected;
  for (const std::string& name : before) {
    expected += "::" + in_dir + name + (name == "_DAT" ? "/\n" : "\n");
  }
  EXPECT_EQ(listing, expected);
}

// A drive that has replaced a file in its image reads the new one, each
// time, through the volume that it read before.
TEST(ImageDriveReplace, ReadsTheFileAgainAfterReplacingIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(1500, 'o'));
  HostSystem host;
  std::string err;
  std::unique_ptr<ImageDrive> drive =
      ImageDrive::open(&host.images, &host.interrupts, image,
                       kFirstFatPartition, "KVA2ZEB_DRIVE_D_PARTITION", &err);
  ASSERT_NE(drive, nullptr) << err;
  const DosNames path = {"_DAT", "DOSMGR.DAT"};
  const auto read_back = [&]() {
    Lookup found;
    std::unique_ptr<InputFile> file =
        drive->open_for_reading(path, &found, &err);
    std::string data;
    EXPECT_TRUE(file != nullptr && read_up_to(file.get(), 1 << 20, &data, &err))
        << err;
    return data;
  };
  EXPECT_EQ(read_back(), pattern(1500, 'o'));
  for (char seed : {'a', 'b'}) {
    ASSERT_TRUE(drive->replace_file(path, pattern(2100, seed), &err)) << err;
    EXPECT_EQ(read_back(), pattern(2100, seed));
  }
  EXPECT_EQ(mtools_read(image, "/_DAT/DOSMGR.DAT"), pattern(2100, 'b'));
  EXPECT_EQ(fsck_volume(image).messages, std::vector<std::string>{});
}

// The time that an image drive stamps a file with is its images' clock.
// Images that all read one disk in memory; the first writer's flush of the
// given number fails, after its write went through.
class FailingSyncImages : public DiskImages {
 public:
  FailingSyncImages(std::string bytes, int failing_sync)
      : disk(std::move(bytes)), failing_sync_(failing_sync) {}
  std::unique_ptr<ImageFile> open_image(const std::string&, bool for_writing,
                                        std::string*) override {
    const int failing = for_writing ? failing_sync_ : 0;
    if (for_writing) failing_sync_ = 0;
    return std::make_unique<FaultyImage>(&disk, FaultyImage::Fault::kFailSync,
                                         failing);
  }
  Clock clock() const override { return system_clock_now; }

  MemoryImage disk;

 private:
  int failing_sync_;
};

// A replace that fails leaves the disk and what the drive read of it apart:
// the drive reads the file again as the disk holds it, and can replace it
// then.
TEST(ImageDriveReplace, ReadsTheDiskAgainAfterAFailedReplace) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat32, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(1500, 'o'));
  const DosNames path = {"_DAT", "DOSMGR.DAT"};
  for (int failing = 1;; ++failing) {
    SCOPED_TRACE("failing flush " + std::to_string(failing));
    FailingSyncImages images(read_file(image), failing);
    HostInterrupts interrupts;
    std::string err;
    std::unique_ptr<ImageDrive> drive =
        ImageDrive::open(&images, &interrupts, image, kFirstFatPartition,
                         "KVA2ZEB_DRIVE_D_PARTITION", &err);
    ASSERT_NE(drive, nullptr) << err;
    const auto read_back = [&](ImageDrive* from) {
      Lookup found;
      std::unique_ptr<InputFile> file =
          from->open_for_reading(path, &found, &err);
      std::string data;
      EXPECT_TRUE(file != nullptr &&
                  read_up_to(file.get(), 1 << 20, &data, &err))
          << err;
      return data;
    };
    EXPECT_EQ(read_back(drive.get()), pattern(1500, 'o'));
    if (drive->replace_file(path, pattern(2100, 'n'), &err)) break;
    // What a drive that never read the volume before reads.
    MemoryImage disk(images.disk.bytes());
    std::unique_ptr<FatVolume> fresh = open_volume(&disk, &err);
    ASSERT_NE(fresh, nullptr) << err;
    std::string on_disk;
    ASSERT_TRUE(read_whole(fresh.get(), "_DAT\\DOSMGR.DAT", &on_disk, &err))
        << err;
    EXPECT_TRUE(read_back(drive.get()) == on_disk);
    ASSERT_TRUE(drive->replace_file(path, pattern(2600, 'a'), &err)) << err;
    EXPECT_TRUE(read_back(drive.get()) == pattern(2600, 'a'));
  }
}

TEST(ImageDriveReplace, StampsFilesWithTheClockOfItsImages) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat16, image);
  struct FixedTimeImages : HostDiskImages {
    // 2001-09-09 01:46:40 UTC.
    Clock clock() const override {
      return [] { return static_cast<std::time_t>(1000000000); };
    }
  } images;
  HostInterrupts interrupts;
  std::string err;
  std::unique_ptr<ImageDrive> drive =
      ImageDrive::open(&images, &interrupts, image, kFirstFatPartition,
                       "KVA2ZEB_DRIVE_D_PARTITION", &err);
  ASSERT_NE(drive, nullptr) << err;
  ASSERT_TRUE(drive->replace_file({"NEW.DAT"}, "new", &err)) << err;
  drive.reset();
  const std::string bytes = read_file(image);
  const std::size_t entry = bytes.find("NEW     DAT");
  ASSERT_NE(entry, std::string::npos);
  const DosTimestamp stamp = dos_timestamp(1000000000);
  const auto field = [&](std::size_t at) {
    return get_le16(reinterpret_cast<const std::uint8_t*>(&bytes[entry + at]));
  };
  EXPECT_EQ(field(fat::DIR_ModDate), stamp.date);
  EXPECT_EQ(field(fat::DIR_ModTime), stamp.time);
}

// A data file whose chain runs into its directory's is refused, not freed:
// the run ends with 255, says what is wrong, and leaves the image as it was.
TEST_F(EndToEndTest, ADataFileCrossLinkedWithItsDirectoryIsRefused) {
  SKIP_WITHOUT_FAT_TOOLS();
  const std::string image = (base_ / "c.img").string();
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  mtools("mmd", image, "::/ICONS");
  mtools_put(image, "/_DAT/DOSAPP.LST", "Editor,1,0,2,C:\\ED.EXE\r\n");
  mtools_put(image, "/_DAT/DOSMGR.DAT", "old");
  std::string bytes = read_file(image);
  chain_in_its_directory(&bytes);
  write_file(image, bytes);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image};
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_NE(result.err.find("cannot replace \\_dat\\dosmgr.dat: its cluster "
                            "chain runs into its directory's at cluster"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(kCheckTheVolume), std::string::npos) << result.err;
  EXPECT_TRUE(read_file(image) == bytes) << "the image changed";
}

// Eight converters started at once on one image: each waits while another
// holds it, and every one replaces the data file whole.
// The list's chain ends short of where its size says, or the data file's
// runs into it: the run stops before anything is written.
struct RunDamageCase {
  const char* label;
  void (*damage)(VolumeBytes* v, const std::vector<std::uint32_t>& list,
                 std::uint32_t data);
  int exit_code;
  const char* wrong;  // in the message
};

const RunDamageCase kRunDamages[] = {
    {"list_ends_in_a_free_cluster",
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list, std::uint32_t) {
       v->set_fat_entry(list.back(), 0);
     },
     99, "the cluster chain of \\_dat\\dosapp.lst points at cluster 0"},
    {"data_file_runs_into_the_list",
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        std::uint32_t data) { v->set_fat_entry(data, list.back()); },
     255,
     "the cluster chains of \\_dat\\dosmgr.dat and \\_dat\\dosapp.lst meet at "
     "cluster"},
};

class RunDamageTest : public EndToEndTest,
                      public testing::WithParamInterface<RunDamageCase> {};

TEST_P(RunDamageTest, LeavesTheImageAsItWas) {
  SKIP_WITHOUT_FAT_TOOLS();
  const RunDamageCase& c = GetParam();
  const std::string image = (base_ / "c.img").string();
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  mtools("mmd", image, "::/ICONS");
  std::string list;
  while (list.size() < 1300) list += "Editor,1,0,2,C:\\ED.EXE\r\n";
  mtools_put(image, "/_DAT/DOSAPP.LST", list);
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(900, 'o'));
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  c.damage(&v, v.chain(v.first_cluster(v.entry("DOSAPP  LST"))),
           data_file_cluster(&v));
  write_file(image, bytes);
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image};
  const Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_NE(result.err.find(image + ": "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.wrong), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(kCheckTheVolume), std::string::npos) << result.err;
  EXPECT_TRUE(read_file(image) == bytes) << "the image changed";
}

TEST_F(EndToEndTest, ConvertersAtOnceOnAnImageAllReplaceTheDataFile) {
  SKIP_WITHOUT_FAT_TOOLS();
  const std::string image = (base_ / "c.img").string();
  make_volume(FatKind::kFat16, image);
  std::string list;
  for (int i = 0; i < 120; ++i) {
    const std::string program = "PROG" + std::to_string(1000 + i);
    list += "App " + std::to_string(i) + ",1,0,2,C:\\BIN\\" + program +
            ".EXE /X\r\n";
    write("ICONS/" + program + ".ICN", pattern(200, static_cast<char>(i)));
  }
  write("_dat/DOSAPP.LST", list);
  write("_dat/DOSMGR.DAT", "old");
  mtools("mcopy -s", image,
         shell_quote((drive_c_ / "_dat").string()) + " " +
             shell_quote((drive_c_ / "ICONS").string()) + " ::/");
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + image};
  const Outcome alone = run({"C:\\ICONS"}, options);
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  const std::string expected = mtools_read(image, "/_DAT/DOSMGR.DAT");
  ASSERT_EQ(expected.size(), 492u + 120 * 308u);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(run_at_once({"C:\\ICONS"}, 8, options.env),
              std::vector<int>(8, 0));
    EXPECT_TRUE(mtools_read(image, "/_DAT/DOSMGR.DAT") == expected);
    const FsckReport report = fsck_volume(image);
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_EQ(report.messages, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeKinds, testing::ValuesIn(kKinds),
                         case_label<KindCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeReplace,
                         testing::ValuesIn(replace_params()),
                         case_label<ReplaceParam>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeGeometry,
                         testing::ValuesIn(kGeometries),
                         case_label<GeometryCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeRefusal, testing::ValuesIn(kRefusals),
                         case_label<RefusalCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeDamage, testing::ValuesIn(kDamages),
                         case_label<DamageCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeCrossLink,
                         testing::ValuesIn(kCrossLinks),
                         case_label<CrossLinkCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeEndMark, testing::ValuesIn(kEndMarks),
                         case_label<EndMarkCase>);
INSTANTIATE_TEST_SUITE_P(Cases, RunDamageTest, testing::ValuesIn(kRunDamages),
                         case_label<RunDamageCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeFaults, testing::ValuesIn(kFaults),
                         case_label<FaultCase>);

}  // namespace
}  // namespace kva2zeb
