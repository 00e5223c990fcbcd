// VMDKs that qemu-img makes of disks with a FAT volume, and descriptors
// made by hand, read and written here and judged by what qemu-img reads
// back of them.
#include "disk/vmdk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "disk/disk_container.h"
#include "disk/vmdk_layout.h"
#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "platform/host_image_file.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kVolumeOffset = kVhdVolumeOffset;
const char* const kDataPath = "_DAT\\DOSMGR.DAT";
// Two grain tables: the second one's part of the disk is all zeros.
constexpr std::uint64_t kTwoTableDisk = 64 << 20;

const std::string kOldData = pattern(1500, 'o');
const std::string kNewData = pattern(5000, 'n');

// The raw disk that the VMDKs are made of, dir / "disk.img".
std::string make_raw(const TempDir& dir,
                     std::uint64_t disk_size = std::uint64_t{16} << 20) {
  make_dynamic_vhd_disk(dir, kOldData, disk_size);
  return dir / "disk.img";
}

// The run's replace, through the disk that open_disk gives of file.
bool replace_in(std::unique_ptr<ImageFile> file, const std::string& name,
                DiskImages* images, std::string* err) {
  if (file == nullptr) return false;
  std::unique_ptr<ImageFile> disk =
      open_disk(std::move(file), name, images, err);
  if (disk == nullptr) return false;
  std::unique_ptr<FatVolume> volume = open_volume(disk.get(), err, name);
  return volume != nullptr &&
         volume->replace_through(disk.get(), dos_path_names(kDataPath),
                                 kNewData, err);
}

std::uint8_t* at(std::string* v, std::uint64_t offset) {
  return reinterpret_cast<std::uint8_t*>(&(*v)[offset]);
}

std::uint64_t header_sectors(std::string* v, std::size_t field) {
  return get_le32(at(v, field));
}

// The sector of grain table table, or of its redundant copy.
std::uint64_t table_sector(std::string* v, std::uint32_t table,
                           bool redundant) {
  const std::uint64_t gd =
      header_sectors(v, redundant ? vmdk::VMDK_RgdOffset : vmdk::VMDK_GdOffset);
  return get_le32(at(v, gd * kSector + 4 * table));
}

std::uint64_t grain_entry_at(std::string* v, std::uint64_t grain,
                             bool redundant) {
  return table_sector(v, static_cast<std::uint32_t>(grain / 512), redundant) *
             kSector +
         4 * (grain % 512);
}

std::uint32_t grain_entry(std::string* v, std::uint64_t grain) {
  return get_le32(at(v, grain_entry_at(v, grain, false)));
}

// Sets the grain's entry in the table, in its copy, or both.
void set_grain(std::string* v, std::uint64_t grain, std::uint32_t sector,
               bool table = true, bool copy = true) {
  if (table) put_le32(sector, at(v, grain_entry_at(v, grain, false)));
  if (copy) put_le32(sector, at(v, grain_entry_at(v, grain, true)));
}

void set_directory(std::string* v, std::uint32_t table, std::uint32_t sector,
                   bool redundant) {
  const std::uint64_t gd =
      header_sectors(v, redundant ? vmdk::VMDK_RgdOffset : vmdk::VMDK_GdOffset);
  put_le32(sector, at(v, gd * kSector + 4 * table));
}

// Replaces the text from with to, padded with blanks to from's length.
void retext(std::string* v, const std::string& from, std::string to) {
  const std::size_t where = v->find(from);
  ASSERT_NE(where, std::string::npos) << from;
  if (to.size() < from.size()) to.resize(from.size(), ' ');
  v->replace(where, from.size(), to);
}

void write_descriptor(const std::string& path, const std::string& extents) {
  write_file(path,
             "# Disk DescriptorFile\nversion=1\nCID=12345678\n"
             "parentCID=ffffffff\ncreateType=\"twoGbMaxExtentFlat\"\n\n"
             "# Extent description\n" +
                 extents + "\n# The Disk Data Base\n#DDB\n");
}

// The kinds of VMDK, each made in dir of the raw disk as dir / "disk.vmdk".
struct VmdkKind {
  const char* label;
  void (*make)(const TempDir& dir, const std::string& raw);
  bool writes;   // a replace goes through it
  bool appends;  // and appends a grain
};

void qemu_vmdk(const TempDir& dir, const std::string& raw,
               const std::string& options) {
  convert_image(raw, dir / "disk.vmdk", "vmdk" + options);
}

const VmdkKind kVmdkKinds[] = {
    {"sparse_v1",
     [](const TempDir& d, const std::string& r) { qemu_vmdk(d, r, ""); }, true,
     true},
    {"sparse_v2_zeroed_grains",
     [](const TempDir& d, const std::string& r) {
       qemu_vmdk(d, r, " -o zeroed_grain=on");
     },
     true, true},
    // qemu-img writes version 3 only for streams: its sparse tables under
    // version 3.
    {"sparse_v3",
     [](const TempDir& d, const std::string& r) {
       qemu_vmdk(d, r, "");
       std::string v = read_file(d / "disk.vmdk");
       put_le32(3, at(&v, vmdk::VMDK_Version));
       write_file(d / "disk.vmdk", v);
     },
     true, true},
    {"monolithic_flat",
     [](const TempDir& d, const std::string& r) {
       qemu_vmdk(d, r, " -o subformat=monolithicFlat");
     },
     true, false},
    // The volume's start in one file, the rest behind 16 sectors of
    // another.
    {"two_flat_extents",
     [](const TempDir& d, const std::string& r) {
       const std::string raw = read_file(r);
       write_file(d / "a.bin", raw.substr(0, 3 << 20));
       write_file(d / "b.bin",
                  std::string(16 * kSector, 'x') + raw.substr(3 << 20));
       write_descriptor(d / "disk.vmdk",
                        "RW 6144 FLAT \"a.bin\" 0\nRW " +
                            std::to_string(raw.size() / kSector - 6144) +
                            " FLAT \"" + (d / "b.bin") + "\" 16\n");
     },
     true, false},
    {"stream_optimized",
     [](const TempDir& d, const std::string& r) {
       qemu_vmdk(d, r, " -o subformat=streamOptimized");
     },
     false, false},
    // As a stream is written in one pass: the header says that the
    // directory is at the end, and the footer, a copy of the header, gives
    // it, between the footer's marker and the end-of-stream marker.
    {"stream_directory_at_the_end",
     [](const TempDir& d, const std::string& r) {
       qemu_vmdk(d, r, " -o subformat=streamOptimized");
       std::string v = read_file(d / "disk.vmdk");
       std::string footer = v.substr(0, vmdk::kHeaderSize);
       std::string marker(kSector, '\0');
       put_le32(1, at(&marker, 0));   // its sectors
       put_le32(3, at(&marker, 12));  // a footer's
       put_le32(0xFFFFFFFF, at(&v, vmdk::VMDK_GdOffset));
       put_le32(0xFFFFFFFF, at(&v, vmdk::VMDK_GdOffset + 4));
       write_file(d / "disk.vmdk",
                  v + marker + footer + std::string(kSector, '\0'));
     },
     false, false},
    // Zeros past the volume's end, which no file holds.
    {"zero_extent",
     [](const TempDir& d, const std::string& r) {
       const std::string raw = read_file(r);
       write_file(d / "a.bin", raw.substr(0, 6 << 20));
       write_descriptor(d / "disk.vmdk",
                        "RW 12288 FLAT \"a.bin\" 0\nRW " +
                            std::to_string(raw.size() / kSector - 12288) +
                            " ZERO\n");
     },
     false, false},
};

class VmdkKinds : public testing::TestWithParam<VmdkKind> {};

// Each kind reads as the raw disk it was made of; the replace through it
// leaves what qemu-img reads back equal to the same replace on that disk.
TEST_P(VmdkKinds, ReadAsTheRawDiskAndReplaceAsOnIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string raw = make_raw(dir);
  GetParam().make(dir, raw);
  const std::string vmdk = dir / "disk.vmdk";
  HostDiskImages images;
  std::string err;
  {
    std::unique_ptr<ImageFile> disk =
        open_disk(open_host_image(vmdk, false, &err), vmdk, &images, &err);
    ASSERT_NE(disk, nullptr) << err;
    const std::string bytes = read_file(raw);
    ASSERT_EQ(disk->size(), bytes.size());
    std::string read(bytes.size(), '\0');
    ASSERT_TRUE(disk->read_at(0, &read[0], read.size(), &err)) << err;
    EXPECT_TRUE(read == bytes);
  }
  if (!GetParam().writes) return;

  const auto size_before = std::filesystem::file_size(vmdk);
  ASSERT_TRUE(replace_in(open_host_image(raw, true, &err), raw, nullptr, &err))
      << err;
  ASSERT_TRUE(
      replace_in(open_host_image(vmdk, true, &err), vmdk, &images, &err))
      << err;
  if (GetParam().appends) {
    EXPECT_GT(std::filesystem::file_size(vmdk), size_before);
  }
  std::string out;
  EXPECT_EQ(run_command("qemu-img check " + shell_quote(vmdk), &out), 0) << out;
  read_back_image(vmdk, dir / "back.img");
  EXPECT_EQ(
      run_command("qemu-img compare -f raw -F raw " +
                      shell_quote(dir / "back.img") + " " + shell_quote(raw),
                  &out),
      0)
      << out;
  const FsckReport report =
      fsck_volume(dir / "back.img", kVolumeOffset, 8192 * kSector);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(dir / "back.img", "/_DAT/DOSMGR.DAT", kVolumeOffset),
            kNewData);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VmdkKinds, testing::ValuesIn(kVmdkKinds),
                         case_label<VmdkKind>);

// Whatever write is lost after the crash while the new data file takes a
// new grain, the VMDK reads the old file or the new one, and qemu-img
// finds no damage in it.
TEST(VmdkCrash, OldOrNewFileAndNeverCorrupt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  convert_image(make_raw(dir), dir / "disk.vmdk", "vmdk");
  const std::string before = read_file(dir / "disk.vmdk");
  int crashes = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("crash after write " + std::to_string(k));
    MemoryImage memory(before);
    FaultyImage faulty(&memory, FaultyImage::Fault::kCrashAfterWrite, k);
    std::string err;
    const bool replaced = replace_in(std::make_unique<ImageView>(&faulty),
                                     "disk.vmdk", nullptr, &err);
    if (!faulty.hit()) {
      EXPECT_TRUE(replaced) << err;
      EXPECT_GT(memory.bytes().size(), before.size()) << "no grain was added";
      break;
    }
    ++crashes;
    MemoryImage after(memory.bytes(), false);
    std::unique_ptr<ImageFile> disk = open_disk(
        std::make_unique<ImageView>(&after), "disk.vmdk", nullptr, &err);
    ASSERT_NE(disk, nullptr) << err;
    std::unique_ptr<FatVolume> volume = open_volume(disk.get(), &err);
    ASSERT_NE(volume, nullptr) << err;
    std::string data;
    ASSERT_TRUE(read_whole(volume.get(), kDataPath, &data, &err)) << err;
    EXPECT_TRUE(data == kOldData || data == kNewData);

    write_file(dir / "after.vmdk", memory.bytes());
    std::string out;
    const int check =
        run_command("qemu-img check " + shell_quote(dir / "after.vmdk"), &out);
    EXPECT_TRUE(check == 0 || check == 3) << out;
    read_back_image(dir / "after.vmdk", dir / "after.img");
    const FsckReport report =
        fsck_volume(dir / "after.img", kVolumeOffset, 8192 * kSector);
    for (const std::string& message : report.messages) {
      EXPECT_TRUE(harmless_after_fault(message)) << message;
    }
  }
  EXPECT_GT(crashes, 3);
}

// The tables are read as far as the run reaches: a disk of 8 GiB, of 256
// grain tables, costs no more than its larger directories and the last
// table and its copy, of the disk's last sector, which the search for the
// volume reads, than one of 16 MiB.
TEST(Vmdk, ReadsTheTablesOnlyAsFarAsTheRunReaches) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir small_dir, large_dir;
  convert_image(make_raw(small_dir), small_dir / "disk.vmdk", "vmdk");
  convert_image(make_raw(large_dir, std::uint64_t{8} << 30),
                large_dir / "disk.vmdk", "vmdk");
  std::uint64_t bytes_read[2] = {};
  for (int i = 0; i < 2; ++i) {
    MemoryImage memory(
        read_file((i == 0 ? small_dir : large_dir) / "disk.vmdk"), false);
    std::string err;
    std::unique_ptr<ImageFile> disk = open_disk(
        std::make_unique<ImageView>(&memory), "disk.vmdk", nullptr, &err);
    ASSERT_NE(disk, nullptr) << err;
    std::unique_ptr<FatVolume> volume = open_volume(disk.get(), &err);
    ASSERT_NE(volume, nullptr) << err;
    std::string data;
    ASSERT_TRUE(read_whole(volume.get(), kDataPath, &data, &err)) << err;
    EXPECT_EQ(data, kOldData);
    bytes_read[i] = memory.bytes_read();
  }
  EXPECT_LE(bytes_read[1], bytes_read[0] + 2 * 256 * 4 + 2 * 2048);
}

// A stream's compressed grain that is damaged is refused as it is read.
TEST(Vmdk, RefusesADamagedCompressedGrainAsItIsRead) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  convert_image(make_raw(dir), dir / "disk.vmdk",
                "vmdk -o subformat=streamOptimized");
  const std::string stream = read_file(dir / "disk.vmdk");
  const struct {
    std::uint64_t at;  // from grain 0's marker
    const char* reason;
  } damages[] = {
      {vmdk::GM_Lba, "the marker of grain 0 gives it sector 1"},
      {vmdk::GM_Size + 3, "compressed grain 0 of "},
      {vmdk::kGrainMarkerSize + 40, "grain 0 does not inflate: "},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.reason);
    std::string v = stream;
    const std::uint64_t marker = std::uint64_t{grain_entry(&v, 0)} * kSector;
    v[marker + damage.at] = static_cast<char>(v[marker + damage.at] ^ 1);
    MemoryImage memory(v, false);
    std::string err;
    std::unique_ptr<ImageFile> disk = open_disk(
        std::make_unique<ImageView>(&memory), "disk.vmdk", nullptr, &err);
    ASSERT_NE(disk, nullptr) << err;
    std::string read(kSector, '\0');
    EXPECT_FALSE(disk->read_at(0, &read[0], read.size(), &err));
    EXPECT_EQ(err.rfind("disk.vmdk: the VMDK image is damaged: ", 0), 0u)
        << err;
    EXPECT_NE(err.find(damage.reason), std::string::npos) << err;
  }
}

// A write into the part of the disk whose grain table is not allocated
// (qemu-img allocates them all) appends both tables and the grain: lost
// at any write, the part reads as before or as after, alike here and to
// qemu-img, which finds no damage.
TEST(VmdkCrash, NewGrainTablesOldOrNew) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  convert_image(make_raw(dir, kTwoTableDisk), dir / "disk.vmdk", "vmdk");
  std::string before = read_file(dir / "disk.vmdk");
  set_directory(&before, 1, 0, false);
  set_directory(&before, 1, 0, true);
  const std::uint64_t offset = (40 << 20) + 3 * kSector;
  const std::string written = pattern(4 * kSector, 't');
  int crashes = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("crash after write " + std::to_string(k));
    MemoryImage memory(before);
    FaultyImage faulty(&memory, FaultyImage::Fault::kCrashAfterWrite, k);
    std::string err;
    std::unique_ptr<ImageFile> disk = open_disk(
        std::make_unique<ImageView>(&faulty), "disk.vmdk", nullptr, &err);
    ASSERT_NE(disk, nullptr) << err;
    const bool wrote =
        disk->write_at(offset, written.data(), written.size(), &err);
    if (!faulty.hit()) {
      EXPECT_TRUE(wrote) << err;
      break;
    }
    ++crashes;
    MemoryImage after(memory.bytes(), false);
    disk = open_disk(std::make_unique<ImageView>(&after), "disk.vmdk", nullptr,
                     &err);
    ASSERT_NE(disk, nullptr) << err;
    std::string read(written.size(), '\0');
    ASSERT_TRUE(disk->read_at(offset, &read[0], read.size(), &err)) << err;
    EXPECT_TRUE(read == written || read == std::string(read.size(), '\0'));

    write_file(dir / "after.vmdk", memory.bytes());
    std::string out;
    EXPECT_EQ(
        run_command("qemu-img check " + shell_quote(dir / "after.vmdk"), &out),
        0)
        << out;
    read_back_image(dir / "after.vmdk", dir / "after.img");
    EXPECT_TRUE(read_file(dir / "after.img").substr(offset, read.size()) ==
                read);
  }
  EXPECT_GE(crashes, 5);
}

// A VMDK damaged in one place, or of a kind not read or not written here.
struct RefusedCase {
  const char* label;
  const char* options;  // of qemu-img's -O vmdk
  void (*damage)(std::string* vmdk);
  const char* reason;  // in the message
};

const RefusedCase kRefusals[] = {
    {"tables_disagree", "",
     [](std::string* v) { set_grain(v, 0, 1000, false, true); },
     "grain table 0 and its redundant copy disagree about grain 0"},
    // Where a write was cut before its table took the new grain, the
    // grain is not read; the other way round, readers differ.
    {"grain_in_the_table_only", "",
     [](std::string* v) { set_grain(v, 100, grain_entry(v, 0), true, false); },
     "disagree about grain 100"},
    {"directories_disagree", "",
     [](std::string* v) { set_directory(v, 1, 0, true); },
     "its grain directory and the redundant one disagree whether grain "
     "table 1 is allocated"},
    {"grain_past_the_end", "",
     [](std::string* v) {
       set_grain(v, 3, static_cast<std::uint32_t>(v->size() / kSector));
     },
     "grain 3 at byte "},
    {"grain_over_the_descriptor", "",
     [](std::string* v) { set_grain(v, 5, 2); },
     "grain 5 at byte 1024 overlaps the descriptor"},
    {"grain_over_a_table", "",
     [](std::string* v) {
       set_grain(v, 600, static_cast<std::uint32_t>(table_sector(v, 0, false)));
     },
     "grain 600 at byte "},
    {"two_entries_for_one_grain", "",
     [](std::string* v) { set_grain(v, 700, grain_entry(v, 0)); },
     "grain 700 at byte "},
    {"truncated", "", [](std::string* v) { v->resize(v->size() - 4096); },
     "reaches past the end of the file"},
    {"unclean_shutdown", "",
     [](std::string* v) { (*v)[vmdk::VMDK_UncleanShutdown] = 1; },
     "the VMDK was not closed cleanly, so its tables may be out of date\n"
     "hint: check and repair it first: qemu-img check -r all disk.vmdk"},
    {"kind_differs", "",
     [](std::string* v) {
       retext(v, "\"monolithicSparse\"", "\"streamOptimized\" ");
     },
     "its descriptor gives the kind \"streamOptimized\", its header a "
     "monolithicSparse one"},
    {"extent_size_differs", "",
     [](std::string* v) { retext(v, "RW 131072 SPARSE", "RW 131071 SPARSE"); },
     "its descriptor does not name the one SPARSE extent of 131072 sectors"},
    {"snapshot", "",
     [](std::string* v) {
       retext(v, "parentCID=ffffffff", "parentCID=1234abcd");
     },
     "a VMDK snapshot, which holds only what changed since its parent disk\n"
     "hint: merge it into its parent first (qemu-img commit disk.vmdk"},
    {"redundant_table_ahead_with_entries", "",
     [](std::string* v) {
       set_grain(v, 600, grain_entry(v, 0), false, true);
       set_directory(v, 1, 0, false);
     },
     "its redundant grain directory names a grain table 1 with entries, its "
     "grain directory none"},
    {"stream_optimized", " -o subformat=streamOptimized", nullptr,
     "a streamOptimized VMDK, whose compressed grains are read here but not "
     "written\nhint: convert it to one that is written here and use that: "
     "qemu-img convert -O vmdk disk.vmdk new.vmdk, or qemu-img convert -O raw "
     "disk.vmdk raw.img"},
    {"descriptor_without_images", " -o subformat=monolithicFlat", nullptr,
     "a VMDK image whose descriptor names other files\nhint: convert it to a "
     "raw image first: qemu-img convert -O raw disk.vmdk raw.img"},
    {"sparse_extent_in_a_descriptor", " -o subformat=monolithicFlat",
     [](std::string* v) {
       retext(v, "FLAT \"disk-flat.vmdk\" 0", "SPARSE \"disk-flat.vmdk\"");
     },
     "a VMDK of kind monolithicFlat, whose SPARSE extents are not read here"},
    {"two_gb_sparse_extents", " -o subformat=twoGbMaxExtentSparse", nullptr,
     "a VMDK of kind twoGbMaxExtentSparse, whose SPARSE extents are not read "
     "here\nhint: convert it to a raw image first: qemu-img convert -O raw "
     "disk.vmdk raw.img"},
    {"vmfs_extent", " -o subformat=monolithicFlat",
     [](std::string* v) {
       retext(v, "FLAT \"disk-flat.vmdk\" 0", "VMFS \"disk-flat.vmdk\"");
     },
     "whose VMFS extents are not read here"},
    {"zero_extent_for_writing", " -o subformat=monolithicFlat",
     [](std::string* v) { retext(v, "FLAT \"disk-flat.vmdk\" 0", "ZERO"); },
     "a VMDK with a ZERO extent, which is not written here"},
    {"read_only_extent", " -o subformat=monolithicFlat",
     [](std::string* v) { retext(v, "RW 131072", "RDONLY 131072"); },
     "gives an extent as RDONLY, which is not written here"},
    {"descriptor_with_a_parent", " -o subformat=monolithicFlat",
     [](std::string* v) {
       retext(v, "parentCID=ffffffff", "parentCID=1234abcd");
     },
     "a VMDK snapshot"},
};

class VmdkRefusals : public testing::TestWithParam<RefusedCase> {};

TEST_P(VmdkRefusals, BeforeAnythingIsWritten) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  convert_image(make_raw(dir, kTwoTableDisk), dir / "disk.vmdk",
                std::string("vmdk") + GetParam().options);
  std::string vmdk = read_file(dir / "disk.vmdk");
  if (GetParam().damage != nullptr) GetParam().damage(&vmdk);
  MemoryImage memory(vmdk);
  std::string err;
  EXPECT_FALSE(replace_in(std::make_unique<ImageView>(&memory), "disk.vmdk",
                          nullptr, &err));
  EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
  EXPECT_EQ(err.rfind("disk.vmdk: ", 0), 0u) << err;
  EXPECT_TRUE(memory.bytes() == vmdk) << "the VMDK changed";
}

INSTANTIATE_TEST_SUITE_P(Damages, VmdkRefusals, testing::ValuesIn(kRefusals),
                         case_label<RefusedCase>);

// A redundant entry ahead of its table, as a write cut between the two
// leaves it, reads as the table says; the next write into that grain
// appends it anew.
TEST(Vmdk, ReadsTheTableWhereItsCopyIsAheadOfIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  convert_image(make_raw(dir), dir / "disk.vmdk", "vmdk");
  std::string vmdk = read_file(dir / "disk.vmdk");
  const std::uint64_t grain = 100;  // of zeros, not allocated
  ASSERT_EQ(grain_entry(&vmdk, grain), 0u);
  set_grain(&vmdk, grain, grain_entry(&vmdk, 0), false, true);
  MemoryImage memory(vmdk);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&memory), "disk.vmdk", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  const std::uint64_t offset = grain * 128 * kSector;
  std::string read(kSector, 'x');
  ASSERT_TRUE(disk->read_at(offset, &read[0], read.size(), &err)) << err;
  EXPECT_EQ(read, std::string(kSector, '\0'));
  const std::string written = pattern(kSector, 'w');
  ASSERT_TRUE(
      disk->write_at(offset + kSector, written.data(), written.size(), &err))
      << err;
  write_file(dir / "after.vmdk", memory.bytes());
  read_back_image(dir / "after.vmdk", dir / "after.img");
  const std::string back = read_file(dir / "after.img");
  EXPECT_EQ(back.substr(offset, kSector), std::string(kSector, '\0'));
  EXPECT_TRUE(back.substr(offset + kSector, kSector) == written);
}

}  // namespace
}  // namespace kva2zeb
