#pragma once
// Private to sync/: money is recorded only in the currencies the business keeps.
#include <string>

#include "sync/rules/fields.hpp"

namespace tovik::sync::rules {

// Whether `code` is exactly one of the company's currency codes (no case or space folding:
// an unknown code would count at rate 1 and open a bucket of its own in the shift's figures).
[[nodiscard]] bool known_currency(const Actor& actor, const std::string& code);
// Refusal("invalid") when a record's sent `currency_code` is not one of the company's. A code
// already stored on the record passes, so a record keeps working after its currency is dropped.
void check_currency(const Actor& actor, const json& sent, const Stored* live);
// The refusal's text for an unknown code.
[[nodiscard]] std::string unknown_currency_message(const std::string& code);

}  // namespace tovik::sync::rules
