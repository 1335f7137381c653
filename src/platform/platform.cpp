#include "platform/platform.hpp"

#include <cstddef>
#include <system_error>
#include <utility>

#include "support/private_folder.hpp"

namespace qs {

Result<void> NativeWindow::create_webview(const WebViewSpec& view_spec, WebViewEvents& events) {
    if (auto made = create_webview_impl(view_spec, events); !made)
        return error_with_context("failed to create webview", std::move(made));
    return {};
}

// The backends keep the function; this default has nothing to keep.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Platform::watch_network(std::function<void()> /*on_available*/) {}

void Platform::at_first_turn(std::function<void()> task) { first_turn_.push_back(std::move(task)); }

int Platform::run() {
    if (!first_turn_.empty()) schedule_first_turn();
    return run_loop();
}

void Platform::run_first_turn() {
    auto tasks = std::move(first_turn_);
    first_turn_.clear();
    for (auto& task : tasks) task();
}

Result<std::unique_ptr<NativeWindow>> Platform::create_window(const WindowDefinition& definition,
                                                              const RgbaImage* icon, WindowEvents& events) {
    if (icon) {
        const std::size_t expected = static_cast<std::size_t>(icon->width) * icon->height * 4;
        if (icon->width == 0 || icon->height == 0 || icon->rgba.size() != expected) {
            return make_error("the window icon's pixel data does not match its size");
        }
    }
    return create_window_impl(definition, icon, events);
}

Result<void> Platform::open_with_default_handler(const std::string& target) {
    if (auto opened = open_with_default_handler_impl(target); !opened) {
        return make_error("failed to open " + target + ": " + opened.error());
    }
    return {};
}

Result<void> Platform::create_folder(const std::filesystem::path& folder) const {
    return create_private_folder(folder);
}

}  // namespace qs
