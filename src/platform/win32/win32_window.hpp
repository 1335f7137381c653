// A top-level window of the Win32 backend, with the container its web view lives in.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "manifest/rgba_image.hpp"
#include "platform/platform.hpp"
#include "platform/win32/webview2_view.hpp"
#include "platform/win32/win32_api.hpp"
#include "platform/win32/win32_menu.hpp"
#include "support/lifetime_token.hpp"

namespace qs::win32 {

class Win32NativeWindow final : public NativeWindow {
public:
    explicit Win32NativeWindow(WindowEvents& events) : events_(&events) {}
    ~Win32NativeWindow() override;
    Win32NativeWindow(const Win32NativeWindow&) = delete;
    Win32NativeWindow& operator=(const Win32NativeWindow&) = delete;

    // Registers the window classes of the main and the container windows; once per process.
    static Result<void> register_classes();

    Result<void> create(const WindowDefinition& definition, const RgbaImage* icon);

    void destroy_webview() override;
    [[nodiscard]] NativeWebView* webview() const noexcept override { return webview_.get(); }
    [[nodiscard]] std::string title() const override;
    void close() override;
    [[nodiscard]] WindowGeometry geometry() const override;
    [[nodiscard]] WindowState state() const override;
    [[nodiscard]] double scale_factor() const override;
    [[nodiscard]] Theme theme() const override;
    [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override;
    void set_maximized(bool maximized) override;
    void minimize() override;
    [[nodiscard]] bool popup_open() const override { return popup_open_; }
    void close_popup() override;
    void show_about(const std::string& title, const std::string& text) override;
    void ask_wait_or_reload(const WaitOrReloadQuestion& question,
                            std::function<void(WaitOrReload)> answer) override;
    void show_notice(const PageNotice& notice, std::function<void()> on_action) override;
    void hide_notice() override;

private:
    Result<void> create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) override;
    bool show_menu_bar_impl(const MenuView& menu) override;
    // Shows the bar of `menu` with icons of the sizes for `dpi`.
    bool show_menu_bar(const MenuView& menu, UINT dpi);
    // Takes the menu bar and its accelerators off the window.
    void remove_menu_bar_impl() override;
    void popup_menu_impl(const MenuView& menu, PhysicalPosition at) override;

    struct SizeLimits {
        std::optional<double> min_width, min_height, max_width, max_height;
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void apply_size_limits(MINMAXINFO& info) const;
    // Lays out the notice, if one is shown, across the top of the client area and the container
    // below it.
    void fit_container() const;
    [[nodiscard]] PhysicalSize client_size() const;
    // Gives the window big and small icons of the sizes for `dpi`, and lets go of the ones before.
    void set_icons(UINT dpi);
    // Follows a change of the system's app mode when the window has no theme of its own.
    void system_settings_changed(LPARAM lparam);
    // Puts `table` in place of the window's accelerators (none for null) and destroys the old ones.
    // Takes both tables; see kAcceleratorsProperty and kEngineKeysProperty.
    void set_accelerators(HACCEL table, HACCEL engine_keys);

    HWND window_ = nullptr;
    HWND container_ = nullptr;
    // The window's icon as the page gave it, and the big and small icons made from it for the
    // window's DPI (Alt+Tab, the taskbar, the title bar); the icons are owned, destroyed after the
    // window.
    DecodedImage icon_image_;
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    // The menu bar's entries, kept to make the bar again for another DPI.
    MenuView menu_view_;
    WindowEvents* events_;  // none while the window is torn down by its owner
    std::unique_ptr<WebView2View> webview_;
    SizeLimits limits_;
    DWORD style_ = 0;
    DWORD ex_style_ = 0;
    bool decorations_ = true;
    std::optional<Theme> system_theme_;  // set while the window follows the system's app mode
    std::optional<Theme> own_theme_;
    bool fullscreen_ = false;
    std::optional<Win32NativeMenu> menu_bar_;  // shown by the window while set
    // Where the ids of the next menu bar start: each bar takes ids the one before did not have, so
    // that a choice from a replaced bar still in the queue is no item of the new one.
    UINT next_menu_id_ = Win32NativeMenu::kFirstId;
    HACCEL accelerators_ = nullptr;  // the menu bar's; owned, and in kAcceleratorsProperty
    HACCEL engine_keys_ = nullptr;   // owned, and in kEngineKeysProperty
    bool popup_open_ = false;        // while TrackPopupMenuEx runs its loop
    // The notice above the web view: its text and its button, children of the window, while shown.
    HWND notice_text_ = nullptr;
    HWND notice_button_ = nullptr;
    std::function<void()> notice_action_;
    // What runs a modal loop (a popup menu) may outlast this object: it goes on through this.
    LifetimeToken<Win32NativeWindow> lifetime_{this};
};

// DwmSetWindowAttribute, which dwmapi.dll holds.
using SetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// Gives the window's title bar the dark look or the light one through `set_attribute`, under the
// attribute number each Windows build knows. False when the system took neither (before 1809).
bool set_dark_title_bar(HWND window, bool dark, SetWindowAttributeFn set_attribute);

// The window classes of the main and the container windows, registered once per process.
inline constexpr wchar_t kWindowClass[] = L"QuillstoneWindow";
inline constexpr wchar_t kContainerClass[] = L"QuillstoneWebViewContainer";

}  // namespace qs::win32
