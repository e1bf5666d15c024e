#pragma once
#include "api/pipeline.hpp"

namespace tovik::api {

// Sign-in (with the e-mailed second factor), password reset, profile, sign-out, the session
// check and the device session list.
void register_account_routes(Api& api);

}  // namespace tovik::api
