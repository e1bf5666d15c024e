/*
 * Registers the account HTTP routes: sign-in with an optional e-mailed OTP step, password reset by
 * e-mailed code, and the authenticated profile, sign-out and device-session routes. Open routes
 * parse the JSON body, answer bad fields with 422 through invalid, and check the shared lockouts
 * counters before costly work. A successful sign-in, either directly or after the OTP step, ends
 * in issue_session, which opens a device session and returns its token.
 */
#include "api/account_routes.hpp"

#include "accounts/lockouts.hpp"
#include "accounts/password_reset.hpp"
#include "accounts/profile.hpp"
#include "accounts/sessions.hpp"
#include "accounts/sign_in.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace tovik::api {

namespace {

using accounts::lockouts;
using accounts::revoke_sessions;

constexpr std::size_t kMinPassword = 8;

// Works byte by byte. The cast keeps bytes above 127 out of the negative range that std::tolower
// does not accept.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips spaces, tabs and line breaks from both ends. A missing key, a non-string value or an
// all-whitespace string gives an empty string, which callers treat as not entered.
std::string trimmed(const json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  auto s = it->get<std::string>();
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The address and account limits share this reply, so it does not reveal which one was reached.
http::Response too_many() { return http::error_reply(429, "Too many sign-in attempts. Try again in a few minutes."); }

http::Response suspended_reply(const std::string& message) {
  return http::error_reply(403, message.empty() ? "This account is suspended." : message, "ACCOUNT_SUSPENDED");
}

// Opens a device session and answers with the token and the profile.
http::Response issue_session(App& app, const http::Request& req, std::int64_t user_id, const std::string& device_name,
                             const std::string& platform) {
  auto session = accounts::open_session(app.db, user_id, device_name, platform, req.remote_ip);
  return http::json_reply(200, {{"token", session.token}, {"user", std::move(session.user)}});
}

// The top-level message is the first non-empty array met while iterating errors, with a generic
// text as fallback.
http::Response invalid(json errors) {
  std::string first = "The given data was invalid.";
  for (const auto& [k, v] : errors.items())
    if (v.is_array() && !v.empty()) {
      first = v[0].get<std::string>();
      break;
    }
  return http::json_reply(422, {{"message", first}, {"errors", std::move(errors)}});
}

// POST /login and POST /login/otp.
void register_sign_in_routes(Api& api) {
  App& app = api.app();

  api.open(
      "POST", "/login",
      [&app](http::Request& req) -> http::Response {
        json body;
        if (auto bad = parse_body(req, body)) return *bad;
        const auto email = lower(trimmed(body, "email"));
        // A non-string password becomes empty instead of throwing, and then fails validation as
        // missing.
        const auto password = body.value("password", json("")).is_string() ? body.value("password", "") : "";
        json errors = json::object();
        if (email.empty()) errors["email"] = {"Enter your e-mail or user name."};
        if (password.empty()) errors["password"] = {"Enter your password."};
        if (!errors.empty()) return invalid(errors);
        // Checked before the lookup and the password hash, so a blocked address costs no hash
        // work.
        if (lockouts().address_failures.exhausted(req.remote_ip)) return too_many();

        const auto account = accounts::find_account(app.db, email);
        const auto key = accounts::lockout_key(account, email);
        if (lockouts().account_failures.exhausted(key)) return too_many();
        // A wrong password counts against both the key and the address. A right one clears only
        // the key's count, so the address keeps its earlier failures.
        if (!accounts::password_matches(account, password, app.config.fast_password_hash)) {
          lockouts().account_failures.add(key);
          lockouts().address_failures.add(req.remote_ip);
          return http::error_reply(422, "These credentials do not match our records.");
        }
        lockouts().account_failures.clear(key);
        // Checked only after the password matched, so a wrong password gets the same 422 whether
        // or not the account is suspended.
        if (account->suspended) return suspended_reply(account->suspension_message);

        const auto device = trimmed(body, "device_name");
        const auto platform = req.header("X-App-Platform");
        // With OTP on, the reply is 202 with a challenge and no token, and /login/otp opens the
        // session later.
        if (!account->otp) return issue_session(app, req, account->id, device, platform);
        const auto challenge = accounts::start_challenge(app.db, *account, device, platform, req.remote_ip);
        return http::json_reply(
            202,
            {{"otp_required", true}, {"challenge", challenge}, {"message", "We e-mailed you a 6-digit sign-in code."}});
      },
      http::Cost::heavy);

  api.open("POST", "/login/otp", [&app](http::Request& req) {
    json body;
    if (auto bad = parse_body(req, body)) return *bad;
    const auto challenge = trimmed(body, "challenge");
    const auto code = trimmed(body, "code");
    if (challenge.empty() || code.empty()) return invalid({{"code", {"Enter the sign-in code."}}});
    using Result = accounts::ChallengeCheck::Result;
    const auto check = accounts::check_challenge(app.db, challenge, code);
    // Every failure has its own reply. Only passed falls through to open the session with the
    // device and platform that check_challenge returns.
    switch (check.result) {
      case Result::expired:
        return http::error_reply(422, "This sign-in code has expired. Sign in again.");
      case Result::too_many_wrong:
        return http::error_reply(422, "Too many wrong codes. Sign in again.");
      case Result::wrong_code:
        return http::error_reply(422, "The code is not correct.");
      case Result::suspended:
        return suspended_reply(check.suspension_message);
      case Result::passed:
        break;
    }
    return issue_session(app, req, check.user_id, check.device, check.platform);
  });
}

// POST /password/forgot and POST /password/reset.
void register_password_routes(Api& api) {
  App& app = api.app();

  api.open("POST", "/password/forgot", [&app](http::Request& req) {
    json body;
    if (auto bad = parse_body(req, body)) return *bad;
    const auto email = lower(trimmed(body, "email"));
    if (email.empty()) return invalid({{"email", {"Enter your e-mail address."}}});
    // Counted per address typed, known or not, so the limit tells nothing about accounts.
    if (lockouts().codes_per_email.exhausted(email) || lockouts().codes_per_address.exhausted(req.remote_ip))
      return http::error_reply(429, "Too many reset requests. Try again later.");
    // Each accepted request counts once against the typed e-mail and once against the caller's
    // address.
    lockouts().codes_per_email.add(email);
    lockouts().codes_per_address.add(req.remote_ip);
    accounts::send_reset_code(app.db, email);
    // The same answer whether or not the address has an account.
    return http::json_reply(200, {{"message", "If an account uses that address, we e-mailed it a 6-digit code."}});
  });

  api.open(
      "POST", "/password/reset",
      [&app](http::Request& req) -> http::Response {
        json body;
        if (auto bad = parse_body(req, body)) return *bad;
        const auto email = lower(trimmed(body, "email"));
        const auto code = trimmed(body, "code");
        const auto password = body.value("password", json("")).is_string() ? body.value("password", "") : "";
        const auto confirmation =
            body.value("password_confirmation", json("")).is_string() ? body.value("password_confirmation", "") : "";
        json errors = json::object();
        if (email.empty()) errors["email"] = {"Enter your e-mail address."};
        if (code.empty()) errors["code"] = {"Enter the reset code."};
        // Length is tested first, so a short password gets only the length message even when the
        // confirmation differs.
        if (password.size() < kMinPassword)
          errors["password"] = {"The password must be at least 8 characters."};
        else if (password != confirmation)
          errors["password"] = {"The password confirmation does not match."};
        if (!errors.empty()) return invalid(errors);

        // The code is checked before the costly hash, and again when the password is written, so
        // that a code used meanwhile by another request does not count twice.
        const auto refused = [] { return invalid({{"code", {"The reset code is not valid or has expired."}}}); };
        const auto reset = accounts::check_reset_code(app.db, email, code);
        if (!reset) return refused();
        const auto hash = util::hash_password(password, app.config.fast_password_hash);
        if (!accounts::reset_password(app.db, *reset, hash)) return refused();
        // Called only after the new password was stored.
        app.events_written();
        return http::json_reply(200, {{"message", "Your password was reset. Sign in with the new password."}});
      },
      http::Cost::heavy);
}

// The profile, sign-out, the session check and the device session list.
void register_session_routes(Api& api) {
  App& app = api.app();

  api.authed("GET", "/me", [&app](http::Request&, const Principal& p) {
    json user;
    app.db.read([&](store::Tx& tx) { user = accounts::build_profile(tx, p); });
    return http::json_reply(200, {{"user", user}});
  });

  api.authed("POST", "/logout", [&app](http::Request&, const Principal& p) {
    // Ends only the session this request authenticated with.
    app.db.write([&](store::Tx& tx) { accounts::end_session(tx, p.session_id); });
    return http::json_reply(200, {{"message", "Signed out."}});
  });

  // Reads no data: reaching the handler means the session passed authentication, so it echoes the
  // principal's ids and permissions hash.
  api.authed("POST", "/session/status", [](http::Request&, const Principal& p) {
    return http::json_reply(200, {{"active", true},
                                  {"user_id", p.user_id},
                                  {"company_id", p.company_id},
                                  {"permissions_hash", p.permissions_hash}});
  });

  api.authed("GET", "/sessions", [&app](http::Request&, const Principal& p) {
    json list = json::array();
    app.db.read([&](store::Tx& tx) {
      // Unrevoked sessions of the caller, most recently active first, with the higher id first on
      // equal times.
      for (const auto& s : tx.query("SELECT id, device_name, platform, ip, last_active_unix FROM sessions "
                                    "WHERE user_id = $1 AND revoked_at IS NULL ORDER BY last_active_unix DESC, id DESC",
                                    {p.user_id})) {
        const auto id = s.integer("id");
        // token:<id> is the key form that DELETE /sessions/{key} parses. An empty platform shows
        // as app, and current marks the session making this request.
        list.push_back({{"key", "token:" + std::to_string(id)},
                        {"kind", "app"},
                        {"user", p.name},
                        {"device", s.text("device_name")},
                        {"platform", s.text("platform").empty() ? "app" : s.text("platform")},
                        {"ip", s.text("ip")},
                        {"location", nullptr},
                        {"last_active", util::iso_from_unix(s.integer("last_active_unix"))},
                        {"id", "#" + std::to_string(id)},
                        {"current", id == p.session_id}});
      }
    });
    return http::json_reply(200, {{"sessions", list}});
  });

  api.authed("DELETE", "/sessions/{key}", [&app](http::Request& req, const Principal& p) {
    const auto& key = req.params["key"];
    std::int64_t id = 0;
    // std::stoll reads leading digits, so token:12 gives 12. A tail that is not numeric, or is out
    // of range, throws and leaves id at 0.
    if (key.rfind("token:", 0) == 0) {
      try {
        id = std::stoll(key.substr(6));
      } catch (const std::exception&) {
        id = 0;
      }
    }
    std::int64_t n = 0;
    // revoke_sessions gets the caller's user id and the target id, with 0 as the session to keep.
    // An id of 0, or a count of zero, gives 404.
    if (id > 0) app.db.write([&](store::Tx& tx) { n = revoke_sessions(tx, p.user_id, id, 0); });
    if (n == 0) return http::error_reply(404, "No such session.");
    app.events_written();
    return http::json_reply(200, {{"message", "The device was signed out."}});
  });

  api.authed("POST", "/sessions/revoke-others", [&app](http::Request&, const Principal& p) {
    std::int64_t n = 0;
    // Passes target 0 and the current session as the one to keep. events_written fires only when
    // at least one session was revoked.
    app.db.write([&](store::Tx& tx) { n = revoke_sessions(tx, p.user_id, 0, p.session_id); });
    if (n > 0) app.events_written();
    return http::json_reply(200, {{"message", "Every other device was signed out."}, {"revoked", n}});
  });
}

}  // namespace

void register_account_routes(Api& api) {
  register_sign_in_routes(api);
  register_password_routes(api);
  register_session_routes(api);
}

}  // namespace tovik::api
