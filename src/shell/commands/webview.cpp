// The `webview` command set: the web views of the open windows, where they are and how big.
#include <utility>

#include "shell/commands/sets.hpp"
#include "shell/commands/window.hpp"
#include "shell/geometry_json.hpp"

namespace qs {
namespace {

using nlohmann::json;

// A web view by its label; nullptr after rejecting the call.
NativeWebView* target_webview(const WindowAccess& windows, PageCall& call) {
    const auto label = target_label(call, call.webview_label);
    if (!label) return nullptr;
    NativeWebView* view = windows.find_webview(*label);
    if (view == nullptr) call.reply.reject(unknown_webview_text(*label));
    return view;
}

void get_all_webviews(WindowAccess& windows, PageCall& call) {
    json list = json::array();
    for (const std::string& label : windows.labels()) {
        if (windows.find_webview(label) != nullptr)
            list.push_back({{"label", label}, {"windowLabel", label}});
    }
    call.reply.resolve(list);
}

void webview_position(WindowAccess& windows, PageCall& call) {
    if (const NativeWebView* view = target_webview(windows, call))
        call.reply.resolve(position_json(view->bounds().position));
}

void webview_size(WindowAccess& windows, PageCall& call) {
    if (const NativeWebView* view = target_webview(windows, call))
        call.reply.resolve(size_json(view->bounds().size));
}

void toggle_devtools(WindowAccess& windows, PageCall& call) {
    if (target_webview(windows, call) == nullptr) return;
    // Developer tools are off in this program: the toggle only says so.
    call.reply.resolve({{"open", false}, {"reason", "developer tools are turned off in this program"}});
}

constexpr CommandOf<WindowAccess> kWebviewCommands[] = {
    {"get_all_webviews", get_all_webviews},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
    {"internal_toggle_devtools", toggle_devtools},
};

}  // namespace

CommandTable webview_commands(WindowAccess windows) {
    return bind_commands(std::make_shared<WindowAccess>(std::move(windows)), kWebviewCommands);
}

}  // namespace qs
