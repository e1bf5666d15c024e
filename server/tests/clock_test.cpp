// Reading a device's ISO time, the one clock the server does not keep itself.
#include <gtest/gtest.h>

#include "util/clock.hpp"

namespace {

using tovik::util::iso_from_unix_ms;
using tovik::util::parse_iso_ms;

// The cases expect several things. A one-digit fraction counts as tenths, so .5 gives 500 ms. Six
// fraction digits are cut to milliseconds, not rounded. Offsets are taken off, so +02:00 and
// -00:30 can name the same instant. A leap day is accepted only in a leap year. A missing zone, an
// empty fraction, trailing text, a space separator, a time before the epoch and non-dates all give
// no time.
TEST(ClockTest, IsoTimesReadToTheMillisecondAndAnythingElseIsNoTime) {
  const struct {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-03-01T09:00:00.000Z", 1'772'355'600'000},
      {"2026-03-01T09:00:00.5Z", 1'772'355'600'500},
      {"2026-03-01T09:00:00.123456Z", 1'772'355'600'123},
      {"2026-03-01T11:00:00+02:00", 1'772'355'600'000},
      {"2026-03-01T08:30:00-00:30", 1'772'355'600'000},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T09:00:00", std::nullopt},
      {"2026-03-01T09:00:00.Z", std::nullopt},
      {"2026-03-01T09:00:00Zjunk", std::nullopt},
      {"2026-03-01 09:00:00Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso_ms(c.text), c.ms) << c.text;
  // Round trip: formatting and reading back returns the same milliseconds.
  for (const std::int64_t ms : {0LL, 1'772'355'600'123LL}) EXPECT_EQ(parse_iso_ms(iso_from_unix_ms(ms)), ms);
  // Times before the epoch are expected to format too, with a millisecond fraction.
  EXPECT_EQ(iso_from_unix_ms(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
