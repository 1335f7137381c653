// A desktop service played on a test's own bus, in a thread of its own: it serves one object,
// owns its well-known name, and answers until it is stopped. The notification service and the
// tray's watcher are built on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <gio/gio.h>

namespace qs::e2e {

class BusService {
public:
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    [[nodiscard]] bool owns_name() {
        std::lock_guard lock(mutex_);
        return state_ == State::kOwning;
    }

protected:
    // The one object a service serves.
    struct Object {
        const char* name;  // the well-known name it owns
        const char* path;
        const char* xml;  // the introspection data of its one interface
        GDBusInterfaceVTable vtable;
        gpointer target;  // what the vtable's functions are handed
    };

    BusService() = default;
    ~BusService() { stop(); }

    // Starts the service on the bus at `address`; returns once it owns its name or has failed to.
    void start(std::string address, Object object) {
        thread_ = std::thread([this, address = std::move(address), object] { run(address, object); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != State::kStarting; });
    }

    // Ends the service. A derived service stops it before its own members go, since the service's
    // thread reads them.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != State::kStarting; });
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        thread_.join();
    }

    // Guards what the service's thread and the test share; `changed_` tells of each change.
    std::mutex mutex_;
    std::condition_variable changed_;
    // The service's own loop context and bus connection, made by its thread before it owns the name.
    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;

private:
    enum class State { kStarting, kOwning, kFailed };

    void set_state(State state) {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
        }
        changed_.notify_all();
    }

    void run(const std::string& address, const Object& object) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node =
            connection_ != nullptr ? g_dbus_node_info_new_for_xml(object.xml, &error) : nullptr;
        guint registration = 0;
        guint owner = 0;
        if (node != nullptr) {
            registration = g_dbus_connection_register_object(connection_, object.path, node->interfaces[0],
                                                             &object.vtable, object.target, nullptr, &error);
        }
        if (registration != 0) {
            std::lock_guard lock(mutex_);
            loop_ = g_main_loop_new(context_, FALSE);
            owner = g_bus_own_name_on_connection(
                connection_, object.name, G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<BusService*>(self)->set_state(State::kOwning);
                },
                [](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<BusService*>(self)->set_state(State::kFailed);
                },
                this, nullptr);
        }
        if (error != nullptr) {
            std::cerr << object.name << ": " << error->message << "\n";
            g_error_free(error);
        }
        if (owner != 0) {
            g_main_loop_run(loop_);
            g_bus_unown_name(owner);
        } else {
            set_state(State::kFailed);
        }
        if (registration != 0) g_dbus_connection_unregister_object(connection_, registration);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (loop_ != nullptr) g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::thread thread_;
    State state_ = State::kStarting;
    GMainLoop* loop_ = nullptr;
};

}  // namespace qs::e2e
