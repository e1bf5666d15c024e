/*
 * Reads and writes the key/value settings table. get returns the fallback when a key has no row,
 * and put inserts or overwrites.
 */
#include "accounts/settings.hpp"

#include "util/crypto.hpp"

namespace tovik::accounts::settings {

std::string get(store::Tx& tx, const std::string& key, const std::string& fallback) {
  auto row = tx.one("SELECT value FROM settings WHERE key = $1", {key});
  return row ? row->text("value") : fallback;
}

void put(store::Tx& tx, const std::string& key, const std::string& value) {
  tx.exec(
      "INSERT INTO settings (key, value) VALUES ($1, $2) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {key, value});
}

void remove(store::Tx& tx, const std::string& key) { tx.exec("DELETE FROM settings WHERE key = $1", {key}); }

RealtimeKeys realtime_keys(store::Database& db) {
  RealtimeKeys keys;
  db.read([&](store::Tx& tx) {
    keys.app_id = get(tx, "realtime_app_id");
    keys.key = get(tx, "realtime_key");
    keys.secret = get(tx, "realtime_secret");
  });
  // The usual path only reads; a write transaction is taken only when no key is stored yet.
  if (!keys.key.empty()) return keys;
  db.write([&](store::Tx& tx) {
    // The key is checked again inside the write transaction, so new keys are generated only if it
    // is still absent there; otherwise the stored values are read back.
    keys.key = get(tx, "realtime_key");
    if (keys.key.empty()) {
      put(tx, "realtime_app_id", "tovik");
      // Hex doubles the length: 10 random bytes give a 20-character key and 20 bytes a
      // 40-character secret.
      put(tx, "realtime_key", util::hex_encode(util::random_bytes(10)));
      put(tx, "realtime_secret", util::hex_encode(util::random_bytes(20)));
    }
    keys.app_id = get(tx, "realtime_app_id");
    keys.key = get(tx, "realtime_key");
    keys.secret = get(tx, "realtime_secret");
  });
  return keys;
}

}  // namespace tovik::accounts::settings
