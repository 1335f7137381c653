#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <utility>

#include "platform/gtk/gdk_monitors.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/guarded_entry.hpp"

namespace qs::gtk {
namespace {

// Chooses the monitor whose geometry contains the point, else the primary (or first) monitor.
GdkMonitor* monitor_for(GdkDisplay* display, std::optional<GdkPoint> point) {
    if (point) {
        if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, point->x, point->y)) return m;
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_monitor(display, 0);
}

void apply_size_limits(GtkWindow* window, const WindowDefinition& d) {
    GdkGeometry geometry{};
    int mask = 0;
    if (d.min_width || d.min_height) {
        geometry.min_width = static_cast<int>(d.min_width.value_or(0));
        geometry.min_height = static_cast<int>(d.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (d.max_width || d.max_height) {
        geometry.max_width = d.max_width ? static_cast<int>(*d.max_width) : G_MAXINT;
        geometry.max_height = d.max_height ? static_cast<int>(*d.max_height) : G_MAXINT;
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

// The icon's pixels match its size; the platform checked them.
Result<void> apply_icon(GtkWindow* window, const RgbaImage& icon) {
    // The window keeps its own copy of the pixels.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    if (!pixbuf) return make_error(ErrorKind::kPlatform, "the window icon could not be made from its pixels");
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    return {};
}

}  // namespace

Result<std::unique_ptr<GtkNativeWindow>> GtkNativeWindow::create(const WindowDefinition& d,
                                                                 const RgbaImage* icon,
                                                                 WindowEvents& events) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return make_error(ErrorKind::kPlatform, "failed to create a window");
    auto* window = GTK_WINDOW(widget);
    g_object_set_data(G_OBJECT(widget), kProgramWindowKey, GINT_TO_POINTER(1));
    auto native = std::make_unique<GtkNativeWindow>(widget, events, !d.theme.has_value());
    native->own_theme_ = d.theme;
    native->maximizable_ = d.maximizable;
    native->minimizable_ = d.minimizable;

    if (icon) {
        QS_TRY(apply_icon(window, *icon));
    }
    gtk_window_set_title(window, d.title.c_str());
    // GTK sizes are logical pixels; the window system scales them by the monitor's factor.
    gtk_window_set_default_size(window, static_cast<int>(d.width), static_cast<int>(d.height));
    apply_size_limits(window, d);
    gtk_window_set_resizable(window, d.resizable);
    gtk_window_set_deletable(window, d.closable);
    gtk_window_set_decorated(window, d.decorations);
    gtk_window_set_keep_above(window, d.always_on_top);
    gtk_window_set_keep_below(window, d.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, d.focus);
    if (d.visible_on_all_workspaces) gtk_window_stick(window);
    if (d.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    if (d.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *d.theme == Theme::Dark ? TRUE : FALSE, nullptr);
    }

    std::optional<GdkPoint> requested;
    if (d.x && d.y) {
        requested = GdkPoint{static_cast<int>(*d.x), static_cast<int>(*d.y)};
        gtk_window_move(window, requested->x, requested->y);
    }
    if (d.center) {
        if (GdkMonitor* monitor = monitor_for(gdk_display_get_default(), requested)) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            // GTK places the client area; the window manager adds its frame around it.
            const int w = static_cast<int>(d.width);
            const int h = static_cast<int>(d.height);
            gtk_window_move(window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
        }
    }
    if (d.maximized) gtk_window_maximize(window);
    if (d.fullscreen) gtk_window_fullscreen(window);

    gtk_widget_realize(widget);
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (d.resizable) functions |= GDK_FUNC_RESIZE;
        if (d.minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (d.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        if (!d.closable) functions &= ~GDK_FUNC_CLOSE;
        gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
    }
    if (d.visible) gtk_widget_show(widget);
    return native;
}

// Window flags without a counterpart on GTK/X11, left to the window manager: content protection
// (screen-capture exclusion), the drop shadow and the title-bar styles.

GtkNativeWindow::GtkNativeWindow(GtkWidget* window, WindowEvents& events, bool follows_system_theme)
    : window_(window), events_(events), scale_factor_(gtk_widget_get_scale_factor(window)) {
    // A context menu grabs the input of its window group, and GTK drops a close request for a
    // window of a group under a grab. The menus stay in the default group, so that a close
    // request reaches this window while its menu is open, and closes the menu first.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(window_));
    g_object_unref(group);  // the window holds it
    connect(connections_, window_, "delete-event", &GtkNativeWindow::on_delete, this);
    connect(connections_, window_, "destroy", &GtkNativeWindow::on_destroy, this);
    connect(connections_, window_, "configure-event", &GtkNativeWindow::on_configure, this);
    connect(connections_, window_, "window-state-event", &GtkNativeWindow::on_window_state, this);
    connect(connections_, window_, "focus-in-event", &GtkNativeWindow::on_focus_in, this);
    connect(connections_, window_, "focus-out-event", &GtkNativeWindow::on_focus_out, this);
    connect(connections_, window_, "notify::scale-factor", &GtkNativeWindow::on_scale_factor, this);
    if (follows_system_theme) {
        theme_ = system_theme();
        GtkSettings* settings = gtk_settings_get_default();
        connect(connections_, settings, "notify::gtk-application-prefer-dark-theme",
                &GtkNativeWindow::on_theme_setting, this);
        connect(connections_, settings, "notify::gtk-theme-name", &GtkNativeWindow::on_theme_setting, this);
    }
    // The web view sits in a container that fills the client area below the menu bar, so that it
    // can be removed on its own while the window stays.
    layout_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), layout_);
    gtk_widget_show(layout_);
    container_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(layout_), container_, TRUE, TRUE, 0);
    gtk_widget_show(container_);
    // The menu bar's accelerators. GtkWindow tries them before it hands a key to the focused widget,
    // so they work while the web view has the focus.
    accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_.get());
    menu_sink_ = std::make_shared<MenuCommandSink>([this](std::uint64_t command) {
        if (destroyed_) return;
        menu_bar_may_differ();
        events_.on_menu_command(command);
    });
}

GtkNativeWindow::~GtkNativeWindow() {
    menu_sink_.reset();
    destroy_popups();
    connections_.clear();
    webview_.reset();
    if (!destroyed_) gtk_widget_destroy(window_);
}

Result<void> GtkNativeWindow::create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) {
    if (destroyed_) return make_error(ErrorKind::kNotFound, "the window is gone");
    QS_TRY_ASSIGN(view, WebKitView::create(view_spec, events));
    webview_ = std::move(view);
    if (container_ == nullptr) {
        // The web view was destroyed before, and its container with it.
        container_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(layout_), container_, TRUE, TRUE, 0);
        gtk_widget_show(container_);
    }
    gtk_box_pack_start(GTK_BOX(container_), webview_->widget(), TRUE, TRUE, 0);
    gtk_widget_show(webview_->widget());
    if (view_spec.focus) gtk_widget_grab_focus(webview_->widget());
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

void GtkNativeWindow::close() {
    if (!destroyed_) gtk_widget_destroy(window_);
}

WindowGeometry GtkNativeWindow::geometry() const {
    WindowGeometry geometry;
    GdkWindow* gdk_window = destroyed_ ? nullptr : gtk_widget_get_window(window_);
    if (gdk_window == nullptr) return geometry;
    // GDK's coordinates are logical pixels.
    const int scale = gtk_widget_get_scale_factor(window_);
    // The size is GDK's own; the corner on the screen and the frame take the X server a round trip
    // each, so they are kept from the window's configure events and asked for only before the first.
    PhysicalPosition origin;
    if (position_) {
        origin = *position_;
    } else {
        int x = 0, y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        origin = {x * scale, y * scale};
    }
    geometry.inner = {origin,
                      {gdk_window_get_width(gdk_window) * scale, gdk_window_get_height(gdk_window) * scale}};
    if (!frame_) {
        // The window manager's frame around it, as far as it tells.
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        frame_ =
            PhysicalRect{{frame.x * scale, frame.y * scale}, {frame.width * scale, frame.height * scale}};
    }
    geometry.outer = *frame_;
    return geometry;
}

WindowState GtkNativeWindow::state() const {
    WindowState state;
    if (destroyed_) return state;
    auto* window = GTK_WINDOW(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    const int flags = gdk_window != nullptr ? gdk_window_get_state(gdk_window) : 0;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // Follows the focus events, as window:focus and window:blur do.
    state.focused = gtk_window_is_active(window) != FALSE;
    state.decorated = gtk_window_get_decorated(window) != FALSE;
    state.resizable = gtk_window_get_resizable(window) != FALSE;
    state.maximizable = maximizable_;
    state.minimizable = minimizable_;
    state.closable = gtk_window_get_deletable(window) != FALSE;
    state.visible = gtk_widget_get_visible(window_) != FALSE;
    state.enabled = gtk_widget_get_sensitive(window_) != FALSE;
    return state;
}

double GtkNativeWindow::scale_factor() const {
    return destroyed_ ? 1.0 : gtk_widget_get_scale_factor(window_);
}

Theme GtkNativeWindow::theme() const { return theme_ ? *theme_ : own_theme_.value_or(Theme::Light); }

std::optional<MonitorInfo> GtkNativeWindow::current_monitor() const {
    GdkWindow* gdk_window = destroyed_ ? nullptr : gtk_widget_get_window(window_);
    if (gdk_window == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (monitor == nullptr) return std::nullopt;
    return describe_monitor(monitor);
}

void GtkNativeWindow::set_maximized(bool maximized) {
    if (destroyed_) return;
    if (maximized) {
        gtk_window_maximize(GTK_WINDOW(window_));
    } else {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    }
}

PhysicalSize GtkNativeWindow::client_size() const {
    // GTK's sizes are logical pixels.
    const int scale = gtk_widget_get_scale_factor(window_);
    return {gtk_widget_get_allocated_width(window_) * scale,
            gtk_widget_get_allocated_height(window_) * scale};
}

Theme GtkNativeWindow::system_theme() const {
    // Dark when the settings ask applications for a dark look, or when the theme itself is a dark
    // variant ("Adwaita-dark", "Name:dark").
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
                 nullptr);
    const std::string theme_name = name ? name : "";
    g_free(name);
    const bool dark_name = theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
    return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

gboolean GtkNativeWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    w->frame_.reset();  // moved or resized: the frame is asked for anew
    const int scale = gtk_widget_get_scale_factor(w->window_);
    const PhysicalSize size{event->configure.width * scale, event->configure.height * scale};
    // The client area's corner on the screen, which the configure event gives relative to the
    // parent only.
    PhysicalPosition position{event->configure.x * scale, event->configure.y * scale};
    if (GdkWindow* gdk_window = gtk_widget_get_window(w->window_)) {
        int x = 0, y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        position = {x * scale, y * scale};
    }
    if (w->size_ != size) {
        w->size_ = size;
        w->events_.on_resized(size);
    }
    if (w->position_ != position) {
        w->position_ = position;
        w->events_.on_moved(position);
    }
    return FALSE;  // GTK goes on with its own handling
}

gboolean GtkNativeWindow::on_window_state(GtkWidget*, GdkEvent*, gpointer self) {
    // Maximized, fullscreen or back: the window manager may give the window another frame.
    static_cast<GtkNativeWindow*>(self)->frame_.reset();
    return FALSE;
}

gboolean GtkNativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->events_.on_focus_changed(true);
    return FALSE;
}

gboolean GtkNativeWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->events_.on_focus_changed(false);
    return FALSE;
}

void GtkNativeWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    const int scale = gtk_widget_get_scale_factor(w->window_);
    if (scale == w->scale_factor_) return;
    w->scale_factor_ = scale;
    w->events_.on_scale_changed(scale, w->client_size());
}

void GtkNativeWindow::on_theme_setting(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    const Theme theme = w->system_theme();
    if (w->theme_ == theme) return;
    w->theme_ = theme;
    w->events_.on_theme_changed(theme);
}

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    w->destroy_popups();
    return w->events_.on_close_requested() ? FALSE : TRUE;  // FALSE lets GTK destroy the window
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    w->destroyed_ = true;
    w->layout_ = nullptr;
    w->container_ = nullptr;
    w->bar_holder_ = nullptr;
    w->notice_ = nullptr;
    w->notice_action_ = nullptr;
    w->forget_menu_bar();
    w->destroy_popups();
    w->events_.on_destroyed();
}

void GtkNativeWindow::minimize() {
    if (!destroyed_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkNativeWindow::show_about(const std::string& title, const std::string& text) {
    if (destroyed_) return;
    // Not modal: the window goes on working while the box is open; it goes with the window.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkNativeWindow::on_about_response), nullptr);
    gtk_widget_show(dialog);
}

void GtkNativeWindow::on_about_response(GtkDialog* dialog, gint, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void GtkNativeWindow::show_notice(const PageNotice& notice, std::function<void()> on_action) {
    if (destroyed_) return;
    hide_notice();
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* text = gtk_label_new(notice.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0F);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), notice.action.c_str(), GTK_RESPONSE_OK);
    connect(notice_connections_, bar, "response", &GtkNativeWindow::on_notice_response, this);
    // Between the menu bar and the page: the page keeps its place in the window, only lower.
    gtk_box_pack_start(GTK_BOX(layout_), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(layout_), bar, bar_holder_ != nullptr ? 1 : 0);
    gtk_widget_show_all(bar);
    notice_ = bar;
    notice_action_ = std::move(on_action);
}

void GtkNativeWindow::hide_notice() {
    notice_action_ = nullptr;
    notice_connections_.clear();
    if (GtkWidget* bar = std::exchange(notice_, nullptr); bar != nullptr && !destroyed_)
        gtk_widget_destroy(bar);
}

void GtkNativeWindow::on_notice_response(GtkInfoBar*, gint response, gpointer self) {
    if (response != GTK_RESPONSE_OK) return;
    // The action may hide or replace the notice, and this function with it.
    const std::function<void()> action = static_cast<GtkNativeWindow*>(self)->notice_action_;
    if (action) action();
}

void GtkNativeWindow::ask_wait_or_reload(const WaitOrReloadQuestion& question,
                                         std::function<void(WaitOrReload)> answer) {
    if (destroyed_) return;
    // Modal for the window, not for the loop: the engine goes on, and the box goes with the window.
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.reload.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.wait.c_str(), GTK_RESPONSE_ACCEPT);
    // Waiting keeps the page: it is what Enter and closing the box choose.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    using Answer = std::function<void(WaitOrReload)>;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
            guarded_entry([box, response, data] {
                Answer once = std::exchange(*static_cast<Answer*>(data), nullptr);
                gtk_widget_destroy(GTK_WIDGET(box));
                if (once) once(response == GTK_RESPONSE_REJECT ? WaitOrReload::kReload : WaitOrReload::kWait);
            });
        }),
        new Answer(std::move(answer)), +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); },
        GConnectFlags{});
    gtk_widget_show(dialog);
}

}  // namespace qs::gtk
