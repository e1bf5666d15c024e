#pragma once
// accounts/: who may use the platform and how they prove it: sign-in and its lockouts,
// sessions, the profile a session carries, and the server-wide settings kept in the store.
// Used by the API's routes and by the admin command alike.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tovik::accounts {

using nlohmann::json;

// The signed-in caller of a request, resolved from the bearer token and X-Company-Id.
struct Principal {
  std::int64_t user_id = 0;
  std::int64_t session_id = 0;
  std::int64_t company_id = 0;
  std::int64_t tenant_id = 0;
  std::int64_t data_epoch = 0;
  std::string name;
  std::string email;
  std::string role;
  json abilities = json::array();
  json features = json::object();
  json permissions = json::object();
  std::string permissions_hash;

  [[nodiscard]] bool feature(const std::string& key) const;
  [[nodiscard]] bool permission(const std::string& key) const;
  [[nodiscard]] bool cashier() const { return feature("cashier"); }
};

}  // namespace tovik::accounts
