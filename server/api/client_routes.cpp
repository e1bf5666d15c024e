/*
 * Serves a customer's statement of account as a PDF. statement_pdf does one store read: the live
 * client record, its invoices, the returns filed under each invoice and the client's payments. It
 * passes them, with each uuid folded into its data, to documents::statement_of, then sets the
 * language and print date and renders the PDF. The currency defaults to the tenant's own, and the
 * route is registered as a heavy authenticated GET.
 */
#include "api/client_routes.hpp"

#include "api/sync_routes.hpp"
#include "documents/statement_pdf.hpp"
#include "sync/records.hpp"
#include "util/clock.hpp"

namespace tovik::api {

namespace {

// The reader's language: ?lang= first, then the request's Accept-Language; Arabic by default.
bool wants_arabic(const http::Request& req) {
  // An explicit lang wins, and any value but "en" means Arabic, so ?lang=fr gives Arabic; without
  // it, only an Accept-Language beginning with "en" gives English.
  const auto asked = req.query_value("lang");
  if (!asked.empty()) return asked != "en";
  return req.header("Accept-Language").rfind("en", 0) != 0;
}

// The statement builder receives plain data objects, so each record's data is copied and given its
// uuid under "uuid".
std::vector<json> with_uuids(const std::vector<sync::Stored>& records) {
  std::vector<json> out;
  out.reserve(records.size());
  for (const auto& r : records) {
    auto d = r.data;
    d["uuid"] = r.uuid;
    out.push_back(std::move(d));
  }
  return out;
}

http::Response statement_pdf(App& app, http::Request& req, const Principal& p) {
  if (!may_sync(p)) return http::error_reply(403, "This account does not sync business data.");
  const auto tenant = actor_of(app, p).tenant;
  // The base is the tenant's "currency" only when it is a string; a missing or non-string value
  // leaves it empty.
  const auto base = tenant.value("currency", json("")).is_string() ? tenant.value("currency", std::string()) : "";
  auto currency = req.query_value("currency");
  if (currency.empty()) currency = base;
  // An over-long currency is refused before any read; an empty one, with no query value and no
  // tenant currency, is passed on unchanged.
  if (currency.size() > 16) return http::error_reply(422, "Unknown currency.");
  std::optional<documents::Statement> statement;
  app.db.read([&](store::Tx& tx) {
    sync::Records records(tx, p.company_id);
    const auto client = records.live("client", req.params["uuid"]);
    // Returning with statement still empty makes the handler answer 404 below.
    if (!client) return;
    const auto invoices = records.children("invoice", client->uuid);
    std::vector<sync::Stored> returns;
    // Returns are reached through the client's invoices, not looked up under the client directly.
    for (const auto& inv : invoices)
      for (auto& r : records.children("pos_return", inv.uuid)) returns.push_back(std::move(r));
    statement =
        documents::statement_of(with_uuids(invoices), with_uuids(records.children("client_payment", client->uuid)),
                                with_uuids(returns), currency, base);
    statement->client =
        client->data.value("name", json("")).is_string() ? client->data.value("name", std::string()) : "";
    const auto company = tx.one("SELECT name FROM companies WHERE id = $1", {p.company_id});
    statement->business = company ? company->text("name") : "";
  });
  if (!statement) return http::error_reply(404, "This customer is not known to the server.");
  statement->arabic = wants_arabic(req);
  statement->printed_on = util::utc_date();
  http::Response reply;
  reply.content_type = "application/pdf";
  reply.body = documents::render_statement_pdf(*statement);
  std::string name = "statement";
  // The currency goes into the file name, e.g. statement-USD.pdf, and the UTF-8 name puts the
  // client's name before it.
  if (!currency.empty()) name += "-" + currency;
  reply.set_header("Content-Disposition", "attachment; filename=\"" + name + ".pdf\"; filename*=UTF-8''" +
                                              http::url_encode(statement->client + " " + name + ".pdf"));
  reply.set_header("Cache-Control", "no-store");
  return reply;
}

}  // namespace

void register_client_routes(Api& api) {
  App& app = api.app();
  api.authed(
      "GET", "/clients/{uuid}/statement/pdf",
      [&app](http::Request& req, const Principal& p) { return statement_pdf(app, req, p); }, http::Cost::heavy);
}

}  // namespace tovik::api
