// RAII holders for GObject references and signal connections.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <glib-object.h>

#include "platform/guarded_entry.hpp"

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

// A signal handler `R handler(Args..., gpointer data)` run through the guarded entry: GLib calls
// `invoke` with a Target as its data, which calls the handler with the handler's own data.
template <typename Handler>
struct GuardedSignal;

template <typename R, typename... Args>
struct GuardedSignal<R (*)(Args...)> {
    static_assert(sizeof...(Args) >= 1, "a signal handler takes its data last");
    using Handler = R (*)(Args...);
    struct Target {
        Handler handler;
        gpointer data;
    };

    static R invoke(Args... args) noexcept {
        std::tuple<Args...> all(args...);
        auto* target = static_cast<Target*>(std::get<sizeof...(Args) - 1>(all));
        return guarded_entry(
            [&]() -> R { return call(*target, all, std::make_index_sequence<sizeof...(Args) - 1>{}); });
    }

private:
    template <std::size_t... I>
    static R call(const Target& target, std::tuple<Args...>& all, std::index_sequence<I...>) {
        return target.handler(std::get<I>(all)..., target.data);
    }
};

// Connects `handler` through the guarded entry and keeps the connection in `into`, which ends it
// when it goes.
template <typename R, typename... Args>
void connect(Connections& into, gpointer instance, const char* signal, R (*handler)(Args...), gpointer data) {
    using Guarded = GuardedSignal<R (*)(Args...)>;
    auto* target = new typename Guarded::Target{handler, data};
    const gulong id = g_signal_connect_data(
        instance, signal, G_CALLBACK(&Guarded::invoke), target,
        [](gpointer held, GClosure*) { delete static_cast<typename Guarded::Target*>(held); },
        GConnectFlags{});
    into.push_back(std::make_unique<SignalConnection>(instance, id));
}

// Connects `handler` through the guarded entry for the life of `instance`: for handlers whose data
// lives as long as the instance does (data kept on the instance itself).
template <typename R, typename... Args>
void connect_for_life(gpointer instance, const char* signal, R (*handler)(Args...), gpointer data) {
    using Guarded = GuardedSignal<R (*)(Args...)>;
    auto* target = new typename Guarded::Target{handler, data};
    g_signal_connect_data(
        instance, signal, G_CALLBACK(&Guarded::invoke), target,
        [](gpointer held, GClosure*) { delete static_cast<typename Guarded::Target*>(held); },
        GConnectFlags{});
}

}  // namespace qs::gtk
