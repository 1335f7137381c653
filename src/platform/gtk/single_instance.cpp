#include "platform/gtk/single_instance.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/guarded_entry.hpp"
#include "support/fnv_hash.hpp"
#include "support/stderr.hpp"

namespace qs::gtk {
namespace {

constexpr const char* kObjectPath = "/com/quillstone/Instance";
constexpr const char* kInterface = "com.quillstone.Instance";
constexpr const char* kIntrospection = R"(<node>
  <interface name="com.quillstone.Instance">
    <method name="Activate"><arg type="s" name="startup_id" direction="in"/></method>
  </interface>
</node>)";

// The bus name of the process that holds `profile`: one per profile folder, as a bus name may be
// (letters, digits and '_' after the first element).
std::string bus_name(const std::filesystem::path& profile) {
    return "com.quillstone.Instance.p" + fnv1a_hex(profile.string());
}

// The first of the program's own windows that is there, brought forward with the later start's
// startup id, so that the desktop lets it take the focus.
void bring_forward(const std::string& startup_id) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (g_object_get_data(G_OBJECT(window), kProgramWindowKey) == nullptr) continue;
        if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
        gtk_window_deiconify(window);
        gtk_window_present(window);
        break;
    }
    g_list_free(windows);
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    guarded_entry([&] {
        if (g_strcmp0(method, "Activate") == 0) {
            const gchar* startup_id = nullptr;
            g_variant_get(parameters, "(&s)", &startup_id);
            bring_forward(startup_id != nullptr ? startup_id : "");
        }
    });
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Answers later starts on the bus under `name`; false when the name is someone else's.
bool answer_on_bus(GDBusConnection* bus, const std::string& name) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&on_method, nullptr, nullptr, {}};
    const guint registered = node != nullptr
                                 ? g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0],
                                                                     &vtable, nullptr, nullptr, nullptr)
                                 : 0;
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (registered == 0) return false;
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is "primary owner".
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    guint32 result = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    return result == 1;
}

// Asks the process that holds the profile to bring its window forward.
bool ask_first_to_come_forward(GDBusConnection* bus, const std::string& name) {
    const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, name.c_str(), kObjectPath, kInterface, "Activate",
                                    g_variant_new("(s)", startup_id != nullptr ? startup_id : ""), nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

InstanceClaim claim_profile(const std::filesystem::path& profile) {
    // Kept open (and locked) until the process ends; the lock goes with it, however it ends.
    const int lock = ::open((profile / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool first = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (lock >= 0 && !first) ::close(lock);
    if (lock < 0) {
        // A profile that cannot hold a lock file fails later, where the profile is used.
        write_stderr_line("instance: " + (profile / "instance.lock").string() + " could not be opened");
    }
    const std::string name = bus_name(profile);
    if (first || lock < 0) {
        // The start does not wait for the bus: the name is taken once the connection is there, in
        // the loop's first turns. A later start in between finds the profile taken and says so.
        g_bus_get(
            G_BUS_TYPE_SESSION, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
                GError* error = nullptr;
                // The connection is the process's shared one, kept: the name stays owned while it lives.
                GDBusConnection* bus = g_bus_get_finish(result, &error);
                if (error != nullptr) g_error_free(error);
                if (bus == nullptr) return;  // no session bus: no later start can ask either
                guarded_entry([&] {
                    if (!answer_on_bus(bus, *owned))
                        write_stderr_line("instance: later starts cannot reach this one on the session bus");
                });
            },
            new std::string(name));
        return InstanceClaim::kFirst;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    const InstanceClaim claim = bus != nullptr && ask_first_to_come_forward(bus, name)
                                    ? InstanceClaim::kAnotherBroughtForward
                                    : InstanceClaim::kAnotherRunning;
    if (bus != nullptr) g_object_unref(bus);
    return claim;
}

}  // namespace qs::gtk
