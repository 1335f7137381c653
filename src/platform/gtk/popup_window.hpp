// A window a page opens (window.open, a link the user opens in a new window): a top-level window of
// its own around a web view related to its opener's, so that it shares the sign-in and the page gets
// `window.opener`. It has no page scripts of the program and so no bridge, its navigations go through
// the same rules as the main window's, and it goes when its page or the user closes it.
#pragma once

#include <functional>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/webview.hpp"

namespace qs::gtk {

class PopupWindow {
public:
    // What a popup asks its owner for: a popup of its own (the widget, or null to refuse), and to be
    // let go once its window is gone.
    struct Owner {
        std::function<GtkWidget*(WebKitWebView* opener, WebKitNavigationAction* action)> open;
        std::function<void(PopupWindow* gone)> closed;
    };

    PopupWindow(WebKitWebView* opener, WebViewEvents& events, Owner owner);
    ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    [[nodiscard]] GtkWidget* view_widget() const noexcept { return GTK_WIDGET(view_.get()); }

private:
    static void on_ready_to_show(WebKitWebView* view, gpointer self);
    static void on_close(WebKitWebView* view, gpointer self);
    static void on_title(WebKitWebView* view, GParamSpec*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void on_window_destroyed(GtkWidget*, gpointer self);

    WebViewEvents& events_;
    Owner owner_;
    GtkWidget* window_ = nullptr;  // owned by GTK's list of top-level windows until destroyed
    GObjectPtr<WebKitWebView> view_;
    Connections connections_;
};

// Whether a navigation of a popup to `uri` may go ahead; addresses of other programs are offered
// to them. Shared by the main web view's refusal of new windows it does not make.
bool popup_may_show(WebViewEvents& events, GtkWidget* parent, const char* uri);

}  // namespace qs::gtk
