// The DOS date and time that a new or replaced file is stamped with: the
// local time of a fixed time zone, in two-second steps, held to the years
// that DOS counts.
#include "dos/dos_timestamp.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/fixed_time_zone.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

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

INSTANTIATE_TEST_SUITE_P(Times, DosTimestampTest, testing::ValuesIn(kStamps),
                         case_label<StampCase>);

}  // namespace
}  // namespace kva2zeb
