#pragma once
#include <cstdint>

#include "store/database.hpp"

namespace tovik::accounts {

// Revokes sessions of a user (all, or all but `keep`) and tells the user's devices to check
// their session. Returns how many were revoked.
std::int64_t revoke_sessions(store::Tx& tx, std::int64_t user_id, std::int64_t only_id,
                             std::int64_t keep_id);

}  // namespace tovik::accounts
