// FAT volumes made by the host's FAT tools, read here as DOS reads them:
// their names and chains, and the damage that the reader refuses (their
// boot sectors' layouts: fat_geometry_test.cc).
#include "fat/fat_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// Each test of this suite runs once for every entry of kKinds, which gives the kind of volume to
// make and the FAT type that the reader must find in it.
class FatVolumeKinds : public testing::TestWithParam<KindCase> {};

// Compares lookups, a whole read and two listings with a tree that holds a long name, a volume
// label, a deleted file and a read-only one.
TEST_P(FatVolumeKinds, ReadsNamesAsDosSeesThem) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image, "-n LABEL");
  mtools("mmd", image, "::/_DAT ::/ICONS");
  const std::string data = pattern(1300, 'd');
  mtools_put(image, "/_DAT/DOSMGR.DAT", data);
  mtools_put(image, "/WORDPROC.COM", "word");
  // Gets a long name and the short one LONGFI~1.TXT. The volume goes by short names alone, so only
  // the second is found below.
  mtools_put(image, "/Long File Name.txt", "long");
  mtools_put(image, "/ICONS/EDITOR.ICN", "icon");
  mtools_put(image, "/ICONS/GONE.ICN", "gone");
  // Deleting leaves a used-up slot in ICONS, which both the lookup and the listing must pass over.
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
  // Names are cut before they are compared: WordProcess.com becomes WORDPROC.COM, and the
  // extension COMMAND becomes COM. A second dot makes no short name, the label is no file, and a
  // file in the middle of a path leads nowhere; each of these is missing, not a failure. The empty
  // path is the root.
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
    // The kind and writable columns of missing names are placeholders, and find leaves info alone
    // for them.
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
  // Sorted, so that the test doesn't depend on the slots that the tools chose. The underscore
  // comes after the capitals in ASCII, which puts _DAT last.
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
  // A 512-byte cluster holds 16 entries of 32 bytes, and they are all taken, so this file's entry
  // opens _DAT's second cluster, the one that is moved below. Finding the file then takes
  // following the directory's chain.
  mtools_put(image, "/_DAT/DOSMGR.DAT", old_data);
  const std::string list = pattern(1300, 'l');
  mtools_put(image, "/DOSAPP.LST", list);
  // Clears the archive bit, so that the check after the replace shows that the replace set it.
  mtools("mattrib", image, "-a ::/_DAT/DOSMGR.DAT");
  std::string bytes = read_file(image);
  VolumeBytes v(&bytes);
  // The three clusters go to three different places at the end of the volume. Each entry is looked
  // up just before its move, as the data file's own entry moves along with _DAT's second cluster.
  v.move_second_cluster(v.first_cluster(v.entry(kDatName)), v.last_cluster());
  v.move_second_cluster(v.first_cluster(v.entry(kDataFileName)),
                        v.last_cluster() - 1);
  v.move_second_cluster(v.first_cluster(v.entry("DOSAPP  LST")),
                        v.last_cluster() - 2);
  // Taken after the moves, so it lists the clusters that the replace is going to free, the moved
  // one among them.
  const std::vector<std::uint32_t> old_chain =
      v.chain(v.first_cluster(v.entry(kDataFileName)));
  const bool fat32 = GetParam().type == FatVolume::Type::kFat32;
  if (fat32) {
    for (std::uint32_t cluster : old_chain) {
      // A FAT32 entry uses its low 28 bits for the cluster; 0xA0000000 sets two of the four bits
      // above them and leaves the number as it was.
      v.set_fat_entry(cluster, v.fat_entry(cluster) | 0xA0000000);
    }
  }
  write_file(image, bytes);
  // The host's tools must accept the rearranged volume first, or a failure further down could come
  // from the setup and not from the reader.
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
  // 2600 bytes need 6 clusters of 512 where the old 1500 needed 3, so the new chain differs from
  // the old one in length too.
  const std::string new_data = pattern(2600, 'n');
  // The same memory image serves as the volume's image and as the writer, so the reads above and
  // the replace work on the same bytes.
  ASSERT_TRUE(volume->replace_through(
      &memory, dos_path_names("_DAT\\DOSMGR.DAT"), new_data, &err))
      << err;

  std::string after = memory.bytes();
  VolumeBytes written(&after);
  const std::size_t entry = written.entry(kDataFileName);
  EXPECT_NE(*written.raw(entry + fat::DIR_Attr) & fat::kArchive, 0);
  if (fat32) {
    // These entries are free now, but their reserved bits must have outlived the change. Entries
    // are little-endian, so byte 3 is the top one, and its upper half holds the four bits: 0xA0 as
    // set before.
    for (std::uint32_t cluster : old_chain) {
      EXPECT_EQ(written.raw(written.fat_entry_offset(cluster))[3] & 0xF0, 0xA0)
          << "cluster " << cluster;
    }
  }
  write_file(image, after);
  EXPECT_EQ(fsck_volume(image).messages, std::vector<std::string>{});
  EXPECT_TRUE(mtools_read(image, "/_DAT/DOSMGR.DAT") == new_data);
  // The last of the fillers is a neighbour that the replace had no reason to touch, so its content
  // must be what it was.
  EXPECT_EQ(mtools_read(image, "/_DAT/FILL13"), "fill");
}

// Counts the reads of the image to show that, after one lookup in a directory, further lookups and
// a listing of it are answered from memory.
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
  // The first lookup has read the root and ICONS by now, so from here on the count must stand
  // still.
  const int reads = memory.reads();
  // D.ICN isn't there and a.icn differs only in case: neither a miss nor another spelling may
  // cause a new read. The results themselves don't matter here.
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
    // The names run from PROG1000 to PROG1119, eight characters each, so none is shortened. Each
    // file has a pattern of its own, which shows up an icon read from another one's clusters.
    write_file(tree + "/ICONS/PROG" + std::to_string(1000 + i) + ".ICN",
               pattern(200, static_cast<char>(i)));
  }
  // ICONS ends up with 122 entries, "." and ".." included: 3904 bytes, so the directory takes
  // several sectors, all of which the lookups have to keep.
  mtools("mcopy -s", image,
         shell_quote(tree + "/_DAT") + " " + shell_quote(tree + "/ICONS") +
             " ::/");

  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  // Whatever opening the volume read twice is the starting point; only what is read again after it
  // counts against the run.
  const std::uint64_t opening = memory.bytes_read_again();
  std::string data;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSAPP.LST", &data, &err)) << err;
  for (int i = 0; i < 120; ++i) {
    const std::string name = std::to_string(1000 + i) + ".ICN";
    ASSERT_TRUE(read_whole(volume.get(), "ICONS\\PROG" + name, &data, &err))
        << err;
    EXPECT_EQ(data, pattern(200, static_cast<char>(i)));
    FileInfo info;
    // GONE1000.ICN and its like are valid short names, so each one is looked for through the whole
    // directory and must still cost no second read.
    EXPECT_EQ(volume->find(dos_path_names("ICONS\\GONE" + name), &info, &err),
              Lookup::kMissing);
  }
  EXPECT_EQ(memory.bytes_read_again(), opening);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeKinds, testing::ValuesIn(kKinds),
                         case_label<KindCase>);

// A volume with one file of three clusters in a directory of one, damaged
// in one place; the reader says what is wrong, and never hangs.
struct DamageCase {
  // Names the case in the test's output.
  const char* label;
  FatKind kind;
  // Changes the bytes of a good volume in place; it may also shorten or lengthen them.
  void (*damage)(std::string* bytes);
  const char* wrong;  // in the message
};

// Writes a 16-bit field of the boot sector. The volume starts at byte 0 of the image, so the
// field's offset is also its place in the bytes.
void set_boot16(std::string* b, std::size_t at, std::uint16_t value) {
  put_le16(value, VolumeBytes(b).raw(at));
}

// The first cases leave a boot sector that can be read and damage a chain or a directory entry;
// those from no_bytes_per_sector on make the volume fail to open. Each expected text is specific
// enough to show that the intended check refused it and not another one.
const DamageCase kDamages[] = {
    {"chain_loops", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       // The file's clusters follow each other on a fresh volume, so first + 1 is its second one.
       // Pointing that back at the first gives a loop of two in a chain that should have three.
       const std::uint32_t first = data_file_cluster(&v);
       v.set_fat_entry(first + 1, first);
     },
     "the cluster chain of \\_DAT\\DOSMGR.DAT loops at cluster"},
    {"chain_outside_the_volume", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       // 0xFFF0 is 65520. It lies below FAT16's marks for a bad cluster and for a chain's end, so
       // it counts as a cluster number, and the volume has no such cluster.
       v.set_fat_entry(data_file_cluster(&v), 0xFFF0);
     },
     "points at cluster 65520, outside the volume"},
    {"chain_at_free_cluster", FatKind::kFat16, chain_into_a_free_cluster,
     "points at cluster 0"},
    {"chain_at_cluster_1", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       // Clusters are numbered from 2, so 1 is no cluster, though the entry isn't 0 either.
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
       // The entry still says 1300 bytes, so there must be a chain, and it can't start at 0. Only
       // an empty file may do that.
       v.set_first_cluster(v.entry(kDataFileName), 0);
     },
     "points at cluster 0"},
    // Cluster 0 stands for the root only in "..": a subdirectory's entry
    // that says it is damage, not the root.
    {"subdirectory_at_cluster_0", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       v.set_first_cluster(v.entry(kDatName), 0);
     },
     "the directory \\_DAT starts at cluster 0"},
    {"chain_shorter_than_size", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       // 5000 bytes need 10 clusters of 512, but the chain ends properly after 3; only the
       // comparison with the size can tell.
       put_le32(5000, v.raw(v.entry(kDataFileName) + fat::DIR_FileSize));
     },
     "3 clusters, too few for 5000 bytes"},
    {"directory_loops", FatKind::kFat16,
     [](std::string* b) {
       VolumeBytes v(b);
       const std::uint32_t dir = v.first_cluster(v.entry(kDatName));
       // The directory's only cluster names itself as the next one.
       v.set_fat_entry(dir, dir);
     },
     "loops at cluster"},
    {"directory_past_its_bound", FatKind::kFat16, directory_past_its_bound,
     "the directory at cluster 2 runs on past 65536 entries"},
    {"fat32_root_past_its_bound", FatKind::kFat32,
     [](std::string* b) {
       VolumeBytes v(b);
       // 65536 entries of 32 bytes are 2 MiB, or 4096 clusters of 512 bytes, so the root's chain
       // has to go on past that many for the bound to be what stops it.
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
       // 4096 bytes per sector and 128 sectors per cluster are each acceptable alone; their
       // product, 524288, is not.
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
       // A 16-bit sector count of 0 hands over to the 32-bit one. With one sector per cluster,
       // 200000 sectors make nearly as many clusters, and FAT16 can number 65524.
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
       // The first number past the volume's clusters, to test the bound itself.
       put_le32(v.last_cluster() + 1, v.raw(fat::BPB_RootClus32));
     },
     "impossible boot sector: the root directory at cluster"},
    {"truncated_image", FatKind::kFat16,
     [](std::string* b) { b->resize(b->size() / 2); }, "cut short"},
    {"image_a_sector_short", FatKind::kFat16,
     [](std::string* b) { b->resize(b->size() - 512); },
     "the volume is 4194304 bytes long, but the image holds only 4193792"},
    // As many clusters as the FAT has entries: the two before the first
    // leave it two short.
    {"fat_two_entries_short", FatKind::kFat16,
     [](std::string* b) {
       const auto* boot = reinterpret_cast<const std::uint8_t*>(b->data());
       // A FAT16 entry takes 2 bytes, so a FAT of 32 sectors, for instance, holds 8192 entries.
       // They serve clusters 2 to 8191, which are 8190, while the total below asks for 8192, at
       // one sector per cluster.
       const std::uint32_t entries =
           get_le16(boot + fat::BPB_FATSz16) * 512u / 2;
       const std::uint32_t total = first_data_sector(boot) + entries;
       set_boot16(b, fat::BPB_TotSec16, static_cast<std::uint16_t>(total));
       // The image gets the length that the boot sector now states; otherwise it could be refused
       // as cut short before the FAT's size is looked at.
       b->resize(std::size_t{total} * 512);
     },
     "sectors cannot hold"},
};

class FatVolumeDamage : public testing::TestWithParam<DamageCase> {};

// Damages a good volume in one place, then opens, reads and lists it until something is refused,
// and checks the message from its start to its end.
TEST_P(FatVolumeDamage, SaysWhatIsWrong) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume_with_data_file(GetParam().kind, image, pattern(1300, 'd'));
  std::string bytes = read_file(image);
  GetParam().damage(&bytes);

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = FatVolume::open(
      &memory, "test.img", VolumeLocation{0, memory.size()}, &err);
  // Damage to the boot sector already stops open, and err holds its message. Other damage comes to
  // light only when the chains are walked.
  if (volume != nullptr) {
    std::string data;
    std::vector<std::string> names;
    // At least one of the two must fail. The && stops at the first that does, so err still holds
    // that one's message afterwards.
    EXPECT_FALSE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &data, &err) &&
                 volume->list_directory(dos_path_names("_DAT"), &names, &err));
  }
  EXPECT_NE(err.find(GetParam().wrong), std::string::npos) << err;
  // rfind with position 0 matches only at the very start, which makes this a test for the prefix.
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
  // Each says what is wrong and asks for a check.
  const std::string check = kCheckTheVolume;
  // Compares the end of the message. The min keeps the subtraction from wrapping around when the
  // message is shorter than the text looked for.
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), check.size())), check)
      << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeDamage, testing::ValuesIn(kDamages),
                         case_label<DamageCase>);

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

// _DAT is made first, then the list, then the data file. On the FAT12 and FAT16 volumes that gives
// _DAT cluster 2, the list 3 to 5 and the data file 6 and 7, and leaves 8 as the first free one,
// which is where the numbers in the messages come from.
const CrossLinkCase kCrossLinks[] = {
    {"list_ends_in_a_free_cluster", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>&,
        std::uint32_t) { v->set_fat_entry(list[2], 0); },
     "the cluster chain of \\DOSAPP.LST points at cluster 0"},
    {"list_runs_on_past_its_size", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>&, std::uint32_t) {
       // The list's last cluster goes on to a fourth, which ends the chain properly. The chain
       // itself is well formed, so only the size, 1300 bytes in 3 clusters, shows that something
       // is wrong.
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
    // Damage in chains that the run never walks, found in the FAT read
    // whole before the first write.
    {"an_entry_names_a_cluster_past_the_last", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>&,
        const std::vector<std::uint32_t>&, std::uint32_t) {
       // The entry changed belongs to a cluster that no file uses, so walking the chains of the
       // run never comes across it.
       v->set_fat_entry(v->last_cluster() - 1, v->last_cluster() + 1);
     },
     "names cluster 8097, outside the volume's clusters 2 to 8096"},
    {"two_entries_name_one_cluster", FatKind::kFat32,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>&,
        std::uint32_t) { v->set_fat_entry(v->last_cluster(), list[1]); },
     "two FAT entries name cluster"},
    {"a_cluster_to_take_is_anothers_next", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>& list,
        const std::vector<std::uint32_t>& data, std::uint32_t dat) {
       // The first free cluster, which the replace takes first.
       v->set_fat_entry(v->last_cluster(),
                        std::max({list.back(), data.back(), dat}) + 1);
     },
     "free cluster 8 is named as the next of another in the FAT"},
    {"the_chain_to_free_is_anothers_next", FatKind::kFloppy12,
     [](VolumeBytes* v, const std::vector<std::uint32_t>&,
        const std::vector<std::uint32_t>& data,
        std::uint32_t) { v->set_fat_entry(v->last_cluster(), data[0]); },
     "its first cluster, 6, is named as the next of another in the FAT"},
    {"a_used_entry_past_the_last_cluster", FatKind::kFat16,
     [](VolumeBytes* v, const std::vector<std::uint32_t>&,
        const std::vector<std::uint32_t>&, std::uint32_t) {
       // The FAT's last sector holds more entries than the volume has clusters: entry 8097 is at
       // byte 16194 of the FAT, in the same sector as that of the last cluster, 8096, at byte
       // 16192. So there is room for a mark that belongs to no cluster.
       v->set_fat_entry(v->last_cluster() + 1, v->end_mark());
     },
     "the FAT holds used entries past its last cluster, 8096, from cluster "
     "8097 on (has the cluster size been changed?)"},
};

class FatVolumeCrossLink : public testing::TestWithParam<CrossLinkCase> {};

// Reads the list and, if that works, tries to replace the data file. One of the two must refuse,
// with the expected message, and the image must not change.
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
  // 1300 and 900 bytes in clusters of 512. The cases index these lists, so their lengths are
  // settled before any damage is done.
  ASSERT_EQ(list.size(), 3u);
  ASSERT_EQ(data.size(), 2u);
  c.damage(&v, list, data, v.first_cluster(v.entry(kDatName)));

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  std::string read;
  // Damage that the list's own chain shows is refused here, and no replace is tried. A list that
  // runs into another chain still has 3 clusters and an end, as 3, 4, 7 or 3, 4, 2, so it reads
  // well and its clusters are recorded; the replace then meets them when it walks _DAT or the data
  // file.
  if (read_whole(volume.get(), "DOSAPP.LST", &read, &err)) {
    EXPECT_FALSE(volume->replace_through(
        &memory, dos_path_names("_DAT\\DOSMGR.DAT"), pattern(2000, 'n'), &err));
  }
  EXPECT_NE(err.find(c.wrong), std::string::npos) << err;
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
  EXPECT_NE(err.find(kCheckTheVolume), std::string::npos) << err;
  // Compared inside EXPECT_TRUE, so that a failure doesn't print two whole images.
  EXPECT_TRUE(memory.bytes() == bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeCrossLink,
                         testing::ValuesIn(kCrossLinks),
                         case_label<CrossLinkCase>);

}  // namespace
}  // namespace kva2zeb
