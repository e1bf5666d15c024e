#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tovik::util {

// Seconds since the Unix epoch.
[[nodiscard]] std::int64_t unix_now();

// ISO-8601 UTC text with milliseconds, e.g. 2025-03-01T09:30:00.123Z.
[[nodiscard]] std::string iso_now();
[[nodiscard]] std::string iso_from_unix(std::int64_t seconds);

// Milliseconds since the Unix epoch, and their ISO text as above.
[[nodiscard]] std::int64_t unix_now_ms();
[[nodiscard]] std::string iso_from_unix_ms(std::int64_t ms);
// Unix milliseconds of an ISO-8601 time ("2026-03-01T09:00:00Z", fraction and a +hh:mm offset
// allowed); nothing for any other text.
[[nodiscard]] std::optional<std::int64_t> parse_iso_ms(const std::string& text);

// The first 10 characters of iso_now(): the UTC calendar date.
[[nodiscard]] std::string utc_date();

}  // namespace tovik::util
