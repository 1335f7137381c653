// The WebKitGTK web view inside a window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/browser_keys.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/permissions.hpp"
#include "platform/gtk/popup_window.hpp"
#include "platform/platform.hpp"
#include "support/lifetime_token.hpp"

namespace qs::gtk {

// Files dragged over a web view, as far as they are known: the engine asks the source for them as
// the drag comes in.
struct DragState {
    bool entered = false;
    bool dropped = false;
    std::vector<std::string> uris;
    std::vector<std::string> paths;
    PhysicalPosition position;
};

// The web view inside a window. Its widget is owned by the window's container.
class WebKitView final : public NativeWebView {
public:
    static Result<std::unique_ptr<WebKitView>> create(const WebViewSpec& view_spec, WebViewEvents& events);
    ~WebKitView() override;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    // The page's URL now.
    [[nodiscard]] std::string current_url() const;
    void navigate(const std::string& url) override;
    void reload() override;
    // Shows `html` under the built-in page scheme, where no page script and no channel is added.
    void show_builtin_page(const std::string& html) override;
    [[nodiscard]] GtkWidget* widget() const noexcept { return GTK_WIDGET(view_.get()); }

    // Hands `message` to the relay of the top document, in the channel's script world, which gives
    // it to the page if that is still the document `document`.
    void post_to_page(const std::string& document, std::string message) override;
    void after_posted_messages(std::function<void()> task) override;
    void edit(EditCommand command) override;
    [[nodiscard]] PhysicalRect bounds() const override;

private:
    explicit WebKitView(WebViewEvents& events) : events_(events) {}

    // Hands the top document's relay this view's channel key.
    void admit_document();
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_close(WebKitWebView*, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    // A popup window for `opener`'s request, or null when its address may not be shown.
    GtkWidget* open_popup(WebKitWebView* opener, WebKitNavigationAction* action);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static void on_responsive_changed(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean on_still_unresponsive(gpointer self);
    void stop_unresponsive_reports();
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint info,
                             guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    [[nodiscard]] PhysicalPosition physical(gint x, gint y) const;
    [[nodiscard]] bool is_dropped_file(std::string_view uri) const;

    WebViewEvents& events_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    GObjectPtr<WebKitWebView> view_;  // an extra reference, so the widget outlives its container
    Connections connections_;
    // Given to this view's relay alone; every message on the channel must start with it.
    std::string channel_key_;
    std::unique_ptr<Downloads> downloads_;
    std::unique_ptr<BrowserKeys> keys_;
    std::unique_ptr<Permissions> permissions_;
    // The windows the page (or a window it opened) opened; they go with this view.
    std::vector<std::unique_ptr<PopupWindow>> popups_;
    // What the built-in page scheme serves; shared with the scheme's handler.
    std::shared_ptr<std::string> builtin_page_ = std::make_shared<std::string>();
    // The top frame's load since it started: whether it committed, and whether it failed.
    bool load_committed_ = false;
    bool load_failed_ = false;
    // Repeats the report that the web process does not respond while it does not.
    guint unresponsive_timer_ = 0;
    // Files dragged over the view: known once the engine has asked the source for them.
    std::optional<DragState> drag_;
    // The files of the last drop and when it was: the engine loads a dropped file the page did not
    // take, which would replace the service page, so the navigation to it is refused.
    std::vector<std::string> dropped_uris_;
    gint64 dropped_at_ = 0;
    // Deferred checks of a drag's leave hold this weakly: the view may be gone by then.
    LifetimeToken<WebKitView> lifetime_{this};
};

}  // namespace qs::gtk
