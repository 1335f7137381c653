// A window and a web view that do nothing they are asked, so that a test's own double overrides
// only what its test looks at.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace qs::fakes {

class NullWebView : public NativeWebView {
public:
    void post_to_page(const std::string&, std::string) override {}
    // Nothing is ever on its way to the page.
    void after_posted_messages(std::function<void()> task) override { task(); }
    void navigate(const std::string&) override {}
    void reload() override {}
    void show_builtin_page(const std::string&) override {}
    void edit(EditCommand) override {}
    [[nodiscard]] PhysicalRect bounds() const override { return {}; }
};

// Without a web view until a double gives it one.
class NullWindow : public NativeWindow {
public:
    void destroy_webview() override {}
    [[nodiscard]] NativeWebView* webview() const noexcept override { return nullptr; }
    [[nodiscard]] std::string title() const override { return {}; }
    void close() override {}
    [[nodiscard]] WindowGeometry geometry() const override { return {}; }
    [[nodiscard]] WindowState state() const override { return {}; }
    [[nodiscard]] double scale_factor() const override { return 1.0; }
    [[nodiscard]] Theme theme() const override { return Theme::Light; }
    [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override { return {}; }
    void set_maximized(bool) override {}
    void minimize() override {}
    [[nodiscard]] bool popup_open() const override { return false; }
    void close_popup() override {}
    void show_about(const std::string&, const std::string&) override {}
    void show_notice(const PageNotice&, std::function<void()>) override {}
    void hide_notice() override {}

protected:
    Result<void> create_webview_impl(const WebViewSpec&, WebViewEvents&) override { return {}; }
    bool show_menu_bar_impl(const MenuView&) override { return true; }
    void remove_menu_bar_impl() override {}
    void popup_menu_impl(const MenuView&, PhysicalPosition) override {}
};

}  // namespace qs::fakes
