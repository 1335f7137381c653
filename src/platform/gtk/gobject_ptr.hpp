// RAII holders for GObject references and signal connections.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <glib-object.h>

namespace qs::gtk {

// Owns one reference to a GObject.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of its own.
    static GObjectPtr retain(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset() {
        if (object_) g_object_unref(std::exchange(object_, nullptr));
    }
    [[nodiscard]] T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// A signal connection that is disconnected when the holder goes away (unless the instance went
// first, which the weak pointer notices).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(SignalConnection&&) = delete;
    SignalConnection& operator=(SignalConnection&&) = delete;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance_) {
            g_signal_handler_disconnect(instance_, id_);
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            instance_ = nullptr;
        }
    }

private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

using Connections = std::vector<std::unique_ptr<SignalConnection>>;

// Connects `callback` and keeps the connection in `into`, which ends it when it goes.
template <typename Callback>
void connect(Connections& into, gpointer instance, const char* signal, Callback callback, gpointer data) {
    const gulong id = g_signal_connect(instance, signal, G_CALLBACK(callback), data);
    into.push_back(std::make_unique<SignalConnection>(instance, id));
}

}  // namespace qs::gtk
