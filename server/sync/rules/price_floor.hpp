#pragma once
// Private to sync/: the lowest price and the largest discount a cashier gives without a manager.
#include "sync/rules/fields.hpp"

namespace tovik::sync::rules {

// The prices a product had in the last week are its floor: a till that still lists the older,
// lower price (offline, or a price raised today) sells at it without a manager.
inline constexpr std::int64_t kPriceMemorySeconds = 7 * 24 * 60 * 60;

// Keeps `before`'s prices in `after`'s price history when `after` changes them.
void remember_prices(const json& before, json& after);

// A cashier's till sale with a line under its floor or a discount over the till's limit needs the
// manager's override PIN; refuses it without, or retries it when the PIN could not be tried.
void check_price_floor(Records& records, const Actor& actor, const json& sale);

}  // namespace tovik::sync::rules
