// The replace of a file inside a FAT volume, judged by the host's FAT
// tools: what it writes they read back and find nothing wrong with,
// whatever write fails or is lost on the way, and what it refuses it leaves
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "fat/fat_geometry.h"
#include "fat/fat_layout.h"
#include "fat/fat_volume.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/fixed_time_zone.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

class FatVolumeReplaceKinds : public testing::TestWithParam<KindCase> {};

// A name whose first byte is 0xE5, the mark of a deleted entry, is stored
// with 0x05 in its place and found again by its own name.
TEST_P(FatVolumeReplaceKinds, StoresALeading0xE5As0x05) {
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
TEST_P(FatVolumeReplaceKinds, PlansAgainWhenAnotherWriterChangedTheVolume) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume_with_data_file(GetParam().kind, image, pattern(1500, 'o'));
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

// Clears the bit of FAT[1] that says the volume was cleanly unmounted, in
// every copy, as a system does that has it mounted. The boot sector's mark
// stays as it was: a boot sector changed since it was read is refused
// before its mark is looked at.
void mark_dirty_fat(std::string* bytes, bool fat32) {
  auto* image = reinterpret_cast<std::uint8_t*>(&(*bytes)[0]);
  const std::uint32_t sector = get_le16(image + fat::BPB_BytsPerSec);
  const std::uint32_t fat = get_le16(image + fat::BPB_RsvdSecCnt) * sector;
  const std::uint32_t fat_size = (fat32 ? get_le32(image + fat::BPB_FATSz32)
                                        : get_le16(image + fat::BPB_FATSz16)) *
                                 sector;
  for (std::uint32_t copy = 0; copy < image[fat::BPB_NumFATs]; ++copy) {
    std::uint8_t* entry1 = image + fat + copy * fat_size + (fat32 ? 4 : 2);
    entry1[fat32 ? 3 : 1] = static_cast<std::uint8_t>(entry1[fat32 ? 3 : 1] &
                                                      (fat32 ? ~0x08 : ~0x80));
  }
}

// A system that mounts the volume after this one read its FAT marks it in
// use; the replace sees the mark as the disk has it under the lock, not as
// it was read, and leaves the image as the other system left it.
TEST_P(FatVolumeReplaceKinds, RefusesAVolumeMarkedInUseAfterItWasRead) {
  SKIP_WITHOUT_FAT_TOOLS();
  if (GetParam().type == FatVolume::Type::kFat12) {
    GTEST_SKIP() << "FAT12 keeps no such mark in its FAT";
  }
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume_with_data_file(GetParam().kind, image, pattern(1500, 'o'));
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

INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeReplaceKinds,
                         testing::ValuesIn(kKinds), case_label<KindCase>);

// Another program changes the volume between this one's reads and its
// replace: the checks under the lock see the disk as it is now.
struct LockedChangeCase {
  const char* label;
  const char* path;  // that the replace puts
  void (*change)(const std::string& image);
  const char* refusal;  // else the replace goes through, both files whole
};

const LockedChangeCase kLockedChanges[] = {
    {"boot_sector_changed", "_DAT\\DOSMGR.DAT",
     [](const std::string& image) {
       std::string bytes = read_file(image);
       bytes[3] ^= 1;  // the OEM name
       write_file(image, bytes);
     },
     "its boot sector has changed since it was read"},
    {"slot_taken", "_DAT\\NEW.DAT",
     [](const std::string& image) {
       mtools_put(image, "/_DAT/OTHER.DAT", pattern(700, 'x'));
     },
     nullptr},
    // The list's clusters, freed, are still the list that this run read.
    {"cluster_freed_that_a_chain_read_holds", "_DAT\\DOSMGR.DAT",
     [](const std::string& image) {
       mtools("mdel", image, "::/_DAT/LIST.DAT");
     },
     "is in the cluster chain of \\_DAT\\LIST.DAT"},
};

class FatVolumeLockedChange : public testing::TestWithParam<LockedChangeCase> {
};

TEST_P(FatVolumeLockedChange, SeenUnderTheLock) {
  SKIP_WITHOUT_FAT_TOOLS();
  const LockedChangeCase& c = GetParam();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume_with_data_file(FatKind::kFat16, image, pattern(1500, 'o'));
  mtools_put(image, "/_DAT/LIST.DAT", pattern(1300, 'l'));
  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string data;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\LIST.DAT", &data, &err)) << err;

  c.change(image);
  const std::string changed = read_file(image);
  ASSERT_TRUE(memory.write_at(0, changed.data(), changed.size(), &err));
  const std::string mine = pattern(2100, 'a');
  const bool replaced =
      volume->replace_through(&memory, dos_path_names(c.path), mine, &err);
  if (c.refusal != nullptr) {
    EXPECT_FALSE(replaced);
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
    EXPECT_TRUE(memory.bytes() == changed);
    return;
  }
  ASSERT_TRUE(replaced) << err;
  write_file(image, memory.bytes());
  EXPECT_EQ(fsck_volume(image).messages, std::vector<std::string>{});
  std::string dos_path = c.path;
  std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
  EXPECT_EQ(mtools_read(image, "/" + dos_path), mine);
  EXPECT_EQ(mtools_read(image, "/_DAT/OTHER.DAT"), pattern(700, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeLockedChange,
                         testing::ValuesIn(kLockedChanges),
                         case_label<LockedChangeCase>);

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
  // Clusters of 2048 bytes, and the file put ahead deleted again, so that
  // the free clusters taken first hold its bytes.
  bool stale_large_clusters = false;
};

const ReplaceCase kReplaces[] = {
    {"replaces_a_longer_file", "_DAT\\DOSMGR.DAT", 3000, 0, 1200, 0},
    {"replaces_a_shorter_file", "_DAT\\DOSMGR.DAT", 100, 0, 2600, 0},
    {"empties_a_file", "_DAT\\DOSMGR.DAT", 700, 0, 0, 0},
    {"makes_a_new_file", "_DAT\\dosmgr.dat", 0, 3, 1600, 0},
    // 14 files and "." and ".." fill a directory of one 512-byte cluster.
    {"grows_a_full_directory", "_DAT\\DOSMGR.DAT", 0, 14, 900, 0},
    // 13 files leave the last slot of the cluster for the new entry.
    {"takes_the_last_slot_of_a_directory", "_DAT\\DOSMGR.DAT", 0, 13, 900, 0},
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
    // "." and ".." and 62 files fill a cluster of 2048 bytes: the new one
    // must be zeros all through, not only in its first sector.
    {"grows_a_full_directory_over_stale_large_clusters", "_DAT\\DOSMGR.DAT", 0,
     62, 900, 8192, false, false, false, true},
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
      // Only the floppy, of the kinds' sizes, has clusters enough of 2048
      // bytes for its type.
      if (replace.stale_large_clusters && kind.kind != FatKind::kFloppy12) {
        continue;
      }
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
  make_volume(GetParam().kind.kind, image,
              std::string(fat32 ? "" : "-r 16") +
                  (c.stale_large_clusters ? " -s 4" : ""));
  mtools("mmd", image, "::/_DAT");
  if (c.ahead > 0) mtools_put(image, "/AHEAD.DAT", std::string(c.ahead, 'a'));
  const std::string fill_dir = in_dat ? "/_DAT/" : "/";
  for (std::size_t i = 0; i < c.fill; ++i) {
    mtools_put(image, fill_dir + "FILL" + std::to_string(i) + ".LST", "fill");
  }
  if (c.stale_large_clusters) mtools("mdel", image, "::/AHEAD.DAT");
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
                (c.ahead > 0 && !c.stale_large_clusters && !in_dat ? 1 : 0))
      << listing;
}

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeReplace,
                         testing::ValuesIn(replace_params()),
                         case_label<ReplaceParam>);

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

void chain_runs_on(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), v.last_cluster());
  v.set_fat_entry(v.last_cluster(), v.end_mark());
}

void chain_loops(std::string* b) {
  VolumeBytes v(b);
  v.set_fat_entry(data_file_cluster(&v), data_file_cluster(&v));
}

// FSInfo's sector number points past the reserved sectors, at the free
// cluster where the search starts, which holds a copy of FSInfo, so that
// whoever takes it for FSInfo writes it over the file that lands there.
void fs_info_in_data(std::string* b) {
  VolumeBytes v(b);
  const std::size_t fs_info = v.fs_info();
  std::uint32_t cluster = get_le32(v.raw(fs_info + fat::FSI_Nxt_Free));
  if (cluster < 2 || cluster > v.last_cluster()) cluster = 2;
  while (v.fat_entry(cluster) != 0) ++cluster;
  const std::size_t at = v.cluster_offset(cluster);
  b->replace(at, 512, *b, fs_info, 512);
  put_le16(static_cast<std::uint16_t>(at / 512), v.raw(fat::BPB_FSInfo32));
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
    {"fs_info_past_the_reserved_sectors", FatKind::kFat32, "_DAT\\DOSMGR.DAT",
     10, fs_info_in_data, true, "its boot sector puts FSInfo at sector ", true},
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

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeRefusal, testing::ValuesIn(kRefusals),
                         case_label<RefusalCase>);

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

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeFaults, testing::ValuesIn(kFaults),
                         case_label<FaultCase>);

// A directory that ends (0x00) before entries still in use: DOS and mtools
// stop at the end, fsck.fat reads on, so that no new entry is one that all
// of them see. The replace is refused, the image as it was.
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

TEST_P(FatVolumeEndMark, RefusesEntriesInUsePastTheEnd) {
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
  EXPECT_FALSE(volume->replace_through(&memory, dos_path_names(path),
                                       pattern(700, 'n'), &err));
  EXPECT_NE(err.find(": its directory ends before the entry at byte "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(kCheckTheVolume), std::string::npos) << err;
  EXPECT_TRUE(memory.bytes() == bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeEndMark, testing::ValuesIn(kEndMarks),
                         case_label<EndMarkCase>);

// A directory of exactly the most entries, 65,536 in 4,096 clusters, is
// read; its last slot takes a new entry, and then it grows no more.
TEST(FatVolumeDirectoryBound, ADirectoryOfTheMostEntriesGrowsNoMore) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  const std::uint32_t first = v.first_cluster(v.entry(kDatName));
  const std::uint32_t clusters = 65536 * 32 / v.cluster_size();
  for (std::uint32_t c = first; c + 1 < first + clusters; ++c) {
    v.set_fat_entry(c, c + 1);
  }
  v.set_fat_entry(first + clusters - 1, v.end_mark());
  // "." and "..", then files in every slot but the last.
  for (std::uint32_t slot = 2; slot + 1 < 65536; ++slot) {
    char name[12];
    std::snprintf(name, sizeof name, "F%07uDAT", slot);
    std::uint8_t* raw = v.raw(v.cluster_offset(first) + slot * 32u);
    std::memcpy(raw, name, fat::kNameSize);
    raw[fat::DIR_Attr] = fat::kArchive;
  }

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory({"_DAT"}, &names, &err)) << err;
  EXPECT_EQ(names.size(), 65533u);
  ASSERT_TRUE(
      volume->replace_through(&memory, {"_DAT", "NEW.DAT"}, "new", &err))
      << err;
  const std::string full = memory.bytes();
  EXPECT_FALSE(
      volume->replace_through(&memory, {"_DAT", "NEW2.DAT"}, "new", &err));
  EXPECT_NE(err.find("its directory is full"), std::string::npos) << err;
  EXPECT_TRUE(memory.bytes() == full);
}

// 2001-09-09 03:46:41 in the fixed time zone.
std::time_t fixed_clock() { return 1000000001; }

// A new file is stamped as made, written and used at the clock's time; a
// replaced one keeps when it was made.
TEST_F(FixedTimeZone, AVolumeStampsFilesWithItsClock) {
  const std::string unavailable = fat_tools_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat16, image);
  mtools_put(image, "/OLD.DAT", "old");
  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = FatVolume::open(
      &memory, "test.img", VolumeLocation{0, memory.size()}, &err, fixed_clock);
  ASSERT_NE(volume, nullptr) << err;
  const std::string made_by_mtools =
      memory.bytes().substr(memory.bytes().find("OLD     DAT"), 32);
  ASSERT_TRUE(volume->replace_through(&memory, {"NEW.DAT"}, "new", &err))
      << err;
  ASSERT_TRUE(volume->replace_through(&memory, {"OLD.DAT"}, "newer", &err))
      << err;

  const std::uint16_t date = 21 << 9 | 9 << 5 | 9;
  const std::uint16_t time = 3 << 11 | 46 << 5 | 40 / 2;
  const std::string bytes = memory.bytes();
  const auto field = [&bytes](const char* name, std::size_t at) {
    const std::size_t entry = bytes.find(name);
    EXPECT_NE(entry, std::string::npos) << name;
    return get_le16(
        reinterpret_cast<const std::uint8_t*>(bytes.data() + entry + at));
  };
  EXPECT_EQ(field("NEW     DAT", fat::DIR_CrtTime), time);
  EXPECT_EQ(field("NEW     DAT", fat::DIR_CrtDate), date);
  EXPECT_EQ(field("NEW     DAT", fat::DIR_LstAccDate), date);
  EXPECT_EQ(field("NEW     DAT", fat::DIR_ModTime), time);
  EXPECT_EQ(field("NEW     DAT", fat::DIR_ModDate), date);
  const auto kept = [&made_by_mtools](std::size_t at) {
    return get_le16(
        reinterpret_cast<const std::uint8_t*>(made_by_mtools.data() + at));
  };
  EXPECT_EQ(field("OLD     DAT", fat::DIR_CrtTime), kept(fat::DIR_CrtTime));
  EXPECT_EQ(field("OLD     DAT", fat::DIR_CrtDate), kept(fat::DIR_CrtDate));
  EXPECT_EQ(field("OLD     DAT", fat::DIR_ModTime), time);
  EXPECT_EQ(field("OLD     DAT", fat::DIR_ModDate), date);
}

}  // namespace
}  // namespace kva2zeb
