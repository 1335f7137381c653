// The WebView2 web view of a window, on the Win32 backend.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/platform.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/file_drop_target.hpp"
#include "platform/win32/webview2_api.hpp"
#include "support/lifetime_token.hpp"

namespace qs::win32 {

// The WebView2 web view inside a container window.
class WebView2View final : public NativeWebView {
public:
    // Creates the web view in `container` and starts the navigation to the start URL. The engine
    // answers through the message loop, which runs here until it has; `abandoned` tells that the
    // window went away meanwhile (then the result holds no web view). An error is the reason alone;
    // the platform interface puts "failed to create webview: " in front.
    static Result<std::unique_ptr<WebView2View>> create(HWND container, const WebViewSpec& view_spec,
                                                        WebViewEvents& events,
                                                        const std::function<bool()>& abandoned);
    ~WebView2View() override;
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;

    // Fits the web view to the container's client area.
    void fit(HWND container);
    void focus();
    void parent_moved();
    // Hands `message` to the page as data. The engine cannot check on the page side: the message
    // names its document, and the shell posts nothing while a navigation may replace the document.
    void post_to_page(const std::string& document, std::string message) override;
    // At once when that cannot be told.
    void after_posted_messages(std::function<void()> task) override;
    void navigate(const std::string& url) override;
    void reload() override;
    // Shows `html` as a document of its own (about:blank), where the shell's scripts add no bridge.
    void show_builtin_page(const std::string& html) override;
    void edit(EditCommand command) override;
    [[nodiscard]] PhysicalRect bounds() const override;

private:
    explicit WebView2View(WebViewEvents& events);
    // Settings, page scripts, handlers, then the navigation; false when the window went away.
    Result<bool> configure(const WebViewSpec& view_spec, const std::function<bool()>& abandoned);
    [[nodiscard]] ReplySender reply_sender() const;
    // Hands a request for the local asset origin to the program and gives the engine its answer.
    void answer_local_asset(ICoreWebView2WebResourceRequestedEventArgs* args);
    // Tells the program how the top frame's navigation ended, and of engine processes that failed.
    Result<void> watch_loads_and_processes();
    void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    // A key pressed or released while the engine has the keyboard: the shortcut of an item of the
    // window's menu bar (but an editing item's) is that item's command, and the page never sees the
    // key; F10, Alt+letter and Alt+Space open the menus as in any window, and Alt alone does once
    // the page has said that it left the key alone (page_alt_verdict).
    void accelerator_key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    // Opens the menu bar when the page left alone the lone Alt released last ("left"). A page
    // without the script (one that hangs, or a document the script does not run in) sends no
    // verdict, and lone Alt opens nothing there.
    void page_alt_verdict(std::string_view verdict);
    [[nodiscard]] std::string source() const;
    // Hands the engine a key event through its protocol (Input.dispatchKeyEvent with `params`);
    // `then` runs once the engine has handled it.
    void dispatch_key_event(const nlohmann::json& params, std::function<void()> then);
    // Registers the drop target on the container and those of its windows it is not on yet.
    void take_drops();
    // Runs `script` in the top document; its result is not wanted.
    void run_script(const std::wstring& script);

    WebViewEvents& events_;
    HWND container_ = nullptr;  // the window the web view fills
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    std::optional<EventRegistrationToken> message_token_;
    std::optional<EventRegistrationToken> navigation_token_;
    std::optional<EventRegistrationToken> close_token_;
    std::optional<EventRegistrationToken> content_token_;
    std::optional<EventRegistrationToken> resource_token_;
    std::optional<EventRegistrationToken> completed_token_;
    std::optional<EventRegistrationToken> process_token_;
    std::optional<EventRegistrationToken> accelerator_token_;  // the controller's
    bool alt_alone_ = false;                                   // Alt is down and no other key went down since
    // A lone Alt was released, and no key went down since: the page's verdict decides on the bar.
    bool alt_awaits_page_ = false;
    bool f10_taken_ = false;  // F10 went down and opened the bar; its release is the bar's too
    // Where the top frame's latest navigation was going: a failed one is reported with it.
    std::string navigating_to_;
    // Top-frame navigations that went ahead and have not completed, by the engine's id.
    std::set<UINT64> navigations_;
    // The local asset origin's filter, as added; removed the same way.
    struct ResourceFilter {
        std::wstring uri;
        ComPtr<ICoreWebView2_22> every_source;  // set when added for requests from every source
    };
    std::optional<ResourceFilter> resource_filter_;
    // The drop target, when the web view takes dropped files, and the windows it is registered on.
    ComPtr<FileDropTarget> drop_target_;
    HWND drop_container_ = nullptr;
    std::vector<HWND> drop_windows_;
    // Replies and drops that arrive after the web view is gone are dropped.
    LifetimeToken<WebView2View> lifetime_{this};
};

}  // namespace qs::win32
