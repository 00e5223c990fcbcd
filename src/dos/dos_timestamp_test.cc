// The DOS date and time that a new or replaced file is stamped with: the
// local time of a fixed time zone, in two-second steps, held to the years
// that DOS counts.
#include "dos/dos_timestamp.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "fat/fat_volume.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// Two hours east of UTC, with no summer time, on every host.
class FixedTimeZone : public testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("TZ");
    had_tz_ = before != nullptr;
    if (had_tz_) saved_ = before;
    set_env("TZ", "ZZZ-2");
    reset_time_zone();
  }
  void TearDown() override {
    if (had_tz_) {
      set_env("TZ", saved_.c_str());
    } else {
      unset_env("TZ");
    }
    reset_time_zone();
  }

 private:
  static void reset_time_zone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
  }
  bool had_tz_ = false;
  std::string saved_;
};

struct StampCase {
  const char* label;
  std::time_t when;  // seconds since 1970 UTC
  int year, month, day, hour, minute, second;
};

const StampCase kStamps[] = {
    // 2001-09-09 01:46:40 UTC.
    {"local_time", 1000000000, 2001, 9, 9, 3, 46, 40},
    {"odd_second_is_the_one_before", 1000000001, 2001, 9, 9, 3, 46, 40},
    // 2000-02-29 22:00:01 UTC is the next day here.
    {"past_midnight_locally", 951861601, 2000, 3, 1, 0, 0, 0},
    // 1979-12-31 23:00:00 UTC is 1980 here.
    {"first_local_hour_of_1980", 315529200, 1980, 1, 1, 1, 0, 0},
    {"before_1980", 0, 1980, 1, 1, 0, 0, 0},
    // 2107-12-31 21:59:59 UTC is 23:59:59 here.
    {"last_second_of_2107", 4354811999, 2107, 12, 31, 23, 59, 58},
    {"after_2107", 4354819200, 2107, 12, 31, 23, 59, 58},
};

class DosTimestampTest : public FixedTimeZone,
                         public testing::WithParamInterface<StampCase> {};

TEST_P(DosTimestampTest, StampsTheLocalTime) {
  const StampCase& c = GetParam();
  const DosTimestamp stamp = dos_timestamp(c.when);
  EXPECT_EQ(stamp.date >> 9, c.year - 1980);
  EXPECT_EQ(stamp.date >> 5 & 0x0F, c.month);
  EXPECT_EQ(stamp.date & 0x1F, c.day);
  EXPECT_EQ(stamp.time >> 11, c.hour);
  EXPECT_EQ(stamp.time >> 5 & 0x3F, c.minute);
  EXPECT_EQ((stamp.time & 0x1F) * 2, c.second);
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

INSTANTIATE_TEST_SUITE_P(Times, DosTimestampTest, testing::ValuesIn(kStamps),
                         case_label<StampCase>);

}  // namespace
}  // namespace kva2zeb
