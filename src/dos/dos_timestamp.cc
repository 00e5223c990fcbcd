#include "dos/dos_timestamp.h"

#include <time.h>

namespace kva2zeb {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;

DosTimestamp stamp(int year, int month, int day, int hour, int minute,
                   int second) {
  DosTimestamp t;
  t.date =
      static_cast<std::uint16_t>((year - kFirstYear) << 9 | month << 5 | day);
  t.time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
  return t;
}

}  // namespace

DosTimestamp dos_timestamp(std::time_t when) {
  struct tm local = {};
#ifdef _WIN32
  const bool converted = localtime_s(&local, &when) == 0;
#else
  const bool converted = localtime_r(&when, &local) != nullptr;
#endif
  // A time that the system cannot convert lies far from today.
  const int year = converted  ? local.tm_year + 1900
                   : when > 0 ? kLastYear + 1
                              : kFirstYear - 1;
  if (year > kLastYear) return stamp(kLastYear, 12, 31, 23, 59, 58);
  if (year < kFirstYear) return stamp(kFirstYear, 1, 1, 0, 0, 0);
  // A leap second is stamped as the second before it.
  return stamp(year, local.tm_mon + 1, local.tm_mday, local.tm_hour,
               local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

std::time_t system_clock_now() { return std::time(nullptr); }

}  // namespace kva2zeb
