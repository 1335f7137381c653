/*
 * Shows notices by calling Notify on the session bus without waiting for the answer, and routes
 * button presses back to the notice they belong to. A single process-wide service object holds the
 * bus connection and a map from notice id to shared state; that map and calls still in flight keep
 * a notice's state alive after its owner is gone. Each notice has at most one call outstanding,
 * because the id needed to replace it arrives only with the answer. Nothing here takes a lock, so
 * notices must be shown from the thread whose main loop delivers the bus callbacks.
 */
#include "platform/gtk/desktop_notices.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include <gio/gio.h>

#include "platform/guarded_entry.hpp"
#include "support/stderr.hpp"

namespace qs::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kProgramName = "Quillstone";

}  // namespace

struct DesktopNotice::State {
    std::function<void(const std::string&)> on_action;
    // Zero until then, which asks Notify for a new notice; any other value asks it to replace that
    // one.
    std::uint32_t id = 0;            // the service's, once it has answered
    bool waiting = false;            // a Notify call has not been answered yet
    // Nothing resets this, so after one failed call later texts of this notice go straight to
    // standard error. Other notices have their own flag and still try the bus.
    bool unavailable = false;        // the service refused or is not there: written to stderr instead
    std::optional<NoticeText> next;  // asked for while waiting
};

namespace {

// The session bus and the notices shown on it, for the whole process.
class NoticeService {
public:
    // The first call connects to the bus synchronously, so the first notice can block for a
    // moment.
    static NoticeService& instance() {
        // Never destroyed: notices outlive windows, and the bus outlives them.
        static auto* service = new NoticeService();
        return *service;
    }

    void send(const std::shared_ptr<DesktopNotice::State>& state, NoticeText text) {
        if (state->unavailable || bus_ == nullptr) {
            write_stderr_line(text.summary + ": " + text.body);
            return;
        }
        if (state->waiting) {
            // Only the newest text is kept: if 10, 20 and 30 percent are shown while the first
            // call is unanswered, 10 is sent, 20 is overwritten and 30 follows.
            state->next = std::move(text);
            return;
        }
        state->waiting = true;
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        for (const auto& [key, label] : text.actions) {
            g_variant_builder_add(&actions, "s", key.c_str());
            g_variant_builder_add(&actions, "s", label.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Zero is a real value and shows an empty bar; a negative one leaves the hint out.
        if (text.progress >= 0)
            g_variant_builder_add(&hints, "{sv}", "value", g_variant_new_int32(text.progress));
        // Building the tuple consumes both builders, and the call below takes the floating result,
        // so neither needs freeing here.
        GVariant* args = g_variant_new("(susssasa{sv}i)", kProgramName, state->id, "", text.summary.c_str(),
                                       text.body.c_str(), &actions, &hints, -1);
        // The text is kept for standard error, should the service not answer.
        auto* pending =
            new std::pair<std::shared_ptr<DesktopNotice::State>, NoticeText>(state, std::move(text));
        // From here `pending` belongs to on_shown, which runs on failure as well as on success.
        g_dbus_connection_call(bus_, kService, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &NoticeService::on_shown, pending);
    }

private:
    NoticeService() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus_ == nullptr) {
            write_stderr_line(std::string("notices: no session bus, notices go to standard error: ") +
                              (error != nullptr ? error->message : "unknown error"));
            if (error != nullptr) g_error_free(error);
            return;
        }
        // No signal name is given, so both signals reach on_signal, which tells them apart. The
        // subscription is never removed, which is fine for `this` because the instance is never
        // destroyed.
        g_dbus_connection_signal_subscribe(bus_, kService, kInterface, nullptr, kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &NoticeService::on_signal, this,
                                           nullptr);
    }

    static void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::pair<std::shared_ptr<DesktopNotice::State>, NoticeText>> pending(
            static_cast<std::pair<std::shared_ptr<DesktopNotice::State>, NoticeText>*>(data));
        guarded_entry([&] {
            auto& [state, text] = *pending;
            state->waiting = false;
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
            NoticeService& self = instance();
            if (reply == nullptr) {
                state->unavailable = true;
                write_stderr_line("notices: the desktop did not take a notice (" +
                                  std::string(error != nullptr ? error->message : "unknown error") +
                                  "): " + text.summary + ": " + text.body);
                if (error != nullptr) g_error_free(error);
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            // The service may answer with a new id instead of the one to be replaced: if 7 becomes
            // 9, the entry for 7 is dropped before 9 is stored.
            if (state->id != 0 && state->id != id) self.shown_.erase(state->id);
            state->id = id;
            if (!text.actions.empty()) {
                self.shown_[id] = state;
            } else {
                // An update without buttons can reuse the id of a notice that had them; its old
                // entry must not keep the state alive.
                self.shown_.erase(id);
            }
            // Sent only after the id is stored and `waiting` is cleared; otherwise it would open a
            // second notice or be queued again.
            if (state->next) {
                NoticeText next = std::move(*state->next);
                state->next.reset();
                self.send(state, std::move(next));
            }
        });
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                          GVariant* parameters, gpointer data) {
        guarded_entry([&] {
            auto* self = static_cast<NoticeService*>(data);
            if (g_strcmp0(name, "ActionInvoked") == 0 &&
                g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
                std::uint32_t id = 0;
                const gchar* key = nullptr;
                // `&s` borrows the key from `parameters`, so it is not freed and is valid only
                // during this call.
                g_variant_get(parameters, "(u&s)", &id, &key);
                const auto found = self->shown_.find(id);
                // An id that is not in the map belongs to no notice with buttons from this
                // process, so it is ignored.
                if (found == self->shown_.end()) return;
                // Held while it runs: the action may replace the notice.
                const std::shared_ptr<DesktopNotice::State> state = found->second;
                if (state->on_action) state->on_action(key);
            } else if (g_strcmp0(name, "NotificationClosed") == 0 &&
                       g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
                std::uint32_t id = 0;
                std::uint32_t reason = 0;
                g_variant_get(parameters, "(uu)", &id, &reason);
                // This may release the last reference to the state, and with it the action
                // callback.
                self->shown_.erase(id);
            }
        });
    }

    GDBusConnection* bus_ = nullptr;
    // The notices with buttons that are on the desktop, by the service's id.
    std::map<std::uint32_t, std::shared_ptr<DesktopNotice::State>> shown_;
};

}  // namespace

DesktopNotice::DesktopNotice(std::function<void(const std::string& key)> on_action)
    : state_(std::make_shared<State>()) {
    state_->on_action = std::move(on_action);
}

// Drops only this object's share of the state; nothing is closed on the desktop.
DesktopNotice::~DesktopNotice() = default;

void DesktopNotice::show(NoticeText text) { NoticeService::instance().send(state_, std::move(text)); }

// An empty variable counts as unset. Only the start of the value is compared: "zh_CN:en" gives
// true, "en:zh" gives false, and LC_ALL=C hides a Chinese LANG.
bool user_prefers_chinese() {
    // LANGUAGE lists languages in order; the others name one locale. The first that is set counts.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = g_getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("zh");
    }
    return false;
}

}  // namespace qs::gtk
