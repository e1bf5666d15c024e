// What the business owes: a payable's paid amount, status and payments are the server's, and
// a payment may not exceed what is still owed.
#include <string>

#include "sync/rules/access.hpp"
#include "sync/rules/domains.hpp"
#include "sync/rules/fields.hpp"
#include "sync/rules/locks.hpp"

namespace tovik::sync::rules {

namespace {

// What the figures make of a payable: a total raised above what is paid reopens it.
std::string status_of(double paid, double total) {
  // With a total of 100, a paid amount of 0 is open, 40 is partial, and 100 minus the tolerance is
  // paid.
  if (paid <= kTolerance) return "open";
  return paid + kTolerance >= total ? "paid" : "partial";
}

// A payable's currency is the one it was created in: its payments and totals are counted in it.
bool same_currency(const json& live, const json& sent) {
  // A missing or non-string code compares as an empty string, so a live payable without a code
  // accepts only an empty or non-string one.
  if (!sent.contains("currency_code")) return true;
  const auto text = [](const json& d) {
    const auto it = d.find("currency_code");
    return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return text(live) == text(sent);
}

Stored payable(Records& records, const Actor&, const std::string& uuid, json d, const Stored* live) {
  // Whatever the device sends for these server-owned fields is dropped before anything else.
  for (const char* owned : {"paid_amount", "status", "payments"}) d.erase(owned);
  // Checked against the sent data before the overlay, since after it the live code would be
  // compared with itself.
  if (live && !same_currency(live->data, d))
    throw Refusal("invalid", "The currency of a payable cannot change.",
                  {{"currency_code", json::array({"The currency of a payable cannot change."})}});
  if (live) d = overlay(live->data, d);
  Errors errors;
  errors.require_text(d, "creditor_name", "Enter who is owed.");
  if (number_or(d, "total_amount", 0) <= 0) errors.add("total_amount", "The amount must be greater than zero.");
  errors.throw_if_any();
  // The amount is checked above zero before it is rounded to cents.
  const double total = round_cents(number_or(d, "total_amount", 0));
  d["total_amount"] = total;
  if (!live) {
    d["paid_amount"] = 0.0;
    d["status"] = "open";
    d["payments"] = json::array();
  } else {
    const double paid = number_or(d, "paid_amount", 0);
    // Lowering the total below what is paid is refused; raising it above the paid amount turns a
    // paid payable back into partial.
    if (total + kTolerance < paid)
      throw Refusal("invalid", "The amount cannot be less than what has already been paid");
    d["status"] = status_of(paid, total);
  }
  return records.put("payable", uuid, std::move(d));
}

// Deletion is allowed only while nothing beyond the tolerance has been paid.
void unpaid_only(const Stored& live) {
  if (number_or(live.data, "paid_amount", 0) > kTolerance)
    throw Refusal("locked", "A payable with payments cannot be deleted.");
}

Stored payable_payment(Records& records, const Actor&, const std::string& uuid, json d, const Stored*) {
  Errors errors;
  errors.require_text(d, "payable_uuid", "Choose the payable.");
  errors.require_text(d, "method", "Choose how it was paid.");
  errors.require_text(d, "paid_at", "The payment needs a time.");
  if (number_or(d, "amount", 0) <= 0) errors.add("amount", "The amount must be greater than zero.");
  errors.throw_if_any();
  auto owed = require_live(records, "payable", d, "payable_uuid", "That payable does not exist.");
  const double amount = round_cents(number_or(d, "amount", 0));
  const double total = number_or(owed.data, "total_amount", 0);
  const double paid = number_or(owed.data, "paid_amount", 0);
  // The amount is rounded first. With 100 owed and 70 paid, 30.004 rounds to 30 and passes, while
  // 30.50 is refused.
  if (amount > total - paid + kTolerance) throw Refusal("invalid", "That is more than what is still owed.");
  d["amount"] = amount;
  const double now_paid = round_cents(paid + amount);
  owed.data["paid_amount"] = now_paid;
  owed.data["status"] = status_of(now_paid, total);
  // The new payment goes first and the earlier ones follow, so the list runs newest first.
  json payments = json::array({{{"amount", amount},
                                {"method", d["method"]},
                                {"reference", d.value("reference", json())},
                                {"paid_at", d["paid_at"]}}});
  if (owed.data.contains("payments") && owed.data["payments"].is_array())
    for (const auto& p : owed.data["payments"]) payments.push_back(p);
  owed.data["payments"] = payments;
  // The payable's new paid amount and status are written before the payment record itself.
  records.put("payable", owed.uuid, owed.data);
  return records.put("payable_payment", uuid, std::move(d));
}

}  // namespace

std::vector<Entity> payables() {
  return {
      {.name = "payable",
       .kind = "payable",
       .pulled = true,
       .create_once = false,
       .may_upsert = payables_manager,
       .may_delete = payables_manager,
       .upsert = payable,
       .check_delete = unpaid_only},
      {.name = "payable_payment",
       .kind = "payable_payment",
       .pulled = false,
       .create_once = true,
       .may_upsert = payables_manager,
       .may_delete = payables_manager,
       .upsert = payable_payment,
       .check_delete = recorded},
  };
}

}  // namespace tovik::sync::rules
