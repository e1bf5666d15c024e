#pragma once
#include <string>
#include <vector>

#include "api/app.hpp"
#include "sync/actor.hpp"

namespace tovik::api {

// Proves the override PINs a cashier's request carries into actor.pins, before the store's
// write: each distinct PIN is hashed once. Wrong PINs count against the account and the device;
// once either has too many, further PINs are not hashed and stay untried.
void prove_override_pins(sync::Actor& actor, const Principal& p, const std::vector<std::string>& offered);

// The PINs carried by the till sales among pushed operations.
[[nodiscard]] std::vector<std::string> override_pins_of(const json& operations);

}  // namespace tovik::api
