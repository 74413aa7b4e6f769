#pragma once
// Task headers carry dates as "YYYY-MM-DD" text, compared as bytes. These
// procedures parse, shift and show such dates, give today's date in the
// local time zone, and say how long ago an RFC 3339 time was.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

enum class Date_Format : uint8_t { European, US, ISO };
enum class Date_Form : uint8_t { Full, Short, Day };

// True when the first ten bytes are a valid calendar date; `time_ns` gets
// midnight UTC of that day (nanoseconds since 1970-01-01), or 0 on failure.
// Points in time are taken from late 1823 to early 2116 only (see
// time_parse_rfc3339); a date outside that span is false here.
bool date_parse(std::string_view text, int64_t* time_ns = nullptr);
// The same date as whole days since 1970-01-01 (negative before), so that
// day differences and weekdays follow the calendar whatever the time zone.
bool date_days(std::string_view text, int64_t* days);
// The weekday of a day number: 0 Sunday .. 6 Saturday.
int date_weekday(int64_t days);

// An RFC 3339 time ("2024-05-01T09:30:00Z", "...+02:00", with an optional
// fraction) as nanoseconds since 1970-01-01 UTC. A time without a zone fails,
// and so does one outside late 1823 to early 2116: the distance between any two
// times taken, as the views compute it, then fits 64 bits.
bool time_parse_rfc3339(std::string_view text, int64_t* time_ns);
// The date shifted by whole days; empty when it does not parse or the shift
// leaves the four-digit years.
std::string date_add_days(std::string_view date, int64_t days);

// The date as the user chose to see it; an unparsable text comes back as is.
std::string date_text(std::string_view date, Date_Format format, Date_Form form);

// Today's date in the local time zone (UTC when the zone cannot be had).
std::string local_today();

// The same, recomputed at most once a minute; valid for the process's life.
std::string_view today_cached();

// The clocks the dates read; tests pin them. Null members mean the system's.
struct Date_Clock {
  int64_t (*realtime_ns)() = nullptr;   // nanoseconds since 1970-01-01 UTC
  int64_t (*monotonic_ns)() = nullptr;  // for the age of the today cache
};
void date_clock_set(const Date_Clock& clock);
// The wall clock in force, in nanoseconds since 1970-01-01 UTC.
int64_t date_clock_now_ns();
// Forgets the cached date, as at process start.
void today_cache_reset();

// Texts shown from the wall clock ("running 5m", "Today") tell when they
// next change, so that a frame in which nothing else happened can keep the
// last picture until then. `date_clock_due` notes such a moment (wall-clock
// nanoseconds); `date_clock_due_take` returns the earliest noted since the
// last take (INT64_MAX when none) and forgets them. UI thread only.
void date_clock_due(int64_t at_ns);
int64_t date_clock_due_take();
// "<1m", "%dm", "%dh %dm" or "%dd %dh" since an RFC 3339 time; empty when
// the text is not such a time. `now_ns` counts from 1970-01-01 UTC.
std::string elapsed_text(std::string_view time_text, int64_t now_ns);
// The elapsed text followed by "on" and the suffix (a branch).
std::string date_on_text(std::string_view time_text, std::string_view suffix, int64_t now_ns);

}  // namespace varnel
