// Work handed to the GLib main loop.
#pragma once

#include <functional>
#include <utility>

#include <glib.h>

#include "platform/guarded_entry.hpp"

namespace qs::gtk {

// Runs `task` once, through the guarded entry, when the main loop is idle at `priority`. May be
// called from any thread; the task runs on the loop's.
inline void run_when_idle(std::function<void()> task, gint priority = G_PRIORITY_DEFAULT_IDLE) {
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            guarded_entry([data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qs::gtk
