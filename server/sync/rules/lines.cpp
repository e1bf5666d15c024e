/*
 * Checks and computes the item lines of sales and documents. The validators add messages to an
 * `Errors` collector without throwing, and each reports a field at most once. `exact_cents` rounds
 * money half up from its decimal text. `sale_figures` builds on it: it sums the lines, then takes
 * off the discount and the points, then adds percentage taxes, rounding at every step. `base_rate`
 * reads a currency's rate from the tenant's list.
 */
#include "sync/rules/lines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tovik::sync::rules {

// A missing or non-array `items` always fails; an empty list fails only when `required`. The tax
// check runs only once the lines pass.
void validate_items(Errors& errors, const json& d, bool required) {
  const auto it = d.find("items");
  if (it == d.end() || !it->is_array() || (required && it->empty())) {
    errors.add("items", "Add at least one line.");
    return;
  }
  for (const auto& item : *it) {
    // A missing quantity counts as 0 and fails. A missing price defaults to -1 and fails, while a
    // price of 0 passes.
    if (!item.is_object() || !has_text(item, "name") || number_or(item, "quantity", 0) <= 0 ||
        number_or(item, "unit_price", -1) < 0) {
      errors.add("items", "Every line needs a name, a quantity above zero and a price.");
      return;
    }
  }
  if (d.contains("taxes") && !d["taxes"].is_array()) {
    errors.add("taxes", "Taxes must be a list.");
    return;
  }
  // A rate past 100 % is a typing slip, never a tax: the sale would charge more tax than goods.
  double rate = 0;
  // Only "percentage" taxes add up, and negatives count as 0: 60 and 50 give 110 and are refused.
  // The 1e-9 lets a sum of exactly 100 pass.
  if (const auto taxes = d.find("taxes"); taxes != d.end())
    for (const auto& t : *taxes)
      if (text(t, "type") == "percentage") rate += std::max(0.0, number_or(t, "value", 0));
  if (rate > 100 + 1e-9) errors.add("taxes", "The VAT rate cannot be above 100 %.");
}

void check_text_lengths(Errors& errors, const json& d, bool names) {
  if (characters(text(d, "notes")) > 5000) errors.add("notes", "The notes are longer than 5000 characters.");
  if (characters(text(d, "terms")) > 5000) errors.add("terms", "The terms are longer than 5000 characters.");
  if (!names) return;
  if (const auto it = d.find("items"); it != d.end() && it->is_array())
    for (const auto& item : *it)
      if (characters(text(item, "name")) > 255) {
        errors.add("items", "A line's name is longer than 255 characters.");
        return;
      }
}

void check_subtotal(Errors& errors, const json& d) {
  const auto sent = number(d, "subtotal");
  if (!sent) return;
  double sum = 0;
  for (const auto& item : d["items"]) sum += number_or(item, "quantity", 0) * number_or(item, "unit_price", 0);
  // A sent subtotal may differ from the rounded line sum by at most one cent.
  if (std::fabs(round_cents(sum) - *sent) > 0.01) errors.add("subtotal", "The subtotal does not match the lines.");
}

// Non-finite input gives 0. For 10.005 the digits read "10.005", so cents are 1000 + 0 + 0, and
// the third digit '5' adds 1, giving 10.01.
double exact_cents(double x) {
  if (!std::isfinite(x)) return 0;
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
  // If the fixed text does not fit the buffer, it falls back to `round_cents`.
  if (ec != std::errc()) return round_cents(x);
  const std::string digits(buf, end);
  const auto dot = digits.find('.');
  const std::string whole = digits.substr(0, dot);
  // "000" pads a short or missing fraction so the first three digits can always be read.
  const std::string fraction = (dot == std::string::npos ? "" : digits.substr(dot + 1)) + "000";
  double cents = std::stod(whole) * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
  if (fraction[2] >= '5') cents += 1;
  // Digits come from |x| and the sign is put back, so -10.005 gives -10.01: half rounds away from
  // zero.
  return std::copysign(cents / 100, x);
}

SaleFigures sale_figures(const json& d, double point_value) {
  SaleFigures f;
  double sum = 0;
  if (const auto it = d.find("items"); it != d.end() && it->is_array())
    for (const auto& item : *it) sum += number_or(item, "quantity", 0) * number_or(item, "unit_price", 0);
  f.subtotal = exact_cents(sum);

  // Example: subtotal 50 with 10 % off gives 5, and 200 points × 0.05 give 10. The discount is 15,
  // so net is 35; 16 % VAT gives 5.60, so the total is 40.60.
  const double asked = std::max(0.0, number_or(d, "discount_amount", 0));
  const double manual = text(d, "discount_type") == "percentage"
                            ? exact_cents(f.subtotal * std::min(asked, 100.0) / 100)
                            : std::min(asked, f.subtotal);
  const double points = exact_cents(std::max(0.0, std::floor(number_or(d, "redeem_points", 0))) * point_value);
  // The combined discount is capped at the subtotal, so net is never negative.
  f.discount = std::min(exact_cents(manual + points), f.subtotal);
  const double net = exact_cents(f.subtotal - f.discount);

  double rate = 0;
  if (const auto it = d.find("taxes"); it != d.end() && it->is_array())
    for (const auto& t : *it)
      if (text(t, "type") == "percentage") rate += std::max(0.0, number_or(t, "value", 0));
  f.tax = exact_cents(net * rate / 100);
  f.total = exact_cents(net + f.tax);
  return f;
}

// An empty code, a missing list, an unknown code or a non-positive rate all give 1.
double base_rate(const Actor& actor, const std::string& code) {
  const auto it = actor.tenant.find("currencies");
  if (code.empty() || it == actor.tenant.end() || !it->is_array()) return 1;
  for (const auto& c : *it)
    if (text(c, "code") == code) {
      const double rate = number_or(c, "rate", 1);
      return rate > 0 ? rate : 1;
    }
  return 1;
}

}  // namespace tovik::sync::rules
