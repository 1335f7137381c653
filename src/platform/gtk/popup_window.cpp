/*
 * Gives a page-opened window a top-level GTK window with a related web view inside, and decides
 * which addresses such a window may load. The constructor builds the window hidden, and WebKit's
 * signals then drive the rest: showing, titling, navigating, opening further popups and closing.
 * Page close and user close both end in the window's "destroy" signal, which clears the window
 * pointer and tells the owner. The owner then lets go of the object.
 */
#include "platform/gtk/popup_window.hpp"

#include <string>
#include <string_view>

#include "platform/gtk/external_links.hpp"

namespace qs::gtk {
namespace {

// As the main window's default size.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

}  // namespace

bool popup_may_show(WebViewEvents& events, GtkWidget* parent, const char* uri) {
    // A null address counts as empty, so it passes below without the events being asked.
    const std::string_view address = uri != nullptr ? uri : "";
    // window.open() without an address starts at about:blank, which the opener then writes into.
    if (address.empty() || address == "about:blank") return true;
    if (events.on_local_asset_request(address)) return false;  // the engine cannot serve that origin
    if (!events.on_popup_navigation(address)) return false;
    // Checked last, so that only an address the events have let through is offered to the user.
    if (!engine_shows(address, "")) {
        offer_to_open_elsewhere(parent, std::string(address));
        return false;
    }
    return true;
}

PopupWindow::PopupWindow(WebKitWebView* opener, WebViewEvents& events, Owner owner)
    : events_(events), owner_(std::move(owner)) {
    // A content manager of its own, with no scripts and no message channel: the program's page
    // scripts and the bridge belong to the main window alone.
    GObjectPtr<WebKitUserContentManager> content =
        GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The settings object is the opener's own, not a copy, so a later change to it reaches both
    // views.
    auto* widget =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                                content.get(), "settings", webkit_web_view_get_settings(opener), nullptr));
    // The new widget's reference is floating: adding it to the window below sinks that one, while
    // view_ holds its own, so the view outlives a destroyed window.
    view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(widget));
    g_printerr("DEBUG ucm own=%d opener=%d\n",
               webkit_web_view_get_user_content_manager(view_.get()) == content.get(),
               webkit_web_view_get_user_content_manager(view_.get()) ==
                   webkit_web_view_get_user_content_manager(opener));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), kDefaultWidth, kDefaultHeight);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener));
    // An opener outside any window gets itself or some other non-window widget back here, hence
    // the type check.
    if (GTK_IS_WINDOW(top)) {
        if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(top)))
            gtk_window_set_icon(GTK_WINDOW(window_), icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), widget);
    connect(connections_, widget, "ready-to-show", &PopupWindow::on_ready_to_show, this);
    connect(connections_, widget, "close", &PopupWindow::on_close, this);
    connect(connections_, widget, "notify::title", &PopupWindow::on_title, this);
    connect(connections_, widget, "decide-policy", &PopupWindow::on_decide_policy, this);
    connect(connections_, widget, "create", &PopupWindow::on_create, this);
    connect(connections_, window_, "destroy", &PopupWindow::on_window_destroyed, this);
}

PopupWindow::~PopupWindow() {
    // Disconnected first, or destroying the window would run on_window_destroyed and call the
    // owner about an object already being destroyed.
    connections_.clear();
    if (window_ != nullptr) gtk_widget_destroy(window_);
}

void PopupWindow::on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    GdkRectangle geometry{};
    // Read only now because the page's wishes are known once the view is ready to show. Both sides
    // must be positive: 500 by 0 leaves the window at 800 by 600.
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    // The page's size when it gave one ("width=500,height=600"), else the main window's.
    if (geometry.width > 0 && geometry.height > 0)
        gtk_window_set_default_size(GTK_WINDOW(self->window_), geometry.width, geometry.height);
    gtk_widget_show_all(self->window_);
}

void PopupWindow::on_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    // Emits "destroy", so on_window_destroyed does the clearing and the telling.
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
}

void PopupWindow::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    // An untitled page shows its address instead.
    if (title == nullptr || *title == '\0') title = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(self->window_), title != nullptr ? title : "");
}

gboolean PopupWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // engine default
    auto* self = static_cast<PopupWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (popup_may_show(self->events_, GTK_WIDGET(view),
                       request ? webkit_uri_request_get_uri(request) : nullptr))
        return FALSE;
    // TRUE tells WebKit that the decision is made here; FALSE above leaves it to the engine, which
    // loads the address.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* PopupWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    // The owner makes and keeps the nested popup, so it does not depend on this one's lifetime.
    return self->owner_.open ? self->owner_.open(view, action) : nullptr;
}

void PopupWindow::on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<PopupWindow*>(data);
    // Cleared before the owner is told, so that the destructor does not destroy the window a
    // second time.
    self->window_ = nullptr;
    if (self->owner_.closed) self->owner_.closed(self);
}

}  // namespace qs::gtk
