/*
 * Manages one pending reset code per user in password_resets, storing only the code's SHA-256
 * hash. send_reset_code creates or replaces the row. check_reset_code validates a code and counts
 * tries. reset_password consumes the row by deleting the exact hash that check_reset_code handed
 * out, so one ResetCode can change the password at most once.
 */
#include "accounts/password_reset.hpp"

#include "accounts/mail.hpp"
#include "accounts/sessions.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace tovik::accounts {

namespace {

constexpr std::int64_t kResetSeconds = 30 * 60;
constexpr int kMaxCodeAttempts = 5;

}  // namespace

void send_reset_code(store::Database& db, const std::string& email) {
  db.write([&](store::Tx& tx) {
    auto u = tx.one("SELECT id, email FROM users WHERE lower(email) = $1 AND suspended = 0", {email});
    if (!u) return;
    const auto code = util::random_digits(6);
    // A new code keeps the wrong tries of the one it replaces, and their deadline, until that
    // deadline passes: asking again does not buy more guesses.
    tx.exec(
        "INSERT INTO password_resets (user_id, code_hash, expires_unix, attempts) "
        "VALUES ($1, $2, $3, 0) ON CONFLICT (user_id) DO UPDATE SET code_hash = excluded.code_hash, "
        "expires_unix = CASE WHEN password_resets.expires_unix >= $4 AND password_resets.attempts > 0 "
        "THEN password_resets.expires_unix ELSE excluded.expires_unix END, "
        "attempts = CASE WHEN password_resets.expires_unix >= $4 THEN password_resets.attempts ELSE 0 END",
        {u->integer("id"), util::sha256_hex(code), util::unix_now() + kResetSeconds, util::unix_now()});
    // The mail is logged in the same transaction as the upsert, so its mail_log row is written
    // together with the stored code.
    send_mail(tx, u->text("email"), "Your password reset code", code);
  });
}

std::optional<ResetCode> check_reset_code(store::Database& db, const std::string& email, const std::string& code) {
  std::optional<ResetCode> out;
  db.write([&](store::Tx& tx) {
    auto r = tx.one(
        "SELECT p.user_id, p.code_hash, p.expires_unix, p.attempts FROM password_resets p "
        "JOIN users u ON u.id = p.user_id WHERE lower(u.email) = $1",
        {email});
    // With kMaxCodeAttempts at 5, a row at 4 attempts still allows one check; a wrong code raises
    // it to 5, and after that every check fails, even with the right code.
    const bool usable =
        r && r->integer("expires_unix") >= util::unix_now() && r->integer("attempts") < kMaxCodeAttempts;
    // An expired or exhausted row also lands here when the code is right, and its attempts still
    // go up; when there is no row, nothing is written.
    if (!usable || !util::equal_secret(r->text("code_hash"), util::sha256_hex(code))) {
      if (r) tx.exec("UPDATE password_resets SET attempts = attempts + 1 WHERE user_id = $1", {r->integer("user_id")});
      return;
    }
    out = ResetCode{r->integer("user_id"), r->text("code_hash")};
  });
  return out;
}

bool reset_password(store::Database& db, const ResetCode& reset, const std::string& password_hash) {
  bool done = false;
  db.write([&](store::Tx& tx) {
    // Deleting by both user and hash makes the row a once-only token. A second request with the
    // same ResetCode deletes nothing. So does one whose hash was replaced by a newer code since
    // the check. In both cases changes() is 0.
    tx.exec("DELETE FROM password_resets WHERE user_id = $1 AND code_hash = $2", {reset.user_id, reset.code_hash});
    if (tx.changes() == 0) return;
    tx.exec("UPDATE users SET password_hash = $1 WHERE id = $2", {password_hash, reset.user_id});
    // A new password ends every signed-in device.
    revoke_sessions(tx, reset.user_id, 0, 0);
    done = true;
  });
  return done;
}

}  // namespace tovik::accounts
