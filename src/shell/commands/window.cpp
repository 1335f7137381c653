/*
 * Answers a page's questions about windows, monitors and the pointer, and toggles a window between
 * maximized and not. The command table ties each name to a handler, and most handlers are
 * instances of two templates that find the target window and reply with one value read from it.
 * Finding the window starts with the label in the call's arguments, falls back to the calling
 * window, and rejects the call when it fails, so a handler that gets no window just returns. The
 * monitor and pointer commands ask the platform instead and take no label.
 */
#include "shell/commands/window.hpp"

#include <optional>
#include <utility>

#include "shell/call_arguments.hpp"
#include "shell/commands/sets.hpp"
#include "shell/geometry_json.hpp"

namespace qs {
namespace {

using nlohmann::json;

json monitor_json(const std::optional<MonitorInfo>& monitor) {
    // No monitor becomes a JSON null, so the page gets an answer and not an error.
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
    // monitors side by side never both claim a point. With x 0 and width 1920, 1919.5 is inside
    // and 1920 falls to the neighbour that starts there.
    return x >= left && x < left + rect.size.width && y >= top && y < top + rect.size.height;
}

// The window the call acts on; nullptr after rejecting the call.
NativeWindow* target_window(const WindowAccess& windows, PageCall& call) {
    // Without a label here the call has already been rejected, so a second reply must not follow.
    const auto label = target_label(call, call.window_label);
    if (!label) return nullptr;
    NativeWindow* window = windows.find(*label);
    if (window == nullptr) call.reply.reject(unknown_window_text(*label));
    return window;
}

// A command that answers with what `Answer` tells of the target window.
template <json (*Answer)(NativeWindow&)>
void query(WindowAccess& windows, PageCall& call) {
    // The reader is a template argument, so each instance is a plain function with the signature
    // the command table takes.
    if (NativeWindow* window = target_window(windows, call)) call.reply.resolve(Answer(*window));
}

// A command that answers with one flag of the target window's state.
template <bool WindowState::*Flag>
void flag(WindowAccess& windows, PageCall& call) {
    // The member pointer picks the flag at compile time: `flag<&WindowState::minimized>` replies
    // with `state().minimized`.
    if (NativeWindow* window = target_window(windows, call)) call.reply.resolve(window->state().*Flag);
}

json title(NativeWindow& w) { return w.title(); }
json inner_position(NativeWindow& w) { return position_json(w.geometry().inner.position); }
json inner_size(NativeWindow& w) { return size_json(w.geometry().inner.size); }
json outer_position(NativeWindow& w) { return position_json(w.geometry().outer.position); }
json outer_size(NativeWindow& w) { return size_json(w.geometry().outer.size); }
json scale_factor(NativeWindow& w) { return w.scale_factor(); }
json theme(NativeWindow& w) { return theme_json(w.theme()); }
json current_monitor(NativeWindow& w) { return monitor_json(w.current_monitor()); }
// Goes through `query` for its window lookup although it changes the window; the null it returns
// becomes the reply.
json toggle(NativeWindow& w) {
    toggle_maximize(w);
    return nullptr;
}

void available_monitors(WindowAccess& windows, PageCall& call) {
    json list = json::array();
    for (const MonitorInfo& monitor : windows.platform->monitors()) list.push_back(monitor_json(monitor));
    call.reply.resolve(list);
}

void primary_monitor(WindowAccess& windows, PageCall& call) {
    std::optional<MonitorInfo> primary;
    for (MonitorInfo& monitor : windows.platform->monitors()) {
        // The loop runs to the end, so the last monitor marked primary would win; with none marked
        // the reply is null.
        if (monitor.primary) primary = std::move(monitor);
    }
    call.reply.resolve(monitor_json(primary));
}

void monitor_from_point(WindowAccess& windows, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    // Each number is checked before the next is read, so a call with both wrong is rejected once,
    // for `x`.
    const auto x = args.number("x");
    if (!x) return;
    const auto y = args.number("y");
    if (!y) return;
    std::optional<MonitorInfo> holder;
    for (MonitorInfo& monitor : windows.platform->monitors()) {
        // Where monitors overlap, the first in the platform's order is the answer. A point outside
        // them all leaves `holder` empty and resolves to null.
        if (contains(monitor.bounds, *x, *y)) {
            holder = std::move(monitor);
            break;
        }
    }
    call.reply.resolve(monitor_json(holder));
}

void cursor_position(WindowAccess& windows, PageCall& call) {
    if (const auto at = windows.platform->cursor_position()) {
        call.reply.resolve(position_json(*at));
    } else {
        // An unknown pointer position is an error, unlike an absent monitor, which resolves to
        // null.
        call.reply.reject("the system did not tell where the pointer is");
    }
}

void get_all_windows(WindowAccess& windows, PageCall& call) { call.reply.resolve(windows.labels()); }

constexpr CommandOf<WindowAccess> kWindowCommands[] = {
    {"title", query<title>},
    {"inner_position", query<inner_position>},
    {"inner_size", query<inner_size>},
    {"outer_position", query<outer_position>},
    {"outer_size", query<outer_size>},
    {"scale_factor", query<scale_factor>},
    {"theme", query<theme>},
    {"current_monitor", query<current_monitor>},
    {"internal_toggle_maximize", query<toggle>},
    {"is_fullscreen", flag<&WindowState::fullscreen>},
    {"is_minimized", flag<&WindowState::minimized>},
    {"is_maximized", flag<&WindowState::maximized>},
    {"is_focused", flag<&WindowState::focused>},
    {"is_decorated", flag<&WindowState::decorated>},
    {"is_resizable", flag<&WindowState::resizable>},
    {"is_maximizable", flag<&WindowState::maximizable>},
    {"is_minimizable", flag<&WindowState::minimizable>},
    {"is_closable", flag<&WindowState::closable>},
    {"is_visible", flag<&WindowState::visible>},
    {"is_enabled", flag<&WindowState::enabled>},
    {"available_monitors", available_monitors},
    {"primary_monitor", primary_monitor},
    {"monitor_from_point", monitor_from_point},
    {"cursor_position", cursor_position},
    {"get_all_windows", get_all_windows},
};

}  // namespace

std::optional<std::string> target_label(PageCall& call, const std::string& own) {
    const auto* given = std::get_if<json>(&call.arguments);
    // A call sent with null arguments names no window; this is settled before `ObjectArguments`,
    // which wants an object.
    if (given != nullptr && given->is_null()) return own;
    ObjectArguments args(call);
    if (!args.readable()) return std::nullopt;
    const json* value = args.find("label");
    if (value == nullptr) return own;
    // Only a missing label means the caller's own: `{}` gives `own`, while `{"label": null}` is
    // rejected like a number would be.
    if (!value->is_string())
        return args.fail<std::string>("label", "expected a text, got " + describe_json_value(*value));
    return value->get<std::string>();
}

CommandTable window_commands(WindowAccess windows) {
    // The access moves into a shared object handed over with the table, so the commands do not
    // depend on this function's parameter.
    return bind_commands(std::make_shared<WindowAccess>(std::move(windows)), kWindowCommands);
}

}  // namespace qs
