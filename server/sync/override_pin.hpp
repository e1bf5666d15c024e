#pragma once
// The manager's override PIN. The business keeps only its slow hash; a till sends the PIN with
// the operation it approves. Hashing takes tens of milliseconds, so callers prove the PINs of a
// request before the store's write and pass the answers in the Actor.
#include <string>

#include <nlohmann/json.hpp>

namespace tovik::sync {

inline constexpr const char* kTooManyPins = "Too many wrong override PINs. Try again in a few minutes.";

// What a PIN sent with a request proved.
enum class PinProof { right, wrong, untried };

// The business's PIN record {salt, hash, iterations}, when one is set.
[[nodiscard]] const nlohmann::json* configured_override_pin(const nlohmann::json& tenant);

// Whether `pin` (6 to 12 digits) is the one the record was made from.
[[nodiscard]] bool override_pin_matches(const nlohmann::json& configured, const std::string& pin);

}  // namespace tovik::sync
