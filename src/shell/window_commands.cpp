/*
 * Answers the pages' questions about windows, web views and the desktop. A command name is looked
 * up in two tables, one of functions and one of window state flags, and then among the desktop
 * commands; web view commands have their own entry point. Returning true means the command belongs
 * to the set and its call has been answered, be it resolved or rejected; false leaves the call
 * untouched for another set. The target helpers follow the same rule: nullptr says that the
 * rejection has already been sent.
 */
#include "shell/window_commands.hpp"

#include <optional>
#include <utility>

#include "shell/call_arguments.hpp"

namespace qs {
namespace {

using nlohmann::json;

json position_json(PhysicalPosition at) { return {{"x", at.x}, {"y", at.y}}; }
json size_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }

json monitor_json(const std::optional<MonitorInfo>& monitor) {
    // Having no monitor is an answer and not an error: the page gets a JSON null.
    if (!monitor) return nullptr;
    return {{"name", monitor->name},
            {"position", position_json(monitor->bounds.position)},
            {"size", size_json(monitor->bounds.size)},
            {"workArea",
             {{"position", position_json(monitor->work_area.position)},
              {"size", size_json(monitor->work_area.size)}}},
            {"scaleFactor", monitor->scale_factor}};
}

bool contains(const PhysicalRect& rect, double x, double y) {
    // In doubles, so that no coordinate a page sends can overflow the sums.
    const double left = rect.position.x;
    const double top = rect.position.y;
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so
    // adjoining monitors never both claim a point. With one monitor at x 0 and width 1920 and the
    // next at x 1920, the point x = 1920 lies in the second alone.
    return x >= left && x < left + rect.size.width && y >= top && y < top + rect.size.height;
}

// The label under `label`, or `own` (the caller's) when the call names none. Rejects the call and
// gives nullopt for arguments that are not an object or a label that is not a text.
std::optional<std::string> target_label(PageCall& call, const std::string& own) {
    const auto* given = std::get_if<json>(&call.arguments);
    // A call without arguments carries null, which the object check below is not asked about; it
    // means the caller's own label.
    if (given != nullptr && given->is_null()) return own;
    ObjectArguments args(call);
    if (!args.readable()) return std::nullopt;
    const json* value = args.find("label");
    // Only a missing key falls back to the caller. A label given as null is present but no text,
    // so it is rejected below.
    if (value == nullptr) return own;
    if (!value->is_string())
        return args.fail<std::string>("label", "expected a text, got " + describe_json_value(*value));
    return value->get<std::string>();
}

// The window the call acts on; nullptr after rejecting the call.
NativeWindow* target_window(const WindowAccess& windows, PageCall& call) {
    const auto label = target_label(call, call.window_label);
    if (!label) return nullptr;
    NativeWindow* window = windows.find(*label);
    if (window == nullptr) call.reply.reject(unknown_window_text(*label));
    return window;
}

// A window with a web view, by the web view's label; nullptr after rejecting the call.
NativeWindow* target_webview(const WindowAccess& windows, PageCall& call, PhysicalRect& bounds) {
    const auto label = target_label(call, call.webview_label);
    if (!label) return nullptr;
    // Each window's one web view carries its window's label.
    NativeWindow* window = windows.find(*label);
    // A window that is missing and one that has no web view end the same way, as an unknown web
    // view. `bounds` is written on success alone, so callers may read it only after a non-null
    // result.
    const auto found = window != nullptr ? window->webview_bounds() : std::nullopt;
    if (!found) {
        call.reply.reject(unknown_webview_text(*label));
        return nullptr;
    }
    bounds = *found;
    return window;
}

// Gives JSON null so that it fits the query table beside the real questions. A window that may not
// be resized or maximized stays as it is, and the call still resolves.
json toggle_maximize(NativeWindow& window) {
    const WindowState state = window.state();
    if (state.resizable && state.maximizable) window.set_maximized(!state.maximized);
    return nullptr;
}

struct WindowQuery {
    std::string_view command;
    // A plain function pointer, so the table's lambdas can capture nothing and must return exactly
    // `json`; those whose value has another type say so with `-> json`.
    json (*answer)(NativeWindow&);
};

constexpr WindowQuery kWindowQueries[] = {
    {"title", [](NativeWindow& w) -> json { return w.title(); }},
    {"inner_position", [](NativeWindow& w) { return position_json(w.geometry().inner.position); }},
    {"inner_size", [](NativeWindow& w) { return size_json(w.geometry().inner.size); }},
    {"outer_position", [](NativeWindow& w) { return position_json(w.geometry().outer.position); }},
    {"outer_size", [](NativeWindow& w) { return size_json(w.geometry().outer.size); }},
    {"scale_factor", [](NativeWindow& w) -> json { return w.scale_factor(); }},
    {"theme", [](NativeWindow& w) -> json { return w.theme() == Theme::Dark ? "dark" : "light"; }},
    {"current_monitor", [](NativeWindow& w) { return monitor_json(w.current_monitor()); }},
    {"internal_toggle_maximize", toggle_maximize},
};

struct WindowFlag {
    std::string_view command;
    // Which field of the state answers the command. With a pointer to member, one loop serves the
    // whole table, and a new flag needs just a new row.
    bool WindowState::*flag;
};

constexpr WindowFlag kWindowFlags[] = {
    {"is_fullscreen", &WindowState::fullscreen},   {"is_minimized", &WindowState::minimized},
    {"is_maximized", &WindowState::maximized},     {"is_focused", &WindowState::focused},
    {"is_decorated", &WindowState::decorated},     {"is_resizable", &WindowState::resizable},
    {"is_maximizable", &WindowState::maximizable}, {"is_minimizable", &WindowState::minimizable},
    {"is_closable", &WindowState::closable},       {"is_visible", &WindowState::visible},
    {"is_enabled", &WindowState::enabled},
};

// Commands about the desktop rather than one window. False when `call` is none of them.
bool serve_desktop_command(const WindowAccess& windows, PageCall& call) {
    const std::string& command = call.command;
    const Platform& platform = *windows.platform;
    if (command == "available_monitors") {
        json list = json::array();
        for (const MonitorInfo& monitor : platform.monitors()) list.push_back(monitor_json(monitor));
        call.reply.resolve(list);
    } else if (command == "primary_monitor") {
        std::optional<MonitorInfo> primary;
        for (MonitorInfo& monitor : platform.monitors()) {
            // The loop runs on after a match, so if several monitors were marked primary the last
            // one would be told; with none marked the answer is null.
            if (monitor.primary) primary = std::move(monitor);
        }
        call.reply.resolve(monitor_json(primary));
    } else if (command == "monitor_from_point") {
        ObjectArguments args(call);
        // The arguments have already rejected the call here and after a bad coordinate, so true
        // only reports that the command was recognized.
        if (!args.readable()) return true;
        const auto x = args.number("x");
        if (!x) return true;
        const auto y = args.number("y");
        if (!y) return true;
        std::optional<MonitorInfo> holder;
        for (MonitorInfo& monitor : platform.monitors()) {
            // The first match wins, which settles the case of monitors whose bounds overlap. A
            // point outside all of them leaves `holder` empty and gives null.
            if (contains(monitor.bounds, *x, *y)) {
                holder = std::move(monitor);
                break;
            }
        }
        call.reply.resolve(monitor_json(holder));
    } else if (command == "cursor_position") {
        if (const auto at = platform.cursor_position()) {
            call.reply.resolve(position_json(*at));
        } else {
            call.reply.reject("the system did not tell where the pointer is");
        }
    } else if (command == "get_all_windows") {
        call.reply.resolve(windows.labels());
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string unknown_window_text(std::string_view label) {
    return "window with label `" + std::string(label) + "` not found";
}

std::string unknown_webview_text(std::string_view label) {
    return "webview with label `" + std::string(label) + "` not found";
}

bool serve_window_command(const WindowAccess& windows, PageCall& call) {
    for (const WindowQuery& query : kWindowQueries) {
        if (call.command != query.command) continue;
        // The answer runs only on a window that was found; otherwise the rejection is already
        // sent, and the command still counts as served.
        if (NativeWindow* window = target_window(windows, call)) call.reply.resolve(query.answer(*window));
        return true;
    }
    for (const WindowFlag& flag : kWindowFlags) {
        if (call.command != flag.command) continue;
        // The state is read afresh for each call, and the row's member pointer picks the one flag
        // to send.
        if (NativeWindow* window = target_window(windows, call))
            call.reply.resolve(window->state().*flag.flag);
        return true;
    }
    return serve_desktop_command(windows, call);
}

bool serve_webview_command(const WindowAccess& windows, PageCall& call) {
    const std::string& command = call.command;
    if (command == "get_all_webviews") {
        json list = json::array();
        for (const std::string& label : windows.labels()) {
            // Windows without a web view are left out, so this list can be shorter than that of
            // all windows.
            NativeWindow* window = windows.find(label);
            if (window != nullptr && window->webview_bounds())
                list.push_back({{"label", label}, {"windowLabel", label}});
        }
        call.reply.resolve(list);
        return true;
    }
    // Foreign commands must leave before the target is looked up, since that lookup reads the
    // arguments and may reject a call that another set would serve.
    if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools")
        return false;
    PhysicalRect bounds;
    if (target_webview(windows, call, bounds) == nullptr) return true;
    if (command == "webview_position") {
        call.reply.resolve(position_json(bounds.position));
    } else if (command == "webview_size") {
        call.reply.resolve(size_json(bounds.size));
    } else {
        // Developer tools are off in this program: the toggle only says so.
        call.reply.resolve({{"open", false}, {"reason", "developer tools are turned off in this program"}});
    }
    return true;
}

}  // namespace qs
