// The open windows and the platform's desktop, as the command sets and the menu service see them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace qs {

struct WindowAccess {
    std::function<NativeWindow*(std::string_view label)> find;
    std::function<std::vector<std::string>()> labels;  // of the open windows, in label order
    const Platform* platform = nullptr;                // monitors and pointer
    // Closes a window as the user's click on its close button would, so that its page hears it
    // first; none: close() at once.
    std::function<void(std::string_view label)> request_close;

    // The web view of the window labelled `label` (each window's one web view carries its label);
    // nullptr when there is none.
    [[nodiscard]] NativeWebView* find_webview(std::string_view label) const {
        NativeWindow* window = find ? find(label) : nullptr;
        return window != nullptr ? window->webview() : nullptr;
    }
};

// Runs `task` once the window's page has been handed the messages posted to it before; at once when
// the window has no web view, as nothing is then on its way to a page.
inline void after_posted_messages(NativeWindow* window, std::function<void()> task) {
    NativeWebView* view = window != nullptr ? window->webview() : nullptr;
    if (view != nullptr) {
        view->after_posted_messages(std::move(task));
    } else {
        task();
    }
}

// Maximizes the window, or restores it, when it may be resized and maximized; else leaves it be.
inline void toggle_maximize(NativeWindow& window) {
    const WindowState state = window.state();
    if (state.resizable && state.maximizable) window.set_maximized(!state.maximized);
}

// The reply texts of a label that names nothing open.
inline std::string unknown_window_text(std::string_view label) {
    return "window with label `" + std::string(label) + "` not found";
}
inline std::string unknown_webview_text(std::string_view label) {
    return "webview with label `" + std::string(label) + "` not found";
}

}  // namespace qs
