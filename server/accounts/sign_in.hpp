#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace tovik::accounts {

struct Account {
  std::int64_t id = 0;
  std::string email;
  std::string password_hash;
  bool otp = false;
  bool suspended = false;
  std::string suspension_message;
};

// The account an e-mail or user name names (`name` in lower case).
[[nodiscard]] std::optional<Account> find_account(store::Database& db, const std::string& name);

// What failed sign-ins count under: the e-mail and the user name of one account share one key.
[[nodiscard]] std::string lockout_key(const std::optional<Account>& account, const std::string& name);

// Checks the password. Without an account a dummy hash is checked, so that unknown names take as
// long as known ones; the answer is then false.
[[nodiscard]] bool password_matches(const std::optional<Account>& account, const std::string& password, bool fast_hash);

// Starts the e-mailed second factor: stores a challenge for ten minutes and mails its 6-digit
// code. Returns the challenge the device answers with.
[[nodiscard]] std::string start_challenge(store::Database& db, const Account& account, const std::string& device,
                                          const std::string& platform, const std::string& ip);

struct ChallengeCheck {
  enum class Result { passed, expired, wrong_code, too_many_wrong, suspended };
  Result result = Result::expired;
  // For passed: the device the challenge was started for.
  std::int64_t user_id = 0;
  std::string device, platform;
  // For suspended.
  std::string suspension_message;
};

// Checks a code against its challenge. A wrong code counts; the fifth ends the challenge. A
// right code ends it too, so that it works once.
[[nodiscard]] ChallengeCheck check_challenge(store::Database& db, const std::string& challenge,
                                             const std::string& code);

}  // namespace tovik::accounts
