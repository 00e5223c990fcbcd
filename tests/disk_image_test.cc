// Finding the FAT volume in an image: a bare volume, a partition of an MBR
// disk (primary or logical), a fixed VHD of either; every other kind of
// image refused with what it is and how to make a raw disk of it.
#include "disk_image.h"

#include <gtest/gtest.h>

#include "fat_tools.h"
#include "fat_volume.h"
#include "image_file.h"
#include "test_support.h"

namespace kva2zeb {
namespace {

// A partition's start times this gives the byte offset that the search must report: sector 63 is
// byte 32256 and sector 2048 is byte 1048576.
constexpr std::uint64_t kSector = 512;
// The FAT16 volume that the partitions hold: 4 MB.
constexpr std::uint64_t kVolumeSectors = 8192;

// Makes the disk and the volume as separate files, then puts the volume in at sector start. That
// number has to repeat the start of the partition meant to hold the volume, because nothing here
// compares it with partitions.
void put_volume_on_disk(const std::string& path, std::uint64_t start,
                        const std::vector<std::string>& partitions) {
  // 16 MiB is 32768 sectors, enough for the furthest volume used here, which takes sectors 10240
  // to 18431.
  make_mbr_disk(path, 16 << 20, partitions);
  const std::string volume = path + ".volume";
  make_volume(FatKind::kFat16, volume);
  place_volume(volume, path, start * kSector);
}

// Reads the whole file and writes it back longer. A VHD footer belongs at the very end, so this
// must come after the disk is complete.
void append(const std::string& path, const std::string& bytes) {
  write_file(path, read_file(path) + bytes);
}

// A file that starts with header, as big as a small disk.
void write_header(const std::string& path, const std::string& header) {
  std::string bytes = header;
  bytes.resize(64 * 1024, '\0');
  write_file(path, bytes);
}

// The third partition lies inside the second, an extended one over sectors 8192 to 24575, and so
// becomes a logical partition. Those are numbered from 5 even when primary numbers are free, so
// the FAT partition is 5 and there is no 6.
const std::vector<std::string> kLogical = {
    "start=2048, size=4096, type=83",
    "start=8192, size=16384, type=5",
    "start=10240, size=8192, type=6",
};

// refusal picks the half of the test that a case goes through: when it is set, offset is not
// looked at. build is a plain function pointer, so the lambdas below cannot capture anything.
struct ImageCase {
  const char* label;
  void (*build)(const std::string& path);
  int partition;
  std::uint64_t offset;  // of the volume, when found
  const char* refusal;   // else what the message says the image is
  bool made_by_tools;    // else written here, on any host
};

const ImageCase kImages[] = {
    {"bare_floppy",
     [](const std::string& p) { make_volume(FatKind::kFloppy12, p); },
     kFirstFatPartition, 0, nullptr, true},
    {"mbr_fat16_at_sector_63",
     [](const std::string& p) {
       put_volume_on_disk(p, 63, {"start=63, size=8192, type=6"});
     },
     kFirstFatPartition, 63 * kSector, nullptr, true},
    {"mbr_fat16_at_sector_2048",
     [](const std::string& p) {
       // The first partition, sectors 1 to 2047, is not a FAT one, so the search has to pass over
       // it instead of taking the first entry.
       put_volume_on_disk(
           p, 2048,
           {"start=1, size=2047, type=83", "start=2048, size=8192, type=e"});
     },
     kFirstFatPartition, 2048 * kSector, nullptr, true},
    {"logical_partition_first_fat",
     [](const std::string& p) { put_volume_on_disk(p, 10240, kLogical); },
     kFirstFatPartition, 10240 * kSector, nullptr, true},
    {"logical_partition_by_number",
     [](const std::string& p) { put_volume_on_disk(p, 10240, kLogical); }, 5,
     10240 * kSector, nullptr, true},
    {"fixed_vhd",
     [](const std::string& p) {
       put_volume_on_disk(p, 2048, {"start=2048, size=8192, type=6"});
       // A fixed VHD is the raw disk with a footer behind it, so the volume's offset is the same
       // as without the footer.
       append(p, vhd_footer(2, 16 << 20));
     },
     kFirstFatPartition, 2048 * kSector, nullptr, true},
    {"extended_partition_by_number",
     [](const std::string& p) { put_volume_on_disk(p, 10240, kLogical); }, 2, 0,
     "partition 2 is the extended partition", true},
    {"no_such_partition",
     [](const std::string& p) { put_volume_on_disk(p, 10240, kLogical); }, 6, 0,
     "the disk has no partition 6", true},
    {"bare_volume_by_number",
     [](const std::string& p) { make_volume(FatKind::kFloppy12, p); }, 1, 0,
     "a single volume", true},
    {"no_fat_partition",
     [](const std::string& p) {
       make_mbr_disk(p, 4 << 20, {"start=2048, size=4096, type=83"});
     },
     kFirstFatPartition, 0, "no partition of the disk is a FAT partition",
     true},
    {"vhd_bad_checksum",
     [](const std::string& p) {
       put_volume_on_disk(p, 2048, {"start=2048, size=8192, type=6"});
       std::string footer = vhd_footer(2, 16 << 20);
       // Byte 70 lies behind the checksum field, in the identifier that the checksum covers. The
       // footer therefore still reads as that of a fixed VHD, and only its sum disagrees.
       footer[70] = 'x';
       append(p, footer);
     },
     kFirstFatPartition, 0, "its checksum does not hold", true},
    {"dynamic_vhd",
     [](const std::string& p) {
       const std::string footer = vhd_footer(3, 16 << 20);
       write_header(p, footer);
       append(p, footer);
     },
     kFirstFatPartition, 0, "a dynamic VHD", false},
    {"differencing_vhd",
     [](const std::string& p) { write_header(p, vhd_footer(4, 16 << 20)); },
     kFirstFatPartition, 0, "a differencing VHD", false},
    {"qcow2",
     [](const std::string& p) {
       // The length is given because the literal holds NUL bytes, at which a conversion from a C
       // string would stop.
       write_header(p, std::string("QFI\xfb\0\0\0\3", 8));
     },
     kFirstFatPartition, 0, "a qcow2 image", false},
    {"vdi",
     [](const std::string& p) {
       std::string header = "<<< Oracle VM VirtualBox Disk Image >>>\n";
       // Pads the text so that the four signature bytes land at offset 64, where a VDI header has
       // them.
       header.resize(0x40, '\0');
       header += std::string("\x7f\x10\xda\xbe", 4);
       write_header(p, header);
     },
     kFirstFatPartition, 0, "a VirtualBox VDI image", false},
    {"vmdk_sparse",
     [](const std::string& p) { write_header(p, "KDMV\1\0\0\0"); },
     kFirstFatPartition, 0, "a VMDK image", false},
    {"vmdk_descriptor",
     [](const std::string& p) {
       write_header(p, "# Disk DescriptorFile\nversion=1\n");
     },
     kFirstFatPartition, 0, "a VMDK image", false},
    {"gpt",
     [](const std::string& p) {
       // The doubled backslashes leave \n for the shell's printf to turn into line ends, and &&
       // keeps sfdisk from running when truncate failed.
       must_run("truncate -s 4M " + shell_quote(p) +
                " && printf 'label: gpt\\nstart=2048, size=4096\\n' | "
                "sfdisk -q " +
                shell_quote(p));
     },
     kFirstFatPartition, 0, "a disk with a GPT partition table", true},
    {"no_fat_volume",
     [](const std::string& p) { write_header(p, "just some text\n"); },
     kFirstFatPartition, 0, "neither a FAT volume nor a disk", false},
};

class DiskImageCase : public testing::TestWithParam<ImageCase> {};

TEST_P(DiskImageCase, FindsTheVolumeOrSaysWhatTheImageIs) {
  const ImageCase& c = GetParam();
  const std::string unavailable = fat_tools_unavailable();
  // Has to come before build, which needs the tools for these cases. Cases that write their header
  // by hand still run.
  if (c.made_by_tools && !unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir dir;
  const std::string path = dir / "disk.img";
  c.build(path);

  std::string err;
  std::unique_ptr<ImageFile> image = open_host_image(path, false, &err);
  ASSERT_NE(image, nullptr) << err;
  VolumeLocation where;
  const bool found =
      locate_fat_volume(image.get(), "disk.img", c.partition, &where, &err);
  if (c.refusal != nullptr) {
    EXPECT_FALSE(found);
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
    // rfind from position 0 tests for a prefix: the message opens with the name passed in, not
    // with the temporary path.
    EXPECT_EQ(err.rfind("disk.img: ", 0), 0u) << err;
    return;
  }
  ASSERT_TRUE(found) << err;
  EXPECT_EQ(where.offset, c.offset);
  // The bare floppy starts at 0 and has a size of its own; the partitioned cases all hold 8192
  // sectors, 4194304 bytes.
  if (c.offset != 0) {
    EXPECT_EQ(where.length, kVolumeSectors * kSector);
  }

  // The volume found is the one that the tools write to and check.
  mtools("mmd", path, "::/_DAT", where.offset);
  // The old file has 17 bytes and the new contents 3000, so the replacement has to grow the file.
  mtools_put(path, "/_DAT/DOSMGR.DAT", "the old data file", where.offset);
  // mtools has changed the file since the first open, so it is opened anew. The location found
  // earlier still holds, as only the volume's contents changed.
  image = open_host_image(path, true, &err);
  ASSERT_NE(image, nullptr) << err;
  std::unique_ptr<FatVolume> volume =
      FatVolume::open(image.get(), "disk.img", where, &err);
  ASSERT_NE(volume, nullptr) << err;
  const std::string contents(3000, 'n');
  ASSERT_TRUE(volume->replace_file(image.get(), {"_DAT", "DOSMGR.DAT"},
                                   contents, &err))
      << err;
  // Lets go of the image before mtools and fsck read the file from outside.
  image.reset();
  EXPECT_EQ(mtools_read(path, "/_DAT/DOSMGR.DAT", where.offset), contents);
  const FsckReport report = fsck_volume(path, where.offset, where.length);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Images, DiskImageCase, testing::ValuesIn(kImages),
                         case_label<ImageCase>);

}  // namespace
}  // namespace kva2zeb
