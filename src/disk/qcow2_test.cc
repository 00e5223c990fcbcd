// qcow2 images that qemu-img makes of a disk with a FAT volume, read and
// written here and judged by what qemu-img checks and reads back of them.
#include "disk/qcow2.h"

#include <gtest/gtest.h>

#include "disk/disk_container.h"
#include "disk/disk_image.h"
#include "disk/qcow2_layout.h"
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
constexpr std::uint64_t kVolumeLength = 8192 * kSector;
const char* const kDataPath = "_DAT\\DOSMGR.DAT";

const std::string kOldData = pattern(1500, 'o');
const std::string kNewData = pattern(5000, 'n');

int qemu_img(const std::string& args, std::string* output) {
  return run_command("qemu-img " + args, output);
}

// One time stamp for every replace, so that a raw disk's and an image's
// agree byte for byte.
std::time_t fixed_time() { return 1700000000; }

// The run's replace, through the disk that open_disk gives of file.
bool replace_in(ImageFile* file, const std::string& name, DiskImages* images,
                std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), name, images, err);
  if (disk == nullptr) return false;
  VolumeLocation location;
  if (!locate_fat_volume(disk.get(), name, kFirstFatPartition,
                         "KVA2ZEB_DRIVE_C_PARTITION", &location, err)) {
    return false;
  }
  std::unique_ptr<FatVolume> volume =
      FatVolume::open(disk.get(), name, location, err, fixed_time);
  return volume != nullptr &&
         volume->replace_through(disk.get(), dos_path_names(kDataPath),
                                 kNewData, err);
}

bool read_data(ImageFile* file, const std::string& name, DiskImages* images,
               std::string* data, std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), name, images, err);
  if (disk == nullptr) return false;
  std::unique_ptr<FatVolume> volume = open_volume(disk.get(), err, name);
  return volume != nullptr && read_whole(volume.get(), kDataPath, data, err);
}

// The raw disk (disk.img in dir) of make_dynamic_vhd_disk: its new data
// file lands in clusters that the image has not allocated.
std::string make_raw_disk(const TempDir& dir) {
  make_dynamic_vhd_disk(dir, kOldData);
  return dir / "disk.img";
}

// How the image disk.qcow2 is made of the raw disk.img.
// What an overlay's base holds beyond the raw disk, and how it is named.
enum class Base {
  kAsIs,
  kShorter,  // cut at 8 MiB, where the disk is zeros: the rest reads so
  // bytes at 12 MiB, which the overlay's zero clusters hide
  kUnderZeroClusters,
  kNamedAbsolutely,
};

struct KindCase {
  const char* label;
  const char* options;  // of qemu-img convert, and create for an overlay
  // An overlay on base.raw or base.qcow2, which it names relative
  // to its folder; nullptr for none.
  const char* base;
  bool snapshot;  // a snapshot "old" taken before the replace
  Base shape = Base::kAsIs;
};

void make_image(const TempDir& dir, const KindCase& c) {
  const std::string raw = make_raw_disk(dir);
  const std::string image = dir / "disk.qcow2";
  if (c.base == nullptr) {
    must_run("qemu-img convert -f raw -O qcow2 " + std::string(c.options) +
             " " + shell_quote(raw) + " " + shell_quote(image));
  } else {
    const std::string base = std::string("base.") + c.base;
    if (std::string(c.base) == "raw") {
      std::string bytes = read_file(raw);
      if (c.shape == Base::kShorter) bytes.resize(8 << 20);
      if (c.shape == Base::kUnderZeroClusters) {
        bytes.replace(12 << 20, 4, "base");
      }
      write_file(dir / base, bytes);
    } else {
      must_run("qemu-img convert -f raw -O qcow2 " + std::string(c.options) +
               " " + shell_quote(raw) + " " + shell_quote(dir / base));
    }
    const std::string named =
        c.shape == Base::kNamedAbsolutely ? shell_quote(dir / base) : base;
    must_run("cd " + shell_quote(dir.path().string()) +
             " && qemu-img create -q -f qcow2 " + c.options + " -b " + named +
             " -F " + c.base + " disk.qcow2 16M");
    if (c.shape == Base::kUnderZeroClusters) {
      must_run("qemu-io -c 'write -z 12M 64k' " + shell_quote(image) +
               " >/dev/null");
    }
  }
  if (c.snapshot) must_run("qemu-img snapshot -c old " + shell_quote(image));
}

class Qcow2Kinds : public testing::TestWithParam<KindCase> {};

// Each reads as the raw disk; after a replace qemu-img finds no error and
// no leak, reads what the same replace makes of the raw disk, and a volume
// that fsck.fat finds clean; a snapshot still shows the old file and a
// backing file is as it was.
TEST_P(Qcow2Kinds, ReadsAndReplacesAsTheRawDisk) {
  SKIP_WITHOUT_FAT_TOOLS();
  const KindCase& c = GetParam();
  TempDir dir;
  make_image(dir, c);
  const std::string image = dir / "disk.qcow2";
  const std::string raw = read_file(dir / "disk.img");
  const std::string base =
      c.base == nullptr ? "" : read_file(dir / (std::string("base.") + c.base));
  const std::string before = read_file(image);
  HostDiskImages images;
  MemoryImage memory(before);
  std::string err;
  {
    std::unique_ptr<ImageFile> disk =
        open_disk(std::make_unique<ImageView>(&memory), image, &images, &err);
    ASSERT_NE(disk, nullptr) << err;
    ASSERT_EQ(disk->size(), raw.size());
    std::string read(raw.size(), 'x');
    ASSERT_TRUE(disk->read_at(0, &read[0], read.size(), &err)) << err;
    EXPECT_TRUE(read == raw) << "reads other than the raw disk";
  }
  ASSERT_TRUE(replace_in(&memory, image, &images, &err)) << err;
  EXPECT_GT(memory.bytes().size(), before.size()) << "nothing was allocated";
  write_file(image, memory.bytes());
  MemoryImage raw_after(raw);
  ASSERT_TRUE(replace_in(&raw_after, "disk.img", nullptr, &err)) << err;
  write_file(dir / "after.img", raw_after.bytes());

  std::string output;
  EXPECT_EQ(qemu_img("check " + shell_quote(image), &output), 0) << output;
  EXPECT_EQ(output.find("leaked"), std::string::npos) << output;
  EXPECT_EQ(qemu_img("compare -f qcow2 -F raw " + shell_quote(image) + " " +
                         shell_quote(dir / "after.img"),
                     &output),
            0)
      << output;
  read_back_image(image, dir / "back.img");
  const FsckReport report =
      fsck_volume(dir / "back.img", kVolumeOffset, kVolumeLength);
  EXPECT_EQ(report.messages, std::vector<std::string>{});
  EXPECT_EQ(mtools_read(dir / "back.img", "/_DAT/DOSMGR.DAT", kVolumeOffset),
            kNewData);
  if (c.base != nullptr) {
    EXPECT_TRUE(read_file(dir / (std::string("base.") + c.base)) == base)
        << "the backing file changed";
  }
  if (c.snapshot) {
    must_run("qemu-img snapshot -a old " + shell_quote(image));
    read_back_image(image, dir / "old.img");
    EXPECT_EQ(mtools_read(dir / "old.img", "/_DAT/DOSMGR.DAT", kVolumeOffset),
              kOldData);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Qcow2Kinds,
    testing::Values(
        KindCase{"version_2", "-o compat=0.10", nullptr, false},
        KindCase{"version_3", "", nullptr, false},
        KindCase{"clusters_of_512_bytes", "-o cluster_size=512", nullptr,
                 false},
        KindCase{"clusters_of_2_mib", "-o cluster_size=2M", nullptr, false},
        // 512-byte clusters: the new ones need new refcount blocks and a
        // larger refcount table.
        KindCase{"refcounts_of_1_bit", "-o cluster_size=512,refcount_bits=1",
                 nullptr, false},
        KindCase{"refcounts_of_64_bits", "-o cluster_size=512,refcount_bits=64",
                 nullptr, false},
        KindCase{"compressed", "-c", nullptr, false},
        KindCase{"compressed_version_2_in_512_byte_clusters",
                 "-c -o compat=0.10,cluster_size=512", nullptr, false},
        KindCase{"compressed_in_2_mib_clusters", "-c -o cluster_size=2M",
                 nullptr, false},
        KindCase{"overlay_on_raw", "", "raw", false},
        KindCase{"overlay_on_qcow2", "-o cluster_size=4096", "qcow2", false},
        KindCase{"version_2_overlay_on_raw", "-o compat=0.10", "raw", false},
        KindCase{"overlay_on_a_shorter_raw", "", "raw", false, Base::kShorter},
        KindCase{"overlay_with_zero_clusters_over_its_base", "", "raw", false,
                 Base::kUnderZeroClusters},
        KindCase{"overlay_naming_its_base_absolutely", "", "raw", false,
                 Base::kNamedAbsolutely},
        KindCase{"with_a_snapshot", "", nullptr, true},
        KindCase{"version_2_with_a_snapshot", "-o compat=0.10", nullptr, true}),
    case_label<KindCase>);

// A dirty bitmap says which clusters changed since it was made; this does
// not keep one up to date, so its first write marks the bitmaps stale (the
// autoclear bit), and qemu-img shows none and finds no error.
TEST(Qcow2, MarksTheBitmapsThatItDoesNotKeepStale) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  make_image(dir, KindCase{"", "", nullptr, false});
  const std::string image = dir / "disk.qcow2";
  must_run("qemu-img bitmap --add " + shell_quote(image) + " changes");
  MemoryImage memory(read_file(image));
  HostDiskImages images;
  std::string err;
  ASSERT_TRUE(replace_in(&memory, image, &images, &err)) << err;
  write_file(image, memory.bytes());
  std::string output;
  const int check = qemu_img("check " + shell_quote(image), &output);
  EXPECT_TRUE(check == 0 || check == 3) << output;
  EXPECT_EQ(qemu_img("info " + shell_quote(image), &output), 0) << output;
  EXPECT_EQ(output.find("changes"), std::string::npos) << output;
}

// 3 MiB written across the disk in chunks, past the volume.
const std::string kChunk = pattern(256 << 10, 'g');
constexpr std::uint64_t kChunkStep = (256 << 10) + 512;
constexpr std::uint64_t kWritesFrom = 6 << 20;
constexpr std::uint64_t kWritesTo = 9 << 20;

bool write_across(ImageFile* file, const std::string& name, std::string* err) {
  std::unique_ptr<ImageFile> disk =
      open_disk(std::make_unique<ImageView>(file), name, nullptr, err);
  if (disk == nullptr) return false;
  for (std::uint64_t at = kWritesFrom; at < kWritesTo; at += kChunkStep) {
    if (!disk->write_at(at, kChunk.data(), kChunk.size(), err)) return false;
  }
  return true;
}

std::uint64_t refcount_table_of(const std::string& image) {
  return get_be64(reinterpret_cast<const std::uint8_t*>(image.data()) +
                  qcow::QCOW_RefcountTableOffset);
}

// Clusters of 512 bytes with refcounts of 64 bits: a refcount table of
// one cluster covers 2 MiB of the file, and 3 MiB written across the disk
// move it to a larger one at the end, the header pointing there; qemu-img
// finds no error and no leak and reads what was written.
TEST(Qcow2, MovesItsRefcountTableWhereTheFileOutgrowsIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string raw = make_raw_disk(dir);
  const std::string image = dir / "disk.qcow2";
  convert_image(raw, image, "qcow2 -o cluster_size=512,refcount_bits=64");
  const std::string before = read_file(image);
  MemoryImage memory(before);
  MemoryImage raw_after(read_file(raw));
  std::string err;
  ASSERT_TRUE(write_across(&memory, image, &err)) << err;
  ASSERT_TRUE(write_across(&raw_after, "disk.img", &err)) << err;
  EXPECT_NE(refcount_table_of(memory.bytes()), refcount_table_of(before))
      << "the table stayed";
  write_file(image, memory.bytes());
  write_file(dir / "after.img", raw_after.bytes());
  std::string output;
  EXPECT_EQ(qemu_img("check " + shell_quote(image), &output), 0) << output;
  EXPECT_EQ(output.find("leaked"), std::string::npos) << output;
  EXPECT_EQ(qemu_img("compare -f qcow2 -F raw " + shell_quote(image) + " " +
                         shell_quote(dir / "after.img"),
                     &output),
            0)
      << output;
}

// Where a header field or a table entry is, in the image's bytes.
std::uint8_t* at(std::string* image, std::uint64_t offset) {
  return reinterpret_cast<std::uint8_t*>(&(*image)[offset]);
}

std::uint64_t field64(std::string* image, std::size_t field) {
  return get_be64(at(image, field));
}

void put64(std::string* image, std::uint64_t offset, std::uint64_t value) {
  put_be32(static_cast<std::uint32_t>(value >> 32), at(image, offset));
  put_be32(static_cast<std::uint32_t>(value), at(image, offset + 4));
}

void set_incompatible(std::string* image, std::uint64_t bits) {
  put64(image, qcow::QCOW_IncompatibleFeatures,
        field64(image, qcow::QCOW_IncompatibleFeatures) | bits);
}

std::uint64_t cluster_size(std::string* image) {
  return std::uint64_t{1} << get_be32(at(image, qcow::QCOW_ClusterBits));
}

// The L2 table that maps the disk's first clusters, and the offset of
// the first of its entries that holds data.
std::uint64_t first_l2(std::string* image) {
  return field64(image, field64(image, qcow::QCOW_L1TableOffset)) &
         qcow::kL1OffsetMask;
}

std::uint64_t first_data_entry(std::string* image) {
  for (std::uint64_t entry = first_l2(image);; entry += qcow::kEntrySize) {
    if (field64(image, entry) != 0) return entry;
  }
}

// A 2-byte refcount (the default width) of the cluster at offset.
void set_refcount(std::string* image, std::uint64_t offset,
                  std::uint16_t value) {
  const std::uint64_t block =
      field64(image, field64(image, qcow::QCOW_RefcountTableOffset));
  const std::uint64_t index = offset / cluster_size(image);
  (*image)[block + 2 * index] = static_cast<char>(value >> 8);
  (*image)[block + 2 * index + 1] = static_cast<char>(value & 0xff);
}

// Damage far past the volume, in the clusters of 4 KiB that map bytes at
// 12 MiB (the entries of L1 entry 6), which the run's reads never reach.
struct FarCase {
  const char* label;
  const char* options;  // of qemu-img convert
  // Damages the image whose L2 table for those bytes is at far_l2.
  void (*damage)(std::string* image, std::uint64_t far_l2);
  const char* reason;
};

class Qcow2FarDamage : public testing::TestWithParam<FarCase> {};

// Reads read the L2 tables and the compressed clusters that they reach;
// the first write reads and inflates them all first: the data file reads,
// and the replace is refused with the image as it was.
TEST_P(Qcow2FarDamage, IsFoundBeforeTheFirstWrite) {
  SKIP_WITHOUT_FAT_TOOLS();
  const FarCase& c = GetParam();
  TempDir dir;
  const std::string raw = make_raw_disk(dir);
  std::string disk = read_file(raw);
  disk.replace(12 << 20, 4, "far!");
  write_file(raw, disk);
  const std::string image = dir / "disk.qcow2";
  must_run("qemu-img convert -f raw -O qcow2 " + std::string(c.options) + " " +
           shell_quote(raw) + " " + shell_quote(image));
  std::string bytes = read_file(image);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t far_l2 =
      get_be64(b + get_be64(b + qcow::QCOW_L1TableOffset) +
               6 * qcow::kEntrySize) &
      qcow::kL1OffsetMask;
  ASSERT_NE(far_l2, 0u);
  c.damage(&bytes, far_l2);
  MemoryImage memory(bytes);
  std::string data, err;
  ASSERT_TRUE(read_data(&memory, image, nullptr, &data, &err)) << err;
  EXPECT_EQ(data, kOldData);
  EXPECT_FALSE(replace_in(&memory, image, nullptr, &err));
  EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  EXPECT_TRUE(memory.bytes() == bytes) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(
    Far, Qcow2FarDamage,
    testing::Values(
        FarCase{"entry_past_the_end", "-o cluster_size=4096",
                [](std::string* v, std::uint64_t far_l2) {
                  put64(v, far_l2 + 511 * qcow::kEntrySize,
                        (v->size() / 4096 + 1) * 4096);
                },
                "cluster 3583 of the disk at byte "},
        // The cluster that holds "far!", its deflate block of the
        // reserved type 3.
        FarCase{"compressed_cluster_that_does_not_inflate",
                "-c -o cluster_size=4096",
                [](std::string* v, std::uint64_t far_l2) {
                  const std::uint64_t entry = field64(v, far_l2);
                  (*v)[entry & ((std::uint64_t{1} << (62 - (12 - 8))) - 1)] =
                      '\xff';
                },
                "compressed cluster 3072 of the disk does not inflate"}),
    case_label<FarCase>);

// An image damaged in one place, or using what is not read here.
// Options of qemu-img convert for the images that most refusals damage.
const char kPlain[] = "-o cluster_size=4096";

struct RefusedCase {
  const char* label;
  const char* options;
  bool overlay;  // on base.raw, else the image of the disk
  void (*damage)(std::string* image);
  const char* reason;  // in the message
};

class Qcow2Refusals : public testing::TestWithParam<RefusedCase> {};

TEST_P(Qcow2Refusals, BeforeAnythingIsWritten) {
  SKIP_WITHOUT_FAT_TOOLS();
  const RefusedCase& c = GetParam();
  TempDir dir;
  make_image(dir, KindCase{"", c.options, c.overlay ? "raw" : nullptr, false});
  std::string image = read_file(dir / "disk.qcow2");
  c.damage(&image);
  MemoryImage memory(image);
  HostDiskImages images;
  std::string err;
  const std::string name = dir / "disk.qcow2";
  EXPECT_FALSE(replace_in(&memory, name, &images, &err));
  EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  EXPECT_EQ(err.rfind(name + ": ", 0), 0u) << err;
  EXPECT_TRUE(memory.bytes() == image) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Qcow2Refusals,
    testing::Values(
        RefusedCase{"dirty", kPlain, false,
                    [](std::string* v) { set_incompatible(v, qcow::kDirty); },
                    "not closed cleanly, and its lazy refcounts are out of "
                    "date\nhint: repair them first: qemu-img check -r all "},
        RefusedCase{"corrupt", kPlain, false,
                    [](std::string* v) { set_incompatible(v, qcow::kCorrupt); },
                    "the qcow2 image is marked corrupt\nhint: repair it with "
                    "qemu-img check -r all "},
        RefusedCase{
            "unknown_feature", kPlain, false,
            [](std::string* v) { set_incompatible(v, std::uint64_t{1} << 40); },
            "(incompatible feature bits 0x10000000000)\nhint: "
            "convert it to a raw image first: qemu-img convert -O raw"},
        RefusedCase{"external_data_file", kPlain, false,
                    [](std::string* v) {
                      set_incompatible(v, qcow::kExternalDataFile);
                    },
                    "keeps its data in an external data file"},
        RefusedCase{
            "encrypted", kPlain, false,
            [](std::string* v) { put_be32(2, at(v, qcow::QCOW_CryptMethod)); },
            "the qcow2 image is encrypted"},
        RefusedCase{
            "subclusters", kPlain, false,
            [](std::string* v) { set_incompatible(v, qcow::kExtendedL2); },
            "has subclusters (extended L2 entries)\nhint: convert it "
            "to a qcow2 image without: qemu-img convert -O qcow2 "},
        RefusedCase{"zstd", kPlain, false,
                    [](std::string* v) {
                      set_incompatible(v, qcow::kCompressionType);
                      (*v)[qcow::QCOW_CompressionType] = 1;
                    },
                    "compressed with a method other than deflate "
                    "(compression type 1)"},
        RefusedCase{
            "version_1", kPlain, false,
            [](std::string* v) { put_be32(1, at(v, qcow::QCOW_Version)); },
            "a qcow image of version 1, which is not read here"},
        // It names gone.raw for base.raw.
        RefusedCase{"backing_file_missing", kPlain, true,
                    [](std::string* v) {
                      v->replace(field64(v, qcow::QCOW_BackingFileOffset), 4,
                                 "gone");
                    },
                    "gone.raw cannot be opened: "},
        // The overlay names itself as its backing file.
        RefusedCase{"backing_file_loop", kPlain, true,
                    [](std::string* v) {
                      const std::string self = "disk.qcow2";
                      const std::uint64_t name =
                          field64(v, qcow::QCOW_BackingFileOffset);
                      v->replace(name, self.size(), self);
                      put_be32(static_cast<std::uint32_t>(self.size()),
                               at(v, qcow::QCOW_BackingFileSize));
                    },
                    "its chain of backing files loops back at "},
        RefusedCase{"l1_entry_past_the_end", kPlain, false,
                    [](std::string* v) {
                      put64(v, field64(v, qcow::QCOW_L1TableOffset),
                            (v->size() + cluster_size(v)) / cluster_size(v) *
                                cluster_size(v));
                    },
                    "the L2 table of L1 entry 0 at byte "},
        RefusedCase{"l1_entry_into_the_l1_table", kPlain, false,
                    [](std::string* v) {
                      const std::uint64_t l1 =
                          field64(v, qcow::QCOW_L1TableOffset);
                      put64(v, l1 + qcow::kEntrySize, l1 | qcow::kCopied);
                    },
                    "lies in the L1 table"},
        RefusedCase{"l2_entry_into_the_refcount_table", kPlain, false,
                    [](std::string* v) {
                      put64(v, first_data_entry(v),
                            field64(v, qcow::QCOW_RefcountTableOffset) |
                                qcow::kCopied);
                    },
                    "lies in the refcount table"},
        RefusedCase{
            "l2_entry_into_an_l2_table", kPlain, false,
            [](std::string* v) {
              // An entry that the run does not read through.
              put64(v, first_l2(v) + cluster_size(v) - qcow::kEntrySize,
                    first_l2(v) | qcow::kCopied);
            },
            "the L2 table of L1 entry 0 and cluster 511 of the disk both use "},
        RefusedCase{"two_entries_for_one_cluster", kPlain, false,
                    [](std::string* v) {
                      const std::uint64_t entry = first_data_entry(v);
                      put64(v, entry + qcow::kEntrySize, field64(v, entry));
                    },
                    " of the disk both use byte "},
        RefusedCase{
            "free_cluster_in_use", kPlain, false,
            [](std::string* v) {
              set_refcount(
                  v, field64(v, first_data_entry(v)) & qcow::kL2OffsetMask, 0);
            },
            "has a refcount of 0 (free)"},
        RefusedCase{
            "shared_cluster_marked_its_own", kPlain, false,
            [](std::string* v) {
              set_refcount(
                  v, field64(v, first_data_entry(v)) & qcow::kL2OffsetMask, 2);
            },
            "is marked as its own but has a refcount of 2"},
        RefusedCase{"compressed_cluster_that_does_not_inflate",
                    "-c -o cluster_size=4096", false,
                    [](std::string* v) {
                      const std::uint64_t entry =
                          field64(v, first_data_entry(v));
                      const std::uint64_t bits =
                          62 - (get_be32(at(v, qcow::QCOW_ClusterBits)) - 8);
                      // A block of the reserved type 3.
                      (*v)[entry & ((std::uint64_t{1} << bits) - 1)] = '\xff';
                    },
                    "compressed cluster 0 of the disk does not inflate: "},
        RefusedCase{
            "l1_table_too_small", kPlain, false,
            [](std::string* v) { put_be32(1, at(v, qcow::QCOW_L1Size)); },
            "its L1 table has 1 entry, too few for a disk of 16777216 bytes"},
        RefusedCase{"truncated", kPlain, false,
                    [](std::string* v) { v->resize(v->size() / 2); },
                    "reaches past the end of the file"}),
    case_label<RefusedCase>);

struct CrashCase {
  const char* label;
  KindCase kind;
  // The run's replace, or else write_across.
  bool replace;
  // Or a write or flush that fails, and what the run writes next.
  FaultyImage::Fault fault = FaultyImage::Fault::kCrashAfterWrite;
};

class Qcow2Crashes : public testing::TestWithParam<CrashCase> {};

// Killed after any write of a replace that allocates clusters (into one
// that a snapshot shares, too), or of writes that move the refcount table,
// or failing at any write or flush, the image is one that qemu-img finds no
// error in, leaked clusters at worst, and reads as before or after each
// write of the disk.
TEST_P(Qcow2Crashes, LeaveTheImageAsBeforeOrAfter) {
  SKIP_WITHOUT_FAT_TOOLS();
  const CrashCase& c = GetParam();
  TempDir dir;
  make_image(dir, c.kind);
  const std::string image = dir / "disk.qcow2";
  const std::string raw = read_file(dir / "disk.img");
  const std::string before = read_file(image);
  HostDiskImages images;
  int faults = 0;
  for (int crash_at = 1;; ++crash_at) {
    SCOPED_TRACE("fault at " + std::to_string(crash_at));
    MemoryImage memory(before);
    FaultyImage faulty(&memory, c.fault, crash_at);
    std::string err;
    const bool done = c.replace ? replace_in(&faulty, image, &images, &err)
                                : write_across(&faulty, image, &err);
    if (!faulty.hit()) {
      EXPECT_TRUE(done) << err;
      break;
    }
    ++faults;
    if (c.fault != FaultyImage::Fault::kCrashAfterWrite) {
      EXPECT_FALSE(done);
      EXPECT_NE(err.find("injected fault"), std::string::npos) << err;
    }
    if (c.replace) {
      std::string data;
      ASSERT_TRUE(read_data(&memory, image, &images, &data, &err)) << err;
      EXPECT_TRUE(data == kOldData || data == kNewData);
    } else {
      std::unique_ptr<ImageFile> disk =
          open_disk(std::make_unique<ImageView>(&memory), image, nullptr, &err);
      ASSERT_NE(disk, nullptr) << err;
      // A write of many clusters, as of many sectors of a raw disk, may
      // be cut between them.
      std::string chunk(kChunk.size(), '\0');
      for (std::uint64_t at = kWritesFrom; at < kWritesTo; at += kChunkStep) {
        ASSERT_TRUE(disk->read_at(at, &chunk[0], chunk.size(), &err)) << err;
        for (std::size_t s = 0; s < chunk.size(); s += kSector) {
          EXPECT_TRUE(chunk.compare(s, kSector, kChunk, s, kSector) == 0 ||
                      chunk.compare(s, kSector, raw, at + s, kSector) == 0)
              << "at " << at + s;
        }
      }
    }
    write_file(dir / "crashed.qcow2", memory.bytes());
    std::string output;
    const int check =
        qemu_img("check " + shell_quote(dir / "crashed.qcow2"), &output);
    EXPECT_TRUE(check == 0 || check == 3) << output;
  }
  EXPECT_GT(faults, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, Qcow2Crashes,
    testing::Values(
        CrashCase{
            "new_clusters", {"", "-o cluster_size=4096", nullptr, false}, true},
        CrashCase{"shared_with_a_snapshot", {"", "", nullptr, true}, true},
        CrashCase{"shared_with_a_snapshot_failed_write",
                  {"", "", nullptr, true},
                  true,
                  FaultyImage::Fault::kFailWrite},
        CrashCase{"shared_with_a_snapshot_failed_flush",
                  {"", "", nullptr, true},
                  true,
                  FaultyImage::Fault::kFailSync},
        CrashCase{"out_of_compressed_clusters",
                  {"", "-c -o cluster_size=4096", nullptr, false},
                  true},
        CrashCase{"refcount_table_moves",
                  {"", "-o cluster_size=512,refcount_bits=64", nullptr, false},
                  false}),
    case_label<CrashCase>);

}  // namespace
}  // namespace kva2zeb
