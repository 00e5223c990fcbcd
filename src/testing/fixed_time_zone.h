// A time zone of the test's own, for the DOS time stamps, which are local
// time.
#ifndef KVA2ZEB_TESTING_FIXED_TIME_ZONE_H_
#define KVA2ZEB_TESTING_FIXED_TIME_ZONE_H_

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "testing/test_support.h"

namespace kva2zeb {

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

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FIXED_TIME_ZONE_H_
