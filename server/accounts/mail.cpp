/*
 * Records each sent message, code included, as a mail_log row inside the caller's transaction, and
 * also writes it as one JSON line to the standard log stream.
 */
#include "accounts/mail.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "util/clock.hpp"

namespace tovik::accounts {

using nlohmann::json;

void send_mail(store::Tx& tx, const std::string& email, const std::string& subject, const std::string& code) {
  tx.exec("INSERT INTO mail_log (email, subject, code, created_at) VALUES ($1, $2, $3, $4)",
          {email, subject, code, util::iso_now()});
  std::clog << json({{"ts", util::iso_now()}, {"event", "mail"}, {"to", email}, {"subject", subject}, {"code", code}})
                       .dump() +
                   "\n"
            << std::flush;
}

}  // namespace tovik::accounts
