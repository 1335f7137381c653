// The Win32 + WebView2 backend of the platform interface: the event loop and its first turn.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/network_watch.hpp"
#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

class Win32Platform final : public Platform {
public:
    Win32Platform() = default;
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    Result<void> initialize() override;
    void quit(int exit_code) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void post(std::function<void()> task) override;
    void watch_network(std::function<void()> on_available) override;
    [[nodiscard]] std::optional<FilePath> known_folder(KnownFolder folder) const override;
    [[nodiscard]] std::vector<MonitorInfo> monitors() const override;
    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override;
    Result<std::unique_ptr<NativeTray>> create_tray(const TrayView& view, TrayEvents& events) override;

private:
    void schedule_first_turn() override;
    int run_loop() override;
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition& definition,
                                                             const RgbaImage* icon,
                                                             WindowEvents& events) override;
    Result<void> open_with_default_handler_impl(const std::string& target) override;
    static LRESULT CALLBACK dispatcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND dispatcher_ = nullptr;  // message-only window that runs the first-turn and posted tasks
    std::unique_ptr<NetworkWatch> network_watch_;
    int exit_code_ = 0;
    // Tasks of run_after, by the id of their timer on the dispatcher window.
    std::map<UINT_PTR, std::function<void()>> timers_;
    UINT_PTR next_timer_ = 1;
    bool com_initialized_ = false;
};

// Hands one message of the event loop on: to the keyboard accelerators of its top-level window
// first, then TranslateMessage and DispatchMessageW.
void dispatch_message(MSG& message);

// A top-level window with keyboard accelerators (its menu's) keeps their table in this window
// property; the event loop lets them see each message first.
inline constexpr wchar_t kAcceleratorsProperty[] = L"QuillstoneAccelerators";
// Of those, the ones its web view takes from the engine (Win32NativeMenu::make_engine_key_table).
inline constexpr wchar_t kEngineKeysProperty[] = L"QuillstoneEngineKeys";

// The message-only window that runs the first-turn tasks; its class is registered once per process.
inline constexpr wchar_t kDispatcherClass[] = L"QuillstoneDispatcher";

}  // namespace qs::win32
