// The `window` and `webview` command sets: what pages may ask about the open windows, their web
// views, the monitors and the pointer, and the two toggles. docs/commands.md describes each command.
// A command that acts on a window takes its label (`label`) and otherwise acts on the calling window;
// each window has one web view, labelled as its window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "shell/page_call.hpp"

namespace qs {

// The open windows and the platform's desktop, as these sets see them.
struct WindowAccess {
    std::function<NativeWindow*(std::string_view label)> find;
    std::function<std::vector<std::string>()> labels;  // of the open windows, in label order
    const Platform* platform = nullptr;                // monitors and pointer
    // Closes a window as the user's click on its close button would, so that its page hears it
    // first; none: close() at once.
    std::function<void(std::string_view label)> request_close;
};

// Serves `call.command` of the window set; false when the set has no such command.
bool serve_window_command(const WindowAccess& windows, PageCall& call);
// Serves `call.command` of the webview set; false when the set has no such command.
bool serve_webview_command(const WindowAccess& windows, PageCall& call);

// The reply texts of a label that names nothing open.
std::string unknown_window_text(std::string_view label);
std::string unknown_webview_text(std::string_view label);

}  // namespace qs
