#include "platform/win32/win32_tray.hpp"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <utility>

#include "platform/win32/com_callback.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/icons.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_menu.hpp"
#include "platform/win32/win32_platform.hpp"

// What a TrayView turns into here: the picture and the tooltip. Icons in the notification area show
// no title, and Windows takes the picture as a handle, never as a file, so the temp folder serves
// nothing.

namespace qs::win32 {
namespace {

HINSTANCE this_module() noexcept { return ::GetModuleHandleW(nullptr); }

bool register_tray_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = this_module();
    window_class.lpszClassName = kTrayWindowClass;
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// At most 127 UTF-16 units and the terminating null fit the tooltip; a pair of surrogates is never
// cut in half.
std::wstring tooltip_text(const std::string& tooltip) {
    auto wide = to_utf16(tooltip);
    std::wstring text = wide ? std::move(wide).value() : std::wstring();
    constexpr std::size_t kLongest = sizeof(NOTIFYICONDATAW{}.szTip) / sizeof(wchar_t) - 1;
    if (text.size() > kLongest) {
        std::size_t keep = kLongest;
        if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
        text.resize(keep);
    }
    return text;
}

// The callback events that are clicks, as each version of the notification protocol says them.
struct ClickEvent {
    UINT event;
    TrayClick::Button button;
    bool double_click;
    bool in_version_1;
    bool in_version_4;
};
constexpr ClickEvent kClickEvents[] = {
    {NIN_SELECT, TrayClick::Button::kLeft, false, false, true},
    {NIN_KEYSELECT, TrayClick::Button::kLeft, false, false, true},
    {WM_CONTEXTMENU, TrayClick::Button::kRight, false, false, true},
    {WM_LBUTTONUP, TrayClick::Button::kLeft, false, true, false},
    {WM_RBUTTONUP, TrayClick::Button::kRight, false, true, false},
    {WM_LBUTTONDBLCLK, TrayClick::Button::kLeft, true, true, true},
    {WM_MBUTTONUP, TrayClick::Button::kMiddle, false, true, true},
};

// x in the low word, y in the high word, each signed.
POINT point_of(WPARAM packed) {
    return POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
}

// The primary display's DPI: the task bar's notification area sits there.
UINT primary_dpi() noexcept { return monitor_dpi(monitor_at(std::nullopt)); }

}  // namespace

Win32NativeTray::Win32NativeTray(TrayEvents& events) : events_(&events), dpi_(primary_dpi()) {}

Result<std::unique_ptr<Win32NativeTray>> Win32NativeTray::create(const TrayView& view, TrayEvents& events) {
    static const bool registered = register_tray_class(&Win32NativeTray::window_proc);
    if (!registered)
        return make_error(ErrorKind::kPlatform, "the icon's window class could not be registered");
    std::unique_ptr<Win32NativeTray> self(new Win32NativeTray(events));
    if (!self->take(view)) return make_error(ErrorKind::kPlatform, "its picture could not be made");
    const auto title = to_utf16(view.id);
    // A hidden top-level window: the shell sends its callbacks there, and broadcasts reach it.
    self->window_ = ::CreateWindowExW(0, kTrayWindowClass, title ? title->c_str() : L"", WS_OVERLAPPED, 0, 0,
                                      0, 0, nullptr, nullptr, this_module(), nullptr);
    if (self->window_ == nullptr) {
        return make_error(ErrorKind::kPlatform,
                          "its window could not be made: " + windows_error_text(::GetLastError()));
    }
    // Messages before this one are the window's creation, which needs nothing of the icon.
    ::SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    // The shell broadcasts this when its task bar starts again (after it crashed, say): every icon
    // has to be added anew. An elevated program would not hear it without the filter.
    self->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (self->taskbar_created_ != 0)
        ::ChangeWindowMessageFilterEx(self->window_, self->taskbar_created_, MSGFLT_ALLOW, nullptr);
    if (!self->add()) {
        if (::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr)
            return make_error(ErrorKind::kPlatform,
                              "the system has no notification area (no task bar is running)");
        return make_error(ErrorKind::kPlatform, "the notification area did not take the icon");
    }
    self->remove_at_exit_ = ExitCleanup(&Win32NativeTray::remove_at_exit, self->window_);
    return self;
}

void Win32NativeTray::remove_at_exit(void* window) noexcept {
    // The shell knows an icon by its window and id alone.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = static_cast<HWND>(window);
    data.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
}

Win32NativeTray::~Win32NativeTray() {
    remove_at_exit_ = ExitCleanup();
    if (window_ != nullptr) {
        NOTIFYICONDATAW data = icon_data();
        data.uFlags = 0;
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (icon_ != nullptr) ::DestroyIcon(icon_);
}

bool Win32NativeTray::take(const TrayView& view) {
    if (!view.icon) return false;
    // The notification area shows small icons of its DPI; one made at that size is drawn as it is,
    // not scaled by the shell.
    auto icon = make_icon(view.icon->view(), system_metric(SM_CXSMICON, dpi_));
    if (!icon) return false;
    if (icon_ != nullptr) ::DestroyIcon(icon_);
    icon_ = *icon;
    view_ = view;
    tooltip_ = tooltip_text(view.tooltip);
    return true;
}

NOTIFYICONDATAW Win32NativeTray::icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayIconId;
    // The tooltip shows as the system's own only with NIF_SHOWTIP under version 4.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = icon_;
    std::wmemcpy(data.szTip, tooltip_.c_str(), tooltip_.size() + 1);
    data.dwState = view_.visible ? 0 : NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    return data;
}

bool Win32NativeTray::add() {
    NOTIFYICONDATAW data = icon_data();
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
    // Version 4: the callbacks carry the pointer's position and say NIN_SELECT and WM_CONTEXTMENU
    // for a left and a right click. A shell that does not take it sends the plain button messages.
    data.uVersion = NOTIFYICON_VERSION_4;
    version_4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return true;
}

void Win32NativeTray::update(const TrayView& view) {
    // The old picture is shown until the new one is in place. The menu is made when it opens.
    const HICON old = std::exchange(icon_, nullptr);
    if (!take(view)) {
        icon_ = old;
        view_ = view;
        tooltip_ = tooltip_text(view.tooltip);
    }
    NOTIFYICONDATAW data = icon_data();
    // An icon the shell lost without telling (no TaskbarCreated) is put back.
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) add();
    if (old != nullptr && old != icon_) ::DestroyIcon(old);
}

void Win32NativeTray::rescale(UINT dpi) {
    const UINT before = std::exchange(dpi_, dpi);
    if (system_metric(SM_CXSMICON, dpi) != system_metric(SM_CXSMICON, before)) update(view_);
}

LRESULT CALLBACK Win32NativeTray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32NativeTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return guarded_entry([&] { return self->handle_message(window, message, wparam, lparam); });
}

LRESULT Win32NativeTray::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        add();
        return 0;
    }
    // A new scale for the primary display: this window is there, so it hears of it with the new
    // DPI; the broadcasts that follow a change of displays or settings say it too.
    if (message == WM_DPICHANGED) {
        rescale(LOWORD(wparam));
        return 0;
    }
    if (message == WM_DISPLAYCHANGE || message == WM_SETTINGCHANGE) {
        rescale(primary_dpi());
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    if (message != kTrayCallbackMessage) return ::DefWindowProcW(window, message, wparam, lparam);
    // Version 4: the event in the low word of lparam, the icon's id in the high word, the position
    // (the pointer's, or the icon's for the keyboard) in wparam. The first version: the event is
    // lparam, and the position is the pointer's when the message was sent.
    const UINT event = version_4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
    const auto* click =
        std::find_if(std::begin(kClickEvents), std::end(kClickEvents), [&](const ClickEvent& c) {
            return c.event == event && (version_4_ ? c.in_version_4 : c.in_version_1);
        });
    // Anything else: moves, and the button messages that NIN_SELECT and WM_CONTEXTMENU follow.
    if (click == std::end(kClickEvents)) return 0;
    clicked(click->button, click->double_click, point_of(version_4_ ? wparam : ::GetMessagePos()));
    return 0;
}

void Win32NativeTray::clicked(TrayClick::Button button, bool double_click, POINT at) {
    const bool has_menu = view_.menu && !view_.menu->empty();
    const bool opens_menu = has_menu && !double_click &&
                            (button == TrayClick::Button::kRight ||
                             (button == TrayClick::Button::kLeft && view_.menu_on_left_click));
    if (opens_menu) {
        open_menu(at);
        return;
    }
    events_->on_tray_click(TrayClick{button, double_click, PhysicalPosition{at.x, at.y}});
}

void Win32NativeTray::open_menu(POINT at) {
    // Made from the latest view.
    const Win32NativeMenu menu = Win32NativeMenu::build(*view_.menu, Win32NativeMenu::Kind::kPopup);
    if (menu.handle() == nullptr) return;
    const HWND window = window_;
    // Without the foreground the menu would stay open when the user clicks elsewhere; the message
    // after it lets the next menu open and close as it should (both as the shell's documentation asks).
    ::SetForegroundWindow(window);
    const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto deliver = lifetime_.guard([&menu](Win32NativeTray& tray, UINT chosen) {
        if (chosen == 0) return;  // cancelled
        if (const auto command = menu.command(chosen)) tray.events_->on_menu_command(*command);
    });
    const auto chosen = static_cast<UINT>(
        ::TrackPopupMenuEx(menu.handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x,
                           at.y, window, nullptr));
    ::PostMessageW(window, WM_NULL, 0, 0);
    deliver(chosen);  // nothing when the icon was removed meanwhile
}

Result<std::unique_ptr<NativeTray>> Win32Platform::create_tray(const TrayView& view, TrayEvents& events) {
    auto icon = Win32NativeTray::create(view, events);
    if (!icon) return icon.forward_error();
    return std::unique_ptr<NativeTray>(std::move(icon).value());
}

}  // namespace qs::win32
