#pragma once
// Sets the TZ variable for a test and puts the old value back afterwards.

#include <cstdlib>
#include <ctime>
#include <string>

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

}  // namespace varnel_test
