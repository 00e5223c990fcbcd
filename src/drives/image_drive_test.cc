// An image drive over the host's images and over images in memory: what it
// reads after its own replace, after a replace that failed, and the time
// that it stamps a file with.
#include "drives/image_drive.h"

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "disk/disk_container.h"
#include "disk/disk_image.h"
#include "disk/vhd_layout.h"
#include "dos/dos_timestamp.h"
#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "host/file_system.h"
#include "platform/host_system.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

// A drive that has replaced a file in its image reads the new one, each
// time, through the volume that it read before.
TEST(ImageDriveReplace, ReadsTheFileAgainAfterReplacingIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume_with_data_file(FatKind::kFat16, image, pattern(1500, 'o'));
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
  make_volume_with_data_file(FatKind::kFat32, image, pattern(1500, 'o'));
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

// The time that an image drive stamps a file with is its images' clock.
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

// A dynamic VHD is written where it is, the new data going into a block
// that the disk had not allocated; the drive reads it back, and so does
// qemu-img.
TEST(ImageDriveReplace, WritesADynamicVhdIntoANewBlock) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string vhd = dir / "disk.vhd";
  write_file(vhd, make_dynamic_vhd_disk(dir, "old"));
  HostSystem host;
  std::string err;
  std::unique_ptr<ImageDrive> drive =
      ImageDrive::open(&host.images, &host.interrupts, vhd, kFirstFatPartition,
                       "KVA2ZEB_DRIVE_C_PARTITION", &err);
  ASSERT_NE(drive, nullptr) << err;
  const DosNames path = {"_DAT", "DOSMGR.DAT"};
  for (char seed : {'a', 'b'}) {
    ASSERT_TRUE(drive->replace_file(path, pattern(5000, seed), &err)) << err;
    Lookup found;
    std::unique_ptr<InputFile> file =
        drive->open_for_reading(path, &found, &err);
    std::string data;
    ASSERT_TRUE(file != nullptr && read_up_to(file.get(), 1 << 20, &data, &err))
        << err;
    EXPECT_EQ(data, pattern(5000, seed));
  }
  read_back_vhd(vhd, dir / "back.img");
  EXPECT_EQ(mtools_read(dir / "back.img", "/_DAT/DOSMGR.DAT", kVhdVolumeOffset),
            pattern(5000, 'b'));
}

// A dry run makes the checks that the replace's first write makes of the
// container: an entry of a dynamic VHD's table past the end of the file,
// in a sector of entries that no read reached (of blocks 128 to 255, past
// the volume and before the disk's last sector, which is read to look for
// a fixed VHD's footer), is refused by both.
TEST(ImageDriveReplace, DryRunRefusesAContainerThatTheWriteWould) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string vhd = dir / "disk.vhd";
  std::string bytes = make_dynamic_vhd_disk(dir, "old", 512 << 20);
  auto* b = reinterpret_cast<std::uint8_t*>(&bytes[0]);
  const std::uint64_t header = get_be64(b + vhd::VHD_DataOffset);
  const std::uint64_t table = get_be64(b + header + vhd::DDH_TableOffset);
  ASSERT_GT(get_be32(b + header + vhd::DDH_MaxTableEntries), 256u);
  put_be32(0x7ffffff0, b + table + 200 * vhd::kTableEntrySize);
  write_file(vhd, bytes);
  HostSystem host;
  std::string err;
  std::unique_ptr<ImageDrive> drive =
      ImageDrive::open(&host.images, &host.interrupts, vhd, kFirstFatPartition,
                       "KVA2ZEB_DRIVE_C_PARTITION", &err);
  ASSERT_NE(drive, nullptr) << err;
  const DosNames path = {"_DAT", "DOSMGR.DAT"};
  std::string not_checked;
  EXPECT_FALSE(drive->check_replace(path, "new", &not_checked, &err));
  EXPECT_NE(err.find("the dynamic VHD is damaged"), std::string::npos) << err;
  std::string written;
  EXPECT_FALSE(drive->replace_file(path, "new", &written));
  EXPECT_EQ(written, err);
  EXPECT_TRUE(read_file(vhd) == bytes) << "the image changed";
}

// A replace that waits for another writer's lock while that writer grows a
// dynamic VHD by a block, moving its footer, finds the disk as the lock
// leaves it: not damaged because the footer left the old end.
TEST(ImageDriveReplace, FindsTheDynamicVhdAsAnotherWriterGrewItWhileWaiting) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string vhd = dir / "disk.vhd";
  write_file(vhd, make_dynamic_vhd_disk(dir, "old"));
  HostSystem host;
  std::string err;
  std::unique_ptr<ImageDrive> drive =
      ImageDrive::open(&host.images, &host.interrupts, vhd, kFirstFatPartition,
                       "KVA2ZEB_DRIVE_C_PARTITION", &err);
  ASSERT_NE(drive, nullptr) << err;
  std::unique_ptr<ImageFile> other = host.images.open_image(vhd, true, &err);
  ASSERT_NE(other, nullptr) << err;
  other = open_disk(std::move(other), vhd, &host.images, &err);
  ASSERT_NE(other, nullptr) << err;
  const std::uint64_t size_before = read_file(vhd).size();
  // The other writer grows the disk once the drive waits for it.
  std::promise<void> waiting;
  bool told = false;
  host.images.lock_wait_notice = [&](const std::string&) {
    if (!told) waiting.set_value();
    told = true;
  };
  std::string other_err;
  bool other_wrote = false;
  std::thread grows([&] {
    waiting.get_future().wait();
    // Into the disk's second block, which is not allocated yet.
    const std::string zeros(512, '\0');
    other_wrote =
        other->write_at(3 << 20, zeros.data(), zeros.size(), &other_err) &&
        other->sync(&other_err);
    other.reset();
  });
  const bool replaced =
      drive->replace_file({"_DAT", "DOSMGR.DAT"}, pattern(5000, 'a'), &err);
  grows.join();
  ASSERT_TRUE(other_wrote) << other_err;
  EXPECT_GT(read_file(vhd).size(), size_before);
  ASSERT_TRUE(replaced) << err;
  read_back_vhd(vhd, dir / "back.img");
  EXPECT_EQ(mtools_read(dir / "back.img", "/_DAT/DOSMGR.DAT", kVhdVolumeOffset),
            pattern(5000, 'a'));
}

}  // namespace
}  // namespace kva2zeb
