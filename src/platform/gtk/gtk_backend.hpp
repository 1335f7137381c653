// GTK3 + WebKitGTK backend of the platform interface.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace qs::gtk {

using Connections = std::vector<std::unique_ptr<SignalConnection>>;

// The connection lasts as long as its entry in `into`. The data pointer is passed on as it is,
// with nothing to free it, so what it points to must live at least as long as that entry.
template <typename Callback>
void connect(Connections& into, gpointer instance, const char* signal, Callback callback, gpointer data) {
    const gulong id = g_signal_connect(instance, signal, G_CALLBACK(callback), data);
    into.push_back(std::make_unique<SignalConnection>(instance, id));
}

class GtkPlatform final : public Platform {
public:
    GtkPlatform() = default;
    ~GtkPlatform() override;

    Result<void> initialize() override;
    void quit(int exit_code) override;
    [[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder() const override;

private:
    void schedule_first_turn() override;
    int run_loop() override;
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition& definition,
                                                             const RgbaImage* icon, WindowEvents& events) override;
    Result<void> open_with_default_handler_impl(const std::string& target) override;

    // Null until a loop is assigned, so code that may run before then has to check it.
    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;
};

// The web view inside a window. Its widget is owned by the window's container.
class WebKitView final : public WebView {
public:
    // The constructor is private, so outside code gets a view only from here, and a failure comes
    // back in the Result instead of as a half-built view.
    static Result<std::unique_ptr<WebKitView>> create(const WebViewSpec& options, WebViewEvents& events);
    ~WebKitView() override;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    [[nodiscard]] std::string current_url() const override;
    [[nodiscard]] const std::string& browser_arguments() const override { return browser_arguments_; }
    // Borrowed: no reference is added, so a caller that keeps the widget beyond this object must
    // take its own.
    [[nodiscard]] GtkWidget* widget() const noexcept { return GTK_WIDGET(view_.get()); }

private:
    explicit WebKitView(WebViewEvents& events) : events_(events) {}

    // The handlers are static because GLib calls plain C functions; the object comes back to them
    // through `self`. That is why the class cannot be copied or moved: its address has to stay the
    // same while they are connected.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_close(WebKitWebView*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    // A reference, so the receiver of the events must outlive this view.
    WebViewEvents& events_;
    std::string browser_arguments_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    GObjectPtr<WebKitWebView> view_;  // an extra reference, so the widget outlives its container
    // Declared last so that it is destroyed first: the signals are disconnected before the view,
    // the content manager and the context give up their references.
    Connections connections_;
};

class GtkNativeWindow final : public NativeWindow {
public:
    GtkNativeWindow(GtkWidget* window, WindowEvents& events);
    ~GtkNativeWindow() override;
    GtkNativeWindow(const GtkNativeWindow&) = delete;
    GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

    void destroy_webview() override;
    // Null while there is no web view. The window keeps ownership, so the pointer is good only
    // until webview_ is reset or replaced.
    [[nodiscard]] WebView* webview() override { return webview_.get(); }
    [[nodiscard]] std::string title() const override;
    void set_title(const std::string& title) override;
    [[nodiscard]] double scale_factor() const override;

private:
    Result<void> create_webview_impl(const WebViewSpec& options, WebViewEvents& events) override;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    GtkWidget* window_;  // owned by GTK's toplevel list until destroyed
    GtkWidget* container_ = nullptr;
    // Not owned; it has to outlive the window.
    WindowEvents& events_;
    std::unique_ptr<WebKitView> webview_;
    // Declared after webview_, so the window's own handlers are disconnected before the web view
    // is torn down.
    Connections connections_;
    bool destroyed_ = false;
};

}  // namespace qs::gtk
