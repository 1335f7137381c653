#include "platform/gtk/gtk_tray.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <utility>

#include "platform/gtk/gdk_monitors.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/idle.hpp"
#include "platform/guarded_entry.hpp"

// How the tray's view maps onto a StatusNotifierItem made by libayatana-appindicator (without the
// library's fallback to the XEmbed tray; see indicator_type):
//   icon      the library takes icon names, not pixels: the picture is written as a PNG file into
//             a private folder (mode 0700) and named, with the folder as the icon theme path. Each
//             new picture gets a new file name, so that hosts never show a cached old one, and the
//             files go with the icon.
//   title     the item's Title, and the label that hosts which show one put next to the icon.
//   tooltip   the library sends no ToolTip property. The tooltip becomes the icon's accessible
//             description, and the Title when there is no title: hosts that get no tool tip show
//             the Title in its place.
//   visible   the status: Active, or Passive (hosts hide passive items).
//   menu      a GtkMenu the library exports over dbusmenu; with no menu, an empty one (the
//             library puts no item on the bus without a menu).
//   clicks    hosts open the menu on a left or right click themselves and tell the program
//             nothing; the library's item has no Activate method. A middle click reaches the item
//             as SecondaryActivate, which is reported as a middle click.
//   menu_on_left_click  no counterpart: the host decides what a left click does.

namespace qs::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Where the library puts its items: this path and the id made safe for a path.
constexpr const char* kItemPathPrefix = "/org/ayatana/NotificationItem/";

// Letters and digits as they are, anything else '_': the program's name as part of an item id.
std::string id_part(const char* text) {
    std::string part = text != nullptr ? text : "";
    for (char& c : part) {
        if (!g_ascii_isalnum(c)) c = '_';
    }
    return part.empty() ? std::string("program") : part;
}

// The library's AppIndicator without its fallback. With no StatusNotifierWatcher on the bus the
// library would put up a GtkStatusIcon (the old XEmbed tray, which current desktops lack), and its
// code for that reads past the end of the icon theme's search path: AddressSanitizer stops the
// program there. Without it an icon waits on the bus until a watcher comes.
GType indicator_type() {
    static const GType type = [] {
        GTypeQuery parent{};
        g_type_query(APP_INDICATOR_TYPE, &parent);
        return g_type_register_static_simple(
            APP_INDICATOR_TYPE, "QuillstoneTrayIndicator", parent.class_size,
            [](gpointer klass, gpointer) {
                auto* indicator = static_cast<AppIndicatorClass*>(klass);
                indicator->fallback = nullptr;
                indicator->unfallback = nullptr;
            },
            parent.instance_size, nullptr, static_cast<GTypeFlags>(0));
    }();
    return type;
}

// The items of this process, numbered.
std::string next_item_id() {
    static std::atomic<unsigned> counter{0};
    std::string id = id_part(g_get_prgname());
    id += "_tray_";
    id += std::to_string(++counter);
    return id;
}

// A new name for each picture written.
std::string next_icon_name() {
    static std::atomic<unsigned> counter{0};
    std::string name = "icon-";
    name += std::to_string(++counter);
    return name;
}

// A middle click the host reported, on its way to the event loop.
// What the bus filter looks for, and where it sends a click: to the icon, on the loop, with the
// pointer's position when the host gave none. It lives until the connection says the filter is gone.
struct ClickFilter {
    std::string path;
    std::function<void(TrayClick click, bool pointer_position)> deliver;
};

}  // namespace

std::filesystem::path tray_files_base() {
    // The user's runtime folder (GLib falls back to the cache folder without one).
    if (const char* runtime = g_get_user_runtime_dir(); runtime != nullptr && *runtime != '\0')
        return runtime;
    return g_get_tmp_dir();
}

std::string tray_run_folder_prefix() {
    // Taken once: the clean-up at the start and the folder made later look for the same names.
    static const std::string prefix = id_part(g_get_prgname()) + "-tray-run";
    return prefix;
}

Result<std::unique_ptr<GtkNativeTray>> GtkNativeTray::create(const TrayView& view, TrayEvents& events,
                                                             std::shared_ptr<const RunFolder> run) {
    if (!view.icon) return make_error("the tray icon has no picture");
    if (!run) return make_error(ErrorKind::kPlatform, "there is no folder for the tray's pictures");
    std::unique_ptr<GtkNativeTray> tray(new GtkNativeTray(events, std::move(run)));
    QS_TRY(tray->write_icon(view));
    tray->id_ = next_item_id();
    tray->path_ = std::string(kItemPathPrefix) + tray->id_;
    // As app_indicator_new_with_path makes one, of the type without the fallback.
    gpointer indicator =
        g_object_new(indicator_type(), "id", tray->id_.c_str(), "category", "ApplicationStatus", "icon-name",
                     tray->icon_name_.c_str(), "icon-theme-path", tray->folder_.c_str(), nullptr);
    if (indicator == nullptr)
        return make_error(ErrorKind::kPlatform, "libayatana-appindicator made no indicator");
    tray->indicator_ = GObjectPtr<AppIndicator>::adopt(static_cast<AppIndicator*>(indicator));
    tray->sink_ = std::make_shared<MenuCommandSink>([raw = tray.get()](std::uint64_t command) {
        raw->menu_stale_ = true;
        raw->events_.on_menu_command(command);
    });
    tray->update(view);
    tray->watch_clicks();
    return tray;
}

GtkNativeTray::~GtkNativeTray() {
    if (filter_ != 0) g_dbus_connection_remove_filter(bus_.get(), filter_);
    sink_.reset();
    if (indicator_) {
        // Passive first, which hosts take as "hide it"; the last reference then takes the item and
        // its menu off the bus.
        app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
        indicator_.reset();
    }
    // GTK's menus belong to their own popup windows until destroyed.
    if (menu_) gtk_widget_destroy(menu_.get());
    menu_.reset();
    remove_icon_files();
}

void GtkNativeTray::update(const TrayView& view) {
    if (!indicator_) return;
    if (auto written = write_icon(view); !written) {
        // The old picture stays; nothing else can be done about a folder that cannot be written.
        g_warning("the tray icon's picture could not be written: %s", written.error().c_str());
    }
    show_texts(view);
    app_indicator_set_status(indicator_.get(),
                             view.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    show_menu(view);
}

Result<void> GtkNativeTray::write_icon(const TrayView& view) {
    const bool same_base = base_ == view.temp_folder && !folder_.empty();
    const bool same_picture =
        view.icon == icon_ || (view.icon && icon_ && view.icon->width == icon_->width &&
                               view.icon->height == icon_->height && view.icon->rgba == icon_->rgba);
    if (!view.icon || (same_base && same_picture)) return {};

    std::filesystem::path folder = folder_;
    if (!same_base) {
        // A folder the view names was checked by the shell and is never created here.
        const std::filesystem::path base = view.temp_folder ? *view.temp_folder : run_->path();
        std::string pattern = (base / (id_part(g_get_prgname()) + "-tray-XXXXXX")).string();
        if (g_mkdtemp_full(pattern.data(), 0700) == nullptr)
            return make_error(ErrorKind::kPlatform,
                              "cannot create a folder in " + base.string() + ": " + std::strerror(errno));
        folder = pattern;
        // Outside the run's folder it is noted there, so that it goes after a killed run too.
        if (view.temp_folder) run_->note_elsewhere(folder);
    }
    GdkPixbuf* pixbuf = pixbuf_from_image(*view.icon);
    if (pixbuf == nullptr) return make_error("the picture's pixels do not match its size");
    const std::string name = next_icon_name();
    const std::filesystem::path file = folder / (name + ".png");
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (saved == FALSE) {
        std::string reason = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        std::error_code ignored;
        if (folder != folder_) std::filesystem::remove_all(folder, ignored);
        return make_error(ErrorKind::kPlatform, "cannot write " + file.string() + ": " + reason);
    }

    // The new picture is in place before the item names it; the old files go after.
    const std::filesystem::path old_folder = folder_;
    const std::filesystem::path old_file = icon_file_;
    folder_ = folder;
    icon_file_ = file;
    icon_name_ = name;
    icon_ = view.icon;
    base_ = view.temp_folder;
    if (indicator_) {
        if (old_folder != folder_) app_indicator_set_icon_theme_path(indicator_.get(), folder_.c_str());
        app_indicator_set_icon_full(indicator_.get(), icon_name_.c_str(), tooltip_.c_str());
    }
    std::error_code ignored;
    if (!old_file.empty()) std::filesystem::remove(old_file, ignored);
    if (!old_folder.empty() && old_folder != folder_) std::filesystem::remove_all(old_folder, ignored);
    return {};
}

void GtkNativeTray::show_texts(const TrayView& view) {
    if (view.tooltip != tooltip_) {
        tooltip_ = view.tooltip;
        app_indicator_set_icon_full(indicator_.get(), icon_name_.c_str(), tooltip_.c_str());
    }
    const std::string& title = view.title.empty() ? view.tooltip : view.title;
    app_indicator_set_title(indicator_.get(), title.c_str());
    app_indicator_set_label(indicator_.get(), view.title.c_str(), view.title.c_str());
}

void GtkNativeTray::show_menu(const TrayView& view) {
    static const MenuView kNoMenu;
    const MenuView& entries = view.menu ? *view.menu : kNoMenu;
    if (menu_ && !menu_stale_ && shown_menu_ == entries) return;
    GtkWidget* menu = build_menu(entries, MenuBuild{sink_, nullptr});
    GObjectPtr<GtkWidget> held = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(menu)));
    app_indicator_set_menu(indicator_.get(), GTK_MENU(menu));
    if (menu_) gtk_widget_destroy(menu_.get());
    menu_ = std::move(held);
    shown_menu_ = entries;
    menu_stale_ = false;
}

void GtkNativeTray::remove_icon_files() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
    icon_file_.clear();
}

void GtkNativeTray::watch_clicks() {
    // The library's item lives on the process's connection to the session bus; its method calls
    // pass this filter on their way in. No bus: no clicks (and no tray until there is one).
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return;
    }
    bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
    filter_ = g_dbus_connection_add_filter(
        bus, &GtkNativeTray::filter_message,
        new ClickFilter{path_, lifetime_.guard([](GtkNativeTray& tray, TrayClick click, bool pointer) {
                            if (pointer) click.position = pointer_position().value_or(PhysicalPosition{});
                            tray.events_.on_tray_click(click);
                        })},
        [](gpointer data) { delete static_cast<ClickFilter*>(data); });
}

GDBusMessage* GtkNativeTray::filter_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                            gpointer data) {
    // Runs on GDBus's own thread: it only reads the message and queues the click for the loop.
    if (incoming == FALSE || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const auto* filter = static_cast<const ClickFilter*>(data);
    const char* path = g_dbus_message_get_path(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (path == nullptr || interface == nullptr || member == nullptr || filter->path != path ||
        std::strcmp(interface, kItemInterface) != 0) {
        return message;
    }
    TrayClick click{TrayClick::Button::kMiddle, false, {}};
    bool pointer = false;
    GVariant* body = g_dbus_message_get_body(message);
    if (std::strcmp(member, "SecondaryActivate") == 0 && body != nullptr &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)"))) {
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(body, "(ii)", &x, &y);
        click.position = {x, y};
    } else if (std::strcmp(member, "XAyatanaSecondaryActivate") == 0) {
        pointer = true;
    } else {
        return message;
    }
    run_when_idle([deliver = filter->deliver, click, pointer] { deliver(click, pointer); },
                  G_PRIORITY_DEFAULT);
    return message;
}

Result<std::unique_ptr<NativeTray>> GtkPlatform::create_tray(const TrayView& view, TrayEvents& events) {
    if (!tray_files_) {
        QS_TRY_ASSIGN(made, RunFolder::create(tray_files_base(), tray_run_folder_prefix()));
        tray_files_ = std::move(made);
    }
    QS_TRY_ASSIGN(tray, GtkNativeTray::create(view, events, tray_files_));
    return std::unique_ptr<NativeTray>(std::move(tray));
}

}  // namespace qs::gtk
