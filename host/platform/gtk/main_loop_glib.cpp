/*
 * Runs a task on GLib's default main context. It runs at once on the thread that owns that context
 * and is queued otherwise. The task runs exactly once and is then freed by the destroy notify.
 */
#include "platform/main_loop.hpp"

#include <glib.h>

#include <memory>

namespace tovik {

void post_to_main(std::function<void()> task) {
  // The heap copy outlives this call; the destroy lambda deletes it after the callback has run.
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(),
      [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

}  // namespace tovik
