/*
 * Serves invoices and quotations as PDFs. pdf_of does one store read. It loads the live record,
 * the linked client if client_uuid points at a live client with a string name, and the company's
 * name and settings. It builds the page with documents::page_of and add_parties, then renders it
 * after the read under a twenty-second deadline. The two routes are heavy authenticated GETs that
 * differ only in the quotation flag.
 */
#include "api/document_routes.hpp"

#include <chrono>

#include "api/sync_routes.hpp"
#include "documents/document_pdf.hpp"
#include "sync/records.hpp"

namespace tovik::api {

namespace {

// Beyond this a document is refused rather than hold a rendering thread.
constexpr std::chrono::seconds kRenderDeadline{20};

// The reader's language: ?lang= first, then the request's Accept-Language; Arabic by default.
bool wants_arabic(const http::Request& req) {
  // Any explicit lang other than "en" means Arabic; without one, only an Accept-Language beginning
  // with "en" gives English.
  const auto asked = req.query_value("lang");
  if (!asked.empty()) return asked != "en";
  return req.header("Accept-Language").rfind("en", 0) != 0;
}

http::Response pdf_of(App& app, http::Request& req, const Principal& p, bool quotation) {
  if (!may_sync(p)) return http::error_reply(403, "This account does not sync business data.");
  std::optional<documents::DocumentPage> page;
  app.db.read([&](store::Tx& tx) {
    sync::Records records(tx, p.company_id);
    const auto record = records.live(quotation ? "quotation" : "invoice", req.params["uuid"]);
    if (!record) return;
    std::string client;
    json client_record;
    // A missing, non-string or empty client_uuid, or a client whose name is not a string, leaves
    // the client name empty and client_record null.
    if (const auto it = record->data.find("client_uuid"); it != record->data.end() && it->is_string() && !it->empty())
      if (const auto c = records.live("client", it->get<std::string>());
          c && c->data.value("name", json()).is_string()) {
        client = c->data["name"].get<std::string>();
        client_record = c->data;
      }
    const auto company = tx.one("SELECT name, settings_json FROM companies WHERE id = $1", {p.company_id});
    page = documents::page_of(record->data, quotation, wants_arabic(req), company ? company->text("name") : "", client);
    // Parsing here throws nothing: malformed settings_json yields a discarded value, which is
    // replaced by null before add_parties sees it.
    const json settings = company ? json::parse(company->text("settings_json"), nullptr, false) : json();
    documents::add_parties(*page, settings.is_discarded() ? json() : settings, client_record);
  });
  if (!page) return http::error_reply(404, "This document is not known to the server.");
  // The number becomes the plain file name below, so a record without one gets 409 rather than a
  // nameless file.
  if (page->number.empty()) return http::error_reply(409, "This document has no number yet. Sync, then try again.");
  http::Response reply;
  reply.content_type = "application/pdf";
  try {
    // Rendering runs after the read has returned, so a slow page holds no store transaction;
    // passing the deadline becomes 503.
    reply.body = documents::render_pdf(*page, std::chrono::steady_clock::now() + kRenderDeadline);
  } catch (const documents::PastDeadline&) {
    return http::error_reply(503, "This document is too long to prepare. Shorten its notes or lines and try again.");
  }
  // A plain name for old readers, the full UTF-8 one for the rest.
  reply.set_header("Content-Disposition", "attachment; filename=\"" + page->number + ".pdf\"; filename*=UTF-8''" +
                                              http::url_encode(documents::file_name(*page)));
  reply.set_header("Cache-Control", "no-store");
  return reply;
}

}  // namespace

void register_document_routes(Api& api) {
  App& app = api.app();
  api.authed(
      "GET", "/invoices/{uuid}/pdf",
      [&app](http::Request& req, const Principal& p) { return pdf_of(app, req, p, false); }, http::Cost::heavy);
  api.authed(
      "GET", "/quotations/{uuid}/pdf",
      [&app](http::Request& req, const Principal& p) { return pdf_of(app, req, p, true); }, http::Cost::heavy);
}

}  // namespace tovik::api
