/*
 * Validates a pushed currency_code against the business's currencies held in actor.tenant. A
 * non-empty currencies array is the full list, matched exactly on each object's code; without one,
 * only the tenant's base currency is known. check_currency lets absent, null, empty and already
 * stored codes through and refuses any other unknown or non-string code with a field error.
 */
#include "sync/rules/currencies.hpp"

namespace tovik::sync::rules {

bool known_currency(const Actor& actor, const std::string& code) {
  const auto it = actor.tenant.find("currencies");
  if (it != actor.tenant.end() && it->is_array() && !it->empty()) {
    for (const auto& c : *it)
      if (c.is_object() && text(c, "code") == code) return true;
    return false;
  }
  return !code.empty() && text(actor.tenant, "currency") == code;
}

std::string unknown_currency_message(const std::string& code) {
  // Codes longer than 16 bytes are shortened with an ellipsis in the message.
  constexpr std::size_t kShown = 16;
  return "The currency \"" + (code.size() > kShown ? code.substr(0, kShown) + "…" : code) +
         "\" is not one of this business's currencies.";
}

void check_currency(const Actor& actor, const json& sent, const Stored* live) {
  const auto it = sent.find("currency_code");
  if (it == sent.end() || it->is_null()) return;
  const auto code = it->is_string() ? it->get<std::string>() : it->dump();
  // An empty code is no code: the record takes the business's base currency.
  if (it->is_string() && code.empty()) return;
  // Compares JSON values, so a stored code passes only with the same type and text.
  if (live && live->data.value("currency_code", json()) == *it) return;
  if (!it->is_string() || !known_currency(actor, code)) {
    const auto message = unknown_currency_message(code);
    throw Refusal("invalid", message, {{"currency_code", json::array({message})}});
  }
}

}  // namespace tovik::sync::rules
