/*
 * Opens, ends and revokes device sessions. open_session returns a tvk_-prefixed random token to
 * the client and stores only its SHA-256 hash. In the same write transaction it builds the profile
 * for the user's default company.
 */
#include "accounts/sessions.hpp"

#include <stdexcept>

#include "accounts/profile.hpp"
#include "realtime/events.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace tovik::accounts {

NewSession open_session(store::Database& db, std::int64_t user_id, const std::string& device_name,
                        const std::string& platform, const std::string& ip) {
  NewSession out{"tvk_" + util::random_token(32), {}};
  db.write([&](store::Tx& tx) {
    auto row = tx.one(
        "INSERT INTO sessions (user_id, token_hash, device_name, platform, ip, "
        "created_at, last_active_unix) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
        {user_id, util::sha256_hex(out.token), device_name, platform, ip, util::iso_now(), util::unix_now()});
    // default_company returns 0 when the user has no membership, and load_principal then finds no
    // row for company 0.
    auto p = load_principal(tx, user_id, default_company(tx, user_id));
    if (!p) throw std::runtime_error("user has no company");
    p->session_id = row->integer("id");
    out.user = build_profile(tx, *p);
  });
  return out;
}

void end_session(store::Tx& tx, std::int64_t session_id) {
  tx.exec("UPDATE sessions SET revoked_at = $1 WHERE id = $2", {util::iso_now(), session_id});
}

std::int64_t revoke_sessions(store::Tx& tx, std::int64_t user_id, std::int64_t only_id, std::int64_t keep_id) {
  // only_id 0 selects every open session of the user, otherwise just that id, and keep_id is
  // excluded either way. Rows already revoked never match, so changes() counts only new
  // revocations, and the event is published only when that count is above zero.
  tx.exec(
      "UPDATE sessions SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL "
      "AND ($3 = 0 OR id = $3) AND id != $4",
      {util::iso_now(), user_id, only_id, keep_id});
  const auto n = tx.changes();
  if (n > 0)
    realtime::events::publish(tx, realtime::events::user_channel(user_id), "session.revoked", nlohmann::json::object());
  return n;
}

}  // namespace tovik::accounts
