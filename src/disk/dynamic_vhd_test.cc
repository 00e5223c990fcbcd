// Dynamic VHDs that qemu-img makes of disks with a FAT volume, read and
// written here and judged by what qemu-img reads back of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "disk/disk_container.h"
#include "disk/vhd_layout.h"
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
// A disk whose table of 4096 entries the run reads only the first part of.
constexpr std::uint64_t kLargeDisk = 8ull << 30;

const std::string kOldData = pattern(1500, 'o');
const std::string kNewData = pattern(5000, 'n');

// The run's replace, through a VHD over the file.
bool replace_in(ImageFile* file, std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), "disk.vhd", nullptr, err);
  if (disk == nullptr) return false;
  std::unique_ptr<FatVolume> volume = open_volume(disk.get(), err, "disk.vhd");
  return volume != nullptr &&
         volume->replace_through(disk.get(), dos_path_names(kDataPath),
                                 kNewData, err);
}

bool read_data(ImageFile* file, std::string* data, std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), "disk.vhd", nullptr, err);
  if (disk == nullptr) return false;
  std::unique_ptr<FatVolume> volume = open_volume(disk.get(), err, "disk.vhd");
  if (volume == nullptr) return false;
  Lookup found;
  std::unique_ptr<InputFile> input =
      volume->open_for_reading(dos_path_names(kDataPath), &found, err);
  return input != nullptr && read_up_to(input.get(), 1 << 20, data, err);
}

// Where the VHD's structures are, as its footer and header say.
std::uint64_t header_offset(const std::string& v) {
  return get_be64(reinterpret_cast<const std::uint8_t*>(v.data()) +
                  vhd::VHD_DataOffset);
}

std::uint8_t* at(std::string* v, std::uint64_t offset) {
  return reinterpret_cast<std::uint8_t*>(&(*v)[offset]);
}

std::uint64_t table_offset(std::string* v) {
  return get_be64(at(v, header_offset(*v) + vhd::DDH_TableOffset));
}

std::uint32_t entry(std::string* v, std::uint32_t block) {
  return get_be32(at(v, table_offset(v) + 4 * block));
}

void set_entry(std::string* v, std::uint32_t block, std::uint32_t sector) {
  put_be32(sector, at(v, table_offset(v) + 4 * block));
}

void put_checksum(std::uint8_t* bytes, std::size_t size,
                  std::size_t checksum_at) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (i < checksum_at || i >= checksum_at + 4) sum += bytes[i];
  }
  put_be32(~sum, bytes + checksum_at);
}

// Changes a 4-byte field of the header and keeps its checksum.
void set_header_field(std::string* v, std::size_t field, std::uint32_t value) {
  std::uint8_t* header = at(v, header_offset(*v));
  put_be32(value, header + field);
  put_checksum(header, vhd::kHeaderSize, vhd::DDH_Checksum);
}

// The disk type in both copies of the footer, checksums kept.
void set_disk_type(std::string* v, std::uint32_t type) {
  for (std::uint64_t offset : {std::uint64_t{0}, v->size() - 512}) {
    put_be32(type, at(v, offset + vhd::VHD_DiskType));
    put_checksum(at(v, offset), vhd::kFooterSize, vhd::VHD_Checksum);
  }
}

std::string footer_of(const std::string& v) {
  return v.substr(v.size() - vhd::kFooterSize);
}

TEST(DynamicVhd, ReadsWhatQemuImgReadsAndRefusesBitmapsThatDisagree) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  std::string vhd = make_dynamic_vhd_disk(dir, kOldData);
  read_back_vhd(dir / "disk.vhd", dir / "back.img");
  const std::string raw = read_file(dir / "back.img");

  // The first blocks, allocated or not.
  MemoryImage memory(vhd, false);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&memory), "disk.vhd", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  EXPECT_EQ(disk->size(), raw.size());
  std::string head(8 << 20, '\0');
  ASSERT_TRUE(disk->read_at(0, &head[0], head.size(), &err)) << err;
  EXPECT_TRUE(head == raw.substr(0, head.size()));

  // A sector of zeros that the bitmap leaves unmarked reads alike either
  // way; one of other bytes is read as zeros by some readers and as its
  // bytes by others, and refused.
  ASSERT_EQ(raw.substr(kSector, kSector), std::string(kSector, '\0'));
  const std::uint64_t block = std::uint64_t{entry(&vhd, 0)} * kSector;
  vhd[block] = static_cast<char>(vhd[block] & ~0x40);
  MemoryImage unmarked(vhd, false);
  disk = open_disk(std::make_unique<ImageView>(&unmarked), "disk.vhd", nullptr,
                   &err);
  ASSERT_NE(disk, nullptr) << err;
  std::string sectors(2 * kSector, 'x');
  ASSERT_TRUE(disk->read_at(0, &sectors[0], sectors.size(), &err)) << err;
  EXPECT_TRUE(sectors == raw.substr(0, 2 * kSector));

  vhd[block] = static_cast<char>(vhd[block] & 0x7f);
  MemoryImage differs(vhd, false);
  disk = open_disk(std::make_unique<ImageView>(&differs), "disk.vhd", nullptr,
                   &err);
  ASSERT_NE(disk, nullptr) << err;
  EXPECT_FALSE(disk->read_at(kSector, &sectors[0], kSector, &err));
  EXPECT_EQ(err,
            "disk.vhd: the dynamic VHD is damaged: the bitmap of block 0 "
            "leaves its sector 0 unmarked, which holds bytes other than "
            "zeros; it was left as it was\nhint: restore it from a backup");
}

// Sectors written at the start of an allocated block that its bitmap left
// unmarked are marked: a reader that goes by the bitmap reads them back.
TEST(DynamicVhd, MarksTheFirstSectorsThatItWritesInABlock) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  std::string vhd = make_dynamic_vhd_disk(dir, kOldData);
  read_back_vhd(dir / "disk.vhd", dir / "back.img");
  const std::string raw = read_file(dir / "back.img");
  ASSERT_EQ(raw.substr(kSector, 7 * kSector), std::string(7 * kSector, '\0'));
  // Sectors 1 to 7 of block 0, zeros, left unmarked.
  const std::uint64_t bitmap = std::uint64_t{entry(&vhd, 0)} * kSector;
  vhd[bitmap] = static_cast<char>(vhd[bitmap] & 0x80);
  MemoryImage memory(vhd);
  std::string err;
  std::unique_ptr<ImageFile> disk = open_disk(
      std::make_unique<ImageView>(&memory), "disk.vhd", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  const std::string written = pattern(8 * kSector, 'w');
  ASSERT_TRUE(disk->write_at(0, written.data(), written.size(), &err)) << err;

  disk = open_disk(std::make_unique<ImageView>(&memory), "disk.vhd", nullptr,
                   &err);
  ASSERT_NE(disk, nullptr) << err;
  std::string read(written.size(), '\0');
  ASSERT_TRUE(disk->read_at(0, &read[0], read.size(), &err)) << err;
  EXPECT_TRUE(read == written);
  write_file(dir / "after.vhd", memory.bytes());
  read_back_vhd(dir / "after.vhd", dir / "after.img");
  EXPECT_TRUE(read_file(dir / "after.img").substr(0, written.size()) ==
              written);
}

// The dynamic VHD of the disk raw in blocks of block_size bytes, each that
// holds more than zeros allocated and all marked; its footer, and its
// header but for the table and the block size, those of the VHD like.
std::string in_blocks_of(const std::string& raw, const std::string& like,
                         std::uint32_t block_size) {
  const std::string footer = footer_of(like);
  std::string header = like.substr(header_offset(like), vhd::kHeaderSize);
  const auto blocks =
      static_cast<std::uint32_t>((raw.size() + block_size - 1) / block_size);
  const std::uint64_t table = vhd::kFooterSize + vhd::kHeaderSize;
  const std::uint64_t table_size =
      (std::uint64_t{blocks} * 4 + kSector - 1) / kSector * kSector;
  auto* h = reinterpret_cast<std::uint8_t*>(&header[0]);
  put_be32(0, h + vhd::DDH_TableOffset);
  put_be32(static_cast<std::uint32_t>(table), h + vhd::DDH_TableOffset + 4);
  put_be32(blocks, h + vhd::DDH_MaxTableEntries);
  put_be32(block_size, h + vhd::DDH_BlockSize);
  put_checksum(h, vhd::kHeaderSize, vhd::DDH_Checksum);
  std::string v = footer + header + std::string(table_size, '\xff');
  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::string data =
        raw.substr(std::size_t{block} * block_size, block_size);
    if (data.find_first_not_of('\0') == std::string::npos) continue;
    put_be32(static_cast<std::uint32_t>(v.size() / kSector),
             at(&v, table + 4 * block));
    v += std::string(kSector, '\xff') + data;
  }
  return v + footer;
}

// Blocks of 512 KiB, of which the new data file takes one that was not
// allocated: qemu-img reads back the volume with it.
TEST(DynamicVhd, WritesBlocksSmallerThan2MiB) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string like = make_dynamic_vhd_disk(dir, kOldData);
  read_back_vhd(dir / "disk.vhd", dir / "back.img");
  const std::string vhd =
      in_blocks_of(read_file(dir / "back.img"), like, 512 << 10);
  MemoryImage memory(vhd);
  std::string err;
  std::string data;
  ASSERT_TRUE(read_data(&memory, &data, &err)) << err;
  EXPECT_EQ(data, kOldData);
  ASSERT_TRUE(replace_in(&memory, &err)) << err;
  EXPECT_GT(memory.bytes().size(), vhd.size()) << "no block was added";

  write_file(dir / "after.vhd", memory.bytes());
  read_back_vhd(dir / "after.vhd", dir / "after.img");
  const FsckReport report =
      fsck_volume(dir / "after.img", kVolumeOffset, 8192 * kSector);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(dir / "after.img", "/_DAT/DOSMGR.DAT", kVolumeOffset),
            kNewData);
}

// Block 0, which holds the volume's FATs and directories, moved past 4 GiB
// in a sparse file: the replace reads and writes there, and qemu-img reads
// back the volume with the new file.
TEST(DynamicVhd, ReplacesInABlockPast4GiBInTheFile) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  std::string vhd = make_dynamic_vhd_disk(dir, kOldData);
  const std::string footer = footer_of(vhd);
  const std::uint64_t from = std::uint64_t{entry(&vhd, 0)} * kSector;
  const std::uint64_t block_bytes = kSector + (2 << 20);
  const std::uint64_t to = (std::uint64_t{1} << 32) + 64 * kSector;
  set_entry(&vhd, 0, static_cast<std::uint32_t>(to / kSector));
  const std::string block = vhd.substr(from, block_bytes);
  vhd.resize(vhd.size() - kSector);
  const std::string path = dir / "far.vhd";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(vhd.data(), static_cast<std::streamsize>(vhd.size()));
    out.seekp(static_cast<std::streamoff>(to));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.write(footer.data(), static_cast<std::streamsize>(footer.size()));
    ASSERT_TRUE(out.good());
  }

  std::string err;
  std::unique_ptr<ImageFile> disk =
      open_disk(open_host_image(path, true, &err), "far.vhd", nullptr, &err);
  ASSERT_NE(disk, nullptr) << err;
  std::unique_ptr<FatVolume> volume = open_volume(disk.get(), &err, "far.vhd");
  ASSERT_NE(volume, nullptr) << err;
  ASSERT_TRUE(volume->replace_through(disk.get(), dos_path_names(kDataPath),
                                      kNewData, &err))
      << err;
  volume.reset();
  disk.reset();
  read_back_vhd(path, dir / "after.img");
  const FsckReport report =
      fsck_volume(dir / "after.img", kVolumeOffset, 8192 * kSector);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(dir / "after.img", "/_DAT/DOSMGR.DAT", kVolumeOffset),
            kNewData);
}

// The table is read as far as the run reaches: a disk of 8 GiB, whose
// table has 4096 entries, costs the few bytes more that its first part
// takes than the table of one of 16 MiB.
TEST(DynamicVhd, ReadsTheTableOnlyAsFarAsTheRunReaches) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir small_dir, large_dir;
  MemoryImage small(make_dynamic_vhd_disk(small_dir, kOldData), false);
  MemoryImage large(make_dynamic_vhd_disk(large_dir, kOldData, kLargeDisk),
                    false);
  std::string data, err;
  ASSERT_TRUE(read_data(&small, &data, &err)) << err;
  ASSERT_TRUE(read_data(&large, &data, &err)) << err;
  EXPECT_EQ(data, kOldData);
  EXPECT_LE(large.bytes_read(), small.bytes_read() + kSector);
}

// The drive reads the file that it put into a new block, though what it
// read of the VHD before knew no such block.
struct FaultCase {
  const char* label;
  FaultyImage::Fault fault;
};

class DynamicVhdFaults : public testing::TestWithParam<FaultCase> {};

// Whatever write fails or is lost while the new data file takes a new
// block, the VHD ends in its footer and holds the old file or the new one,
// and qemu-img reads a volume from it that fsck.fat finds lost clusters
// in at worst.
TEST_P(DynamicVhdFaults, OldOrNewFileAndAlwaysAFooter) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string before = make_dynamic_vhd_disk(dir, kOldData);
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

    EXPECT_EQ(footer_of(memory.bytes()), footer_of(before));
    std::string data;
    ASSERT_TRUE(read_data(&memory, &data, &err)) << err;
    EXPECT_TRUE(data == kOldData || data == kNewData);

    write_file(dir / "after.vhd", memory.bytes());
    read_back_vhd(dir / "after.vhd", dir / "after.img");
    const FsckReport report =
        fsck_volume(dir / "after.img", kVolumeOffset, 8192 * kSector);
    for (const std::string& message : report.messages) {
      EXPECT_TRUE(harmless_after_fault(message)) << message;
    }
  }
  EXPECT_GT(faults, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DynamicVhdFaults,
    testing::Values(FaultCase{"failed_write", FaultyImage::Fault::kFailWrite},
                    FaultCase{"failed_sync", FaultyImage::Fault::kFailSync},
                    FaultCase{"crash", FaultyImage::Fault::kCrashAfterWrite}),
    case_label<FaultCase>);

// A VHD damaged in one place, or of a kind not read here.
struct RefusedCase {
  const char* label;
  void (*damage)(std::string* vhd);
  const char* reason;  // in the message
};

class DynamicVhdRefusals : public testing::TestWithParam<RefusedCase> {};

TEST_P(DynamicVhdRefusals, BeforeAnythingIsWritten) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  std::string vhd = make_dynamic_vhd_disk(dir, kOldData, kLargeDisk);
  GetParam().damage(&vhd);
  MemoryImage memory(vhd);
  std::string err;
  EXPECT_FALSE(replace_in(&memory, &err));
  EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
  EXPECT_EQ(err.rfind("disk.vhd: ", 0), 0u) << err;
  EXPECT_TRUE(memory.bytes() == vhd) << "the VHD changed";
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DynamicVhdRefusals,
    testing::Values(
        RefusedCase{
            "entry_past_the_end",
            [](std::string* v) {
              set_entry(v, 1, static_cast<std::uint32_t>(v->size() / kSector));
            },
            "block 1 at byte "},
        // Past the part of the table that reading the volume needs: found
        // before the first write.
        RefusedCase{"far_entry_past_the_end",
                    [](std::string* v) { set_entry(v, 3000, 0x7fffffff); },
                    "block 3000 at byte 1099511627264 of the file reaches "
                    "outside the file"},
        RefusedCase{"block_overlaps_the_table",
                    [](std::string* v) {
                      set_entry(v, 1,
                                static_cast<std::uint32_t>(table_offset(v) /
                                                           kSector));
                    },
                    "overlaps the block allocation table"},
        RefusedCase{"block_overlaps_the_header",
                    [](std::string* v) { set_entry(v, 1, 1); },
                    "overlaps the dynamic header"},
        // A file cut inside its last block, the footer put back.
        RefusedCase{"block_past_the_footer",
                    [](std::string* v) {
                      std::uint32_t last = 0;
                      for (std::uint32_t block = 0; block < 4096; ++block) {
                        const std::uint32_t sector = entry(v, block);
                        if (sector != vhd::kUnallocated) {
                          last = std::max(last, sector);
                        }
                      }
                      const std::string footer = footer_of(*v);
                      v->resize(std::uint64_t{last} * kSector + (1 << 20));
                      *v += footer;
                    },
                    "reaches outside the file, whose footer is at byte"},
        RefusedCase{"blocks_overlap",
                    [](std::string* v) { set_entry(v, 1, entry(v, 0)); },
                    "blocks 0 and 1 overlap in the file"},
        RefusedCase{"footer_checksum",
                    [](std::string* v) { (*v)[v->size() - 512 + 70] ^= 1; },
                    "the checksum of its footer does not hold"},
        RefusedCase{
            "no_footer_at_the_end",
            [](std::string* v) { v->replace(v->size() - 512, 512, 512, '\0'); },
            "its last 512 bytes are no footer"},
        // What qemu-img reads and what this reads would differ.
        RefusedCase{"no_copy_of_the_footer_at_the_start",
                    [](std::string* v) { v->replace(0, 512, 512, '\0'); },
                    "the copy of its footer at the start is missing"},
        RefusedCase{"copy_of_the_footer_differs",
                    [](std::string* v) {
                      (*v)[24] ^= 1;  // its time stamp
                      put_checksum(at(v, 0), vhd::kFooterSize,
                                   vhd::VHD_Checksum);
                    },
                    "the copy of its footer at the start differs from the "
                    "footer at byte 24"},
        RefusedCase{"unmarked_sector_that_holds_bytes",
                    [](std::string* v) {
                      const std::uint64_t bitmap = entry(v, 0) * kSector;
                      (*v)[bitmap] = static_cast<char>((*v)[bitmap] & 0x7f);
                    },
                    "the bitmap of block 0 leaves its sector 0 unmarked, "
                    "which holds bytes other than zeros"},
        RefusedCase{"header_checksum",
                    [](std::string* v) { (*v)[header_offset(*v) + 100] ^= 1; },
                    "the checksum of its dynamic header does not hold"},
        RefusedCase{"table_too_small",
                    [](std::string* v) {
                      set_header_field(v, vhd::DDH_MaxTableEntries, 2);
                    },
                    "its block allocation table has 2 entries, too few for a "
                    "disk of "},
        RefusedCase{
            "differencing",
            [](std::string* v) { set_disk_type(v, vhd::kDifferencing); },
            "a differencing VHD, which holds only what changed since "
            "its parent disk\nhint: merge it into its parent first "
            "(qemu-img commit disk.vhd"}),
    case_label<RefusedCase>);

}  // namespace
}  // namespace kva2zeb
