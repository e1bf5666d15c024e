#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tovik::accounts {

struct NewSession {
  std::string token;
  nlohmann::json user;  // the profile in the user's default company
};

// Opens a device session for the user. Throws when the user belongs to no company.
[[nodiscard]] NewSession open_session(store::Database& db, std::int64_t user_id, const std::string& device_name,
                                      const std::string& platform, const std::string& ip);

// Ends one session (sign-out from that device).
void end_session(store::Tx& tx, std::int64_t session_id);

// Revokes sessions of a user (all, or all but `keep`) and tells the user's devices to check
// their session. Returns how many were revoked.
std::int64_t revoke_sessions(store::Tx& tx, std::int64_t user_id, std::int64_t only_id, std::int64_t keep_id);

}  // namespace tovik::accounts
