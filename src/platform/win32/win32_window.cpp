#include "platform/win32/win32_window.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/com_callback.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/icons.hpp"
#include "platform/win32/loaded_module.hpp"
#include "platform/win32/monitors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_platform.hpp"
#include "support/fatal_stop.hpp"

// What the window's flags turn into on Win32. Flags without a counterpart here, all off in this
// program: visible on all workspaces (no public API for virtual desktops), no shadow (only a window
// without decorations could lose it), window effects, and an owner window by label. The title-bar
// style, hidden title, first-mouse and tabbing settings have no meaning on Windows.

namespace qs::win32 {
namespace {

HINSTANCE this_module() noexcept { return ::GetModuleHandleW(nullptr); }

Result<void> register_class(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = this_module();
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = background;
    window_class.lpszClassName = name;
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return make_error(ErrorKind::kPlatform,
                          "failed to register a window class: " + windows_error_text(::GetLastError()));
    }
    return {};
}

struct Styles {
    DWORD style;
    DWORD ex_style;
};

Styles styles_for(const WindowDefinition& d) {
    DWORD style = WS_CLIPCHILDREN;
    if (d.decorations) {
        style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (d.resizable) style |= WS_THICKFRAME;
        if (d.minimizable) style |= WS_MINIMIZEBOX;
        if (d.maximizable) style |= WS_MAXIMIZEBOX;
    } else {
        style |= WS_POPUP;
    }
    DWORD ex_style = d.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (d.always_on_top) ex_style |= WS_EX_TOPMOST;
    return {style, ex_style};
}

RECT client_rect(int width, int height) { return RECT{0, 0, width, height}; }
int rect_width(const RECT& r) { return r.right - r.left; }
int rect_height(const RECT& r) { return r.bottom - r.top; }

// The outer size of a window whose client area is `width` x `height` logical pixels at `dpi`, below
// a menu bar when `menu` is set.
SIZE outer_size(double width, double height, DWORD style, DWORD ex_style, UINT dpi, bool menu = false) {
    const RECT outer = window_rect_for_client(client_rect(to_physical(width, dpi), to_physical(height, dpi)),
                                              style, ex_style, dpi, menu);
    return SIZE{rect_width(outer), rect_height(outer)};
}

// Gives the title bar the look of `theme`; a change on a window already shown also redraws the
// frame, which the system would otherwise leave as it was until the window is activated again.
void apply_theme(HWND window, Theme theme, bool redraw_frame) {
    // Needed for this one call; the window keeps the attribute after the DLL is freed.
    const LoadedModule dwm = LoadedModule::system(L"dwmapi.dll");
    const auto set_attribute = module_function<SetWindowAttributeFn>(dwm.get(), "DwmSetWindowAttribute");
    if (set_attribute != nullptr) set_dark_title_bar(window, theme == Theme::Dark, set_attribute);
    if (redraw_frame) {
        ::SetWindowPos(
            window, nullptr, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

// The app mode the user chose in the system's colour settings; light when it cannot be read.
Theme system_app_theme() {
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0 ? Theme::Dark : Theme::Light;
}

void exclude_from_capture(HWND window) {
    constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE, Windows 10 2004 and later
    if (!::SetWindowDisplayAffinity(window, kExcludeFromCapture))
        ::SetWindowDisplayAffinity(window, WDA_MONITOR);
}

bool enter_fullscreen(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    const RECT& m = info.rcMonitor;
    ::SetWindowPos(window, HWND_TOP, m.left, m.top, rect_width(m), rect_height(m),
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return true;
}

}  // namespace

bool set_dark_title_bar(HWND window, bool dark, SetWindowAttributeFn set_attribute) {
    // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 since Windows 10 2004 (build 19041); the builds from
    // 1809 to 1909 know the same switch as 19 only and refuse 20.
    constexpr DWORD kUseImmersiveDarkMode = 20;
    constexpr DWORD kUseImmersiveDarkModeBefore2004 = 19;
    const BOOL value = dark ? TRUE : FALSE;
    if (SUCCEEDED(set_attribute(window, kUseImmersiveDarkMode, &value, sizeof value))) return true;
    return SUCCEEDED(set_attribute(window, kUseImmersiveDarkModeBefore2004, &value, sizeof value));
}

Result<void> Win32NativeWindow::register_classes() {
    if (auto ok =
            register_class(kWindowClass, &Win32NativeWindow::window_proc, ::GetSysColorBrush(COLOR_WINDOW));
        !ok) {
        return ok;
    }
    // The web view paints the container's whole area.
    return register_class(kContainerClass, &Win32NativeWindow::container_proc, nullptr);
}

Win32NativeWindow::~Win32NativeWindow() {
    events_ = nullptr;  // the owner is going away and wants no more calls
    webview_.reset();
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (icon_big_ != nullptr) ::DestroyIcon(icon_big_);
    if (icon_small_ != nullptr) ::DestroyIcon(icon_small_);
}

void Win32NativeWindow::set_icons(UINT dpi) {
    if (window_ == nullptr || icon_image_.rgba.empty()) return;
    const auto make = [this](int size) -> HICON {
        auto made = make_icon(icon_image_.view(), size);
        return made ? *made : nullptr;
    };
    HICON big = make(system_metric(SM_CXICON, dpi));
    HICON small = make(system_metric(SM_CXSMICON, dpi));
    if (big == nullptr || small == nullptr) {
        if (big != nullptr) ::DestroyIcon(big);
        if (small != nullptr) ::DestroyIcon(small);
        return;  // the icons the window has stay
    }
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (icon_big_ != nullptr) ::DestroyIcon(icon_big_);
    if (icon_small_ != nullptr) ::DestroyIcon(icon_small_);
    icon_big_ = big;
    icon_small_ = small;
}

Result<void> Win32NativeWindow::create(const WindowDefinition& d, const RgbaImage* icon) {
    if (icon != nullptr) {
        // Checked here, before there is a window: the sizes each DPI needs are made from it later.
        auto made = make_icon(*icon);
        if (!made) return error_with_context("the window icon could not be made", std::move(made));
        ::DestroyIcon(*made);
        icon_image_ = DecodedImage{icon->width, icon->height, {icon->rgba.begin(), icon->rgba.end()}};
    }
    const Styles styles = styles_for(d);
    style_ = styles.style;
    ex_style_ = styles.ex_style;
    decorations_ = d.decorations;
    limits_ = SizeLimits{d.min_width, d.min_height, d.max_width, d.max_height};

    // The monitor whose scale turns logical pixels into physical ones: the one at the requested
    // position, else the primary monitor (where the system places a new window by default).
    std::optional<POINT> requested;
    if (d.has_position()) requested = POINT{static_cast<LONG>(*d.x), static_cast<LONG>(*d.y)};
    const HMONITOR monitor = monitor_at(requested);
    const UINT dpi = monitor_dpi(monitor);
    const SIZE size = outer_size(d.width, d.height, style_, ex_style_, dpi);

    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (requested) {
        x = to_physical(*d.x, dpi);
        y = to_physical(*d.y, dpi);
    }
    if (d.center) {
        // Centred by the client size grown by an ordinary overlapped window's frame.
        RECT area = client_rect(to_physical(d.width, dpi), to_physical(d.height, dpi));
        if (d.decorations) ::AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (::GetMonitorInfoW(monitor, &info)) {
            x = info.rcMonitor.left + (rect_width(info.rcMonitor) - rect_width(area)) / 2;
            y = info.rcMonitor.top + (rect_height(info.rcMonitor) - rect_height(area)) / 2;
        }
    }

    const auto title = to_utf16(d.title);
    if (!title) return error_with_context("failed to create the window: its title is not valid text", title);
    HWND window = ::CreateWindowExW(ex_style_, kWindowClass, title->c_str(), style_, x, y, size.cx, size.cy,
                                    nullptr, nullptr, this_module(), this);
    if (window == nullptr)
        return make_error(ErrorKind::kPlatform,
                          "failed to create the window: " + windows_error_text(::GetLastError()));

    // Placed by the system, the window may have landed on a monitor of another scale.
    if (const UINT actual = window_dpi(window); actual != dpi) {
        const SIZE resized = outer_size(d.width, d.height, style_, ex_style_, actual);
        ::SetWindowPos(window, nullptr, 0, 0, resized.cx, resized.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    set_icons(window_dpi(window));
    if (!d.closable) ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    own_theme_ = d.theme;
    if (d.theme) {
        apply_theme(window, *d.theme, false);
    } else {
        system_theme_ = system_app_theme();
        apply_theme(window, *system_theme_, false);
    }
    if (d.content_protected) exclude_from_capture(window);
    if (d.always_on_bottom)
        ::SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (d.fullscreen) fullscreen_ = enter_fullscreen(window);
    if (d.visible) {
        int show = d.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
        if (d.maximized) show = SW_SHOWMAXIMIZED;
        ::ShowWindow(window, show);
        ::UpdateWindow(window);
        if (d.focus) ::SetForegroundWindow(window);
    }
    return {};
}

Result<void> Win32NativeWindow::create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) {
    if (window_ == nullptr) return make_error(ErrorKind::kNotFound, "its window is gone");
    destroy_webview();
    RECT client{};
    ::GetClientRect(window_, &client);
    HWND container = ::CreateWindowExW(0, kContainerClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                       client.right, client.bottom, window_, nullptr, this_module(), this);
    if (container == nullptr) {
        return make_error(ErrorKind::kPlatform,
                          "its container window could not be made: " + windows_error_text(::GetLastError()));
    }
    container_ = container;
    auto host = WebView2View::create(container, view_spec, events, [this, container] {
        return window_ == nullptr || container_ != container;
    });
    if (window_ == nullptr || container_ != container) return {};  // closed while the engine was starting
    if (!host) {
        destroy_webview();
        return host.forward_error();
    }
    webview_ = std::move(host).value();
    return {};
}

void Win32NativeWindow::destroy_webview() {
    webview_.reset();
    if (HWND container = std::exchange(container_, nullptr)) ::DestroyWindow(container);
}

std::string Win32NativeWindow::title() const {
    if (window_ == nullptr) return {};
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window_)) + 1, L'\0');
    const int length = ::GetWindowTextW(window_, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    // Another program may have set a title that is not valid text; that reads as no title.
    auto title = to_utf8(text);
    return title ? std::move(title).value() : std::string();
}

void Win32NativeWindow::close() {
    if (window_ != nullptr) ::DestroyWindow(window_);
}

WindowGeometry Win32NativeWindow::geometry() const {
    WindowGeometry geometry;
    if (window_ == nullptr) return geometry;
    RECT client{};
    ::GetClientRect(window_, &client);
    POINT corner{0, 0};
    ::ClientToScreen(window_, &corner);
    geometry.inner = {{corner.x, corner.y}, {rect_width(client), rect_height(client)}};
    RECT outer{};
    ::GetWindowRect(window_, &outer);
    geometry.outer = physical(outer);
    return geometry;
}

WindowState Win32NativeWindow::state() const {
    WindowState state;
    if (window_ == nullptr) return state;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(window_, &placement);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    state.fullscreen = fullscreen_;
    state.minimized = ::IsIconic(window_) != FALSE || placement.showCmd == SW_SHOWMINIMIZED;
    state.maximized = ::IsZoomed(window_) != FALSE || placement.showCmd == SW_SHOWMAXIMIZED;
    // Activation, as window:focus and window:blur report it.
    state.focused = ::GetForegroundWindow() == window_;
    state.decorated = (style & WS_CAPTION) == WS_CAPTION;
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    state.minimizable = (style & WS_MINIMIZEBOX) != 0;
    // Closable unless the system menu's close item is greyed out.
    const HMENU menu = ::GetSystemMenu(window_, FALSE);
    const UINT close_item = menu != nullptr ? ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) : 0;
    state.closable = close_item == static_cast<UINT>(-1) || (close_item & (MF_GRAYED | MF_DISABLED)) == 0;
    state.visible = ::IsWindowVisible(window_) != FALSE;
    state.enabled = ::IsWindowEnabled(window_) != FALSE;
    return state;
}

double Win32NativeWindow::scale_factor() const {
    return static_cast<double>(window_dpi(window_)) / static_cast<double>(kBaseDpi);
}

Theme Win32NativeWindow::theme() const {
    return system_theme_ ? *system_theme_ : own_theme_.value_or(Theme::Light);
}

std::optional<MonitorInfo> Win32NativeWindow::current_monitor() const {
    if (window_ == nullptr) return std::nullopt;
    return describe_monitor(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
}

void Win32NativeWindow::set_maximized(bool maximized) {
    if (window_ != nullptr) ::ShowWindow(window_, maximized ? SW_MAXIMIZE : SW_RESTORE);
}

PhysicalSize Win32NativeWindow::client_size() const {
    RECT client{};
    if (window_ != nullptr) ::GetClientRect(window_, &client);
    return {rect_width(client), rect_height(client)};
}

void Win32NativeWindow::system_settings_changed(LPARAM lparam) {
    const auto* area = reinterpret_cast<const wchar_t*>(lparam);
    if (!system_theme_ || area == nullptr || std::wstring_view(area) != L"ImmersiveColorSet") return;
    const Theme theme = system_app_theme();
    if (theme == *system_theme_) return;
    system_theme_ = theme;
    apply_theme(window_, theme, true);
    if (events_ != nullptr) events_->on_theme_changed(theme);
}

void Win32NativeWindow::apply_size_limits(MINMAXINFO& info) const {
    const UINT dpi = window_dpi(window_);
    const auto outer = [&](double width, double height) {
        // The limits are the web view's: a menu bar comes on top.
        return outer_size(width, height, style_, ex_style_, dpi, ::GetMenu(window_) != nullptr);
    };
    if (limits_.min_width || limits_.min_height) {
        const SIZE s = outer(limits_.min_width.value_or(0), limits_.min_height.value_or(0));
        if (limits_.min_width) info.ptMinTrackSize.x = s.cx;
        if (limits_.min_height) info.ptMinTrackSize.y = s.cy;
    }
    if (limits_.max_width || limits_.max_height) {
        const SIZE s = outer(limits_.max_width.value_or(0), limits_.max_height.value_or(0));
        if (limits_.max_width) info.ptMaxTrackSize.x = s.cx;
        if (limits_.max_height) info.ptMaxTrackSize.y = s.cy;
    }
}

void Win32NativeWindow::fit_container() const {
    if (window_ == nullptr) return;
    RECT client{};
    ::GetClientRect(window_, &client);
    int top = 0;
    if (notice_button_ != nullptr) {
        // Two lines of text beside a button, in logical pixels scaled to the window's monitor.
        const UINT dpi = window_dpi(window_);
        const int margin = to_physical(8, dpi);
        const int button_width = to_physical(110, dpi);
        const int button_height = to_physical(28, dpi);
        top = to_physical(48, dpi);
        const int text_width = std::max(0, static_cast<int>(client.right) - button_width - 3 * margin);
        ::MoveWindow(notice_text_, margin, margin, text_width, top - 2 * margin, TRUE);
        ::MoveWindow(notice_button_, static_cast<int>(client.right) - button_width - margin,
                     (top - button_height) / 2, button_width, button_height, TRUE);
    }
    if (container_ != nullptr) {
        ::MoveWindow(container_, 0, top, client.right, std::max(0, static_cast<int>(client.bottom) - top),
                     TRUE);
    }
}

LRESULT Win32NativeWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO:
            apply_size_limits(*reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_SIZE:
            fit_container();
            // A minimised window has no client area to speak of.
            if (wparam != SIZE_MINIMIZED && events_ != nullptr) {
                events_->on_resized({LOWORD(lparam), HIWORD(lparam)});
            }
            return 0;
        case WM_MOVE:
            if (webview_) webview_->parent_moved();
            // The client area's corner; signed, as on a monitor left of or above the primary one.
            if (events_ != nullptr && !::IsIconic(window)) {
                events_->on_moved({static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
            }
            break;
        case WM_SETFOCUS:
            if (webview_) webview_->focus();
            return 0;
        case WM_ACTIVATE:
            // Activation, not keyboard focus: the focus moves on to the web view's own windows inside
            // this one, and that is no blur of the window.
            if (events_ != nullptr) events_->on_focus_changed(LOWORD(wparam) != WA_INACTIVE);
            break;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, rect_width(*suggested),
                           rect_height(*suggested), SWP_NOZORDER | SWP_NOACTIVATE);
            // Icons and menu bitmaps of the sizes for the new DPI, which the message carries before
            // the system reports it for the window.
            set_icons(HIWORD(wparam));
            if (menu_bar_ && !menu_view_.empty()) {
                const MenuView view = menu_view_;
                show_menu_bar(view, HIWORD(wparam));
            }
            if (events_ != nullptr) {
                events_->on_scale_changed(static_cast<double>(HIWORD(wparam)) / kBaseDpi, client_size());
            }
            return 0;
        }
        case WM_SETTINGCHANGE:
            system_settings_changed(lparam);
            break;
        case WM_CLOSE:
            if (popup_open_) {
                // The context menu's loop runs inside popup_menu: the menu ends first, and the
                // close comes again once that loop has returned.
                ::EndMenu();
                ::PostMessageW(window, WM_CLOSE, 0, 0);
                return 0;
            }
            if (events_ == nullptr || events_->on_close_requested()) ::DestroyWindow(window);
            return 0;
        case WM_COMMAND:
            // The menu bar (0 in the high word) or one of its accelerators (1); controls, which
            // name themselves in lparam, are none of this window's.
            if (lparam == 0 && HIWORD(wparam) <= 1) {
                const auto command = menu_bar_ ? menu_bar_->command(LOWORD(wparam)) : std::nullopt;
                if (command && events_ != nullptr) events_->on_menu_command(*command);
                return 0;
            }
            if (notice_button_ != nullptr && reinterpret_cast<HWND>(lparam) == notice_button_ &&
                HIWORD(wparam) == BN_CLICKED) {
                // The action may hide or replace the notice, and this function with it.
                const std::function<void()> action = notice_action_;
                if (action) action();
                return 0;
            }
            break;
        case WM_MENUCHAR:
            // A letter typed in a menu (or with Alt, for the bar) matched no mnemonic; the menus
            // have none, and an item's first letter stands in for it.
            if (const auto item = item_by_first_letter(reinterpret_cast<HMENU>(lparam), LOWORD(wparam)))
                return MAKELRESULT(*item, MNC_EXECUTE);
            break;
        case WM_DESTROY:
            // The web view goes first, while its windows still exist.
            webview_.reset();
            container_ = nullptr;
            notice_text_ = nullptr;
            notice_button_ = nullptr;
            notice_action_ = nullptr;
            remove_menu_bar_impl();
            forget_menu_bar();
            if (events_ != nullptr) events_->on_destroyed();
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window_ = nullptr;
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32NativeWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<Win32NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32NativeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return guarded_entry([&] { return self->handle_message(window, message, wparam, lparam); });
}

LRESULT CALLBACK Win32NativeWindow::container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == WM_SIZE) {
        auto* self = reinterpret_cast<Win32NativeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && self->container_ == window && self->webview_) {
            guarded_entry([&] { self->webview_->fit(window); });
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32NativeWindow::minimize() {
    if (window_ != nullptr) ::ShowWindow(window_, SW_MINIMIZE);
}

void Win32NativeWindow::show_about(const std::string& title, const std::string& text) {
    if (window_ == nullptr) return;
    const auto wide_title = to_utf16(title);
    const auto wide_text = to_utf16(text);
    if (!wide_title || !wide_text) return;
    // Modal: the window waits until the user closes the box.
    ::MessageBoxW(window_, wide_text->c_str(), wide_title->c_str(), MB_OK | MB_ICONINFORMATION);
}

void Win32NativeWindow::ask_wait_or_reload(const WaitOrReloadQuestion& question,
                                           std::function<void(WaitOrReload)> answer) {
    if (window_ == nullptr) return;
    const auto title = to_utf16(question.title);
    const auto text = to_utf16(question.text);
    const auto wait = to_utf16(question.wait);
    const auto reload = to_utf16(question.reload);
    if (!title || !text || !wait || !reload) return;
    // A task dialog, for buttons that say what they do; the common controls of version 6, which the
    // program's manifest asks for, have it.
    using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const LoadedModule controls = LoadedModule::system(L"comctl32.dll");
    const auto task_dialog = module_function<TaskDialogFn>(controls.get(), "TaskDialogIndirect");
    if (task_dialog == nullptr) {
        write_stderr_line("window: no task dialog to ask whether to wait for the page; it is left to load");
        answer(WaitOrReload::kWait);
        return;
    }
    constexpr int kWaitButton = 100;
    constexpr int kReloadButton = 101;
    const TASKDIALOG_BUTTON buttons[] = {{kWaitButton, wait->c_str()}, {kReloadButton, reload->c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window_;
    // Closing the box (Escape, the close box) keeps waiting.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = title->c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = text->c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = kWaitButton;
    int chosen = 0;
    // Modal: the window waits until the user answers; the engine goes on meanwhile.
    const HRESULT hr = task_dialog(&config, &chosen, nullptr, nullptr);
    if (FAILED(hr))
        write_stderr_line("window: the question whether to wait for the page failed: " + hresult_text(hr));
    answer(SUCCEEDED(hr) && chosen == kReloadButton ? WaitOrReload::kReload : WaitOrReload::kWait);
}

void Win32NativeWindow::show_notice(const PageNotice& notice, std::function<void()> on_action) {
    if (window_ == nullptr) return;
    hide_notice();
    const auto text = to_utf16(notice.text);
    const auto action = to_utf16(notice.action);
    if (!text || !action) return;
    HWND label = ::CreateWindowExW(0, L"STATIC", text->c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                   0, 0, 0, 0, window_, nullptr, this_module(), nullptr);
    HWND button =
        ::CreateWindowExW(0, L"BUTTON", action->c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                          0, 0, 0, 0, window_, nullptr, this_module(), nullptr);
    if (label == nullptr || button == nullptr) {
        write_stderr_line("window: the notice could not be shown: " + windows_error_text(::GetLastError()));
        if (label != nullptr) ::DestroyWindow(label);
        if (button != nullptr) ::DestroyWindow(button);
        return;
    }
    const auto font = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
    ::SendMessageW(label, WM_SETFONT, font, FALSE);
    ::SendMessageW(button, WM_SETFONT, font, FALSE);
    notice_text_ = label;
    notice_button_ = button;
    notice_action_ = std::move(on_action);
    fit_container();
}

void Win32NativeWindow::hide_notice() {
    notice_action_ = nullptr;
    HWND label = std::exchange(notice_text_, nullptr);
    HWND button = std::exchange(notice_button_, nullptr);
    if (label == nullptr && button == nullptr) return;
    if (label != nullptr) ::DestroyWindow(label);
    if (button != nullptr) ::DestroyWindow(button);
    fit_container();
}

}  // namespace qs::win32
