// Finding the FAT volume in an image: a bare volume, a partition of an MBR
// disk (primary or logical), a fixed VHD of either; every other kind of
// image refused with what it is and how to make a raw disk of it.
#include "disk/disk_image.h"

#include <gtest/gtest.h>

#include "disk/boot_sector_layout.h"
#include "disk/disk_container.h"
#include "platform/host_image_file.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/hand_made_disk.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// Partition tables count in sectors, while VolumeLocation and the image reads count in bytes, so
// expected places are multiplied by this: sector 63 is byte 32256.
constexpr std::uint64_t kSector = 512;
// The FAT16 volume that the partitions hold: 4 MB.
constexpr std::uint64_t kVolumeSectors = 8192;

// Formats the volume in a side file and copies it to sector start of a 16 MB disk. Nothing ties
// start to the table: the caller must give the same sector as the entry in partitions that is to
// hold the volume, or that partition stays without one.
void put_volume_on_disk(const std::string& path, std::uint64_t start,
                        const std::vector<std::string>& partitions) {
  make_mbr_disk(path, 16 << 20, partitions);
  const std::string volume = path + ".volume";
  make_volume(FatKind::kFat16, volume);
  place_volume(volume, path, start * kSector);
}

// Rewrites the whole file with bytes after its old end. Used for the VHD footer, which belongs in
// the last 512 bytes, so it must come after everything else has been written.
void append(const std::string& path, const std::string& bytes) {
  write_file(path, read_file(path) + bytes);
}

// A file that starts with header, as big as a small disk.
void write_header(const std::string& path, const std::string& header) {
  std::string bytes = header;
  // The zeros matter as much as the header: fields that a case leaves out read as 0, which is
  // where "clusters of 2^0 bytes" and "grains of 0 sectors" come from. They also restore the zeros
  // of a plain literal such as "KDMV\1\0\0\0", which becomes a std::string of five bytes because
  // the conversion stops at the first NUL.
  bytes.resize(64 * 1024, '\0');
  write_file(path, bytes);
}

// The logical partition lies inside the extended one (sectors 8192 to 24575), with 2048 sectors
// before it for the table that describes it. Linux numbering makes these 1, 2 and 5, so 5 is also
// the first FAT partition, and 6 does not exist.
const std::vector<std::string> kLogical = {
    "start=2048, size=4096, type=83",
    "start=8192, size=16384, type=5",
    "start=10240, size=8192, type=6",
};

// One image and what must come of it. With refusal null the volume must be found at offset;
// otherwise offset is not looked at, and refusal need only occur somewhere in the message.
struct ImageCase {
  // Handed to GoogleTest through case_label, which wants test names that are unique and made of
  // letters, digits and underscores.
  const char* label;
  // A plain function pointer, so the lambdas in the table cannot capture: everything a case needs
  // besides the path has to be written in its body or at namespace scope.
  void (*build)(const std::string& path);
  int partition;
  std::uint64_t offset;  // of the volume, when found
  const char* refusal;   // else what the message says the image is
  bool made_by_tools;    // else written here, on any host
  // Its first sector tells that it is a disk image of a kind that a drive
  // reads, whether or not the drive can find the volume in it.
  bool begins_disk_image = true;
};

// The entries are filled in by position. begins_disk_image comes last and defaults to true, so
// only the plain text file at the end, which is no disk image, has to spell it out.
const ImageCase kImages[] = {
    {"bare_floppy",
     [](const std::string& p) { make_volume(FatKind::kFloppy12, p); },
     kFirstFatPartition, 0, nullptr, true},
    // mtools and fsck.fat read a boot sector whose short jump is followed
    // by another byte than a NOP.
    {"floppy_short_jump_without_nop",
     [](const std::string& p) {
       make_volume(FatKind::kFloppy12, p);
       std::string bytes = read_file(p);
       // Bytes 0 and 1 are the short jump and its distance; byte 2 normally holds the NOP, 0x90.
       bytes[2] = '\0';
       write_file(p, bytes);
     },
     kFirstFatPartition, 0, nullptr, true},
    {"mbr_fat16_at_sector_63",
     [](const std::string& p) {
       put_volume_on_disk(p, 63, {"start=63, size=8192, type=6"});
     },
     kFirstFatPartition, 63 * kSector, nullptr, true},
    {"mbr_fat16_at_sector_2048",
     [](const std::string& p) {
       // The first entry is a Linux partition over sectors 1 to 2047, so choosing the first FAT
       // partition has to pass over it and take the second, at byte 1048576.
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
       // Type 2 is a fixed disk. The size in the footer is that of the disk before it, 16 MB, and
       // does not count the footer's own 512 bytes.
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
       // The only partition has a Linux type, so the disk has a valid table but no entry whose
       // type says FAT.
       make_mbr_disk(p, 4 << 20, {"start=2048, size=4096, type=83"});
     },
     kFirstFatPartition, 0, "no partition of the disk is a FAT partition",
     true},
    {"vhd_bad_checksum",
     [](const std::string& p) {
       put_volume_on_disk(p, 2048, {"start=2048, size=8192, type=6"});
       std::string footer = vhd_footer(2, 16 << 20);
       // The checksum is at bytes 64 to 67 and byte 70 is in the unique ID after it. Type and size
       // therefore still read as a good fixed disk's, and only the sum is off.
       footer[70] = 'x';
       append(p, footer);
     },
     kFirstFatPartition, 0, "its checksum does not hold", true},
    {"vhd_of_unknown_type",
     [](const std::string& p) {
       // The footer is put at both ends, as a dynamic VHD has it, so that the type is the one
       // thing that the refusal can be about.
       const std::string footer = vhd_footer(6, 16 << 20);
       write_header(p, footer);
       append(p, footer);
     },
     kFirstFatPartition, 0, "a VHD of type 6, not a fixed one", false},
    // A fixed disk's footer where a dynamic one keeps its copy.
    {"fixed_vhd_footer_at_the_start",
     [](const std::string& p) {
       const std::string footer = vhd_footer(2, 16 << 20);
       write_header(p, footer);
       append(p, footer);
     },
     kFirstFatPartition, 0,
     "the image is damaged: it starts with the footer of a fixed VHD", false},
    {"differencing_vhd",
     [](const std::string& p) { write_header(p, vhd_footer(4, 16 << 20)); },
     kFirstFatPartition, 0, "a differencing VHD", false},
    {"qcow2",
     [](const std::string& p) {
       // The length is given because the version, a big-endian 3, begins with NUL bytes that would
       // otherwise end the string after four bytes.
       write_header(p, std::string("QFI\xfb\0\0\0\3", 8));
     },
     kFirstFatPartition, 0,
     "the qcow2 image is damaged: its clusters of 2^0 bytes are outside",
     false},
    {"vdi",
     [](const std::string& p) {
       std::string header = "<<< Oracle VM VirtualBox Disk Image >>>\n";
       // A VDI's signature is at byte 0x40, after the text, so the text is padded to exactly that
       // length before the four bytes are added.
       header.resize(0x40, '\0');
       header += std::string("\x7f\x10\xda\xbe", 4);
       write_header(p, header);
     },
     kFirstFatPartition, 0, "a VirtualBox VDI image", false},
    {"vmdk_sparse",
     [](const std::string& p) { write_header(p, "KDMV\1\0\0\0"); },
     kFirstFatPartition, 0,
     "the VMDK image is damaged: its grains of 0 sectors are no power of two",
     false},
    {"vmdk_descriptor",
     [](const std::string& p) {
       // Only the opening lines of a text descriptor, without a line that names an extent, so the
       // file is known for a VMDK and then refused for what it lacks.
       write_header(p, "# Disk DescriptorFile\nversion=1\n");
     },
     kFirstFatPartition, 0,
     "the VMDK image is damaged: its descriptor names no extent", false},
    {"gpt",
     [](const std::string& p) {
       // The doubled backslash leaves \n for the shell's printf to turn into a line break between
       // the two lines of the sfdisk script. A GPT disk also has a protective MBR in its first
       // sector, which is why the case still expects begins_disk_image to hold.
       must_run("truncate -s 4M " + shell_quote(p) +
                " && printf 'label: gpt\\nstart=2048, size=4096\\n' | "
                "sfdisk -q " +
                shell_quote(p));
     },
     kFirstFatPartition, 0, "a disk with a GPT partition table", true},
    {"no_fat_volume",
     [](const std::string& p) { write_header(p, "just some text\n"); },
     kFirstFatPartition, 0, "neither a FAT volume nor a disk", false, false},
};

class DiskImageCase : public testing::TestWithParam<ImageCase> {};

// Takes a real file through the steps of opening a drive: look at the first sector, open the
// container, locate the volume. A refusal may come from open_disk or from locate_fat_volume, and
// is checked alike. A volume that is found is then written here and read back by mtools and fsck,
// so a location that is wrong but plausible fails too.
TEST_P(DiskImageCase, FindsTheVolumeOrSaysWhatTheImageIs) {
  const ImageCase& c = GetParam();
  const std::string unavailable = fat_tools_unavailable();
  // Only the cases that need the tools are skipped; those with headers written by hand still run
  // on a host without them.
  if (c.made_by_tools && !unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir dir;
  const std::string path = dir / "disk.img";
  c.build(path);

  std::string err;
  std::unique_ptr<ImageFile> image = open_host_image(path, false, &err);
  ASSERT_NE(image, nullptr) << err;
  // Read from the raw file before open_disk, which is handed the image and may show the contents
  // of a container instead of its header.
  std::uint8_t head[kSector];
  ASSERT_TRUE(image->read_at(0, head, sizeof head, &err)) << err;
  EXPECT_EQ(begins_disk_image(head, sizeof head), c.begins_disk_image);
  std::unique_ptr<ImageFile> disk =
      open_disk(std::move(image), "disk.img", nullptr, &err);
  VolumeLocation location;
  // When open_disk fails there is no disk to search and err already holds its message, so the
  // second call must not run.
  const bool found =
      disk != nullptr &&
      locate_fat_volume(disk.get(), "disk.img", c.partition,
                        "KVA2ZEB_DRIVE_C_PARTITION", &location, &err);
  if (c.refusal != nullptr) {
    EXPECT_FALSE(found);
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
    // Searching backwards from position 0 can match only at the very start, so this holds when the
    // message begins with the image's name.
    EXPECT_EQ(err.rfind("disk.img: ", 0), 0u) << err;
    return;
  }
  ASSERT_TRUE(found) << err;
  EXPECT_EQ(location.offset, c.offset);
  // The volumes found at offset 0 are floppies, not the 8192-sector FAT16 volume, so this length
  // is not theirs. Theirs is used below, when fsck gets location.length.
  if (c.offset != 0) {
    EXPECT_EQ(location.length, kVolumeSectors * kSector);
  }

  // The volume found is the one that the tools write to and check.
  mtools("mmd", path, "::/_DAT", location.offset);
  mtools_put(path, "/_DAT/DOSMGR.DAT", "the old data file", location.offset);
  // The first image was given away to open_disk. This one is opened after mtools has written the
  // old file, and with true where the first had false, since it is going to be written.
  image = open_host_image(path, true, &err);
  ASSERT_NE(image, nullptr) << err;
  std::unique_ptr<FatVolume> volume =
      FatVolume::open(image.get(), "disk.img", location, &err);
  ASSERT_NE(volume, nullptr) << err;
  // 3000 bytes take six sectors (five hold 2560) where the old text fits in one, so the
  // replacement has to grow the file and not just overwrite it.
  const std::string contents(3000, 'n');
  ASSERT_TRUE(volume->replace_through(image.get(), {"_DAT", "DOSMGR.DAT"},
                                      contents, &err))
      << err;
  // Closes the file before the tools read it by path. volume was opened on this image and is not
  // used again after this.
  image.reset();
  EXPECT_EQ(mtools_read(path, "/_DAT/DOSMGR.DAT", location.offset), contents);
  const FsckReport report = fsck_volume(path, location.offset, location.length);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Images, DiskImageCase, testing::ValuesIn(kImages),
                         case_label<ImageCase>);

// Partition 1 at sector 64, and an extended partition at sector 1024 that
// holds logical partitions 5, 6 and 7 in a chain of three EBRs. Each EBR
// places its partition from itself and links to the next from the extended
// partition's start, so that either base taken for the other misses.
HandMadeDisk three_logical_partitions() {
  // Slot 0 of each EBR is its partition and slot 1 the link. The first EBR, at 1024, is also the
  // extended partition's start, so it cannot tell the two bases apart; the later ones can.
  HandMadeDisk disk(4096);
  disk.entry(0, 0, fat::kTypeFat16, 64, 64).boot_sector(64);
  disk.entry(0, 1, fat::kTypeExtended, 1024, 2048);
  disk.entry(1024, 0, fat::kTypeFat16, 32, 100).boot_sector(1056);
  disk.entry(1024, 1, fat::kTypeExtended, 256, 600);
  // The link 256 leads to 1024 + 256 = 1280, and the partition is at 1280 + 16 = 1296. Counted
  // from the extended partition it would be at 1040, where there is no boot sector.
  disk.entry(1280, 0, fat::kTypeFat32, 16, 200).boot_sector(1296);
  // The next EBR is at 1024 + 768 = 1792. Counted from this EBR it would be at 2048, which is
  // empty.
  disk.entry(1280, 1, fat::kTypeExtended, 768, 1100);
  disk.entry(1792, 0, fat::kTypeFat16Lba, 63, 1000).boot_sector(1855);
  return disk;
}

// Two extended partitions, as no partitioning tool makes them: each chain
// is read in the table's order, its links counted from its own start.
HandMadeDisk two_extended_partitions() {
  // Numbers run on from one chain to the next: 5 is at 1024 + 32 = 1056, 6 at 2048 + 16 = 2064.
  // The second chain's link leads to 2048 + 512 = 2560, not to 1024 + 512, and so 7 is at 2576.
  HandMadeDisk disk(4096);
  disk.entry(0, 0, fat::kTypeExtended, 1024, 1024);
  disk.entry(1024, 0, fat::kTypeFat16, 32, 100).boot_sector(1056);
  disk.entry(0, 1, fat::kTypeExtendedLba, 2048, 2048);
  disk.entry(2048, 0, fat::kTypeFat16, 16, 100).boot_sector(2064);
  disk.entry(2048, 1, fat::kTypeExtended, 512, 200);
  disk.entry(2560, 0, fat::kTypeFat16, 16, 100).boot_sector(2576);
  return disk;
}

// A disk of 256 sectors with one FAT partition at sector 128: of 128
// sectors, it ends at the disk's last sector.
HandMadeDisk partition_to_the_last_sector(std::uint32_t size) {
  // The boot sector is there whatever the size, so a size of 129, which would end at sector 256 of
  // a disk whose last is 255, can be refused only for its bounds.
  HandMadeDisk disk(256);
  disk.entry(0, 0, fat::kTypeFat16, 128, size).boot_sector(128);
  return disk;
}

// A disk built in memory, so these cases need no tools. When refusal is set it must equal the
// message to the letter, hint included, and the three numbers before it are ignored.
struct PartitionCase {
  const char* label;
  HandMadeDisk (*build)();
  int partition;
  // When found: where the volume is, in sectors, and the partition that
  // its name gives.
  std::uint64_t first_sector;
  std::uint64_t sectors;
  // 0 where the volume is the disk's only partition or the whole image, since messages then need
  // no number to tell it apart.
  int named;
  const char* refusal;  // else the whole message
};

// The hints name the partitions that really hold a FAT volume, so changing a disk's boot sectors
// changes the expected text of its refusals too.
const PartitionCase kPartitions[] = {
    {"first_fat_of_several", three_logical_partitions, kFirstFatPartition, 64,
     64, 1, nullptr},
    {"logical_5_first_ebr", three_logical_partitions, 5, 1056, 100, 5, nullptr},
    {"logical_6_second_ebr", three_logical_partitions, 6, 1296, 200, 6,
     nullptr},
    {"logical_7_third_ebr", three_logical_partitions, 7, 1855, 1000, 7,
     nullptr},
    {"past_the_last_logical", three_logical_partitions, 8, 0, 0, 0,
     "disk.img: the disk has no partition 8\nhint: partitions 1, 5, 6 and 7 "
     "hold "
     "FAT volumes: set KVA2ZEB_DRIVE_C_PARTITION to one of them"},
    {"extended_by_number", three_logical_partitions, 2, 0, 0, 0,
     "disk.img: partition 2 is the extended partition, which holds the "
     "logical ones\nhint: partitions 1, 5, 6 and 7 hold FAT volumes: set "
     "KVA2ZEB_DRIVE_C_PARTITION to one of them"},
    {"empty_primary_slot", three_logical_partitions, 3, 0, 0, 0,
     "disk.img: the disk has no partition 3\nhint: partitions 1, 5, 6 and 7 "
     "hold "
     "FAT volumes: set KVA2ZEB_DRIVE_C_PARTITION to one of them"},
    {"two_extended_first_chain", two_extended_partitions, 5, 1056, 100, 5,
     nullptr},
    {"two_extended_second_chain", two_extended_partitions, 6, 2064, 100, 6,
     nullptr},
    {"two_extended_second_chain_linked", two_extended_partitions, 7, 2576, 100,
     7, nullptr},
    {"ends_at_the_last_sector",
     [] { return partition_to_the_last_sector(128); }, kFirstFatPartition, 128,
     128, 0, nullptr},
    {"one_sector_past_the_end",
     [] { return partition_to_the_last_sector(129); }, kFirstFatPartition, 0, 0,
     0,
     "disk.img: partition 1 (sectors 128 to 256) reaches past the end of the "
     "disk, which has 256 sectors"},
    {"starts_past_the_end",
     [] {
       HandMadeDisk disk(256);
       disk.entry(0, 0, fat::kTypeFat16, 300, 16);
       return disk;
     },
     1, 0, 0, 0,
     "disk.img: partition 1 (sectors 300 to 315) reaches past the end of the "
     "disk, which has 256 sectors"},
    {"size_wraps_past_the_end",
     [] {
       // The last sector is 128 + 4294967295 - 1 = 4294967422. In 32 bits start plus size would
       // wrap to 127 and seem to lie within the 256 sectors, so the sum has to be made in a wider
       // type.
       HandMadeDisk disk(256);
       disk.entry(0, 0, fat::kTypeFat16, 128, 0xFFFFFFFF).boot_sector(128);
       return disk;
     },
     1, 0, 0, 0,
     "disk.img: partition 1 (sectors 128 to 4294967422) reaches past the end "
     "of the disk, which has 256 sectors"},
    {"fixed_vhd_in_bounds",
     [] {
       return partition_to_the_last_sector(128).append(
           vhd_footer(2, 256 * kSector));
     },
     kFirstFatPartition, 128, 128, 0, nullptr},
    {"fixed_vhd_into_the_footer",
     [] {
       // The file has 257 sectors with the footer, so a partition ending at sector 256 fits the
       // file but not the disk. The image goes to locate_fat_volume without open_disk, which shows
       // that the function itself sets the footer apart.
       return partition_to_the_last_sector(129).append(
           vhd_footer(2, 256 * kSector));
     },
     kFirstFatPartition, 0, 0, 0,
     "disk.img: partition 1 (sectors 128 to 256) reaches past the end of the "
     "disk, which has 256 sectors before the VHD's footer"},
    {"unformatted_first_partition",
     [] {
       // The choice goes by type and stops at partition 1, although it has no boot sector.
       // Partition 2 is only offered in the hint, never taken silently in its place.
       HandMadeDisk disk(512);
       disk.entry(0, 0, fat::kTypeFat16, 64, 128);
       disk.entry(0, 1, fat::kTypeFat16Lba, 256, 128).boot_sector(256);
       return disk;
     },
     kFirstFatPartition, 0, 0, 0,
     "disk.img: partition 1 holds no FAT volume (it is unformatted, or "
     "formatted for another system)\nhint: partition 2 holds a FAT volume: set "
     "KVA2ZEB_DRIVE_C_PARTITION=2"},
    {"signed_but_no_sector_size",
     [] {
       HandMadeDisk disk(512);
       disk.entry(0, 0, fat::kTypeFat16, 64, 128)
           .boot_sector(64)
           .set(64 * kSector + fat::BPB_BytsPerSec, 0);
       // The field is two bytes, low byte first. In 512 (0x0200) it is the high byte that is not
       // zero, so both have to be cleared.
       disk.set(64 * kSector + fat::BPB_BytsPerSec + 1, 0);
       return disk;
     },
     kFirstFatPartition, 0, 0, 0,
     "disk.img: partition 1 holds no FAT volume (it is unformatted, or "
     "formatted for another system); no partition of the disk holds a FAT "
     "volume for KVA2ZEB_DRIVE_C_PARTITION to choose"},
    // A volume that claims to be FAT is the volume's to judge, however
    // damaged its numbers.
    {"damaged_fat_numbers",
     [] {
       // FAT allows only powers of two for the sectors per cluster, so 3 is invalid, yet the
       // volume must still be located, with its full 128 sectors.
       HandMadeDisk disk(512);
       disk.entry(0, 0, fat::kTypeFat16, 64, 128)
           .boot_sector(64)
           .set(64 * kSector + fat::BPB_SecPerClus, 3);
       return disk;
     },
     kFirstFatPartition, 64, 128, 0, nullptr},
    {"bare_volume_with_damaged_numbers",
     [] {
       HandMadeDisk disk(256);
       disk.boot_sector(0).set(fat::BPB_SecPerClus, 3);
       return disk;
     },
     kFirstFatPartition, 0, 256, 0, nullptr},
    {"single_volume_by_number",
     [] {
       HandMadeDisk disk(256);
       disk.boot_sector(0);
       return disk;
     },
     1, 0, 0, 0,
     "disk.img: the image is a single volume, with no partition 1: unset "
     "KVA2ZEB_DRIVE_C_PARTITION"},
    {"fat_volume_in_another_type",
     [] {
       // Partition 2 has a boot sector but a type that does not say FAT: it is not chosen by
       // itself, while the hint, which goes by contents, finds it. Partition 1 has neither and is
       // not mentioned.
       HandMadeDisk disk(512);
       disk.entry(0, 0, kOtherSystemType, 64, 128);
       disk.entry(0, 1, kOtherSystemType, 256, 128).boot_sector(256);
       return disk;
     },
     kFirstFatPartition, 0, 0, 0,
     "disk.img: no partition of the disk is a FAT partition\nhint: partition 2 "
     "holds a FAT volume: set KVA2ZEB_DRIVE_C_PARTITION=2"},
    {"ebr_links_to_itself",
     [] {
       HandMadeDisk disk(4096);
       disk.entry(0, 0, fat::kTypeExtended, 1024, 1024);
       disk.entry(1024, 0, fat::kTypeFat16, 32, 100).boot_sector(1056);
       // Links count from the extended partition's start, so 0 leads back to sector 1024, this
       // same EBR. Partition 5 is complete before the loop and is still refused, so a broken chain
       // fails the whole search.
       disk.entry(1024, 1, fat::kTypeExtended, 0, 1024);
       return disk;
     },
     5, 0, 0, 0,
     "disk.img: the chain of logical partitions in partition 1 loops"},
    {"ebr_past_the_end",
     [] {
       HandMadeDisk disk(4096);
       disk.entry(0, 0, fat::kTypeExtended, 1024, 1024);
       disk.entry(1024, 0, fat::kTypeFat16, 32, 100).boot_sector(1056);
       // The link leads to 1024 + 4000 = 5024 on a disk of 4096 sectors.
       disk.entry(1024, 1, fat::kTypeExtended, 4000, 1024);
       return disk;
     },
     5, 0, 0, 0,
     "disk.img: the table of a logical partition at sector 5024 lies past the "
     "end of the disk"},
};

class PartitionTableCase : public testing::TestWithParam<PartitionCase> {};

// Works on bytes in memory and calls locate_fat_volume directly, so each result, whether a place
// or a message, is exact and the same on every host.
TEST_P(PartitionTableCase, FindsThePartitionOrSaysWhatToChoose) {
  const PartitionCase& c = GetParam();
  MemoryImage image(c.build().bytes(), false);
  VolumeLocation location;
  std::string err;
  const bool found =
      locate_fat_volume(&image, "disk.img", c.partition,
                        "KVA2ZEB_DRIVE_C_PARTITION", &location, &err);
  if (c.refusal != nullptr) {
    EXPECT_FALSE(found);
    EXPECT_EQ(err, c.refusal);
    return;
  }
  ASSERT_TRUE(found) << err;
  EXPECT_EQ(location.offset, c.first_sector * kSector);
  EXPECT_EQ(location.length, c.sectors * kSector);
  EXPECT_EQ(location.partition, c.named);
}

INSTANTIATE_TEST_SUITE_P(Tables, PartitionTableCase,
                         testing::ValuesIn(kPartitions),
                         case_label<PartitionCase>);

struct PartitionNumberCase {
  const char* label;
  const char* text;
  int partition;  // what it chooses, or -1 where it is refused
};

class PartitionNumberTest : public testing::TestWithParam<PartitionNumberCase> {
};

TEST_P(PartitionNumberTest, TakesDigitsUpToTheLargest) {
  const PartitionNumberCase& c = GetParam();
  // A value that no case expects, so the check at the end can tell that a refused text leaves
  // *partition as it was.
  int partition = -2;
  std::string err;
  const bool taken = parse_partition_number(c.text, "KVA2ZEB_DRIVE_C_PARTITION",
                                            &partition, &err);
  EXPECT_EQ(taken, c.partition >= 0) << err;
  if (taken) {
    EXPECT_EQ(partition, c.partition);
    EXPECT_EQ(err, "");
    return;
  }
  EXPECT_EQ(partition, -2);
  // The text is quoted unchanged, so the blank in " 2" or "2 " shows in the message.
  EXPECT_EQ(err, std::string("KVA2ZEB_DRIVE_C_PARTITION is \"") + c.text +
                     "\", not a partition number\nhint: set it to 1 to 4 for a "
                     "primary partition or 5 to 255 for a logical one, or "
                     "leave it unset for the first FAT partition (or an "
                     "image that is one volume)");
}

// The refusals sit at the edges: 256 is one past the largest, "00" is all digits but still zero,
// signs and blanks that a lenient number parser would take are not digits, and 99999999999 does
// not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Texts, PartitionNumberTest,
    testing::Values(PartitionNumberCase{"empty_is_the_first_fat", "",
                                        kFirstFatPartition},
                    PartitionNumberCase{"first", "1", 1},
                    PartitionNumberCase{"first_logical", "5", 5},
                    PartitionNumberCase{"leading_zeros", "007", 7},
                    PartitionNumberCase{"largest", "255", 255},
                    PartitionNumberCase{"zero", "0", -1},
                    PartitionNumberCase{"zeros", "00", -1},
                    PartitionNumberCase{"word", "abc", -1},
                    PartitionNumberCase{"negative", "-1", -1},
                    PartitionNumberCase{"plus_sign", "+2", -1},
                    PartitionNumberCase{"leading_blank", " 2", -1},
                    PartitionNumberCase{"trailing_blank", "2 ", -1},
                    PartitionNumberCase{"past_the_largest", "256", -1},
                    PartitionNumberCase{"overflows", "99999999999", -1}),
    case_label<PartitionNumberCase>);

// The partition in a VolumeLocation, its third value, alone decides: 0 leaves the image's name
// bare, as for a lone partition, and another number is added in brackets.
TEST(VolumeName, NamesThePartitionWhereTheDiskHasSeveral) {
  EXPECT_EQ(volume_name("disk.img", VolumeLocation{0, 512, 0}), "disk.img");
  EXPECT_EQ(volume_name("disk.img", VolumeLocation{512, 512, 5}),
            "disk.img (partition 5)");
}

}  // namespace
}  // namespace kva2zeb
