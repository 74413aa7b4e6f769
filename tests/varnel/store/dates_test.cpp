#include <gtest/gtest.h>
#include <stdlib.h>

#include "varnel/store/dates.h"

namespace varnel {
namespace {

TEST(Dates, Parse) {
  struct Case {
    const char* text;
    bool ok;
    int64_t days;  // since 1970-01-01 when ok
  } cases[] = {
      {"1970-01-01", true, 0},
      {"2024-02-29", true, 19782},
      {"2026-01-05T09:30:00Z", true, 20458},
      {"2000-02-29", true, 11016},
      {"1969-12-31", true, -1},
      {"2023-02-29", false, 0},
      {"1900-02-29", false, 0},
      {"2026-13-01", false, 0},
      {"2026-00-10", false, 0},
      {"2026-04-31", false, 0},
      {"2026-04-00", false, 0},
      {"2026/01/05", false, 0},
      {"2026-1-05", false, 0},
      {"2026-01-5", false, 0},
      {"2026-01-0x", false, 0},
      {"+026-01-05", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    int64_t t = -1;
    EXPECT_EQ(date_parse(c.text, &t), c.ok) << c.text;
    EXPECT_EQ(t, c.days * 86400 * int64_t(1000000000)) << c.text;
    int64_t days = -1;
    EXPECT_EQ(date_days(c.text, &days), c.ok) << c.text;
    EXPECT_EQ(days, c.days) << c.text;
  }
  // 1970-01-01 was a Thursday; the weekday holds before the epoch too.
  EXPECT_EQ(date_weekday(0), 4);
  EXPECT_EQ(date_weekday(-1), 3);
  EXPECT_EQ(date_weekday(-4), 0);
  EXPECT_EQ(date_weekday(20458), 1);  // 2026-01-05, a Monday
}

// An agent may write any four-digit year. A point in time outside late 1823 to
// early 2116 is a bad time, so that nanoseconds since 1970 and the distance between
// two such points always fit 64 bits; as a date it still reads and shows.
TEST(Dates, FarFromNow) {
  constexpr int64_t second = 1000000000;
  constexpr int64_t day = 86400 * second;
  struct Case {
    const char* text;
    bool ok;
    int64_t ns;  // when ok
  } times[] = {
      {"9999-12-31T23:59:59Z", false, 0},
      {"2262-04-12T00:00:00Z", false, 0},  // beyond 64-bit nanoseconds
      {"2116-02-21T00:00:00Z", false, 0},
      {"2116-02-20T23:53:37.999999999+00:00", true, 53375 * day + 86017 * second + 999999999},
      {"2116-02-20T23:53:38Z", false, 0},
      {"2116-02-21T00:53:37+01:00", true, 53375 * day + 86017 * second},  // the offset brings it in
      {"1823-11-12T00:06:23Z", true, -53376 * day + 383 * second},
      {"1823-11-12T00:06:22Z", false, 0},
      {"1677-09-21T00:12:43Z", false, 0},
      {"0000-01-01T00:00:00Z", false, 0},
      {"2026-03-01T12:00:00Z", true, 20513 * day + 12 * 3600 * second},
  };
  for (const Case& c : times) {
    int64_t ns = -1;
    EXPECT_EQ(time_parse_rfc3339(c.text, &ns), c.ok) << c.text;
    EXPECT_EQ(ns, c.ok ? c.ns : 0) << c.text;
  }
  const Case dates[] = {
      {"9999-12-31", false, 0},
      {"2116-02-21", false, 0},
      {"2116-02-20", true, 53375 * day},
      {"1823-11-13", true, -53375 * day},
      {"1823-11-12", false, 0},  // its midnight is a time outside, its noon is not
      {"0000-01-01", false, 0},
  };
  for (const Case& c : dates) {
    int64_t ns = -1;
    EXPECT_EQ(date_parse(c.text, &ns), c.ok) << c.text;
    EXPECT_EQ(ns, c.ok ? c.ns : 0) << c.text;
    int64_t days = 0;
    EXPECT_TRUE(date_days(c.text, &days)) << c.text;
  }
  EXPECT_EQ(date_text("9999-12-31", Date_Format::ISO, Date_Form::Day), "Fri 9999-12-31");
  EXPECT_EQ(date_text("0000-01-01", Date_Format::European, Date_Form::Full), "1 Jan 0");
}

TEST(Dates, AddDays) {
  struct Case {
    const char* date;
    int64_t days;
    const char* result;
  } cases[] = {
      {"2026-03-01", -1, "2026-02-28"},
      {"2024-03-01", -1, "2024-02-29"},
      {"2024-12-31", 1, "2025-01-01"},
      {"2026-03-29", 1, "2026-03-30"},  // a daylight-saving change in many zones
      {"2026-01-05", -365, "2025-01-05"},
      {"2026-01-05", 0, "2026-01-05"},
      {"bad", 3, ""},
      // A shift out of the four-digit years has no date text; a huge one must not overflow.
      {"9999-12-31", 0, "9999-12-31"},
      {"9999-12-31", 1, ""},
      {"0000-01-01", -1, ""},
      {"0000-01-01", 3652424, "9999-12-31"},
      {"2026-01-05", INT64_MAX, ""},
      {"2026-01-05", INT64_MIN, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(date_add_days(c.date, c.days), c.result) << c.date;
}

TEST(Dates, Text) {
  struct Case {
    const char* date;
    Date_Format format;
    Date_Form form;
    const char* text;
  } cases[] = {
      {"2026-01-05", Date_Format::European, Date_Form::Full, "5 Jan 2026"},
      {"2026-01-05", Date_Format::European, Date_Form::Short, "5 Jan"},
      {"2026-01-05", Date_Format::European, Date_Form::Day, "Mon 5 Jan"},
      {"2026-01-05", Date_Format::US, Date_Form::Full, "Jan 5, 2026"},
      {"2026-01-05", Date_Format::US, Date_Form::Short, "Jan 5"},
      {"2026-01-05", Date_Format::US, Date_Form::Day, "Mon, Jan 5"},
      {"2026-01-05", Date_Format::ISO, Date_Form::Full, "2026-01-05"},
      {"2026-01-05", Date_Format::ISO, Date_Form::Short, "2026-01-05"},
      {"2026-01-05", Date_Format::ISO, Date_Form::Day, "Mon 2026-01-05"},
      {"2026-12-20T10:00:00Z", Date_Format::European, Date_Form::Day, "Sun 20 Dec"},
      {"1969-12-31", Date_Format::US, Date_Form::Day, "Wed, Dec 31"},
      {"0099-03-04", Date_Format::European, Date_Form::Full, "4 Mar 99"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_text(c.date, c.format, c.form), c.text) << c.date;
  for (Date_Format f : {Date_Format::European, Date_Format::US, Date_Format::ISO})
    for (Date_Form form : {Date_Form::Full, Date_Form::Short, Date_Form::Day}) {
      EXPECT_EQ(date_text("2026-02-30", f, form), "2026-02-30");
      EXPECT_EQ(date_text("", f, form), "");
    }
}

int64_t pinned_realtime = 0;
int64_t pinned_monotonic = 0;
int64_t read_realtime() { return pinned_realtime; }
int64_t read_monotonic() { return pinned_monotonic; }

// Pins the clocks and the time zone for one test, and puts both back.
class Pinned_Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
    date_clock_set({read_realtime, read_monotonic});
    today_cache_reset();
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    date_clock_set({});
    today_cache_reset();
  }
  static int64_t at(const char* date, int64_t hour, int64_t minute = 0) {
    int64_t t = 0;
    date_parse(date, &t);
    return t + (hour * 3600 + minute * 60) * int64_t(1000000000);
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(Pinned_Clock, LocalTodayFollowsTheZone) {
  pinned_realtime = at("2026-03-10", 23, 30);
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(local_today(), "2026-03-10");
  setenv("TZ", "EAST-10", 1);  // ten hours ahead of UTC
  EXPECT_EQ(local_today(), "2026-03-11");
  setenv("TZ", "WEST5", 1);  // five hours behind
  pinned_realtime = at("2026-03-10", 3, 0);
  EXPECT_EQ(local_today(), "2026-03-09");
  pinned_realtime = at("1969-12-31", 12, 0);
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(local_today(), "1969-12-31");
}

TEST_F(Pinned_Clock, TodayCacheLivesOneMinute) {
  setenv("TZ", "UTC0", 1);
  const int64_t second = 1000000000;
  pinned_monotonic = 1000 * second;
  pinned_realtime = at("2026-03-10", 23, 59);
  EXPECT_EQ(today_cached(), "2026-03-10");
  // Past midnight but within the minute: still the cached day.
  pinned_realtime = at("2026-03-11", 0, 0);
  pinned_monotonic += 59 * second;
  EXPECT_EQ(today_cached(), "2026-03-10");
  pinned_monotonic += second;  // exactly 60 s: still cached
  EXPECT_EQ(today_cached(), "2026-03-10");
  pinned_monotonic += 1;  // beyond 60 s
  EXPECT_EQ(today_cached(), "2026-03-11");
  EXPECT_EQ(local_today(), "2026-03-11");
}

}  // namespace
}  // namespace varnel
