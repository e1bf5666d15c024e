/*
 * Registers three routes: a public maintenance status read, a signed-in call that mints a one-time
 * web link, and the page that spends that link. The link's token is random. Only its SHA-256 hash
 * is stored in web_sessions, together with the user, company, language, target and an expiry five
 * minutes ahead, so the page hashes the token from the URL to find the row. Each page visit reads
 * the row and sets used_at inside one write transaction.
 */
#include "api/platform_routes.hpp"

#include "accounts/settings.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace tovik::api {

namespace {

// Lifetime of a web link in seconds (300). It is returned to the client as expires_in and added to
// the current time to get expires_unix.
constexpr std::int64_t kWebSessionSeconds = 5 * 60;

// Replaces the four characters that could end an element or an attribute value with entities, and
// copies every other byte as it stands, UTF-8 included. Example: a<b becomes a&lt;b.
std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The title appears both as the page title and as the heading. Every caller text passes through
// html_escape, including the user name that the portal page puts in it.
http::Response page(int status, const std::string& title, const std::string& text) {
  http::Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
           "</title></head><body><h1>" + html_escape(title) + "</h1><p>" + html_escape(text) + "</p></body></html>";
  return r;
}

}  // namespace

void register_platform_routes(Api& api, http::Router& router) {
  App& app = api.app();

  // Registered straight on the router rather than through Api, so it answers during maintenance
  // and without a session. maintenance is true only when the stored setting is exactly the text 1.
  router.add("GET", "/api/status", [&app](http::Request&) {
    json body;
    app.db.read([&](store::Tx& tx) {
      body = {{"maintenance", settings::get(tx, "maintenance") == "1"},
              {"message", settings::get(tx, "maintenance_message")}};
    });
    auto reply = http::json_reply(200, body);
    // no-store keeps caches from holding on to an old maintenance state.
    reply.set_header("Cache-Control", "no-store");
    return reply;
  });

  api.authed("POST", "/web-session", [&app](http::Request& req, const Principal& p) {
    json body;
    if (auto bad = parse_body(req, body)) return *bad;
    // A lang or to that is missing or not a string falls back to ar and the empty target, so a
    // JSON number there cannot make value() throw a type error.
    const auto lang = body.value("lang", json("ar")).is_string() ? body.value("lang", "ar") : "ar";
    const auto to = body.value("to", json("")).is_string() ? body.value("to", "") : "";
    // The raw token goes only into the returned URL, and the table keeps only its hash.
    const auto token = util::random_token(32);
    app.db.write([&](store::Tx& tx) {
      // Rows that expired more than a day ago are deleted on each mint, so the table does not grow
      // with old links. A link that expired less than a day ago still has its row and answers as
      // expired.
      tx.exec("DELETE FROM web_sessions WHERE expires_unix < $1", {util::unix_now() - 86400});
      tx.exec(
          "INSERT INTO web_sessions (token_hash, user_id, company_id, lang, target, expires_unix) "
          "VALUES ($1, $2, $3, $4, $5, $6)",
          {util::sha256_hex(token), p.user_id, p.company_id, lang, to, util::unix_now() + kWebSessionSeconds});
    });
    return http::json_reply(
        200, {{"url", public_base(req) + "/portal/session/" + token}, {"expires_in", kWebSessionSeconds}});
  });

  // The portal itself is outside this server's scope; the page only proves the one-time link.
  router.add("GET", "/portal/session/{token}", [&app](http::Request& req) {
    std::optional<http::Response> reply;
    app.db.write([&](store::Tx& tx) {
      auto row = tx.one(
          "SELECT w.used_at, w.expires_unix, w.target, u.name FROM web_sessions w "
          "JOIN users u ON u.id = w.user_id WHERE w.token_hash = $1",
          {util::sha256_hex(req.params["token"])});
      // An unknown token and an expired one get the same 404 page.
      if (!row || row->integer("expires_unix") < util::unix_now()) {
        reply = page(404, "Link expired", "This sign-in link is not valid any more.");
      } else if (!row->is_null("used_at")) {
        reply = page(410, "Link already used", "This sign-in link was already used.");
      } else {
        // Setting used_at in the same transaction that read it makes the link single use: a second
        // visit reaches the 410 branch.
        tx.exec("UPDATE web_sessions SET used_at = $1 WHERE token_hash = $2",
                {util::iso_now(), util::sha256_hex(req.params["token"])});
        const auto target = row->text("target");
        reply =
            page(200, "TOVIK platform", "Signed in as " + row->text("name") + (target.empty() ? "" : " — " + target));
      }
    });
    // Each branch of the lambda sets reply before the transaction ends.
    return *reply;
  });
}

}  // namespace tovik::api
