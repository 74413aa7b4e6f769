/*
 * Parses "YYYY-MM-DD" dates and RFC 3339 times into days or nanoseconds since 1970-01-01 through
 * days_from_civil, and formats days back into text through civil_from_days. The clock is the
 * system's until date_clock_set installs other functions. Today's local date is kept for sixty
 * seconds in one process-wide cache. Every text whose reading depends on the time lowers a shared
 * due moment through date_clock_due; date_clock_due_take hands out the earliest such moment and
 * resets it, so a caller learns when a shown text may next change.
 */
#include "varnel/store/dates.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace varnel {

namespace {

constexpr int64_t ns_per_second = 1000000000;
constexpr int64_t seconds_per_day = 86400;
// A point in time is taken only within about 146 years of 1970 (late 1823 to early
// 2116): its nanoseconds fit 64 bits with room to spare, so the distance between
// any two of them (now minus a start, today minus a finished date) fits as well.
// An agent may write any year; one outside this span is a bad time.
constexpr int64_t time_ns_limit = INT64_MAX / 2;
// About 53,375 days either side of 1970; seconds_limit is likewise the whole seconds that keep a
// time below time_ns_limit once nanoseconds are added.
constexpr int64_t days_limit = time_ns_limit / (seconds_per_day * ns_per_second);
constexpr int64_t seconds_limit = time_ns_limit / ns_per_second - 1;
// The days of the four-digit years, 0000-01-01 to 9999-12-31: a shift that leaves
// them has no date text that reads back.
constexpr int64_t first_day = -719528;
constexpr int64_t last_day = 2932896;
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Default-constructed with both functions empty, so realtime_now and monotonic_now read the system
// clocks until date_clock_set supplies replacements.
Date_Clock clock_in_use;

// Holds exactly ten characters with no terminator; filled_at is a monotonic reading, so a jump of
// the wall clock neither shortens nor stretches the cache's life.
struct Today_Cache {
  char text[10];
  int64_t filled_at = 0;
  bool filled = false;
} today_cache;

// INT64_MAX means no moment is pending; only date_clock_due lowers it and only date_clock_due_take
// raises it again.
int64_t clock_due = INT64_MAX;

int64_t system_clock(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return int64_t(ts.tv_sec) * ns_per_second + ts.tv_nsec;
}

int64_t realtime_now() {
  return clock_in_use.realtime_ns ? clock_in_use.realtime_ns() : system_clock(CLOCK_REALTIME);
}

int64_t monotonic_now() {
  return clock_in_use.monotonic_ns ? clock_in_use.monotonic_ns() : system_clock(CLOCK_MONOTONIC);
}

// For example, 1900 is not a leap year and 2000 is.
bool leap_year(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int days_in_month(int64_t y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day ends the year; an era is a 400-year cycle of
  // 146097 days. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097
  // + 135080 - 719468 gives 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  // The inverse of days_from_civil; the era is found by floor division so days before the epoch
  // land in the right cycle.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Callers pass two or four characters, so the value stays small.
bool read_digits(std::string_view s, int64_t& out) {
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

struct Civil {
  int64_t year;
  int month;
  int day;
  int64_t days;  // since 1970-01-01
};

// Reads only the first ten characters, so a longer text such as a timestamp passes on its date
// part. A day past the month's end fails, as does February 29 of a non-leap year.
bool parse_civil(std::string_view text, Civil& out) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  int64_t y, m, d;
  if (!read_digits(text.substr(0, 4), y) || !read_digits(text.substr(5, 2), m) ||
      !read_digits(text.substr(8, 2), d))
    return false;
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, int(m))) return false;
  out = {y, int(m), int(d), days_from_civil(y, int(m), int(d))};
  return true;
}

std::string format_ymd(int64_t y, int m, int d) {
  char buf[32];
  int n = snprintf(buf, sizeof buf, "%04lld-%02d-%02d", (long long)y, m, d);
  return std::string(buf, size_t(n));
}

// Rounds toward negative infinity: floor_div(-1, 1000000000) is -1, not 0, so an instant just
// before 1970 falls in the previous second.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t date_clock_now_ns() { return realtime_now(); }

// The output is midnight UTC of the date, and stays 0 on failure. Years beyond days_limit fail
// here, though date_days accepts them.
bool date_parse(std::string_view text, int64_t* time_ns) {
  if (time_ns) *time_ns = 0;
  Civil c;
  if (!parse_civil(text, c) || c.days < -days_limit || c.days > days_limit) return false;
  if (time_ns) *time_ns = c.days * seconds_per_day * ns_per_second;
  return true;
}

bool date_days(std::string_view text, int64_t* days) {
  if (days) *days = 0;
  Civil c;
  if (!parse_civil(text, c)) return false;
  if (days) *days = c.days;
  return true;
}

// 1970-01-01 was a Thursday.
int date_weekday(int64_t days) { return int(((days % 7) + 7 + 4) % 7); }

bool time_parse_rfc3339(std::string_view text, int64_t* time_ns) {
  if (time_ns) *time_ns = 0;
  Civil c;
  // "YYYY-MM-DD" "T" "hh:mm:ss", then an optional fraction and a zone.
  if (text.size() < 20 || !parse_civil(text, c)) return false;
  char t = text[10];
  if (t != 'T' && t != 't' && t != ' ') return false;
  if (text[13] != ':' || text[16] != ':') return false;
  int64_t hh, mm, ss;
  if (!read_digits(text.substr(11, 2), hh) || !read_digits(text.substr(14, 2), mm) ||
      !read_digits(text.substr(17, 2), ss) || hh > 23 || mm > 59 || ss > 60)
    return false;
  size_t i = 19;
  int64_t frac_ns = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t start = i;
    // Each digit is worth a tenth of the one before; after nine digits the scale is 0, so further
    // digits add nothing. ".5" gives 500000000 ns.
    int64_t scale = 100000000;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      frac_ns += (text[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return false;
  }
  if (i >= text.size()) return false;  // a time with no zone is not a point in time
  int64_t offset_minutes = 0;
  char z = text[i];
  if (z == 'Z' || z == 'z') {
    ++i;
  } else if (z == '+' || z == '-') {
    int64_t oh, om;
    // The offset must be the last six characters, "+hh:mm" or "-hh:mm".
    if (text.size() - i != 6 || text[i + 3] != ':' || !read_digits(text.substr(i + 1, 2), oh) ||
        !read_digits(text.substr(i + 4, 2), om) || oh > 23 || om > 59)
      return false;
    // Subtracted below to reach UTC: 12:00 at "+02:00" is 10:00 UTC.
    offset_minutes = (oh * 60 + om) * (z == '-' ? -1 : 1);
    i += 6;
  } else {
    return false;
  }
  if (i != text.size()) return false;
  // Four-digit years keep the seconds far inside 64 bits; their nanoseconds may not.
  int64_t seconds = c.days * seconds_per_day + hh * 3600 + mm * 60 + ss - offset_minutes * 60;
  if (seconds < -seconds_limit || seconds > seconds_limit) return false;
  if (time_ns) *time_ns = seconds * ns_per_second + frac_ns;
  return true;
}

std::string date_add_days(std::string_view date, int64_t days) {
  Civil c;
  // Bounding `days` by the width of the four-digit span first keeps c.days + days from
  // overflowing; a result outside that span gives an empty string.
  if (!parse_civil(date, c) || days < first_day - last_day || days > last_day - first_day) return std::string();
  const int64_t shifted = c.days + days;
  if (shifted < first_day || shifted > last_day) return std::string();
  int64_t y;
  int m, d;
  civil_from_days(shifted, y, m, d);
  return format_ymd(y, m, d);
}

// An unparsable date is returned as given. For ISO, every form but Day gives the plain YYYY-MM-DD.
std::string date_text(std::string_view date, Date_Format format, Date_Form form) {
  Civil c;
  if (!parse_civil(date, c)) return std::string(date);
  const char* month = month_names[c.month - 1];
  const char* weekday = weekday_names[date_weekday(c.days)];
  char buf[64];
  int n = 0;
  long long y = (long long)c.year;
  switch (format) {
    case Date_Format::European:
      if (form == Date_Form::Full) n = snprintf(buf, sizeof buf, "%d %s %lld", c.day, month, y);
      else if (form == Date_Form::Short) n = snprintf(buf, sizeof buf, "%d %s", c.day, month);
      else n = snprintf(buf, sizeof buf, "%s %d %s", weekday, c.day, month);
      break;
    case Date_Format::US:
      if (form == Date_Form::Full) n = snprintf(buf, sizeof buf, "%s %d, %lld", month, c.day, y);
      else if (form == Date_Form::Short) n = snprintf(buf, sizeof buf, "%s %d", month, c.day);
      else n = snprintf(buf, sizeof buf, "%s, %s %d", weekday, month, c.day);
      break;
    case Date_Format::ISO:
      if (form == Date_Form::Day) n = snprintf(buf, sizeof buf, "%s %04lld-%02d-%02d", weekday, y, c.month, c.day);
      else n = snprintf(buf, sizeof buf, "%04lld-%02d-%02d", y, c.month, c.day);
      break;
  }
  return std::string(buf, size_t(n));
}

std::string local_today() {
  int64_t now = realtime_now();
  time_t seconds = time_t(floor_div(now, ns_per_second));
  // The zone is loaded on every call, so a changed TZ is seen at once.
  tzset();
  tm local;
  // If localtime_r fails, the UTC date of the same second is used.
  if (localtime_r(&seconds, &local)) return format_ymd(int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday);
  int64_t y;
  int m, d;
  civil_from_days(floor_div(int64_t(seconds), seconds_per_day), y, m, d);
  return format_ymd(y, m, d);
}

std::string_view today_cached() {
  int64_t now = monotonic_now();
  constexpr int64_t keep = 60 * ns_per_second;
  // The date may read differently once the cache is taken again.
  auto due_at_refill = [&] {
    // Turns the cache's remaining monotonic lifetime into a wall-clock moment: filled twenty
    // seconds ago, the due moment is forty seconds and one nanosecond from now.
    date_clock_due(realtime_now() + (today_cache.filled_at + keep - now) + 1);
  };
  if (today_cache.filled && now - today_cache.filled_at <= keep) {
    due_at_refill();
    return std::string_view(today_cache.text, 10);
  }
  std::string today = local_today();
  if (today.size() == 10) {
    memcpy(today_cache.text, today.data(), 10);
    today_cache.filled_at = now;
    today_cache.filled = true;
    due_at_refill();
    return std::string_view(today_cache.text, 10);
  }
  // A date outside four-digit years is not cached; the caller is asked back in a minute, and an
  // older cached date is preferred to it.
  date_clock_due(realtime_now() + keep);
  if (today_cache.filled) return std::string_view(today_cache.text, 10);
  // Kept for the caller, which may hold the view for the process's life.
  static thread_local std::string odd;
  odd = today;
  return odd;
}

void date_clock_set(const Date_Clock& clock) { clock_in_use = clock; }

void today_cache_reset() { today_cache = Today_Cache{}; }

// Keeps the earliest of all moments asked for since the last take.
void date_clock_due(int64_t at_ns) { clock_due = std::min(clock_due, at_ns); }

int64_t date_clock_due_take() {
  int64_t due = clock_due;
  clock_due = INT64_MAX;
  return due;
}

std::string elapsed_text(std::string_view time_text, int64_t now_ns) {
  int64_t then = 0;
  if (!time_parse_rfc3339(time_text, &then)) return std::string();
  constexpr int64_t minute = 60'000'000'000;
  // Integer division truncates, so any time ahead of now, or less than a minute ago, reads "<1m".
  int64_t m = (now_ns - then) / minute;
  // The text reads the same until the next whole minute since `then` (or
  // until the first, for a time ahead of now).
  date_clock_due(then + (std::max<int64_t>(m, 0) + 1) * minute);
  char buffer[64];
  if (m < 1) return "<1m";
  if (m < 60)
    snprintf(buffer, sizeof buffer, "%lldm", (long long)m);
  else if (m < 1440)
    snprintf(buffer, sizeof buffer, "%lldh %lldm", (long long)(m / 60), (long long)(m % 60));
  else
    snprintf(buffer, sizeof buffer, "%lldd %lldh", (long long)(m / 1440), (long long)((m / 60) % 24));
  return buffer;
}

std::string date_on_text(std::string_view time_text, std::string_view suffix, int64_t now_ns) {
  std::string e = elapsed_text(time_text, now_ns);
  if (suffix.empty()) return e;
  // An unparsable time still yields the suffix, as "on " followed by it.
  if (e.empty()) return "on " + std::string(suffix);
  return e + " on " + std::string(suffix);
}

}  // namespace varnel
