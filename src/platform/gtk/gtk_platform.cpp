#include <gio/gio.h>

#include <cstring>
#include <utility>

#include "platform/gtk/gtk_backend.hpp"

namespace qs {

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

namespace gtk {
namespace {

std::string take_error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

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
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

// The icon's pixels match its size; the platform checked them.
Result<void> apply_icon(GtkWindow* window, const RgbaImage& icon) {
    // The window keeps its own copy of the pixels.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    if (!pixbuf) return make_error("the window icon could not be made from its pixels");
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    return {};
}

}  // namespace

GtkPlatform::~GtkPlatform() {
    if (loop_) g_main_loop_unref(loop_);
}

Result<void> GtkPlatform::initialize() {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return make_error(std::string("cannot open a display for the window system (DISPLAY is ") +
                          (display ? std::string("\"") + display + "\"" : std::string("not set")) + ")");
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    return {};
}

void GtkPlatform::schedule_first_turn() {
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) -> gboolean {
            static_cast<GtkPlatform*>(self)->run_first_turn();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

int GtkPlatform::run_loop() {
    g_main_loop_run(loop_);
    return exit_code_;
}

void GtkPlatform::quit(int exit_code) {
    exit_code_ = exit_code;
    if (loop_) g_main_loop_quit(loop_);
}

std::optional<std::filesystem::path> GtkPlatform::local_app_data_folder() const {
    // $XDG_DATA_HOME, else ~/.local/share: the local, per-user data folder.
    const char* folder = g_get_user_data_dir();
    if (!folder || !*folder) return std::nullopt;
    return std::filesystem::path(folder);
}

Result<void> GtkPlatform::open_with_default_handler_impl(const std::string& target) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) return make_error(take_error_text(error));
    return {};
}

Result<std::unique_ptr<NativeWindow>> GtkPlatform::create_window_impl(const WindowDefinition& d,
                                                                      const RgbaImage* icon, WindowEvents& events) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return make_error("failed to create a window");
    auto* window = GTK_WINDOW(widget);
    auto native = std::make_unique<GtkNativeWindow>(widget, events);

    if (icon) {
        if (auto ok = apply_icon(window, *icon); !ok) return ok.forward_error();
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
    if (d.has_position()) {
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
    return std::unique_ptr<NativeWindow>(std::move(native));
}

}  // namespace gtk
}  // namespace qs
