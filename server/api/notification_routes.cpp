/*
 * Registers three authenticated routes for notifications and realtime. GET /notifications polls
 * the caller's notifications for the current company, plus those with no company, in ascending id
 * order, along with the highest id. GET /realtime/config tells the client how to reach a
 * Pusher-style websocket, with the host and port taken from the request's Host header. POST
 * /realtime/auth signs a socket's subscription to the caller's own private channel with the stored
 * realtime secret.
 */
#include "api/notification_routes.hpp"

#include "accounts/settings.hpp"
#include "realtime/events.hpp"
#include "util/crypto.hpp"

namespace tovik::api {

void register_notification_routes(Api& api) {
  App& app = api.app();

  api.authed("GET", "/notifications", [&app](http::Request& req, const Principal& p) {
    std::int64_t after = 0;
    const auto raw = req.query_value("after");
    if (!raw.empty()) {
      try {
        // std::stoll reads a leading number and ignores trailing text, so "12abc" becomes 12; text
        // with no leading number, or a value out of range, gets 400.
        after = std::stoll(raw);
      } catch (const std::exception&) {
        return http::error_reply(400, "The parameter 'after' must be a number.");
      }
    }
    json list = json::array();
    std::int64_t latest = 0;
    // The first-poll query takes the 50 highest ids and sorts them ascending again, so both
    // branches list oldest first; a later poll returns at most 200 rows newer than after, and the
    // client continues from the last id it got.
    app.db.read([&](store::Tx& tx) {
      // Without `after` the newest 50 are enough: a first poll only reads latest_id.
      const auto rows = raw.empty()
                            ? tx.query(
                                  "SELECT * FROM (SELECT id, title, message, type, created_at FROM notifications "
                                  "WHERE user_id = $1 AND (company_id IS NULL OR company_id = $2) "
                                  "ORDER BY id DESC LIMIT 50) AS recent ORDER BY id",
                                  {p.user_id, p.company_id})
                            : tx.query(
                                  "SELECT id, title, message, type, created_at FROM notifications "
                                  "WHERE user_id = $1 AND (company_id IS NULL OR company_id = $2) AND id > $3 "
                                  "ORDER BY id LIMIT 200",
                                  {p.user_id, p.company_id, after});
      for (const auto& r : rows)
        list.push_back({{"id", r.integer("id")},
                        {"title", r.text("title")},
                        {"message", r.is_null("message") ? json() : json(r.text("message"))},
                        {"type", r.text("type")},
                        {"created_at", r.text("created_at")}});
      // latest_id is the highest id over all the caller's notifications, not just this page, and
      // is 0 when there are none; COALESCE always yields one row, so top is used without a check.
      auto top = tx.one(
          "SELECT COALESCE(MAX(id), 0) AS id FROM notifications "
          "WHERE user_id = $1 AND (company_id IS NULL OR company_id = $2)",
          {p.user_id, p.company_id});
      latest = top->integer("id");
    });
    return http::json_reply(200, {{"notifications", list}, {"latest_id", latest}});
  });

  api.authed("GET", "/realtime/config", [&app](http::Request& req, const Principal& p) {
    const auto keys = settings::realtime_keys(app.db);
    auto host = req.header("Host");
    std::string port = "80";
    // A colon separates the port only if no ']' follows it. "example:8080" gives port 8080,
    // "[::1]" keeps its colons with port 80, and "[::1]:6001" gives port 6001.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    // Strips IPv6 brackets, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    int port_number = 80;
    try {
      // A port that is not a number leaves 80.
      port_number = std::stoi(port);
    } catch (const std::exception&) {
    }
    return http::json_reply(200, {{"driver", "pusher"},
                                  {"key", keys.key},
                                  {"cluster", "mt1"},
                                  {"ws_host", host.empty() ? "127.0.0.1" : host},
                                  {"ws_port", port_number},
                                  {"force_tls", req.header("X-Forwarded-Proto") == "https"},
                                  {"channel", realtime::events::user_channel(p.user_id)},
                                  {"event", realtime::events::kNotificationEvent}});
  });

  api.authed("POST", "/realtime/auth", [&app](http::Request& req, const Principal& p) {
    json body;
    if (auto bad = parse_body(req, body)) return *bad;
    const auto socket_id = body.value("socket_id", json("")).is_string() ? body.value("socket_id", "") : "";
    const auto channel = body.value("channel_name", json("")).is_string() ? body.value("channel_name", "") : "";
    if (socket_id.empty() || channel.empty()) return http::error_reply(422, "socket_id and channel_name are required.");
    // Only the caller's own user channel, with the private- prefix, is signed; any other channel
    // name gets 403.
    if (channel != "private-" + realtime::events::user_channel(p.user_id))
      return http::error_reply(403, "You may not listen on that channel.");
    const auto keys = settings::realtime_keys(app.db);
    // The auth value is the key, a colon, and the HMAC-SHA256 of "socket_id:channel" under the
    // secret, the form Pusher clients present when subscribing.
    return http::json_reply(200,
                            {{"auth", keys.key + ":" + util::hmac_sha256_hex(keys.secret, socket_id + ":" + channel)}});
  });
}

}  // namespace tovik::api
