/*
 * Shows desktop notifications over the D-Bus session bus and opens URIs with the default
 * application. Both go through GIO asynchronously, so the caller never waits. show_notification
 * hands a heap Notice to g_bus_get. on_bus takes it back and sends the Notify call, and
 * on_notify_done only reports the outcome. Failures are logged to stderr and never reach the
 * caller.
 */
#include "platform/desktop_services.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <memory>

namespace tovik {

namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct Notice {
  std::string title;
  std::string body;
};

// Frees the reply and reports a failed or timed-out Notify call. Nothing else depends on the
// result.
void on_notify_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  ErrorPtr error(raw);
  if (reply) g_variant_unref(reply);
  if (error) std::fprintf(stderr, "tovik: notification not shown: %s\n", error->message);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the Notice released in show_notification, so it is freed on every path, including
  // when no bus is available.
  std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  ErrorPtr error(raw);
  if (!bus) {
    std::fprintf(stderr, "tovik: notification not shown: %s\n", error ? error->message : "no session bus");
    return;
  }
  // Notify arguments per the notification spec: replaces_id 0 asks for a new notification, an
  // empty icon, no actions, no hints, and expire_timeout -1 for the server's default. The call
  // itself times out after 5000 ms.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", "TOVIK pro", 0u, "", notice->title.c_str(),
                                       notice->body.c_str(), nullptr, nullptr, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_notify_done, nullptr);
  // Drops the reference returned by g_bus_get_finish.
  g_object_unref(bus);
}

void on_launched(GObject*, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  g_app_info_launch_default_for_uri_finish(result, &raw);
  ErrorPtr error(raw);
  if (error) std::fprintf(stderr, "tovik: cannot open with the default application: %s\n", error->message);
}

}  // namespace

void show_notification(const std::string& title, const std::string& body) {
  // Without a session bus address GIO would try to autolaunch one; a till
  // without a desktop session simply shows no notification.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "tovik: notification not shown: no session bus\n");
    return;
  }
  // release hands ownership of the Notice to on_bus.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, std::make_unique<Notice>(Notice{title, body}).release());
}

void open_with_default_application(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched, nullptr);
}

}  // namespace tovik
