#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/principal.hpp"
#include "accounts/settings.hpp"
#include "store/database.hpp"

namespace tovik::api {

using nlohmann::json;

struct Config {
  // Argon2id at the library's minimum cost; only for test stores.
  bool fast_password_hash = false;
  // Requests above this many bytes get 413.
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  // Largest pull page a client may ask for.
  int max_pull_limit = 1000;
  // How long a customer display's pairing code stays valid.
  int display_code_seconds = 600;
};

// What every handler reaches: the store, the configuration and the realtime wake-up.
struct App {
  store::Database& db;
  Config config;
  // Called after a transaction that wrote realtime events has committed.
  std::function<void()> events_written = [] {};
};

// Handlers name the caller and the stored settings of the accounts area as their own.
using accounts::Principal;
namespace settings = accounts::settings;

}  // namespace tovik::api
