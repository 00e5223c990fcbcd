// VDI images that qemu-img makes of disks with a FAT volume, read and
// written here and judged by qemu-img: its check, its compare with the same
// replace on the raw disk, and the volume that it reads back.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_container.h"
#include "disk/disk_image.h"
#include "disk/vdi_layout.h"
#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kBlock = 1 << 20;  // qemu-img's
constexpr std::uint64_t kPartition = 2048 * kSector;
constexpr std::uint64_t kVolumeSize = 8192 * kSector;
// A disk whose map of 8192 entries the run reads only the first part of.
constexpr std::uint64_t kLargeDisk = 8ull << 30;
const char* const kDataPath = "_DAT\\DOSMGR.DAT";

const std::string kOldData = pattern(1500, 'o');
const std::string kNewData = pattern(5000, 'n');

std::time_t fixed_time() { return 1700000000; }

// A raw disk of disk_size bytes whose FAT16 volume, at kPartition on a
// partitioned one, holds the old data file and then 1.5 MiB of zeros, so
// that the new data file lands in a block of zeros that a VDI leaves
// unallocated.
std::string make_raw_disk(const TempDir& dir, bool partitioned,
                          std::uint64_t disk_size = 16 << 20) {
  const std::string raw = dir / "disk.img";
  const std::uint64_t offset = partitioned ? kPartition : 0;
  if (partitioned) {
    make_mbr_disk(raw, disk_size, {"start=2048, size=8192, type=6"});
    make_volume(FatKind::kFat16, raw + ".volume");
    place_volume(raw + ".volume", raw, kPartition);
  } else {
    make_volume(FatKind::kFat16, raw);
  }
  mtools("mmd", raw, "::/_DAT", offset);
  mtools_put(raw, "/_DAT/DOSMGR.DAT", kOldData, offset);
  mtools_put(raw, "/ZEROS.BIN", std::string(3 << 19, '\0'), offset);
  return raw;
}

// The VDI that qemu-img makes of the partitioned disk, -o as given.
std::string make_vdi(const TempDir& dir, const std::string& options = "",
                     std::uint64_t disk_size = 16 << 20) {
  const std::string raw = make_raw_disk(dir, true, disk_size);
  convert_image(raw, dir / "disk.vdi", "vdi" + options);
  return read_file(dir / "disk.vdi");
}

// The run's replace, through the disk that the image holds.
bool replace_in(ImageFile* file, std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), "disk.vdi", nullptr, err);
  if (disk == nullptr) return false;
  VolumeLocation location;
  if (!locate_fat_volume(disk.get(), "disk.vdi", kFirstFatPartition,
                         "KVA2ZEB_DRIVE_C_PARTITION", &location, err)) {
    return false;
  }
  std::unique_ptr<FatVolume> volume =
      FatVolume::open(disk.get(), "disk.vdi", location, err, fixed_time);
  return volume != nullptr &&
         volume->replace_through(disk.get(), dos_path_names(kDataPath),
                                 kNewData, err);
}

bool read_data(ImageFile* file, std::string* data, std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), "disk.vdi", nullptr, err);
  if (disk == nullptr) return false;
  std::unique_ptr<FatVolume> volume = open_volume(disk.get(), err, "disk.vdi");
  return volume != nullptr && read_whole(volume.get(), kDataPath, data, err);
}

int qemu_img(const std::string& args, std::string* output) {
  return run_command("qemu-img " + args, output);
}

std::uint8_t* at(std::string* v, std::uint64_t offset) {
  return reinterpret_cast<std::uint8_t*>(&(*v)[offset]);
}

std::uint32_t field(std::string* v, std::size_t offset) {
  return get_le32(at(v, offset));
}

void set_field(std::string* v, std::size_t offset, std::uint32_t value) {
  put_le32(value, at(v, offset));
}

std::uint32_t entry(std::string* v, std::uint32_t block) {
  return field(v, field(v, vdi::VDI_BlocksOffset) + vdi::kEntrySize * block);
}

void set_entry(std::string* v, std::uint32_t block, std::uint32_t value) {
  set_field(v, field(v, vdi::VDI_BlocksOffset) + vdi::kEntrySize * block,
            value);
}

struct KindCase {
  const char* label;
  bool partitioned;
  const char* options;  // qemu-img's -o, if any
  bool grows;           // the new data file takes a new block
  // The header of 400 bytes that VirtualBox writes, with a BIOS geometry
  // of zeros, for qemu-img's of 384.
  bool longer_header = false;
};

class VdiKinds : public testing::TestWithParam<KindCase> {};

// The disk reads as the raw one that it was made of, and the replace leaves
// an image that qemu-img checks clean and finds equal to the raw disk after
// the same replace.
TEST_P(VdiKinds, ReadsAsTheRawDiskAndReplacesAsOnIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  const KindCase& c = GetParam();
  TempDir dir;
  const std::string raw_path = make_raw_disk(dir, c.partitioned);
  convert_image(raw_path, dir / "disk.vdi", std::string("vdi") + c.options);
  std::string vdi = read_file(dir / "disk.vdi");
  if (c.longer_header) {
    set_field(&vdi, vdi::VDI_HeaderSize, vdi::kHeaderSizeWithGeometry);
  }
  const std::string raw = read_file(raw_path);

  MemoryImage memory(vdi);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&memory), "disk.vdi", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  ASSERT_EQ(disk->size(), raw.size());
  std::string read(raw.size(), 'x');
  ASSERT_TRUE(disk->read_at(0, &read[0], read.size(), &err)) << err;
  EXPECT_TRUE(read == raw);
  disk.reset();

  ASSERT_TRUE(replace_in(&memory, &err)) << err;
  if (c.grows) {
    EXPECT_EQ(memory.bytes().size(), vdi.size() + kBlock);
  } else {
    EXPECT_EQ(memory.bytes().size(), vdi.size());
  }
  MemoryImage raw_memory(raw);
  ASSERT_TRUE(replace_in(&raw_memory, &err)) << err;
  write_file(dir / "after.vdi", memory.bytes());
  write_file(dir / "after.img", raw_memory.bytes());

  std::string output;
  EXPECT_EQ(qemu_img("check " + shell_quote(dir / "after.vdi"), &output), 0)
      << output;
  EXPECT_EQ(qemu_img("compare -f vdi -F raw " + shell_quote(dir / "after.vdi") +
                         " " + shell_quote(dir / "after.img"),
                     &output),
            0)
      << output;
  read_back_image(dir / "after.vdi", dir / "back.img");
  const std::uint64_t offset = c.partitioned ? kPartition : 0;
  const FsckReport report =
      fsck_volume(dir / "back.img", offset, c.partitioned ? kVolumeSize : 0);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(dir / "back.img", "/_DAT/DOSMGR.DAT", offset),
            kNewData);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VdiKinds,
    testing::Values(KindCase{"dynamic", false, "", true},
                    KindCase{"fixed", false, " -o static=on", false},
                    KindCase{"dynamic_partitioned", true, "", true},
                    KindCase{"fixed_partitioned", true, " -o static=on", false},
                    KindCase{"dynamic_longer_header", true, "", true, true}),
    case_label<KindCase>);

// A block whose entry says zero reads as zeros whatever its data block
// holds, as qemu-img reads it, and one written takes a new data block.
TEST(Vdi, ReadsAZeroBlockAsZerosAndWritesItAnew) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  std::string vdi = make_vdi(dir, " -o static=on");
  set_entry(&vdi, 15, vdi::kBlockZero);
  // Still a count that the map agrees with.
  set_field(&vdi, vdi::VDI_BlocksAllocated, 15);
  at(&vdi, field(&vdi, vdi::VDI_DataOffset) + 15 * kBlock)[0] = 'x';
  write_file(dir / "zero.vdi", vdi);
  read_back_image(dir / "zero.vdi", dir / "zero.img");
  const std::string back = read_file(dir / "zero.img");
  ASSERT_EQ(back.substr(15 * kBlock), std::string(kBlock, '\0'));

  MemoryImage memory(vdi);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&memory), "disk.vdi", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  std::string read(2 * kBlock, 'x');
  ASSERT_TRUE(disk->read_at(14 * kBlock, &read[0], read.size(), &err)) << err;
  EXPECT_TRUE(read == back.substr(14 * kBlock));

  const std::string written = pattern(700, 'w');
  ASSERT_TRUE(
      disk->write_at(15 * kBlock + 100, written.data(), written.size(), &err))
      << err;
  disk.reset();
  write_file(dir / "after.vdi", memory.bytes());
  std::string output;
  EXPECT_EQ(qemu_img("check " + shell_quote(dir / "after.vdi"), &output), 0)
      << output;
  read_back_image(dir / "after.vdi", dir / "after.img");
  std::string expected = back;
  expected.replace(15 * kBlock + 100, written.size(), written);
  EXPECT_TRUE(read_file(dir / "after.img") == expected);
}

// The VDI of the raw disk in blocks of block_size bytes, each with extra
// bytes of 0xEE before it, its data blocks those of the disk's blocks that
// hold more than zeros, in their order; its header but for those numbers
// that of the VDI like.
std::string in_blocks_of(const std::string& raw, std::string like,
                         std::uint32_t block_size, std::uint32_t extra) {
  const auto blocks =
      static_cast<std::uint32_t>((raw.size() + block_size - 1) / block_size);
  const auto map_size = static_cast<std::uint32_t>(
      (blocks * vdi::kEntrySize + kSector - 1) / kSector * kSector);
  std::string v = like.substr(0, kSector) + std::string(map_size, '\xff');
  std::uint32_t count = 0;
  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::string data =
        raw.substr(std::size_t{block} * block_size, block_size);
    if (data.find_first_not_of('\0') == std::string::npos) continue;
    set_field(&v, kSector + vdi::kEntrySize * block, count++);
    v += std::string(extra, '\xee') + data;
  }
  set_field(&v, vdi::VDI_BlocksOffset, kSector);
  set_field(&v, vdi::VDI_DataOffset,
            static_cast<std::uint32_t>(kSector + map_size));
  set_field(&v, vdi::VDI_BlockSize, block_size);
  set_field(&v, vdi::VDI_BlockExtra, extra);
  set_field(&v, vdi::VDI_Blocks, blocks);
  set_field(&v, vdi::VDI_BlocksAllocated, count);
  return v;
}

// Blocks of 64 KiB behind 512 bytes of their own, which qemu-img does not
// read: the disk reads as the raw one, and after the replace as the raw
// one does after it.
TEST(Vdi, ReadsAndWritesSmallerBlocksBehindExtraBytes) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string like = make_vdi(dir);
  const std::string raw = read_file(dir / "disk.img");
  const std::string vdi = in_blocks_of(raw, like, 64 << 10, 512);
  MemoryImage memory(vdi);
  MemoryImage raw_memory(raw);
  std::string err;
  ASSERT_TRUE(replace_in(&memory, &err)) << err;
  EXPECT_GT(memory.bytes().size(), vdi.size()) << "no block was added";
  ASSERT_TRUE(replace_in(&raw_memory, &err)) << err;

  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&memory), "disk.vdi", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  ASSERT_EQ(disk->size(), raw.size());
  std::string read(raw.size(), 'x');
  ASSERT_TRUE(disk->read_at(0, &read[0], read.size(), &err)) << err;
  EXPECT_TRUE(read == raw_memory.bytes());
}

// The map is read as far as the run reaches: a disk of 8 GiB, whose map
// has 8192 entries, costs no more than the map of one of 16 MiB but for
// two sectors of entries, the first and the one of the disk's last sector,
// where a fixed VHD would keep its footer.
TEST(Vdi, ReadsTheMapOnlyAsFarAsTheRunReaches) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir small_dir, large_dir;
  MemoryImage small(make_vdi(small_dir), false);
  MemoryImage large(make_vdi(large_dir, "", kLargeDisk), false);
  std::string data, err;
  ASSERT_TRUE(read_data(&small, &data, &err)) << err;
  ASSERT_TRUE(read_data(&large, &data, &err)) << err;
  EXPECT_EQ(data, kOldData);
  EXPECT_LE(large.bytes_read(), small.bytes_read() + 2 * kSector);
}

struct FaultCase {
  const char* label;
  FaultyImage::Fault fault;
};

class VdiFaults : public testing::TestWithParam<FaultCase> {};

// Whatever write fails or is lost while the new data file takes a new
// block, the VDI holds the old file or the new one, never shrinks, and
// qemu-img finds no worse than leaks in it, and reads a volume from it
// that fsck.fat finds lost clusters in at worst.
TEST_P(VdiFaults, OldOrNewFileAndNeverCorrupt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string before = make_vdi(dir);
  int faults = 0;
  for (int fault_at = 1;; ++fault_at) {
    SCOPED_TRACE("fault at " + std::to_string(fault_at));
    MemoryImage memory(before);
    FaultyImage faulty(&memory, GetParam().fault, fault_at);
    std::string err;
    const bool replaced = replace_in(&faulty, &err);
    if (!faulty.hit()) {
      EXPECT_TRUE(replaced) << err;
      EXPECT_GT(memory.bytes().size(), before.size()) << "no block was added";
      break;
    }
    ++faults;
    if (GetParam().fault != FaultyImage::Fault::kCrashAfterWrite) {
      EXPECT_FALSE(replaced);
      EXPECT_NE(err.find("injected fault"), std::string::npos) << err;
    }
    EXPECT_GE(memory.bytes().size(), before.size());
    std::string data;
    ASSERT_TRUE(read_data(&memory, &data, &err)) << err;
    EXPECT_TRUE(data == kOldData || data == kNewData);

    write_file(dir / "after.vdi", memory.bytes());
    std::string output;
    const int check =
        qemu_img("check " + shell_quote(dir / "after.vdi"), &output);
    EXPECT_TRUE(check == 0 || check == 3) << output;
    read_back_image(dir / "after.vdi", dir / "after.img");
    const FsckReport report =
        fsck_volume(dir / "after.img", kPartition, kVolumeSize);
    for (const std::string& message : report.messages) {
      EXPECT_TRUE(harmless_after_fault(message)) << message;
    }
  }
  EXPECT_GT(faults, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VdiFaults,
    testing::Values(FaultCase{"failed_write", FaultyImage::Fault::kFailWrite},
                    FaultCase{"failed_sync", FaultyImage::Fault::kFailSync},
                    FaultCase{"crash", FaultyImage::Fault::kCrashAfterWrite}),
    case_label<FaultCase>);

// A VDI damaged in one place, or of a kind not read here.
struct RefusedCase {
  const char* label;
  void (*damage)(std::string* vdi);
  const char* message;  // in full, or the start of the message
};

class VdiRefusals : public testing::TestWithParam<RefusedCase> {};

TEST_P(VdiRefusals, BeforeAnythingIsWritten) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  std::string vdi = make_vdi(dir, "", kLargeDisk);
  GetParam().damage(&vdi);
  MemoryImage memory(vdi);
  std::string err;
  EXPECT_FALSE(replace_in(&memory, &err));
  EXPECT_EQ(err.rfind(GetParam().message, 0), 0u) << err;
  EXPECT_TRUE(memory.bytes() == vdi) << "the VDI changed";
}

INSTANTIATE_TEST_SUITE_P(
    Damages, VdiRefusals,
    testing::Values(
        RefusedCase{"entry_past_the_end_of_the_file",
                    [](std::string* v) {
                      set_entry(v, 5, 2);
                      set_field(v, vdi::VDI_BlocksAllocated, 3);
                    },
                    "disk.vdi: the VDI image is damaged: block 5 names data "
                    "block 2, which reaches past the end of the file at byte "
                    "2130432: it is cut short; it was left as it was\n"
                    "hint: restore it from a backup"},
        RefusedCase{"cut_short",
                    [](std::string* v) { v->resize(v->size() - kSector); },
                    "disk.vdi: the VDI image is damaged: block 1 names data "
                    "block 1, which reaches past the end of the file"},
        // Past the part of the map that reading the volume needs: found
        // before the first write.
        RefusedCase{"far_entry_past_the_count",
                    [](std::string* v) { set_entry(v, 8000, 2); },
                    "disk.vdi: the VDI image is damaged: block 8000 names "
                    "data block 2, but its header counts only 2 allocated "
                    "blocks"},
        RefusedCase{"two_entries_for_one_block",
                    [](std::string* v) { set_entry(v, 6, entry(v, 0)); },
                    "disk.vdi: the VDI image is damaged: blocks 0 and 6 both "
                    "name data block 0"},
        RefusedCase{
            "count_too_high",
            [](std::string* v) { set_field(v, vdi::VDI_BlocksAllocated, 3); },
            "disk.vdi: the VDI image is damaged: its header counts 3 "
            "allocated blocks, its block map 2"},
        RefusedCase{
            "count_too_low",
            [](std::string* v) { set_field(v, vdi::VDI_BlocksAllocated, 1); },
            "disk.vdi: the VDI image is damaged: block 1 names data "
            "block 1, but its header counts only 1"},
        RefusedCase{"count_past_the_map",
                    [](std::string* v) {
                      set_field(v, vdi::VDI_BlocksAllocated, 8193);
                    },
                    "disk.vdi: the VDI image is damaged: its header counts "
                    "8193 allocated blocks, more than the 8192 of its block "
                    "map"},
        RefusedCase{"map_too_small",
                    [](std::string* v) { set_field(v, vdi::VDI_Blocks, 2); },
                    "disk.vdi: the VDI image is damaged: its block map has 2 "
                    "entries, too few for a disk of 8589934592 bytes in "
                    "blocks of 1048576"},
        RefusedCase{"largest_disk_size",
                    [](std::string* v) {
                      set_field(v, vdi::VDI_DiskSize, 0xFFFFFFFF);
                      set_field(v, vdi::VDI_DiskSize + 4, 0xFFFFFFFF);
                    },
                    "disk.vdi: the VDI image is damaged: its block map has "
                    "8192 entries, too few for a disk of 18446744073709551615 "
                    "bytes"},
        RefusedCase{
            "data_inside_the_map",
            [](std::string* v) { set_field(v, vdi::VDI_DataOffset, 4096); },
            "disk.vdi: the VDI image is damaged: its data at byte "
            "4096 begins before the end of its block map at byte "
            "33280"},
        RefusedCase{
            "map_inside_the_header",
            [](std::string* v) { set_field(v, vdi::VDI_BlocksOffset, 0x100); },
            "disk.vdi: the VDI image is damaged: its block map at "
            "byte 256 overlaps its header"},
        RefusedCase{"map_past_the_end",
                    [](std::string* v) {
                      set_field(v, vdi::VDI_BlocksOffset, 0x7fffff00);
                    },
                    "disk.vdi: the VDI image is damaged: its block map at "
                    "byte 2147483392 reaches past the end of the file"},
        RefusedCase{
            "block_of_part_of_a_sector",
            [](std::string* v) { set_field(v, vdi::VDI_BlockSize, 1000); },
            "disk.vdi: the VDI image is damaged: its blocks of 1000 "
            "bytes are no whole number of sectors"},
        RefusedCase{"unknown_type",
                    [](std::string* v) { set_field(v, vdi::VDI_ImageType, 7); },
                    "disk.vdi: the VDI image is damaged: its header gives "
                    "the unknown image type 7"},
        RefusedCase{
            "differencing",
            [](std::string* v) {
              set_field(v, vdi::VDI_ImageType, vdi::kDifferencing);
            },
            "disk.vdi: a differencing VDI image, which holds only what "
            "changed since its parent VDI\n"
            "hint: have VirtualBox make one whole image of it and its parent "
            "first (VBoxManage clonemedium disk disk.vdi whole.vdi) and use "
            "that\n"
            "hint: or make a raw image of that whole one: qemu-img convert -O "
            "raw whole.vdi raw.img"},
        RefusedCase{"undo",
                    [](std::string* v) {
                      set_field(v, vdi::VDI_ImageType, vdi::kUndo);
                    },
                    "disk.vdi: an undo VDI image, which holds only what "
                    "changed since its parent VDI\nhint: have VirtualBox"},
        RefusedCase{
            "version_1_2",
            [](std::string* v) { set_field(v, vdi::VDI_Version, 0x00010002); },
            "disk.vdi: a VirtualBox VDI image of version 1.2, which "
            "is not read here (only 1.1 is)\nhint: have VirtualBox "
            "copy it into one of version 1.1: VBoxManage "
            "clonemedium disk disk.vdi copy.vdi"},
        RefusedCase{
            "unknown_header_size",
            [](std::string* v) { set_field(v, vdi::VDI_HeaderSize, 0x1a0); },
            "disk.vdi: a VirtualBox VDI image whose header of 416 "
            "bytes is not one of version 1.1\nhint: have VirtualBox "
            "make a new copy of it"},
        RefusedCase{
            "block_too_large",
            [](std::string* v) { set_field(v, vdi::VDI_BlockSize, 128 << 20); },
            "disk.vdi: a VirtualBox VDI image in blocks of 134217728 "
            "bytes, larger than the 64 MiB read here\nhint: convert "
            "it to a raw image first: qemu-img convert -O raw "
            "disk.vdi raw.img"}),
    case_label<RefusedCase>);

}  // namespace
}  // namespace kva2zeb
