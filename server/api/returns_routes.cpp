/*
 * Registers the two return routes: a read that shows what of a sale can still be returned, and a
 * write that records a return. Both pass the same sync-ability check and data-epoch gate as the
 * sync routes and build sync::Records for the caller's company. Both turn a sync::ReturnRefusal
 * into a JSON reply carrying its status, message and needs_pin flag.
 */
#include "api/returns_routes.hpp"

#include "api/override_pins.hpp"
#include "api/sync_routes.hpp"
#include "sync/returns.hpp"

namespace tovik::api {

namespace {

// needs_pin lets the till ask for an override PIN and resend the return with override_pin.
http::Response refused(const sync::ReturnRefusal& refusal) {
  return http::json_reply(refusal.status(), {{"message", refusal.what()}, {"needs_pin", refusal.needs_pin()}});
}

}  // namespace

void register_return_routes(Api& api) {
  App& app = api.app();

  api.authed("GET", "/pos/sales/{uuid}/returnable", [&app](http::Request& req, const Principal& p) {
    if (!may_sync(p)) return http::error_reply(403, "This account does not sync business data.");
    if (auto stop = epoch_gate(app, req, p)) return *stop;
    try {
      json view;
      app.db.read([&](store::Tx& tx) {
        sync::Records records(tx, p.company_id);
        view = sync::returnable_view(records, req.params["uuid"]);
      });
      return http::json_reply(200, view);
    } catch (const sync::ReturnRefusal& refusal) {
      return refused(refusal);
    }
  });

  api.authed("POST", "/pos/returns", [&app](http::Request& req, const Principal& p) {
    if (!may_sync(p)) return http::error_reply(403, "This account does not sync business data.");
    if (auto stop = epoch_gate(app, req, p)) return *stop;
    json body;
    if (auto bad = parse_body(req, body)) return *bad;
    auto actor = actor_of(app, p);
    // An override_pin that is present but not a string is ignored rather than refused. The PIN is
    // checked before the write transaction opens.
    if (const auto pin = body.find("override_pin"); pin != body.end() && pin->is_string())
      prove_override_pins(actor, p, {pin->get<std::string>()});
    try {
      json recorded;
      app.db.write([&](store::Tx& tx) {
        sync::Records records(tx, p.company_id);
        recorded = sync::record_return(records, actor, body);
      });
      // This runs only after the write returns without a refusal, so a refused return signals
      // nothing.
      app.events_written();
      return http::json_reply(200, recorded);
    } catch (const sync::ReturnRefusal& refusal) {
      return refused(refusal);
    }
  });
}

}  // namespace tovik::api
