# Sources of everything but the network layer, relative to server/; shared by the server's
# build and the fuzz target's own clang build.
set(TOVIK_SERVER_CORE_SOURCES
  util/clock.cpp util/crypto.cpp util/log.cpp util/untrusted_json.cpp util/uuid.cpp util/version_compare.cpp
  store/row.cpp store/schema_sqlite.cpp store/sqlite_database.cpp store/schema_postgres.cpp
  store/postgres_database.cpp
  http/message.cpp http/router.cpp
  accounts/attempt_window.cpp accounts/mail.cpp accounts/password_reset.cpp accounts/profile.cpp accounts/sessions.cpp
  accounts/settings.cpp accounts/sign_in.cpp
  api/account_routes.cpp api/notification_routes.cpp api/pipeline.cpp api/platform_routes.cpp api/routes.cpp
  api/client_routes.cpp api/display_page.cpp api/display_routes.cpp api/document_routes.cpp
  api/override_pins.cpp api/returns_routes.cpp api/sync_routes.cpp api/version_routes.cpp
  documents/document_pdf.cpp documents/pdf_canvas.cpp documents/statement_pdf.cpp
  sync/entities.cpp sync/override_pin.cpp sync/pull.cpp sync/push.cpp sync/records.cpp
  sync/rules/access.cpp sync/rules/fields.cpp sync/rules/lines.cpp sync/rules/locks.cpp sync/rules/price_floor.cpp sync/rules/stock_moves.cpp
  sync/rules/clients.cpp sync/rules/documents.cpp sync/rules/notes.cpp sync/rules/payables.cpp
  sync/rules/returns.cpp sync/rules/sales.cpp sync/rules/stock.cpp sync/rules/treasury.cpp
  sync/rules/currencies.cpp sync/rules/device_dates.cpp
  realtime/event_pump.cpp realtime/events.cpp realtime/hub.cpp realtime/pusher_protocol.cpp
  admin/admin_cli.cpp admin/demo_seed.cpp admin/directory.cpp admin/update_signing.cpp)
