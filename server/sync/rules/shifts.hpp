#pragma once
// Private to sync/: till shifts as other records meet them.
#include <string>

#include "sync/rules/fields.hpp"

namespace tovik::sync::rules {

// Whether the actor may work on this shift: the account that opened it, or an owner.
[[nodiscard]] bool shift_of(const Actor& actor, const Stored& shift);

// Makes the summary of a closed shift again after something was recorded on it late.
void refresh_closed_shift(Records& records, const Actor& actor, const std::string& shift_uuid);

}  // namespace tovik::sync::rules
