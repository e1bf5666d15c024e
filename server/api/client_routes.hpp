#pragma once
#include "api/pipeline.hpp"

namespace tovik::api {

// GET /clients/{uuid}/statement/pdf: a customer's statement of account in one currency.
void register_client_routes(Api& api);

}  // namespace tovik::api
