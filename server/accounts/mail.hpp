#pragma once
#include <string>

#include "store/database.hpp"

namespace tovik::accounts {

// Records an e-mail the platform sends (the server has no mail relay; the admin command reads
// these, and the log line carries the code for development).
void send_mail(store::Tx& tx, const std::string& email, const std::string& subject, const std::string& code);

}  // namespace tovik::accounts
