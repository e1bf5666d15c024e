/*
 * Implements password sign-in and the e-mailed second factor. find_account resolves a name by
 * e-mail or user name, and password_matches runs exactly one hash verification per call.
 * start_challenge and check_challenge store and consume a one-time code keyed by the hash of a
 * random challenge token. Only SHA-256 hashes of the token and of the code are kept in the store.
 */
#include "accounts/sign_in.hpp"

#include "accounts/mail.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace tovik::accounts {

namespace {

constexpr std::int64_t kChallengeSeconds = 10 * 60;
constexpr int kMaxCodeAttempts = 5;

// Each dummy hash is computed once, on first use, and then reused; fast selects the cheaper
// hashing that util::hash_password is given.
const std::string& dummy_hash(bool fast) {
  static const std::string slow = util::hash_password("no such user", false);
  static const std::string quick = util::hash_password("no such user", true);
  return fast ? quick : slow;
}

}  // namespace

std::optional<Account> find_account(store::Database& db, const std::string& name) {
  std::optional<store::Row> user;
  db.read([&](store::Tx& tx) {
    user = tx.one(
        "SELECT id, email, password_hash, otp_enabled, suspended, suspension_message "
        "FROM users WHERE lower(email) = $1 OR lower(username) = $1",
        {name});
  });
  if (!user) return std::nullopt;
  return Account{user->integer("id"),
                 user->text("email"),
                 user->text("password_hash"),
                 user->integer("otp_enabled") != 0,
                 user->integer("suspended") != 0,
                 user->text("suspension_message")};
}

std::string lockout_key(const std::optional<Account>& account, const std::string& name) {
  // Account 42 gives user:42 whether it was reached by e-mail or by user name; an unknown name
  // alice gives name:alice.
  return account ? "user:" + std::to_string(account->id) : "name:" + name;
}

bool password_matches(const std::optional<Account>& account, const std::string& password, bool fast_hash) {
  // The verification runs before the account is tested, so unknown names pay the same hashing
  // cost. The account check comes afterwards instead of short-circuiting the verify.
  const bool ok = util::verify_password(account ? account->password_hash : dummy_hash(fast_hash), password);
  return account && ok;
}

std::string start_challenge(store::Database& db, const Account& account, const std::string& device,
                            const std::string& platform, const std::string& ip) {
  const auto challenge = util::random_token(24);
  const auto code = util::random_digits(6);
  db.write([&](store::Tx& tx) {
    // Expired challenges of every user are purged whenever a new challenge starts, which keeps the
    // table from growing.
    tx.exec("DELETE FROM login_challenges WHERE expires_unix < $1", {util::unix_now()});
    tx.exec(
        "INSERT INTO login_challenges (challenge_hash, user_id, code_hash, device_name, "
        "platform, ip, expires_unix) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {util::sha256_hex(challenge), account.id, util::sha256_hex(code), device, platform, ip,
         util::unix_now() + kChallengeSeconds});
    send_mail(tx, account.email, "Your sign-in code", code);
  });
  return challenge;
}

ChallengeCheck check_challenge(store::Database& db, const std::string& challenge, const std::string& code) {
  using Result = ChallengeCheck::Result;
  ChallengeCheck out;
  const auto challenge_hash = util::sha256_hex(challenge);
  db.write([&](store::Tx& tx) {
    auto c = tx.one(
        "SELECT c.user_id, c.code_hash, c.device_name, c.platform, c.expires_unix, "
        "c.attempts, u.suspended, u.suspension_message FROM login_challenges c "
        "JOIN users u ON u.id = c.user_id WHERE c.challenge_hash = $1",
        {challenge_hash});
    if (!c || c->integer("expires_unix") < util::unix_now()) {
      out.result = Result::expired;
      return;
    }
    if (!util::equal_secret(c->text("code_hash"), util::sha256_hex(code))) {
      // attempts counts earlier wrong codes. With a limit of 5, rows at 0 to 3 move to 1 to 4 and
      // report wrong_code; at 4, the fifth wrong code deletes the challenge.
      if (c->integer("attempts") + 1 >= kMaxCodeAttempts) {
        tx.exec("DELETE FROM login_challenges WHERE challenge_hash = $1", {challenge_hash});
        out.result = Result::too_many_wrong;
      } else {
        tx.exec("UPDATE login_challenges SET attempts = attempts + 1 WHERE challenge_hash = $1", {challenge_hash});
        out.result = Result::wrong_code;
      }
      return;
    }
    // The delete comes before the suspension check, so a right code for a suspended user is spent
    // too.
    tx.exec("DELETE FROM login_challenges WHERE challenge_hash = $1", {challenge_hash});
    if (c->integer("suspended")) {
      out.result = Result::suspended;
      out.suspension_message = c->text("suspension_message");
      return;
    }
    out.result = Result::passed;
    out.user_id = c->integer("user_id");
    out.device = c->text("device_name");
    out.platform = c->text("platform");
  });
  return out;
}

}  // namespace tovik::accounts
