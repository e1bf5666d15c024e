#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace tovik::accounts {

// Mails a 6-digit reset code, valid thirty minutes, when an account that is not suspended uses
// the address (`email` in lower case); does nothing otherwise, and says nothing either way.
void send_reset_code(store::Database& db, const std::string& email);

struct ResetCode {
  std::int64_t user_id = 0;
  std::string code_hash;
};

// The reset a code opens: nothing when it is wrong, expired or out of tries (a wrong code
// counts as a try).
[[nodiscard]] std::optional<ResetCode> check_reset_code(store::Database& db, const std::string& email,
                                                        const std::string& code);

// Sets the new password (already hashed) and ends every session of the account, provided the
// code was not used meanwhile by another request; false when it was.
[[nodiscard]] bool reset_password(store::Database& db, const ResetCode& reset, const std::string& password_hash);

}  // namespace tovik::accounts
