#include "sync/rules/price_floor.hpp"

#include <algorithm>
#include <cmath>

#include "sync/override_pin.hpp"
#include "sync/rules/lines.hpp"
#include "util/clock.hpp"

namespace tovik::sync::rules {

namespace {

constexpr std::size_t kMaxRemembered = 64;
// A till abroad prices in another currency at the rate it last pulled; the floor leaves room
// for the rate to have moved since.
constexpr double kRateDrift = 0.10;

constexpr const char* kNeedsPin = "A manager's override PIN is needed for this price or discount.";

// The base price of one unit of the line (a piece, or a box of `factor` pieces) at `prices`.
double unit_price_at(const json& prices, bool box, double factor) {
  const double piece = std::max(0.0, number_or(prices, "price", 0));
  if (!box) return piece;
  const double pieces = number_or(prices, "box_pieces", 0);
  const auto box_price = number(prices, "box_price");
  // A box's pieces cost what the catalogue's box makes them, however large the till says it is.
  const double per_piece = box_price && pieces >= 1 ? std::max(0.0, *box_price) / pieces : piece;
  return per_piece * factor;
}

// The lowest base price the line's unit had in the last week; nothing for a product the server
// has never known.
std::optional<double> floor_of(Records& records, const json& item, std::int64_t now) {
  const auto uuid = text(item, "product_uuid");
  if (uuid.empty()) return std::nullopt;
  // A product deleted since the till listed it still has its price.
  const auto product = records.find(uuid);
  if (!product || product->company_id != records.company_id() || product->kind != "product") return std::nullopt;
  const bool box = text(item, "unit") == "box";
  const double factor = box ? std::max(1.0, number_or(item, "unit_factor", 1)) : 1;
  double lowest = unit_price_at(product->data, box, factor);
  if (const auto it = product->data.find("price_history"); it != product->data.end() && it->is_array())
    for (const auto& was : *it)
      if (number_or(was, "until", 0) > static_cast<double>(now))
        lowest = std::min(lowest, unit_price_at(was, box, factor));
  return lowest;
}

bool under_floor(Records& records, const Actor& actor, const json& sale) {
  const auto items = sale.find("items");
  if (items == sale.end() || !items->is_array()) return false;
  const auto currency = text(sale, "currency_code");
  const double rate = base_rate(actor, currency);
  const bool foreign = rate != 1;
  const auto now = util::unix_now();
  for (const auto& item : *items) {
    const auto floor = floor_of(records, item, now);
    // A line the catalogue cannot price is a price the cashier set.
    if (!floor) return true;
    const double allowed = foreign ? *floor * (1 - kRateDrift) : *floor;
    if (number_or(item, "unit_price", 0) * rate < allowed - kTolerance * std::max(1.0, rate) - 1e-9) return true;
  }
  return false;
}

bool discount_over_limit(const Actor& actor, const json& sale) {
  const auto pos = actor.tenant.find("pos");
  if (pos == actor.tenant.end() || !pos->is_object()) return false;
  const auto limit = number(*pos, "max_discount_percent");
  if (!limit) return false;
  json plain = sale;
  plain.erase("redeem_points");
  const auto f = sale_figures(plain, 0);
  return f.discount > exact_cents(f.subtotal * std::clamp(*limit, 0.0, 100.0) / 100) + 0.001;
}

}  // namespace

void remember_prices(const json& before, json& after) {
  const auto now = util::unix_now();
  json kept = json::array();
  if (const auto it = before.find("price_history"); it != before.end() && it->is_array())
    for (const auto& was : *it)
      if (number_or(was, "until", 0) > static_cast<double>(now)) kept.push_back(was);
  const auto differs = [&](const char* key) { return before.value(key, json()) != after.value(key, json()); };
  if (differs("price") || differs("box_price") || differs("box_pieces"))
    kept.push_back({{"price", before.value("price", json())},
                    {"box_price", before.value("box_price", json())},
                    {"box_pieces", before.value("box_pieces", json())},
                    {"until", now + kPriceMemorySeconds}});
  // Forgetting the oldest only raises a floor: a manager's PIN then covers the rest.
  while (kept.size() > kMaxRemembered) kept.erase(kept.begin());
  if (kept.empty())
    after.erase("price_history");
  else
    after["price_history"] = std::move(kept);
}

void check_price_floor(Records& records, const Actor& actor, const json& sale) {
  if (!actor.cashier) return;
  if (!discount_over_limit(actor, sale) && !under_floor(records, actor, sale)) return;
  const auto pin = text(sale, "override_pin");
  if (pin.empty() || !configured_override_pin(actor.tenant)) throw Refusal("invalid", kNeedsPin);
  switch (actor.proof(pin)) {
    case PinProof::right:
      return;
    case PinProof::wrong:
      throw Refusal("invalid", "The override PIN is not correct.");
    case PinProof::untried:
      throw RetryLater(kTooManyPins);
  }
}

}  // namespace tovik::sync::rules
