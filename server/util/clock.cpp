/*
 * Wall-clock helpers that read the system clock as Unix seconds or milliseconds and format them as
 * UTC ISO-8601 text through one shared formatter. parse_iso_ms is the inverse for strict ISO-8601
 * input. It checks fixed-width fields, takes an optional fraction and a Z or ±hh:mm offset,
 * validates the calendar date, and returns UTC milliseconds.
 */
#include "util/clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tovik::util {

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

static std::string format_utc(std::time_t t, int millis) {
  std::tm tm{};
  // gmtime_r writes into the caller's tm, so concurrent callers do not share a static buffer.
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

std::string iso_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  return format_utc(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

std::string iso_from_unix(std::int64_t seconds) { return format_utc(static_cast<std::time_t>(seconds), 0); }

std::int64_t unix_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_from_unix_ms(std::int64_t ms) {
  // Floor division keeps the millisecond part in 0..999 for times before the epoch, e.g. -1 ms
  // gives -1 s and 999 ms, that is 1969-12-31T23:59:59.999Z.
  const auto seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return format_utc(static_cast<std::time_t>(seconds), static_cast<int>(ms - seconds * 1000));
}

std::optional<std::int64_t> parse_iso_ms(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // used must be 19, so every field must have its full width; "2026-3-01T09:00:00Z" stops short
  // and is rejected.
  if (text.size() > 40 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used != 19)
    return std::nullopt;
  // Seconds up to 60 allow a leap second, which simply rolls into the next minute in the sum
  // below.
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t i = 19;
  std::int64_t millis = 0;
  if (i < text.size() && text[i] == '.') {
    int digits = 0;
    // Digits past the third are consumed but ignored, so ".12345" gives 123 ms.
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
      if (digits < 3) millis = millis * 10 + (text[i] - '0');
    if (digits == 0) return std::nullopt;
    // Pads short fractions, so ".5" gives 500 ms.
    for (; digits < 3; ++digits) millis *= 10;
  }
  std::int64_t offset_minutes = 0;
  if (i < text.size() && text[i] == 'Z') {
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    const auto digit = [&](std::size_t k) { return text[k] >= '0' && text[k] <= '9'; };
    if (!digit(i + 1) || !digit(i + 2) || !digit(i + 4) || !digit(i + 5)) return std::nullopt;
    offset_minutes =
        ((text[i + 1] - '0') * 10 + (text[i + 2] - '0')) * 60 + (text[i + 4] - '0') * 10 + (text[i + 5] - '0');
    if (text[i] == '-') offset_minutes = -offset_minutes;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{static_cast<unsigned>(d)}};
  // Rejects dates the range checks let through, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  const sys_days day = date;
  // The offset is subtracted to reach UTC, e.g. 09:00+02:00 becomes 07:00Z.
  const std::int64_t seconds = day.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s - offset_minutes * 60;
  return seconds * 1000 + millis;
}

std::string utc_date() { return iso_now().substr(0, 10); }

}  // namespace tovik::util
