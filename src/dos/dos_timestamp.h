// The date and time that DOS stamps a directory entry with.
#ifndef KVA2ZEB_DOS_DOS_TIMESTAMP_H_
#define KVA2ZEB_DOS_DOS_TIMESTAMP_H_

#include <cstdint>
#include <ctime>

namespace kva2zeb {

struct DosTimestamp {
  // Bits 15-9 the year from 1980, 8-5 the month, 4-0 the day.
  std::uint16_t date = 0;
  // Bits 15-11 the hour, 10-5 the minute, 4-0 the second halved.
  std::uint16_t time = 0;
};

// The local time of when, in two-second steps (an odd second is the one
// before it), held to what DOS can stamp: from 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58.
DosTimestamp dos_timestamp(std::time_t when);

// Where a volume gets the time that it stamps a new or replaced file with.
using Clock = std::time_t (*)();
std::time_t system_clock_now();

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_DOS_TIMESTAMP_H_
