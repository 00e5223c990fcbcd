// FAT volumes made and checked by the host's FAT tools: what they write is
// read here as DOS reads it, and what is written here they read back and
// find nothing wrong with, whatever write fails or is lost on the way.
#include "fat_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disk_image.h"
#include "dos_drive.h"
#include "fat_tools.h"
#include "le_bytes.h"
#include "memory_image.h"
#include "test_support.h"

namespace kva2zeb {
namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so has
// to stand in the test body itself. It comes first in each test, before a tool is run.
#define SKIP_WITHOUT_FAT_TOOLS()                             \
  do {                                                       \
    const std::string unavailable = fat_tools_unavailable(); \
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;   \
  } while (false)

// Splits a DOS path at its backslashes. The backslash added to the end flushes the last part, and
// empty parts are dropped, so "" gives no components at all, which the volume takes as its root
// directory.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "\\") {
    if (c != '\\') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// Returns null with err set when either step fails: finding where the volume lies in the image, or
// opening it there. The volume reads through image, so the image has to outlive it.
std::unique_ptr<FatVolume> open_volume(ImageFile* image, std::string* err) {
  VolumeLocation where;
  if (!locate_fat_volume(image, "test.img", kFirstFatPartition, &where, err)) {
    return nullptr;
  }
  return FatVolume::open(image, "test.img", where, err);
}

// Gives false both for a file that cannot be opened and for one whose reading fails; the Lookup
// result is dropped, so callers tell the cases apart by err.
bool read_whole(FatVolume* volume, const std::string& path, std::string* data,
                std::string* err) {
  Lookup found;
  std::unique_ptr<InputFile> file =
      volume->open_for_reading(components(path), &found, err);
  return file != nullptr && read_up_to(file.get(), 1 << 24, data, err);
}

// Bytes that differ from cluster to cluster, so that a cluster read in the
// wrong place shows.
std::string pattern(std::size_t size, char seed) {
  // i * 7 repeats after 256 bytes, so on its own it would make all 512-byte sectors alike. i / 512
  // shifts each sector by one: byte 0 is seed, byte 512 is seed + 1.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7 + i / 512));
  }
  return bytes;
}

// kind chooses what the tools make, and type is what FatVolume has to find out for itself from the
// result.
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

// Lets the tools write the names, then looks them up in a copy of the image in memory. The label,
// the deleted file and the long name leave entries in the directories that must not turn up as
// files.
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
  // Names are cut to eight and three characters before they are compared: "WordProcess.com"
  // becomes WORDPROC.COM, and so does "WORDPROC.COMMAND". A long name is found by its short alias
  // alone. A path that leads through a file or an absent directory is missing, not an error.
  const Expected expected[] = {
      {"_dat\\dosmgr.dat", Lookup::kFound, FileInfo::Kind::kFile, true},
      {"_DAT", Lookup::kFound, FileInfo::Kind::kDirectory, true},
      {"", Lookup::kFound, FileInfo::Kind::kDirectory, true},
      {"WordProcess.com", Lookup::kFound, FileInfo::Kind::kFile, false},
      {"WORDPROC.COMMAND", Lookup::kFound, FileInfo::Kind::kFile, false},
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
    ASSERT_EQ(volume->find(components(want.path), &info, &err), want.found)
        << err;
    // The missing rows have only empty fillers for kind and writable, so there is nothing to
    // compare.
    if (want.found != Lookup::kFound) continue;
    EXPECT_EQ(info.kind, want.kind);
    EXPECT_EQ(info.writable, want.writable);
  }

  std::string read;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &read, &err)) << err;
  EXPECT_EQ(read, data);
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory(components("ICONS"), &names, &err)) << err;
  // The "." and ".." entries that a subdirectory begins with are not listed, nor is the deleted
  // GONE.ICN.
  EXPECT_EQ(names, std::vector<std::string>{"EDITOR.ICN"});
  ASSERT_TRUE(volume->list_directory({}, &names, &err)) << err;
  // Sorted because the order of entries in the root is up to the tools. "_DAT" comes last, since
  // '_' follows the capital letters in ASCII.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ICONS", "LONGFI~1.TXT",
                                             "WORDPROC.COM", "_DAT"}));
}

// The first lookup may read the directory from the image; after it, lookups and a listing of the
// same directory must be answered from memory.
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
  ASSERT_EQ(volume->find(components("ICONS\\A.ICN"), &info, &err),
            Lookup::kFound);
  // Taken after the first lookup, so that the reads for the FAT, the root and ICONS itself are
  // already in the count.
  const int reads = memory.reads();
  // D.ICN does not exist and "a.icn" differs in case: a miss or another spelling must not cause a
  // new read either. The results do not matter here, only the count of reads.
  for (const char* name : {"B.ICN", "C.ICN", "D.ICN", "a.icn"}) {
    volume->find(components(std::string("ICONS\\") + name), &info, &err);
  }
  std::vector<std::string> names;
  ASSERT_TRUE(volume->list_directory(components("ICONS"), &names, &err));
  EXPECT_EQ(memory.reads(), reads);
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
};

const ReplaceCase kReplaces[] = {
    {"replaces_a_longer_file", "_DAT\\DOSMGR.DAT", 3000, 0, 1200, 0},
    {"replaces_a_shorter_file", "_DAT\\DOSMGR.DAT", 100, 0, 2600, 0},
    {"empties_a_file", "_DAT\\DOSMGR.DAT", 700, 0, 0, 0},
    {"makes_a_new_file", "_DAT\\dosmgr.dat", 0, 3, 1600, 0},
    // 14 files and "." and ".." fill a directory of one 512-byte cluster.
    {"grows_a_full_directory", "_DAT\\DOSMGR.DAT", 0, 14, 900, 0},
    {"makes_a_file_in_the_root", "NEW.DAT", 0, 0, 513, 0},
    // On the floppy the file gets cluster 341, whose FAT entry spans two
    // sectors of the FAT.
    {"chain_across_fat_sectors", "_DAT\\DOSMGR.DAT", 0, 0, 512, 338 * 512},
};

// One kind of volume paired with one way to replace. The label joins both, as in
// "fat16_empties_a_file", because a label of kReplaces alone would occur once for each kind.
struct ReplaceParam {
  KindCase kind;
  ReplaceCase replace;
  std::string label;
};

// Crosses the 3 kinds with the 7 cases, which makes 21 tests.
std::vector<ReplaceParam> replace_params() {
  std::vector<ReplaceParam> params;
  for (const KindCase& kind : kKinds) {
    for (const ReplaceCase& replace : kReplaces) {
      params.push_back(
          {kind, replace, std::string(kind.label) + "_" + replace.label});
    }
  }
  return params;
}

class FatVolumeReplace : public testing::TestWithParam<ReplaceParam> {};

// Replaces or makes one file, then checks it three ways: through the volume that wrote it, with
// fsck, and with mtools. The tools work on the file on disk, so the bytes in memory have to be
// written back before they run.
TEST_P(FatVolumeReplace, ToolsReadBackTheNewFileOnACleanVolume) {
  SKIP_WITHOUT_FAT_TOOLS();
  const ReplaceCase& c = GetParam().replace;
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind.kind, image);
  mtools("mmd", image, "::/_DAT");
  // On the floppy _DAT takes cluster 2 and 338 clusters of AHEAD.DAT take 3 to 340, so the new
  // file begins at 341. Its 12-bit entry starts at byte 341 * 3 / 2 = 511 of the FAT and runs on
  // into the next sector.
  if (c.ahead > 0) mtools_put(image, "/AHEAD.DAT", std::string(c.ahead, 'a'));
  for (std::size_t i = 0; i < c.fill; ++i) {
    mtools_put(image, "/_DAT/FILL" + std::to_string(i) + ".LST", "fill");
  }
  if (c.old_size > 0) {
    mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(c.old_size, 'o'));
  }
  std::string dos_path = fold_dos_case(c.path);
  // mtools wants slashes where the volume's paths have backslashes.
  std::replace(dos_path.begin(), dos_path.end(), '\\', '/');

  MemoryImage memory(read_file(image));
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  const std::string contents = pattern(c.new_size, 'n');
  ASSERT_TRUE(volume->replace_file(&memory, components(c.path), contents, &err))
      << err;
  std::string read;
  // Read through the same volume object, so that a directory or chain it still held from before
  // the replace would show as old contents.
  ASSERT_TRUE(read_whole(volume.get(), c.path, &read, &err)) << err;
  EXPECT_EQ(read, contents);

  write_file(image, memory.bytes());
  const FsckReport report = fsck_volume(image);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(image, "/" + dos_path), contents);
  std::string listing;
  // With -b mdir prints one path on each line, so counting the line ends counts the files.
  run_command(
      "MTOOLS_SKIP_CHECK=1 mdir -b -i " + shell_quote(image) + " ::/_DAT",
      &listing);
  // The replaced file counts once whether it was there before or not: a second entry beside the
  // old one, or a filler lost while the directory grew, changes the count. With 14 fillers and a
  // new file it is 15; for NEW.DAT in the root it is 0.
  const bool in_dat = std::string(c.path).rfind("_DAT", 0) == 0;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'),
            static_cast<long>(c.fill + (in_dat ? 1 : 0)))
      << listing;
}

// Sets the bits that a volume's FAT[1] and boot sector keep of whether it
// was cleanly unmounted, as a system does that has it mounted.
void mark_dirty_fat(std::string* bytes, bool fat32) {
  auto* image = reinterpret_cast<std::uint8_t*>(&(*bytes)[0]);
  // The FATs begin after the reserved sectors, whose number is at offset 14. The size of one FAT
  // is a 16-bit field on FAT16 and a 32-bit field elsewhere on FAT32. Sectors are taken to be 512
  // bytes.
  const std::uint32_t fat = get_le16(image + 14) * 512u;
  const std::uint32_t fat_size =
      (fat32 ? get_le32(image + 36) : get_le16(image + 22)) * 512u;
  // Marks each copy of the FAT, so that the copies still agree and the dirty bit is the only thing
  // out of the ordinary.
  for (std::uint32_t copy = 0; copy < image[16]; ++copy) {
    std::uint8_t* entry1 = image + fat + copy * fat_size + (fat32 ? 4 : 2);
    // A set bit means clean, so marking dirty clears it, in the high byte of the little-endian
    // entry: 0xFFFF becomes 0x7FFF on FAT16, and 0x0FFFFFFF becomes 0x07FFFFFF on FAT32.
    entry1[fat32 ? 3 : 1] = static_cast<std::uint8_t>(entry1[fat32 ? 3 : 1] &
                                                      (fat32 ? ~0x08 : ~0x80));
  }
}

// A replace that must be turned down. damage, unless null, changes the image's bytes before the
// volume is opened; writable is passed to the image; reason is a part of the expected message.
struct RefusalCase {
  const char* label;
  FatKind kind;
  const char* path;
  std::size_t size;
  void (*damage)(std::string* bytes);
  bool writable;
  const char* reason;
};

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
};

class FatVolumeRefusal : public testing::TestWithParam<RefusalCase> {};

// A refusal has to come before the first write: the image must equal, byte for byte, what it was
// after the damage was done.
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
    // _DAT has one of the 16 root entries and these files take the other 15. BIG.DAT therefore has
    // to go into _DAT, where it uses up space without needing a root entry.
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
  // A volume marked dirty, or an image for reading only, must still open; it is the replace that
  // is refused.
  ASSERT_NE(volume, nullptr) << err;
  EXPECT_FALSE(volume->replace_file(&memory, components(c.path),
                                    std::string(c.size, 'n'), &err));
  EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
  // EXPECT_TRUE rather than EXPECT_EQ, which would print both whole images on a failure.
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

// What fsck.fat -n says of clusters that a chain holds but no file, of FAT
// copies of which one was written and the other not yet, and of a FAT32
// free count marked unknown while the FAT changes.
bool harmless_after_fault(const std::string& message) {
  // A list of what is allowed, so a message not foreseen here fails the test. rfind(text, 0) == 0
  // tests for a prefix. The number of reclaimed clusters varies, and " unused cluster" fits both
  // the singular and the plural.
  return message.empty() || message == "Leaving filesystem unchanged." ||
         message.rfind("Free cluster summary uninitialized", 0) == 0 ||
         message == "FATs differ but appear to be intact." ||
         message == "  Using first FAT." ||
         (message.rfind("Reclaimed ", 0) == 0 &&
          message.find(" unused cluster") != std::string::npos);
}

class FatVolumeFaults : public testing::TestWithParam<FaultCase> {};

// Runs the same replace again and again from the same starting image, with the fault one operation
// later each time, until a run gets through without meeting it. After each fault the bytes left
// behind are read by a fresh volume and by fsck.
TEST_P(FatVolumeFaults, OldOrNewFileAndAtWorstLostClusters) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(GetParam().kind, image);
  mtools("mmd", image, "::/_DAT");
  const std::string old_data = pattern(1500, 'o');
  mtools_put(image, "/_DAT/DOSMGR.DAT", old_data);
  // Size and seed both differ from the old data, so a mixture, such as new bytes cut to the old
  // size, equals neither.
  const std::string new_data = pattern(2100, 'n');
  const std::string before = read_file(image);
  int faults = 0;
  // No upper bound is needed: once at is greater than the number of operations the replace makes,
  // the fault is not hit and the loop ends.
  for (int at = 1;; ++at) {
    SCOPED_TRACE("fault at " + std::to_string(at));
    MemoryImage memory(before);
    FaultyImage faulty(&memory, GetParam().fault, at);
    std::string err;
    std::unique_ptr<FatVolume> volume = open_volume(&faulty, &err);
    ASSERT_NE(volume, nullptr) << err;
    const bool replaced = volume->replace_file(
        &faulty, components("_DAT\\DOSMGR.DAT"), new_data, &err);
    if (!faulty.hit()) {
      EXPECT_TRUE(replaced) << err;
      break;
    }
    ++faults;
    // A failed write or flush must be reported with the image's own error. After a crash the
    // return value means nothing, as the program would no longer be there to see it.
    if (GetParam().fault != FaultyImage::Fault::kCrashAfterWrite) {
      EXPECT_FALSE(replaced);
      EXPECT_NE(err.find("injected fault"), std::string::npos) << err;
    }

    // A new image and a new volume over the bytes that got through, with no fault and nothing
    // remembered from the run before.
    MemoryImage after(memory.bytes());
    std::unique_ptr<FatVolume> reread = open_volume(&after, &err);
    ASSERT_NE(reread, nullptr) << err;
    std::string data;
    ASSERT_TRUE(read_whole(reread.get(), "_DAT\\DOSMGR.DAT", &data, &err))
        << err;
    EXPECT_TRUE(data == old_data || data == new_data);

    write_file(image, memory.bytes());
    const FsckReport report = fsck_volume(image);
    // The exit code is left alone, since lost clusters are allowed here and fsck counts them as
    // errors; the messages decide.
    for (const std::string& message : report.messages) {
      EXPECT_TRUE(harmless_after_fault(message)) << message;
    }
  }
  // Guards against a loop that ends at once because no fault was ever hit, which would pass
  // without testing anything.
  EXPECT_GT(faults, 3);
}

// A FAT16 volume with one file of three clusters in a directory of one,
// damaged in one place; the reader says what is wrong, and never hangs.
struct DamageCase {
  const char* label;
  void (*damage)(std::string* bytes);
  const char* wrong;  // in the message
};

// Where the parts to damage lie. image points into the string's own buffer, so a Layout is of no
// use after the string is resized.
struct Layout {
  std::uint8_t* image;
  std::size_t fat;   // offset of the first FAT
  std::size_t file;  // offset of DOSMGR.DAT's entry
  std::uint16_t file_cluster;
  std::uint16_t dir_cluster;
};

// Works out the places from the bytes, and must be called while the boot sector and both directory
// entries are still there to be found.
Layout layout_of(std::string* bytes) {
  Layout at;
  at.image = reinterpret_cast<std::uint8_t*>(&(*bytes)[0]);
  at.fat = get_le16(at.image + 14) * 512u;
  // An entry holds its name as 11 bytes padded with spaces and without the dot. The first cluster
  // is at offset 26 of the entry and the size at 28.
  at.file = bytes->find("DOSMGR  DAT");
  at.file_cluster = get_le16(at.image + at.file + 26);
  // The byte after the name is the attribute, 0x10 for a directory.
  at.dir_cluster = get_le16(at.image + bytes->find("_DAT       \x10") + 26);
  return at;
}

// Changes the first FAT only. An entry is two bytes, so that of cluster 5 is 10 bytes into the
// FAT.
void set_fat16(std::string* bytes, std::uint16_t cluster, std::uint16_t value) {
  Layout at = layout_of(bytes);
  put_le16(value, at.image + at.fat + 2u * cluster);
}

// Clusters are numbered from 2, and 0 in the FAT means free, so 0 and 1 cannot continue a chain.
// 0xFFF0 is 65520, still below the marks that end a chain but past the last cluster. The boot
// sector cases must be caught on opening, the others on reading.
const DamageCase kDamages[] = {
    {"chain_loops",
     [](std::string* b) {
       // Relies on the tools having laid the file out in consecutive clusters: the second one now
       // points back at the first.
       const std::uint16_t first = layout_of(b).file_cluster;
       set_fat16(b, static_cast<std::uint16_t>(first + 1), first);
     },
     "the cluster chain of \\_DAT\\DOSMGR.DAT loops at cluster"},
    {"chain_outside_the_volume",
     [](std::string* b) { set_fat16(b, layout_of(b).file_cluster, 0xFFF0); },
     "points at cluster 65520, outside the volume"},
    {"chain_at_free_cluster",
     [](std::string* b) { set_fat16(b, layout_of(b).file_cluster, 0); },
     "points at cluster 0"},
    {"chain_at_cluster_1",
     [](std::string* b) { set_fat16(b, layout_of(b).file_cluster, 1); },
     "points at cluster 1"},
    {"entry_at_cluster_0",
     [](std::string* b) {
       // Cluster 0 is right for an empty file; here the size stays 1300, which makes it wrong.
       Layout at = layout_of(b);
       put_le16(0, at.image + at.file + 26);
     },
     "points at cluster 0"},
    {"chain_shorter_than_size",
     [](std::string* b) {
       // 5000 bytes need 10 clusters of 512, and the chain for 1300 bytes has 3.
       Layout at = layout_of(b);
       put_le32(5000, at.image + at.file + 28);
     },
     "3 clusters, too few for 5000 bytes"},
    {"directory_loops",
     [](std::string* b) {
       // The directory's only cluster becomes its own successor.
       const std::uint16_t dir = layout_of(b).dir_cluster;
       set_fat16(b, dir, dir);
     },
     "loops at cluster"},
    {"no_bytes_per_sector",
     [](std::string* b) { put_le16(0, layout_of(b).image + 11); },
     "impossible boot sector: 0 bytes per sector"},
    {"three_sectors_per_cluster", [](std::string* b) { (*b)[13] = 3; },
     "impossible boot sector: 3 sectors per cluster"},
    {"no_fat", [](std::string* b) { (*b)[16] = 0; },
     "impossible boot sector: no FAT"},
    {"too_many_clusters_for_fat16",
     [](std::string* b) {
       // With one sector to a cluster and the 16-bit sector count at 0, the 32-bit count of 200000
       // applies. That leaves far more clusters than 16-bit entries can number.
       Layout at = layout_of(b);
       at.image[13] = 1;
       put_le16(0, at.image + 19);
       put_le32(200000, at.image + 32);
     },
     "clusters, more than FAT16 can number"},
    {"fat_too_small",
     [](std::string* b) { put_le16(1, layout_of(b).image + 22); },
     "cannot hold"},
    {"too_few_sectors",
     [](std::string* b) { put_le16(20, layout_of(b).image + 19); },
     "too few for its FATs"},
    {"truncated_image", [](std::string* b) { b->resize(b->size() / 2); },
     "cut short"},
};

class FatVolumeDamage : public testing::TestWithParam<DamageCase> {};

// The damage may show on opening or only on reading. Either way err must hold the expected words
// and begin with the name given for the image.
TEST_P(FatVolumeDamage, SaysWhatIsWrong) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/_DAT");
  mtools_put(image, "/_DAT/DOSMGR.DAT", pattern(1300, 'd'));
  std::string bytes = read_file(image);
  GetParam().damage(&bytes);

  MemoryImage memory(bytes);
  std::string err;
  // The location is given outright, so that a damaged boot sector goes straight to the checks in
  // FatVolume::open.
  std::unique_ptr<FatVolume> volume = FatVolume::open(
      &memory, "test.img", VolumeLocation{0, memory.size()}, &err);
  if (volume != nullptr) {
    std::string data;
    std::vector<std::string> names;
    // At least one of the two must fail. If the read fails the listing is not tried, so err keeps
    // the message of the first failure.
    EXPECT_FALSE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &data, &err) &&
                 volume->list_directory(components("_DAT"), &names, &err));
  }
  EXPECT_NE(err.find(GetParam().wrong), std::string::npos) << err;
  EXPECT_EQ(err.rfind("test.img: ", 0), 0u) << err;
}

// GoogleTest wants the names that case_label gives to be unique within a suite and made of
// letters, digits and underscores, which is how the labels in the tables are written.
INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeKinds, testing::ValuesIn(kKinds),
                         case_label<KindCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeReplace,
                         testing::ValuesIn(replace_params()),
                         case_label<ReplaceParam>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeRefusal, testing::ValuesIn(kRefusals),
                         case_label<RefusalCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeDamage, testing::ValuesIn(kDamages),
                         case_label<DamageCase>);
INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeFaults, testing::ValuesIn(kFaults),
                         case_label<FaultCase>);

}  // namespace
}  // namespace kva2zeb
