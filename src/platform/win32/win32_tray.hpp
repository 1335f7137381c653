// An icon in the notification area of the Win32 backend.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "platform/win32/win32_api.hpp"
#include "support/exit_cleanup.hpp"
#include "support/lifetime_token.hpp"

namespace qs::win32 {

// The hidden window of each icon, which hears of clicks through kTrayCallbackMessage and of a new
// task bar through the "TaskbarCreated" broadcast (which message-only windows never get).
inline constexpr wchar_t kTrayWindowClass[] = L"QuillstoneTrayIcon";
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// The icon's id under its window; each icon has a window of its own.
inline constexpr UINT kTrayIconId = 1;

class Win32NativeTray final : public NativeTray {
public:
    // Puts the icon into the notification area. Fails when the system has none that takes it.
    static Result<std::unique_ptr<Win32NativeTray>> create(const TrayView& view, TrayEvents& events);
    ~Win32NativeTray() override;
    Win32NativeTray(const Win32NativeTray&) = delete;
    Win32NativeTray& operator=(const Win32NativeTray&) = delete;

    void update(const TrayView& view) override;

private:
    explicit Win32NativeTray(TrayEvents& events);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Makes the icon's picture and tooltip from `view`; false when the picture could not be made.
    bool take(const TrayView& view);
    // The notification area's DPI is now `dpi`: the picture is made again when its size changes.
    void rescale(UINT dpi);
    [[nodiscard]] NOTIFYICONDATAW icon_data() const;
    // NIM_ADD, then the version whose callbacks carry the pointer's position.
    bool add();
    // Reports a click, or opens the menu when the click is one that opens it.
    void clicked(TrayClick::Button button, bool double_click, POINT at);
    void open_menu(POINT at);
    // Takes the icon out of the notification area when the process ends without this destructor
    // (a fatal stop): the shell would show it until the pointer passes over it.
    static void remove_at_exit(void* window) noexcept;

    TrayEvents* events_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;  // owned
    // The DPI the notification area draws at: the primary display's, where the task bar is.
    UINT dpi_;
    TrayView view_;
    std::wstring tooltip_;
    UINT taskbar_created_ = 0;
    bool version_4_ = false;  // the shell took NOTIFYICON_VERSION_4
    // The menu's modal loop may outlast this object: its choice is delivered through this.
    LifetimeToken<Win32NativeTray> lifetime_{this};
    ExitCleanup remove_at_exit_;
};

}  // namespace qs::win32
