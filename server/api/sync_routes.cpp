/*
 * Holds the sync push and pull routes, plus the checks that other route files reuse: may_sync for
 * the ability, epoch_gate for a stale data epoch and actor_of for who is acting. A push is checked
 * in order (ability, epoch, body, operation count). It then builds the actor with its device clock
 * and proven override PINs and hands the operations to sync::push_operations, replying with
 * per-operation results and a clock report. A pull turns query parameters into a sync::PullRequest
 * and returns one page from sync::pull_page.
 */
#include "api/sync_routes.hpp"

#include <algorithm>

#include "accounts/sessions.hpp"
#include "api/override_pins.hpp"
#include "sync/entities.hpp"
#include "sync/pull.hpp"
#include "sync/push.hpp"
#include "util/clock.hpp"

namespace tovik::api {

namespace {

// Upper bound on operations per push. A larger array gets 413 before any actor or database work is
// done.
constexpr std::size_t kMaxOperations = 1000;

// The push's `device_time` against the server's clock; no skew when the push has none.
sync::DeviceClock device_clock(const json& body) {
  // skew_ms stays empty unless device_time parses, and a positive skew means the device is ahead.
  // Example: a device time of 12:00:05.000 against a server time of 12:00:00.000 gives skew_ms
  // 5000.
  sync::DeviceClock clock;
  clock.server_ms = util::unix_now_ms();
  const auto sent = body.find("device_time");
  if (sent != body.end() && sent->is_string())
    if (const auto device = util::parse_iso_ms(sent->get<std::string>())) clock.skew_ms = *device - clock.server_ms;
  return clock;
}

// Tells the till whether its clock is wrong, so the cashier can be warned.
json clock_reply(const sync::DeviceClock& clock) {
  // skew_seconds is null when the push had no usable device_time. Otherwise it is the millisecond
  // skew as a fraction, so 1500 ms gives 1.5.
  return {{"server_time", util::iso_from_unix_ms(clock.server_ms)},
          {"skew_seconds", clock.skew_ms ? json(static_cast<double>(*clock.skew_ms) / 1000) : json()},
          {"wrong", clock.wrong()}};
}

}  // namespace

bool may_sync(const Principal& p) {
  // An ability of * grants sync like any other ability, and an empty list never syncs.
  for (const auto& a : p.abilities)
    if (a == "sync" || a == "*") return true;
  return false;
}

// A device that sends an older data epoch works on data the platform has replaced. Its
// session ends so that the next sign-in runs the client's epoch check and wipes that data;
// its queued changes are then not sent against the new data.
std::optional<http::Response> epoch_gate(App& app, const http::Request& req, const Principal& p) {
  const auto sent = req.header("X-Data-Epoch");
  // A request without the header passes, so a client that does not send it is never logged out
  // here.
  if (sent.empty() || sent == std::to_string(p.data_epoch)) return std::nullopt;
  app.db.write([&](store::Tx& tx) { accounts::revoke_sessions(tx, p.user_id, p.session_id, 0); });
  app.events_written();
  // The DATA_EPOCH_CHANGED code lets the client tell this 401 apart from one without that code.
  return http::error_reply(401, "The platform reset this business's data. Sign in again to download it.",
                           "DATA_EPOCH_CHANGED");
}

// Copies the principal's user, cashier flag, restock feature, and treasury and payables
// permissions into a sync::Actor, then reads the company's settings_json into tenant. When the
// company has no row, tenant keeps its default.
sync::Actor actor_of(App& app, const Principal& p) {
  sync::Actor a;
  a.user_id = p.user_id;
  a.cashier = p.cashier();
  a.restock = p.feature("restock");
  a.treasury = p.permission("treasury_manage");
  a.payables = p.permission("payables_manage");
  app.db.read([&](store::Tx& tx) {
    auto row = tx.one("SELECT settings_json FROM companies WHERE id = $1", {p.company_id});
    if (row) a.tenant = json::parse(row->text("settings_json"));
  });
  return a;
}

void register_sync_routes(Api& api) {
  App& app = api.app();

  api.authed("POST", "/sync/push", [&app](http::Request& req, const Principal& p) {
    if (!may_sync(p)) return http::error_reply(403, "This account does not sync business data.");
    if (auto stop = epoch_gate(app, req, p)) return *stop;
    json body;
    if (auto bad = parse_body(req, body)) return *bad;
    // A body without an operations array gets 422 in the message-and-field-errors shape, not 400.
    const auto ops = body.find("operations");
    if (ops == body.end() || !ops->is_array())
      return http::json_reply(422, {{"message", "The request has no operations."},
                                    {"errors", {{"operations", {"The request has no operations."}}}}});
    if (ops->size() > kMaxOperations) return http::error_reply(413, "Too many operations in one request.");
    auto actor = actor_of(app, p);
    // The clock is set before the push so push_operations receives the skew on the actor, and the
    // same clock is reported back in the reply.
    actor.clock = device_clock(body);
    // The PINs from all operations are proven in one step, before sync::push_operations runs.
    prove_override_pins(actor, p, override_pins_of(*ops));
    auto results = sync::push_operations(app.db, p.company_id, actor, *ops);
    app.events_written();
    return http::json_reply(200, {{"results", results}, {"clock", clock_reply(actor.clock)}});
  });

  api.authed("GET", "/sync/pull", [&app](http::Request& req, const Principal& p) {
    if (!may_sync(p)) return http::error_reply(403, "This account does not sync business data.");
    if (auto stop = epoch_gate(app, req, p)) return *stop;
    sync::PullRequest pr;
    pr.company_id = p.company_id;
    pr.data_epoch = p.data_epoch;
    pr.cursor = req.query_value("cursor");
    const auto limit = req.query_value("limit");
    if (!limit.empty()) {
      try {
        // std::stoi reads a leading number and ignores the rest, so 20abc counts as 20. Only text
        // with no leading number, or a number out of int range, reaches the 400.
        pr.limit = std::stoi(limit);
      } catch (const std::exception&) {
        return http::error_reply(400, "The parameter 'limit' must be a number.");
      }
    }
    // Every limit, whether given or default, is held between 1 and the configured maximum, so 0 or
    // a negative number becomes 1.
    pr.limit = std::clamp(pr.limit, 1, app.config.max_pull_limit);
    const auto entities = req.query_value("entities");
    // With no entities parameter, every entity in sync::pulled_entities is pulled.
    if (entities.empty()) {
      for (auto name : sync::pulled_entities()) pr.entities.emplace_back(name);
    } else {
      std::size_t start = 0;
      // Splits on commas and drops empty names, so a,,b, yields a and b. The <= still runs once
      // when start reaches the end, and a start past the end stops the loop.
      while (start <= entities.size()) {
        auto end = entities.find(',', start);
        if (end == std::string::npos) end = entities.size();
        if (end > start) pr.entities.push_back(entities.substr(start, end - start));
        start = end + 1;
      }
    }
    try {
      return http::json_reply(200, sync::pull_page(app.db, pr));
    } catch (const sync::BadCursor& e) {
      return http::error_reply(400, e.what());
    }
  });
}

}  // namespace tovik::api
