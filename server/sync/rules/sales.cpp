// Till work: sales (numbered, paid from the wallet or on credit, with loyalty and stock
// applied), shifts with the server's own summary, and till events.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "sync/rules/access.hpp"
#include "sync/rules/device_dates.hpp"
#include "sync/rules/domains.hpp"
#include "sync/rules/fields.hpp"
#include "sync/rules/lines.hpp"
#include "sync/rules/locks.hpp"
#include "sync/rules/price_floor.hpp"
#include "sync/rules/shifts.hpp"
#include "sync/rules/stock_moves.hpp"

namespace tovik::sync::rules {

namespace {

// Serves as the pos_sale entity's owns test. An invoice counts as a till sale only when pos_method
// is present and not null, and pos_sale always writes pos_method, so every sale it stores passes.
bool is_pos_sale(const Stored& s) { return s.data.contains("pos_method") && !s.data["pos_method"].is_null(); }

// Bounds no real till sale comes near; beyond them a figure is a fault or a forgery.
constexpr std::size_t kMaxLines = 1000;
constexpr double kMaxQuantity = 100'000;
constexpr double kMaxUnitPrice = 100'000'000;
constexpr double kMaxBoxFactor = 10'000;
// kMaxTotal bounds each sent subtotal, tax and total, the redeemed points, and, in settle_figures,
// the server's own subtotal and total.
constexpr double kMaxTotal = 1'000'000'000;

// Only collects errors; the caller throws. The break in each line check leaves the whole loop, so
// the loop adds at most one items error, however many lines are bad; the line-count error can come
// on top of it.
void check_sale_bounds(Errors& errors, const json& d) {
  const auto& items = d["items"];
  if (items.size() > kMaxLines) errors.add("items", "A sale has at most 1000 lines.");
  for (const auto& item : items) {
    if (number_or(item, "quantity", 0) > kMaxQuantity) {
      errors.add("items", "A line's quantity cannot exceed 100000.");
      break;
    }
    if (number_or(item, "unit_price", 0) > kMaxUnitPrice) {
      errors.add("items", "A line's price cannot exceed 100000000.");
      break;
    }
    if (text(item, "unit") == "box") {
      const auto factor = number(item, "unit_factor");
      // A box line needs a unit_factor that is present, whole and from 1 to 10000. A factor of
      // 2.5, 0 or a missing one all fail. Lines in other units skip this check.
      if (!factor || *factor < 1 || *factor > kMaxBoxFactor || *factor != std::floor(*factor)) {
        errors.add("items", "A box line needs a whole box size between 1 and 10000.");
        break;
      }
    }
  }
  // Only amounts the till sent are checked here; a missing one passes, since settle_figures writes
  // the server's own figure in its place.
  for (const char* key : {"subtotal", "tax", "total"})
    if (const auto v = number(d, key); v && (*v < 0 || *v > kMaxTotal))
      errors.add(key, "Sale amounts must lie between 0 and 1000000000.");
  // For example, 12.5 points or -3 points are refused, while a sale that sends no redeem_points
  // passes.
  if (const auto r = number(d, "redeem_points"); r && (*r < 0 || *r > kMaxTotal || *r != std::floor(*r)))
    errors.add("redeem_points", "Redeemed points must be a whole number of at least zero.");
}

// Points are a discount the business grants: only with loyalty on, from its
// minimum, and up to its share of the sale after the cashier's discount.
void check_points(const json& d, const json& loyalty, double point_value) {
  // Missing, zero or negative points give 0, and the function returns without needing loyalty to
  // be on. So any sale without points skips every check below.
  const double redeem = std::floor(std::max(0.0, number_or(d, "redeem_points", 0)));
  if (redeem <= 0) return;
  // enabled must equal JSON true exactly. A tenant with no loyalty object, or enabled set to a
  // string, refuses any redemption.
  if (!loyalty.is_object() || loyalty.value("enabled", json(false)) != json(true))
    throw Refusal("invalid", "This business does not take loyalty points.");
  if (redeem < number_or(loyalty, "min_redeem", 0)) throw Refusal("invalid", "Too few points to redeem.");
  // The figures are taken from a copy without redeem_points, so the cap is measured on the sale
  // before the points' own discount. Otherwise the points would shrink the base they are capped
  // against.
  json plain = d;
  plain.erase("redeem_points");
  const auto before = sale_figures(plain, point_value);
  const double percent = std::clamp(number_or(loyalty, "max_redeem_percent", 100), 0.0, 100.0);
  // Example: subtotal 200, discount 20 and max_redeem_percent 50 give a cap of 90. With
  // point_value 0.1 that allows at most floor(900) = 900 points. The 1e-9 keeps a cap that divides
  // exactly from losing a point to float error.
  const double cap = exact_cents(std::max(0.0, before.subtotal - before.discount) * percent / 100);
  // A point_value of zero or less refuses every redemption, and it also keeps the division from
  // running with a zero divisor.
  if (point_value <= 0 || redeem > std::floor(cap / point_value + 1e-9))
    throw Refusal("invalid", "More points than this sale allows.");
}

// The server keeps its own figures; the till's must agree with them to the rounding tolerance.
void settle_figures(json& d, const Actor& actor) {
  // point_value falls back to 0.1 when the tenant has no loyalty object or it lacks point_value.
  // The same value prices the check and the figures, so the two agree.
  const auto& loyalty = actor.tenant.contains("loyalty") ? actor.tenant["loyalty"] : json::object();
  const double point_value = loyalty.is_object() ? number_or(loyalty, "point_value", 0.1) : 0.1;
  check_points(d, loyalty, point_value);
  const auto f = sale_figures(d, point_value);
  // check_sale_bounds saw only the till's numbers. This checks the server's recomputed subtotal
  // and total against the same bound.
  if (std::max(f.subtotal, f.total) > kMaxTotal)
    throw Refusal("invalid", "Sale amounts must lie between 0 and 1000000000.");
  Errors errors;
  const std::initializer_list<std::pair<const char*, double>> figures = {
      {"subtotal", f.subtotal}, {"tax", f.tax}, {"total", f.total}};
  for (const auto& [key, mine] : figures) {
    const auto sent = number(d, key);
    // A missing figure is accepted. A sent one may differ from the server's by no more than
    // kTolerance, plus 1e-9 for float error. All three are checked before throwing, so one reply
    // names every mismatch.
    if (sent && std::fabs(*sent - mine) > kTolerance + 1e-9) {
      char message[160];
      // snprintf cuts anything past the 160-byte buffer instead of overflowing it.
      std::snprintf(message, sizeof message, "The sale's %s %.2f does not match its lines (%.2f).", key, *sent, mine);
      errors.add(key, message);
    }
    // Each figure is overwritten with the server's whether or not one was sent. Later code, such
    // as pos_sale reading total as a double, relies on all three being numbers.
    d[key] = mine;
  }
  errors.throw_if_any();
}

// Declared ahead because refresh_closed_shift, outside this namespace, calls it before its
// definition.
json shift_summary(Records& records, const Actor& actor, const std::string& shift_uuid, const json& shift);

}  // namespace

// A sale may reach the server after its shift's close (an offline till pushes the
// close merged into the still-unsent opening, ahead of its sales): the server's
// report of a closed shift is made again so that it never misses one.
void refresh_closed_shift(Records& records, const Actor& actor, const std::string& shift_uuid) {
  // Returns quietly when the shift is not live or has no closed_at. An open shift gets its summary
  // only when it is closed, in pos_shift.
  auto shift = records.live("pos_shift", shift_uuid);
  if (!shift || !has_text(shift->data, "closed_at")) return;
  // Callers store their record before calling this, so the rebuilt summary counts it. pos_sale,
  // for one, puts the invoice first.
  shift->data["summary"] = shift_summary(records, actor, shift_uuid, shift->data);
  records.put("pos_shift", shift_uuid, std::move(shift->data));
}

// Shifts opened before their opener was recorded stay open to every till account.
bool shift_of(const Actor& actor, const Stored& shift) {
  // True for any actor that is not a cashier, for a shift with no integer opened_by, or when
  // opened_by equals the actor's user_id.
  const auto opener = shift.data.find("opened_by");
  return !actor.cashier || opener == shift.data.end() || !opener->is_number_integer() ||
         opener->get<std::int64_t>() == actor.user_id;
}

namespace {

// The live-record argument is ignored: a sale is built only from what was pushed. The order
// matters. Items are validated and thrown on first, so the bounds loop reads well-formed lines.
// Then figures are settled, so total is a number. The price floor follows, and only then is the
// PIN dropped.
Stored pos_sale(Records& records, const Actor& actor, const std::string& uuid, json d, const Stored*) {
  Errors errors;
  validate_items(errors, d, true);
  errors.throw_if_any();
  check_sale_bounds(errors, d);
  check_text_lengths(errors, d, false);
  errors.throw_if_any();
  settle_figures(d, actor);
  check_price_floor(records, actor, d);
  // The PIN proves the sale; it is never kept with it.
  d.erase("override_pin");

  // The method is chosen in order: payment_method, then pos_method, then cash. For example, an
  // empty payment_method with pos_method "card" gives card. The result is stored as pos_method,
  // which is_pos_sale and the shift summary read.
  auto method = text(d, "payment_method");
  if (method.empty()) method = text(d, "pos_method");
  if (method.empty()) method = "cash";
  d["pos_method"] = method;
  // The tenant's currency is filled in only when the sale names none. The wallet, points and shift
  // buckets all read currency_code.
  if (!has_text(d, "currency_code") && actor.tenant.contains("currency")) d["currency_code"] = actor.tenant["currency"];
  const double total = d["total"].get<double>();
  const bool credit = method == "credit";

  std::optional<Stored> client;
  // A customer is required for credit, wallet or point sales. Without one the sale stores
  // client_uuid as empty text.
  if (has_text(d, "client_uuid")) {
    client = require_live(records, "client", d, "client_uuid", "The customer of this sale does not exist.");
  } else if (credit || method == "wallet" || number_or(d, "redeem_points", 0) > 0) {
    throw Refusal("invalid", "This sale needs a customer.", {{"client_uuid", {"This sale needs a customer."}}});
  } else {
    d["client_uuid"] = "";
  }

  if (client) {
    auto& c = client->data;
    if (method == "wallet") {
      const double balance = number_or(c, "wallet_balance", 0);
      // The card is checked only when one is named; without a card the wallet balance is charged
      // directly. If several cards share the uuid, the last one found decides.
      if (has_text(d, "wallet_card_uuid")) {
        const auto card_uuid = text(d, "wallet_card_uuid");
        const json* card = nullptr;
        if (c.contains("wallet_cards") && c["wallet_cards"].is_array())
          for (const auto& k : c["wallet_cards"])
            if (text(k, "uuid") == card_uuid) card = &k;
        if (!card) throw Refusal("invalid", "That store card does not belong to this customer.");
        if (text(*card, "status") != "active") throw Refusal("invalid", "This card is blocked");
      }
      // The balance is kept in base units; a sale only ever takes from it.
      const double due = std::max(0.0, exact_cents(total * base_rate(actor, text(d, "currency_code"))));
      // The 0.001 slack absorbs float error. A balance of 48.5 pays a due of 48.5, while 48.49 is
      // refused.
      if (balance + 0.001 < due) throw Refusal("invalid", "Not enough wallet balance");
      c["wallet_balance"] = round_cents(balance - due);
    }
    // Redeemed points are cut to a whole number. A client with no numeric loyalty_points counts as
    // having 0, so any redemption is refused. A negative value subtracts nothing.
    const auto redeem = static_cast<std::int64_t>(number_or(d, "redeem_points", 0));
    std::int64_t points = c.value("loyalty_points", json(0)).is_number() ? c["loyalty_points"].get<std::int64_t>() : 0;
    if (redeem > points) throw Refusal("invalid", "The customer does not have that many points.");
    points -= std::max<std::int64_t>(0, redeem);
    const auto& loyalty = actor.tenant.contains("loyalty") ? actor.tenant["loyalty"] : json::object();
    if (loyalty.is_object() && loyalty.value("enabled", false)) {
      // Earned on the sale's worth in base units, as the wallet is kept: a dollar sale earns as much as its dinars.
      const auto earned = static_cast<std::int64_t>(std::floor(
          exact_cents(total * base_rate(actor, text(d, "currency_code"))) * number_or(loyalty, "earn_rate", 0) + 1e-9));
      points += earned;
      // Kept on the sale: a return takes back its share of them.
      d["loyalty_earned"] = earned;
    }
    // The wallet and points changes reach the client record in this one write, before the sale is
    // numbered or stored.
    c["loyalty_points"] = points;
    records.put("client", client->uuid, c);
  }

  // Each stored sale takes the next number in the "sale" series, with the SAL- prefix.
  d["invoice_number"] = records.next_number("sale", "SAL-");
  // A credit sale is stored as approved with nothing paid; any other method counts as paid in
  // full.
  d["status"] = credit ? "approved" : "paid";
  d["paid_amount"] = credit ? 0.0 : total;
  date_sale(d, actor.clock);
  // Takes the first ten characters of sold_at, which for an ISO time are its date part. due_date
  // then defaults to that same date.
  if (!has_text(d, "invoice_date")) d["invoice_date"] = text(d, "sold_at").substr(0, 10);
  if (!has_text(d, "due_date")) d["due_date"] = text(d, "invoice_date");
  if (!d.contains("taxes")) d["taxes"] = json::array();
  // The move has an empty before-set, so the stock this sale takes is only removed, never given
  // back.
  move_stock(records, {}, stock_taken(d));
  // Read before d is moved into put.
  const auto shift_uuid = text(d, "shift_uuid");
  auto stored = records.put("invoice", uuid, std::move(d));
  // Runs after the invoice is stored, so a shift that is already closed has its summary rebuilt
  // with this sale included.
  if (!shift_uuid.empty()) refresh_closed_shift(records, actor, shift_uuid);
  return stored;
}

// The company's base currency: the one marked base, else its single currency.
std::string base_currency(const Actor& actor) {
  // The first currency object marked base that has a code wins. Otherwise the tenant's single
  // currency field is used.
  const auto it = actor.tenant.find("currencies");
  if (it != actor.tenant.end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_object() && c.value("base", false) && has_text(c, "code")) return text(c, "code");
  return text(actor.tenant, "currency");
}

// One currency's sums of a shift, rounded only when the figures are made.
struct ShiftSums {
  // Per method, with count and total. A new bucket seeds cash, card, transfer, credit and wallet
  // at zero.
  json sales = json::object();
  double sales_total = 0;
  std::int64_t sales_count = 0;
  // Client payments, keyed by their method.
  json collected = json::object();
  double collected_total = 0;
  // Returns, keyed by method. Only the cash entry lowers the expected cash.
  json refunded = json::object();
};

// The server's own figures of a shift, each currency on its own: an amount in
// one currency never adds to the cash expected in another.
json shift_summary(Records& records, const Actor& actor, const std::string& shift_uuid, const json& shift) {
  const auto base = base_currency(actor);
  std::map<std::string, ShiftSums> buckets;
  const auto bucket = [&](const json& row) -> ShiftSums& {
    auto code = text(row, "currency_code");
    // A row without currency_code is counted in the base currency.
    if (code.empty()) code = base;
    auto [it, created] = buckets.try_emplace(code);
    if (created)
      for (const char* m : {"cash", "card", "transfer", "credit", "wallet"})
        it->second.sales[m] = {{"count", 0}, {"total", 0.0}};
    return it->second;
  };
  // Makes sure the base currency has a bucket even for an empty shift, so by_currency[base] below
  // is always filled.
  bucket(json::object());
  for (const auto& inv : records.in_shift("invoice", shift_uuid)) {
    // Cancelled sales are left out. Payments and returns have no such filter.
    if (text(inv.data, "status") == "cancelled") continue;
    auto& sums = bucket(inv.data);
    auto method = text(inv.data, "pos_method");
    // A sale without a method is counted under other. That method is not seeded, so its entry is
    // created on first use.
    if (method.empty()) method = "other";
    auto& entry = sums.sales[method];
    if (entry.is_null()) entry = {{"count", 0}, {"total", 0.0}};
    entry["count"] = entry["count"].get<std::int64_t>() + 1;
    entry["total"] = entry["total"].get<double>() + number_or(inv.data, "total", 0);
    sums.sales_total += number_or(inv.data, "total", 0);
    ++sums.sales_count;
  }
  for (const auto& pay : records.in_shift("client_payment", shift_uuid)) {
    auto& sums = bucket(pay.data);
    const auto method = text(pay.data, "method");
    sums.collected[method] = number_or(sums.collected, method.c_str(), 0) + number_or(pay.data, "amount", 0);
    sums.collected_total += number_or(pay.data, "amount", 0);
  }

  for (const auto& back : records.in_shift("pos_return", shift_uuid)) {
    auto& sums = bucket(back.data);
    const auto method = text(back.data, "method");
    sums.refunded[method] = number_or(sums.refunded, method.c_str(), 0) + number_or(back.data, "total", 0);
  }

  const auto counted_map =
      shift.contains("counted") && shift["counted"].is_object() ? shift["counted"] : json::object();
  json by_currency = json::object();
  for (auto& [code, sums] : buckets) {
    // Totals are summed raw and rounded once here, so cent errors do not pile up over many sales.
    for (auto& [method, entry] : sums.sales.items()) entry["total"] = round_cents(entry["total"].get<double>());
    for (auto& [method, amount] : sums.collected.items()) amount = round_cents(amount.get<double>());
    // Opening cash belongs only to the base currency. Every other currency starts at 0.
    const double opening = code == base ? round_cents(number_or(shift, "opening_cash", 0)) : 0.0;
    for (auto& [method, amount] : sums.refunded.items()) amount = round_cents(amount.get<double>());
    // Example: opening 100, cash sales 250, cash collected 30 and cash refunded 20 give an
    // expected 360. The cash sales entry always exists because every bucket is seeded with cash.
    const double expected = round_cents(opening + sums.sales["cash"]["total"].get<double>() +
                                        number_or(sums.collected, "cash", 0) - number_or(sums.refunded, "cash", 0));
    json figures = {{"sales", sums.sales},
                    {"salesTotal", round_cents(sums.sales_total)},
                    {"salesCount", sums.sales_count},
                    {"collected", sums.collected},
                    {"collectedTotal", round_cents(sums.collected_total)},
                    {"refunded", sums.refunded},
                    {"openingCash", opening},
                    {"expectedCash", expected}};
    std::optional<double> counted;
    // A per-currency count in counted wins, clamped at 0. For the base currency only, counted_cash
    // is the fallback. With neither, countedCash and variance are null. A count of 355 against 360
    // expected gives a variance of -5.
    if (counted_map.contains(code) && counted_map[code].is_number())
      counted = std::max(0.0, counted_map[code].get<double>());
    else if (code == base)
      counted = number(shift, "counted_cash");
    figures["countedCash"] = counted ? json(round_cents(*counted)) : json();
    figures["variance"] = counted ? json(round_cents(*counted - expected)) : json();
    by_currency[code] = std::move(figures);
  }
  // The top level repeats the base currency's figures and adds the currency code and the figures
  // of every currency.
  json summary = by_currency[base];
  summary["currency"] = base;
  summary["byCurrency"] = std::move(by_currency);
  return summary;
}

Stored pos_shift(Records& records, const Actor& actor, const std::string& uuid, json d, const Stored* live) {
  // The summary, the opener and the client times are the server's to set; whatever the device sent
  // for them is dropped.
  for (const char* owned : {"summary", "opened_by", "client_opened_time", "client_closed_time"}) d.erase(owned);
  if (live) {
    if (!shift_of(actor, *live)) throw Refusal("forbidden", "Only the account that opened this shift can change it.");
    // Once closed, a shift is refused further pushes. Sales that arrive late reach its summary
    // through refresh_closed_shift instead.
    if (has_text(live->data, "closed_at")) throw Refusal("locked", "This shift is already closed.");
    // The opening time is the one recorded when the shift was opened.
    d.erase("opened_at");
    d = overlay(live->data, d);
  } else {
    // A new shift records the pushing account as its opener; shift_of later checks against it.
    d["opened_by"] = actor.user_id;
  }
  Errors errors;
  errors.require_text(d, "opened_at", "The shift needs an opening time.");
  errors.throw_if_any();
  date_shift(d, actor.clock, !live, has_text(d, "closed_at"));
  // A missing or negative opening float is stored as 0.
  d["opening_cash"] = std::max(0.0, number_or(d, "opening_cash", 0));
  // An open shift stores a null summary. The push that sets closed_at computes it from the records
  // already filed under this uuid.
  d["summary"] = has_text(d, "closed_at") ? shift_summary(records, actor, uuid, d) : json();
  return records.put("pos_shift", uuid, std::move(d));
}

// Always refuses, so no shift can be deleted.
void shift_kept(const Stored&) { throw Refusal("locked", "Shifts cannot be deleted."); }

// A push merges into the live event when there is one; either way the result must carry a type and
// an occurrence time.
Stored pos_event(Records& records, const Actor&, const std::string& uuid, json d, const Stored* live) {
  if (live) d = overlay(live->data, d);
  Errors errors;
  errors.require_text(d, "type", "The event needs a type.");
  errors.require_text(d, "occurred_at", "The event needs a time.");
  errors.throw_if_any();
  return records.put("pos_event", uuid, std::move(d));
}

}  // namespace

// A till sale is stored as an invoice record. Of the three, only shifts are pulled back to
// devices. Sales and events are deleted through recorded; shifts are deleted through shift_kept,
// which always refuses.
std::vector<Entity> sales() {
  return {
      {.name = "pos_sale",
       .kind = "invoice",
       .pulled = false,
       .create_once = true,
       .may_upsert = at_till,
       .may_delete = at_till,
       .upsert = pos_sale,
       .check_delete = recorded,
       .owns = is_pos_sale},
      {.name = "pos_shift",
       .kind = "pos_shift",
       .pulled = true,
       .create_once = false,
       .may_upsert = at_till,
       .may_delete = at_till,
       .upsert = pos_shift,
       .check_delete = shift_kept},
      {.name = "pos_event",
       .kind = "pos_event",
       .pulled = false,
       .create_once = true,
       .may_upsert = at_till,
       .may_delete = at_till,
       .upsert = pos_event,
       .check_delete = recorded},
  };
}

}  // namespace tovik::sync::rules
