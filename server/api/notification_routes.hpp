#pragma once
#include "api/pipeline.hpp"

namespace tovik::api {

// GET /notifications, GET /realtime/config, POST /realtime/auth.
void register_notification_routes(Api& api);

}  // namespace tovik::api
