// Win32 + WebView2 backend of the platform interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2_api.hpp"

namespace qs::win32 {

class Win32Platform final : public Platform {
public:
    Win32Platform() = default;
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    Result<void> initialize() override;
    void quit(int exit_code) override;
    [[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder() const override;

private:
    void schedule_first_turn() override;
    int run_loop() override;
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition& definition,
                                                             const RgbaImage* icon, WindowEvents& events) override;
    Result<void> open_with_default_handler_impl(const std::string& target) override;
    static LRESULT CALLBACK dispatcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND dispatcher_ = nullptr;  // message-only window that runs the first-turn tasks
    int exit_code_ = 0;
    bool com_initialized_ = false;
};

// The WebView2 web view inside a container window.
class WebView2Host final : public WebView {
public:
    // Creates the web view in `container` and starts the navigation to the start URL. The engine
    // answers through the message loop, which runs here until it has; `abandoned` tells that the
    // window went away meanwhile (then the result holds no web view). Errors begin with
    // "failed to create webview: " (added by the platform interface).
    static Result<std::unique_ptr<WebView2Host>> create(HWND container, const WebViewSpec& options,
                                                        WebViewEvents& events,
                                                        const std::function<bool()>& abandoned);
    ~WebView2Host() override;
    WebView2Host(const WebView2Host&) = delete;
    WebView2Host& operator=(const WebView2Host&) = delete;

    [[nodiscard]] std::string current_url() const override;
    [[nodiscard]] const std::string& browser_arguments() const override { return browser_arguments_; }

    // Fits the web view to the container's client area.
    void fit(HWND container);
    void focus();
    void parent_moved();

private:
    WebView2Host(WebViewEvents& events, std::string browser_arguments);
    // Settings, page scripts, handlers, then the navigation; false when the window went away.
    Result<bool> configure(const WebViewSpec& options, const std::function<bool()>& abandoned);
    [[nodiscard]] ReplySender reply_sender() const;
    // Hands a request for the local asset origin to the program and gives the engine its answer.
    void answer_local_asset(ICoreWebView2WebResourceRequestedEventArgs* args);

    WebViewEvents& events_;
    std::string browser_arguments_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    std::optional<EventRegistrationToken> message_token_;
    std::optional<EventRegistrationToken> navigation_token_;
    std::optional<EventRegistrationToken> close_token_;
    std::optional<EventRegistrationToken> resource_token_;
    // Replies that arrive after the web view is gone are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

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
    [[nodiscard]] WebView* webview() override { return webview_.get(); }
    [[nodiscard]] std::string title() const override;
    void set_title(const std::string& title) override;
    [[nodiscard]] double scale_factor() const override;

private:
    Result<void> create_webview_impl(const WebViewSpec& options, WebViewEvents& events) override;

    struct SizeLimits {
        std::optional<double> min_width, min_height, max_width, max_height;
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void apply_size_limits(MINMAXINFO& info) const;
    void fit_container() const;

    HWND window_ = nullptr;
    HWND container_ = nullptr;
    HICON icon_ = nullptr;  // owned; destroyed after the window
    WindowEvents* events_;  // none while the window is torn down by its owner
    std::unique_ptr<WebView2Host> webview_;
    SizeLimits limits_;
    DWORD style_ = 0;
    DWORD ex_style_ = 0;
    bool decorations_ = true;
};

// Hands one message of the event loop on: to the keyboard accelerators of its top-level window
// first, then TranslateMessage and DispatchMessageW.
void dispatch_message(MSG& message);

// A top-level window with keyboard accelerators (its menu's) keeps their table in this window
// property; the event loop lets them see each message first.
inline constexpr wchar_t kAcceleratorsProperty[] = L"QuillstoneAccelerators";

// Window classes, registered once per process.
inline constexpr wchar_t kWindowClass[] = L"QuillstoneWindow";
inline constexpr wchar_t kContainerClass[] = L"QuillstoneWebViewContainer";
inline constexpr wchar_t kDispatcherClass[] = L"QuillstoneDispatcher";

}  // namespace qs::win32
