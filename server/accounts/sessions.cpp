#include "accounts/sessions.hpp"

#include "realtime/events.hpp"
#include "util/clock.hpp"

namespace tovik::accounts {

std::int64_t revoke_sessions(store::Tx& tx, std::int64_t user_id, std::int64_t only_id,
                             std::int64_t keep_id) {
  tx.exec("UPDATE sessions SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL "
          "AND ($3 = 0 OR id = $3) AND id != $4",
          {util::iso_now(), user_id, only_id, keep_id});
  const auto n = tx.changes();
  if (n > 0) realtime::events::publish(tx, realtime::events::user_channel(user_id), "session.revoked", nlohmann::json::object());
  return n;
}

}  // namespace tovik::accounts
