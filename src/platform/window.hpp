// Native windows, and what they report.
// Part of the platform interface; include platform/platform.hpp for the whole of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "manifest/window_definition.hpp"
#include "platform/geometry.hpp"
#include "platform/menus.hpp"
#include "platform/webview.hpp"
#include "support/result.hpp"

namespace qs {

// The question whether to go on waiting for a page that does not respond, with its texts.
struct WaitOrReloadQuestion {
    std::string title;
    std::string text;
    std::string wait;    // the button that keeps the page
    std::string reload;  // the button that loads it again
};
enum class WaitOrReload { kWait, kReload };

// A line the window shows above its page, with one button, while the page goes on loading.
struct PageNotice {
    std::string text;
    std::string action;  // the button's label
};

// Where a window is: its client area and the whole window with the frame the system draws, both on
// the screen.
struct WindowGeometry {
    PhysicalRect inner;
    PhysicalRect outer;
};

// What a window is and what the user may do with it, as the window system tells at the time asked.
struct WindowState {
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool visible = false;
    bool enabled = false;
};

// What a native window reports to its owner. Called on the event-loop thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // The user asked to close the window; returning false keeps it open (the owner may close() it
    // later).
    virtual bool on_close_requested() { return true; }
    // The native window is gone.
    virtual void on_destroyed() = 0;
    // The client area's new size.
    virtual void on_resized(PhysicalSize /*size*/) {}
    // The client area's new top-left corner on the screen.
    virtual void on_moved(PhysicalPosition /*position*/) {}
    // The window gained (true) or lost (false) the keyboard focus.
    virtual void on_focus_changed(bool /*focused*/) {}
    // The window is now on a monitor of another scale factor; `size` is its client area then.
    virtual void on_scale_changed(double /*scale_factor*/, PhysicalSize /*size*/) {}
    // The theme the window follows changed.
    virtual void on_theme_changed(Theme /*theme*/) {}
    // The user chose an entry of the window's menu bar or of a menu it popped up, by pointer or by
    // its accelerator.
    virtual void on_menu_command(std::uint64_t /*command*/) {}
};

// A native window. The public operations hold the rules and texts every backend shares; a backend
// implements the *_impl hooks.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // Creates the web view filling the client area; it starts navigating to the start URL. A failure
    // reads "failed to create webview: " and the backend's reason.
    Result<void> create_webview(const WebViewSpec& view_spec, WebViewEvents& events);
    // Destroys only the web view (and its container); the window stays open.
    virtual void destroy_webview() = 0;
    // The window's web view; none before create_webview, after destroy_webview and once the window
    // is gone.
    [[nodiscard]] virtual NativeWebView* webview() const noexcept = 0;
    [[nodiscard]] virtual std::string title() const = 0;
    // Closes the window as an allowed close by the user would; on_destroyed follows.
    virtual void close() = 0;

    [[nodiscard]] virtual WindowGeometry geometry() const = 0;
    [[nodiscard]] virtual WindowState state() const = 0;
    // Physical pixels per logical pixel where the window is now.
    [[nodiscard]] virtual double scale_factor() const = 0;
    // The theme the window shows: its own, or the system's while it follows the system.
    [[nodiscard]] virtual Theme theme() const = 0;
    // The monitor that holds most of the window; none when the system knows no monitor.
    [[nodiscard]] virtual std::optional<MonitorInfo> current_monitor() const = 0;
    // Maximizes the window, or gives it back its size from before. On some systems the window
    // manager carries it out later, or not at all.
    virtual void set_maximized(bool maximized) = 0;
    // Minimizes the window.
    virtual void minimize() = 0;

    // Shows `menu` as the window's menu bar, above the web view, with its accelerators active while
    // the window has the keyboard; an empty menu, or none, removes the bar. A bar that shows the
    // same as the one shown stays as it is.
    void set_menu_bar(const std::optional<MenuView>& menu);
    // Opens `menu` as a context menu with its top-left corner at `at`, relative to the client area.
    // A choice is reported through on_menu_command; on some systems after this returns.
    // An empty menu opens nothing.
    void popup_menu(const MenuView& menu, PhysicalPosition at);
    // Whether a context menu of the window is open now.
    [[nodiscard]] virtual bool popup_open() const = 0;
    // Closes the window's open context menu, if any, as a click elsewhere would: nothing is chosen.
    virtual void close_popup() = 0;
    // Shows the program's about box: `title` and lines of `text`.
    virtual void show_about(const std::string& title, const std::string& text) = 0;
    // Asks the user, in a box of the window's own, whether to wait for the page or to load it again.
    // `answer` is called once with the choice, on the event-loop thread, possibly before this returns
    // (a modal box); never when the window goes first. Without a box of its own a window keeps
    // waiting.
    virtual void ask_wait_or_reload(const WaitOrReloadQuestion& /*question*/,
                                    std::function<void(WaitOrReload)> answer) {
        const auto once = std::move(answer);
        once(WaitOrReload::kWait);
    }

    // Shows `notice` in a bar above the web view, in place of one shown before, without touching
    // the page or its load. `on_action` is called on the event-loop thread each time the user
    // presses the button, until the notice is hidden or replaced.
    virtual void show_notice(const PageNotice& notice, std::function<void()> on_action) = 0;
    // Hides the notice, if one is shown.
    virtual void hide_notice() = 0;

protected:
    // Makes the web view; the error is the reason alone.
    virtual Result<void> create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) = 0;
    // Shows `menu`, never empty, in place of the bar shown; false when it could not, and the bar
    // shown before stays.
    virtual bool show_menu_bar_impl(const MenuView& menu) = 0;
    // Takes the bar shown off the window.
    virtual void remove_menu_bar_impl() = 0;
    // Opens `menu`, never empty, as a context menu.
    virtual void popup_menu_impl(const MenuView& menu, PhysicalPosition at) = 0;
    // The toolkit may have changed what the bar shows on its own (a check mark it set at a choice):
    // the next bar is shown anew even when it is the same.
    void menu_bar_may_differ() noexcept { menu_bar_stale_ = true; }
    // The bar went with the window.
    void forget_menu_bar() noexcept { menu_bar_.reset(); }

private:
    std::optional<MenuView> menu_bar_;  // the bar shown now
    bool menu_bar_stale_ = false;
};

}  // namespace qs
