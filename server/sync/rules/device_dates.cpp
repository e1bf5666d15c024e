#include "sync/rules/device_dates.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "util/clock.hpp"

namespace tovik::sync::rules {

namespace {

// The device's time on the server's clock; the server's now when the device's text is no time.
std::string on_server_clock(const std::string& device, const DeviceClock& clock) {
  const auto ms = util::parse_iso_ms(device);
  return util::iso_from_unix_ms(ms ? *ms - *clock.skew_ms : clock.server_ms);
}

// A calendar day moved by whole days; empty when `day` is not one.
std::string moved_day(const std::string& day, std::int64_t days) {
  int y = 0, m = 0, dd = 0, used = 0;
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d%n", &y, &m, &dd, &used) != 3 || used != 10) return {};
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(dd)}};
  if (!date.ok()) return {};
  const year_month_day moved{sys_days(date) + std::chrono::days{days}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(moved.year()), static_cast<unsigned>(moved.month()),
                static_cast<unsigned>(moved.day()));
  return buf;
}

}  // namespace

void date_sale(json& d, const DeviceClock& clock) {
  if (!clock.wrong()) return;
  const auto sold_at = text(d, "sold_at");
  d["client_time"] = sold_at.empty() ? d.value("invoice_date", json()) : json(sold_at);
  const auto server_sold_at = on_server_clock(sold_at, clock);
  d["sold_at"] = server_sold_at;
  // The till dates a sale by its local day; the skew in whole days keeps that day's zone.
  const auto days = static_cast<std::int64_t>(std::llround(-static_cast<double>(*clock.skew_ms) / 86'400'000.0));
  const auto device_day = text(d, "invoice_date");
  auto day = moved_day(device_day, days);
  if (day.empty()) day = server_sold_at.substr(0, 10);
  if (text(d, "due_date") == device_day) d["due_date"] = day;
  d["invoice_date"] = day;
}

void date_shift(json& d, const DeviceClock& clock, bool creating, bool closing) {
  if (!clock.wrong()) return;
  if (creating) {
    d["client_opened_time"] = d.value("opened_at", json());
    d["opened_at"] = on_server_clock(text(d, "opened_at"), clock);
  }
  if (closing) {
    d["client_closed_time"] = d.value("closed_at", json());
    d["closed_at"] = on_server_clock(text(d, "closed_at"), clock);
  }
}

}  // namespace tovik::sync::rules
