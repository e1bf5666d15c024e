// Customers (their wallet, points and cards are the server's) and customer payments, spread
// over the customer's open invoices of the payment's currency, oldest first.
#include <algorithm>
#include <cmath>

#include "sync/rules/access.hpp"
#include "sync/rules/domains.hpp"
#include "sync/rules/fields.hpp"
#include "sync/rules/locks.hpp"

namespace tovik::sync::rules {

namespace {

// Half a cent in millionths; an invoice with this much or less unpaid counts as settled.
constexpr long long kHalfCentMicro = 5'000;

// Millionths and whole cents as integers, so comparisons avoid float noise; cents rounds to two
// decimals first, so 12.344 gives 1234.
long long micro(double value) { return std::llround(value * 1'000'000); }
long long cents(double value) { return std::llround(round_cents(value) * 100); }

Stored client(Records& records, const Actor&, const std::string& uuid, json d, const Stored* live) {
  // These server-kept fields are dropped from what the device sends; a new customer starts them at
  // zero and empty.
  for (const char* owned : {"wallet_balance", "loyalty_points", "wallet_cards"}) d.erase(owned);
  if (live) {
    // Only the platform administrator renames a customer's company once it is set.
    if (has_text(live->data, "company")) d.erase("company");
    // Sent fields overlay the stored ones, so a partial update keeps the rest, server-kept fields
    // included.
    d = overlay(live->data, d);
  } else {
    d["wallet_balance"] = 0.0;
    d["loyalty_points"] = 0;
    d["wallet_cards"] = json::array();
  }
  Errors errors;
  errors.require_text(d, "name", "Enter the customer's name.");
  errors.throw_if_any();
  return records.put("client", uuid, std::move(d));
}

// The live copy is ignored: as create_once, this upsert runs only when the payment does not exist
// yet.
Stored client_payment(Records& records, const Actor& actor, const std::string& uuid, json d, const Stored*) {
  Errors errors;
  errors.require_text(d, "client_uuid", "Choose a customer.");
  errors.require_text(d, "method", "Choose how the customer paid.");
  errors.require_text(d, "paid_at", "The payment needs a time.");
  // Checked as recorded: an amount that rounds to nothing is no payment.
  if (cents(number_or(d, "amount", 0)) <= 0) errors.add("amount", "The amount must be greater than zero.");
  errors.throw_if_any();
  // Field errors are thrown first; the customer is looked up only once the fields are well formed.
  auto client = require_live(records, "client", d, "client_uuid", "The customer of this payment does not exist.");
  const double amount = round_cents(number_or(d, "amount", 0));
  const auto amount_cents = cents(amount);
  d["amount"] = amount;

  // A wallet payment debits the customer's stored balance inside the same savepoint, so a later
  // refusal in this operation undoes the debit too.
  if (text(d, "method") == "wallet") {
    const double balance = number_or(client.data, "wallet_balance", 0);
    if (amount_cents > cents(balance)) throw Refusal("invalid", "Not enough wallet balance");
    client.data["wallet_balance"] = round_cents(balance - amount);
    records.put("client", client.uuid, client.data);
  }

  // A payment or invoice without a currency_code is in the tenant's base currency.
  const auto base = text(actor.tenant, "currency");
  auto currency_of = [&](const json& doc) {
    const auto c = text(doc, "currency_code");
    return c.empty() ? base : c;
  };
  // Unpaid millionths of an invoice: exact where a float difference is not (10.005 - 10.00).
  auto unpaid = [](const json& inv) {
    return micro(number_or(inv, "total", 0)) - micro(number_or(inv, "paid_amount", 0));
  };
  const auto currency = currency_of(d);
  auto open = records.children("invoice", client.uuid);
  // Only approved, partially paid or pending invoices in the payment's currency with more than
  // half a cent unpaid take part.
  std::erase_if(open, [&](const Stored& inv) {
    const auto status = text(inv.data, "status");
    return (status != "approved" && status != "partially_paid" && status != "pending") ||
           currency_of(inv.data) != currency || unpaid(inv.data) <= kHalfCentMicro;
  });
  // Dates compare as text; stable_sort keeps the id order of invoices that share a date.
  std::stable_sort(open.begin(), open.end(), [](const Stored& a, const Stored& b) {
    return text(a.data, "invoice_date") < text(b.data, "invoice_date");
  });
  // Oldest first in whole cents, as the device allocated it; what no invoice needs stays as credit.
  long long remaining = amount_cents;
  json allocations = json::array();
  for (auto& inv : open) {
    if (remaining <= 0) break;
    // Unpaid millionths are rounded to cents, so 10,005,000 unpaid gives (10,005,000 + 5,000) /
    // 10,000 = 1001 cents, and the part is capped by what remains of the payment.
    const long long part = std::min(remaining, (unpaid(inv.data) + kHalfCentMicro) / 10'000);
    const double now_paid = round_cents(number_or(inv.data, "paid_amount", 0) + static_cast<double>(part) / 100);
    inv.data["paid_amount"] = now_paid;
    // An invoice within half a cent of its total is marked paid.
    inv.data["status"] =
        micro(now_paid) >= micro(number_or(inv.data, "total", 0)) - kHalfCentMicro ? "paid" : "partially_paid";
    records.put("invoice", inv.uuid, inv.data);
    allocations.push_back({{"invoice_uuid", inv.uuid}, {"amount", static_cast<double>(part) / 100}});
    remaining -= part;
  }
  d["allocations"] = allocations;
  // Cents left after every open invoice is covered stay on the payment as unallocated.
  d["unallocated"] = static_cast<double>(remaining) / 100;
  return records.put("client_payment", uuid, std::move(d));
}

}  // namespace

std::vector<Entity> clients() {
  return {
      {.name = "client",
       .kind = "client",
       .pulled = true,
       .create_once = false,
       .may_upsert = at_till,
       .may_delete = owner,
       .upsert = client},
      {.name = "client_payment",
       .kind = "client_payment",
       .pulled = true,
       .create_once = true,
       .may_upsert = at_till,
       .may_delete = at_till,
       .upsert = client_payment,
       .check_delete = recorded},
  };
}

}  // namespace tovik::sync::rules
