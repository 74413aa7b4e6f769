#pragma once
// Sets the TZ variable for a test and puts the old value back afterwards;
// pins today's date for the date procedures.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "varnel/store/dates.h"

namespace varnel_test {

class Zone_Guard {
 public:
  Zone_Guard() {
    const char* tz = getenv("TZ");
    had_ = tz != nullptr;
    if (tz) old_ = tz;
  }
  ~Zone_Guard() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  Zone_Guard(const Zone_Guard&) = delete;
  Zone_Guard& operator=(const Zone_Guard&) = delete;

  void set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Today is `date` at noon UTC, in the UTC zone, until the guard goes;
// then the system's clock and zone come back.
class Pinned_Today {
 public:
  explicit Pinned_Today(const char* date) {
    int64_t day = 0;
    varnel::date_parse(date, &day);
    now_ns() = day + 12 * 3600 * int64_t(1000000000);
    zone_.set("UTC");
    varnel::date_clock_set({read_now, nullptr});
    varnel::today_cache_reset();
  }
  ~Pinned_Today() {
    varnel::date_clock_set({});
    varnel::today_cache_reset();
  }
  Pinned_Today(const Pinned_Today&) = delete;
  Pinned_Today& operator=(const Pinned_Today&) = delete;

 private:
  static int64_t& now_ns() {
    static int64_t now = 0;
    return now;
  }
  static int64_t read_now() { return now_ns(); }
  Zone_Guard zone_;
};

}  // namespace varnel_test
