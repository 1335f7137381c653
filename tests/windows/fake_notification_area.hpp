// A notification area of the test's own, for the program's tray icons to reach.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/win32_api.hpp"
#include "platform/win32/win32_tray.hpp"

namespace qs::wintest {

// A notification area of the test's own. Wine's shell32 hands each Shell_NotifyIconW call to the
// top-level window of class Shell_TrayWnd as WM_COPYDATA (dwData the NIM_ message, the data in
// Wine's own layout below, then the icon's bits) and returns its answer; with the null display
// driver Wine starts no such window, so the program's calls reach this one. It answers as a shell
// does: NIM_ADD for an icon it lacks, the other messages for an icon it has.
class FakeNotificationArea {
public:
    struct Call {
        DWORD message = 0;
        HWND owner = nullptr;
        UINT id = 0;
        UINT flags = 0;
        UINT callback = 0;
        std::wstring tip;
        DWORD state = 0;
        DWORD state_mask = 0;
        UINT version = 0;
        UINT width = 0;
        UINT height = 0;
        UINT bits_per_pixel = 0;
        BOOL answer = FALSE;
    };

    FakeNotificationArea() {
        std::unique_lock lock(mutex_);
        thread_ = std::thread([this] { run(); });
        ready_.wait(lock, [this] { return started_; });
    }
    ~FakeNotificationArea() {
        if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    FakeNotificationArea(const FakeNotificationArea&) = delete;
    FakeNotificationArea& operator=(const FakeNotificationArea&) = delete;

    [[nodiscard]] bool running() const { return window_ != nullptr; }
    [[nodiscard]] std::vector<Call> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    [[nodiscard]] bool has(HWND owner) const {
        const std::lock_guard lock(mutex_);
        return icons_.count({owner, win32::kTrayIconId}) != 0;
    }
    // As a shell that started again: it knows no icon.
    void forget_icons() {
        const std::lock_guard lock(mutex_);
        icons_.clear();
    }

private:
    // Wine's layout of the data (its "platform-independent format for NOTIFYICONDATA").
    struct Data {
        LONG owner;
        UINT id;
        UINT flags;
        UINT callback;
        WCHAR tip[128];
        DWORD state;
        DWORD state_mask;
        WCHAR info[256];
        UINT version;  // or the balloon's time-out
        WCHAR info_title[64];
        DWORD info_flags;
        GUID guid;
        UINT width;
        UINT height;
        UINT planes;
        UINT bits_per_pixel;
    };

    void run() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &FakeNotificationArea::procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"Shell_TrayWnd";
        ::RegisterClassExW(&window_class);
        HWND window = ::CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
        if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            const std::lock_guard lock(mutex_);
            window_ = window;
            started_ = true;
        }
        ready_.notify_all();
        MSG message{};
        while (window != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
        ::UnregisterClassW(L"Shell_TrayWnd", ::GetModuleHandleW(nullptr));
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<FakeNotificationArea*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COPYDATA && self != nullptr) {
            return self->take(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        }
        if (message == WM_DESTROY) ::PostQuitMessage(0);
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    BOOL take(const COPYDATASTRUCT& copied) {
        if (copied.cbData < sizeof(Data)) return FALSE;
        const auto& data = *static_cast<const Data*>(copied.lpData);
        Call call;
        call.message = static_cast<DWORD>(copied.dwData);
        call.owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(data.owner));
        call.id = data.id;
        call.flags = data.flags;
        call.callback = data.callback;
        call.tip.assign(data.tip, ::wcsnlen(data.tip, 128));
        call.state = data.state;
        call.state_mask = data.state_mask;
        call.version = data.version;
        call.width = data.width;
        call.height = data.height;
        call.bits_per_pixel = data.bits_per_pixel;
        const std::lock_guard lock(mutex_);
        const std::pair<HWND, UINT> icon{call.owner, call.id};
        const bool known = icons_.count(icon) != 0;
        switch (call.message) {
            case NIM_ADD:
                call.answer = !known;
                icons_.insert(icon);
                break;
            case NIM_DELETE:
                call.answer = known;
                icons_.erase(icon);
                break;
            case NIM_SETVERSION:
                call.answer = known && call.version <= NOTIFYICON_VERSION_4;
                break;
            default:
                call.answer = known;
                break;
        }
        calls_.push_back(call);
        return call.answer;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::thread thread_;
    HWND window_ = nullptr;
    std::vector<Call> calls_;
    std::set<std::pair<HWND, UINT>> icons_;
};

}  // namespace qs::wintest
