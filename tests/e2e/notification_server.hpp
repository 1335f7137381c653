// The desktop's notification service (org.freedesktop.Notifications) on a test's own bus, as a
// notification daemon plays it: ids start at 1, a notice sent with the id of one still shown
// replaces it and keeps the id, and a notice closed or replaced by a new id is gone. The test reads
// what was shown and can press a notice's button.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "bus_service.hpp"

namespace qs::e2e {

struct ShownNotice {
    std::uint32_t id = 0;
    std::string app;
    std::string summary;
    std::string body;
    // Runs parallel to action_labels: the key at index i belongs to the label at index i.
    std::vector<std::string> action_keys;
    std::vector<std::string> action_labels;
    // Stays -1 when the call carries no int32 hint named "value".
    int progress = -1;
};

class NotificationServer : public BusService {
public:
    // start() is called from the body, when the maps and vectors below are already constructed,
    // because `this` is handed over as the data pointer that method_call casts back.
    explicit NotificationServer(std::string address) {
        start(std::move(address), {"org.freedesktop.Notifications",
                                   "/org/freedesktop/Notifications",
                                   kXml,
                                   {&NotificationServer::method_call, nullptr, nullptr, {}},
                                   this});
    }
    // Stopping here, not in the base destructor, matters: by the time the base is destroyed,
    // shown_ and history_ no longer exist.
    ~NotificationServer() { stop(); }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Every Notify call so far, in order (a replacement is a call of its own).
    [[nodiscard]] std::vector<ShownNotice> history() {
        std::lock_guard lock(mutex_);
        return history_;
    }

    // Waits for a Notify call that `wanted` accepts; the first such call.
    std::optional<ShownNotice> wait_for(const std::function<bool(const ShownNotice&)>& wanted,
                                        std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::optional<ShownNotice> found;
        // Each check scans from the oldest entry, so a notice that arrived before the wait also
        // counts, and repeating a wait with the same test gives the same notice. `wanted` runs
        // with mutex_ held and must not call back into this server. On timeout the result is
        // empty.
        changed_.wait_for(lock, timeout, [&] {
            for (const ShownNotice& notice : history_) {
                if (wanted(notice)) {
                    found = notice;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // The user presses the button `key` of notice `id`: the service says so and closes the notice.
    void press(std::uint32_t id, const std::string& key) {
        // Owns a copy of the key, since the callback may run after press() has returned. The
        // server is held by bare pointer and must outlive the callback.
        struct Press {
            NotificationServer* self;
            std::uint32_t id;
            std::string key;
        };
        // Runs the callback on the thread that serves context_, or at once if the caller can own
        // that context. Otherwise press() returns without waiting for the signals.
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* press = static_cast<Press*>(data);
                press->self->emit("ActionInvoked", g_variant_new("(us)", press->id, press->key.c_str()));
                // Reason 2 is the notification specification's code for a dismissal by the user.
                press->self->emit("NotificationClosed", g_variant_new("(uu)", press->id, 2U));
                return G_SOURCE_REMOVE;
            },
            new Press{this, id, key}, [](gpointer data) { delete static_cast<Press*>(data); });
    }

private:
    // The signatures here must agree with the format strings in method_call and press; change them
    // together.
    static constexpr const char* kXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

    // Takes over the floating reference of `args`, so callers don't unref it. The null destination
    // broadcasts the signal, and a send error is ignored.
    void emit(const char* signal, GVariant* args) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, args, nullptr);
    }

    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationServer*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* capabilities[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "test", "test", "1", "1.2"));
        } else if (g_strcmp0(method, "CloseNotification") == 0) {
            // An id that isn't shown gets the same empty reply but no signal. The lock is dropped
            // before emitting, and the signal goes out ahead of the reply.
            std::uint32_t id = 0;
            g_variant_get(parameters, "(u)", &id);
            bool was_shown = false;
            {
                std::lock_guard lock(self->mutex_);
                was_shown = self->shown_.erase(id) > 0;
            }
            if (was_shown) self->emit("NotificationClosed", g_variant_new("(uu)", id, 3U));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            // Only Notify is left, as kXml's other three methods are matched above. A method added
            // to kXml needs its own branch before this one.
            ShownNotice notice;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            std::uint32_t replaces = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            // The & strings point into `parameters` and are copied below; the iterator and the
            // hints are owned here and released after use.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            notice.app = app;
            notice.summary = summary;
            notice.body = body;
            const gchar* text = nullptr;
            bool key = true;
            // Actions arrive flat as key, label, key, label: ["open", "Open", "stop", "Stop"]
            // gives keys open, stop and labels Open, Stop.
            while (g_variant_iter_loop(actions, "&s", &text)) {
                (key ? notice.action_keys : notice.action_labels).emplace_back(text);
                key = !key;
            }
            g_variant_iter_free(actions);
            gint32 value = -1;
            // The lookup fails if the hint has a type other than int32, which leaves progress at
            // -1.
            if (g_variant_lookup(hints, "value", "i", &value)) notice.progress = value;
            g_variant_unref(hints);
            {
                std::lock_guard lock(self->mutex_);
                // Notify with replaces 0 gets id 1, and replaces 1 then keeps 1. After
                // CloseNotification(1), replaces 1 gets the new id 2. The choice and both writes
                // share one lock, so readers never see a half-recorded notice.
                notice.id = replaces != 0 && self->shown_.count(replaces) > 0 ? replaces : ++self->last_id_;
                self->shown_[notice.id] = notice;
                self->history_.push_back(notice);
            }
            self->changed_.notify_all();
            // Replying after recording means a sender that has its id can rely on the notice being
            // in history().
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notice.id));
        }
    }

    // Incremented before use, so 0 is never handed out and can mean "replaces nothing".
    std::uint32_t last_id_ = 0;
    // Guarded by mutex_, like history_; a replacement overwrites its entry here but is appended
    // there.
    std::map<std::uint32_t, ShownNotice> shown_;
    std::vector<ShownNotice> history_;
};

}  // namespace qs::e2e
