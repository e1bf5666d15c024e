#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/override_pin.hpp"

namespace tovik::sync {

// How far the pushing device's clock is from the server's, when the push said its time.
struct DeviceClock {
  std::int64_t server_ms = 0;           // the server's time of the push, Unix milliseconds
  std::optional<std::int64_t> skew_ms;  // device minus server
  // Beyond this the device's dates are not taken: they would put work on another day.
  static constexpr std::int64_t kTrustedSkewMs = 300'000;
  [[nodiscard]] bool wrong() const { return skew_ms && (*skew_ms > kTrustedSkewMs || *skew_ms < -kTrustedSkewMs); }
};

// Who pushes: what the user may do in the company, and the company's settings.
struct Actor {
  std::int64_t user_id = 0;
  bool cashier = false;
  bool restock = false;
  bool treasury = false;
  bool payables = false;
  nlohmann::json tenant = nlohmann::json::object();
  DeviceClock clock;
  // The override PINs the request carries, proved before the write; a PIN missing here was
  // not tried (too many wrong ones lately).
  std::map<std::string, PinProof> pins;

  [[nodiscard]] PinProof proof(const std::string& pin) const {
    const auto it = pins.find(pin);
    return it == pins.end() ? PinProof::untried : it->second;
  }
};

}  // namespace tovik::sync
