/*
 * Registers every route group on one Api. The platform, version and display groups also receive
 * the router directly, and the other groups go only through the Api.
 */
#include "api/routes.hpp"

#include "api/account_routes.hpp"
#include "api/client_routes.hpp"
#include "api/display_routes.hpp"
#include "api/document_routes.hpp"
#include "api/notification_routes.hpp"
#include "api/platform_routes.hpp"
#include "api/returns_routes.hpp"
#include "api/sync_routes.hpp"
#include "api/version_routes.hpp"

namespace tovik::api {

void register_routes(Api& api, http::Router& router) {
  register_platform_routes(api, router);
  register_version_routes(api, router);
  register_account_routes(api);
  register_sync_routes(api);
  register_return_routes(api);
  register_document_routes(api);
  register_client_routes(api);
  register_display_routes(api, router);
  register_notification_routes(api);
}

}  // namespace tovik::api
