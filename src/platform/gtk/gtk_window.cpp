#include "platform/gtk/gtk_backend.hpp"

namespace qs::gtk {

// Window flags without a counterpart on GTK/X11, left to the window manager: content protection
// (screen-capture exclusion), the drop shadow and the title-bar styles.

GtkNativeWindow::GtkNativeWindow(GtkWidget* window, WindowEvents& events) : window_(window), events_(events) {
    connect(connections_, window_, "delete-event", &GtkNativeWindow::on_delete, this);
    connect(connections_, window_, "destroy", &GtkNativeWindow::on_destroy, this);
    // The web view sits in a container that fills the client area, so that it can be removed on
    // its own while the window stays.
    container_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), container_);
    gtk_widget_show(container_);
}

GtkNativeWindow::~GtkNativeWindow() {
    connections_.clear();
    webview_.reset();
    if (!destroyed_) gtk_widget_destroy(window_);
}

Result<void> GtkNativeWindow::create_webview_impl(const WebViewSpec& options, WebViewEvents& events) {
    auto view = WebKitView::create(options, events);
    if (!view) return view.forward_error();
    webview_ = std::move(view).value();
    gtk_box_pack_start(GTK_BOX(container_), webview_->widget(), TRUE, TRUE, 0);
    gtk_widget_show(webview_->widget());
    if (options.focus) gtk_widget_grab_focus(webview_->widget());
    return {};
}

void GtkNativeWindow::destroy_webview() {
    if (!container_) return;
    gtk_widget_destroy(container_);
    container_ = nullptr;
    webview_.reset();
}

std::string GtkNativeWindow::title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    return title ? title : "";
}

void GtkNativeWindow::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

double GtkNativeWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    return w->events_.on_close_requested() ? FALSE : TRUE;  // FALSE lets GTK destroy the window
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    w->destroyed_ = true;
    w->container_ = nullptr;
    w->events_.on_destroyed();
}

}  // namespace qs::gtk
