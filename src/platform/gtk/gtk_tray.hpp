// A tray icon as a StatusNotifierItem on the session bus of D-Bus, through libayatana-appindicator:
// the desktop's tray (its StatusNotifierWatcher and hosts) shows it, with its menu over dbusmenu.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_menu.hpp"
#include "platform/platform.hpp"
#include "support/lifetime_token.hpp"
#include "support/owned_folder.hpp"

namespace qs::gtk {

// Where this run's folder of tray pictures goes (the user's runtime folder), and what its name starts
// with; folders of runs that ended without removing theirs are removed at the next start.
std::filesystem::path tray_files_base();
std::string tray_run_folder_prefix();

class GtkNativeTray final : public NativeTray {
public:
    // Puts the icon on the bus. Without a tray on the desktop it waits there, and shows once one
    // comes; only a failure of the library or of writing the icon fails.
    // The pictures go into a folder of their own inside `run` (this run's folder of tray pictures),
    // or inside the folder the view names.
    static Result<std::unique_ptr<GtkNativeTray>> create(const TrayView& view, TrayEvents& events,
                                                         std::shared_ptr<const RunFolder> run);
    ~GtkNativeTray() override;
    GtkNativeTray(const GtkNativeTray&) = delete;
    GtkNativeTray& operator=(const GtkNativeTray&) = delete;

    void update(const TrayView& view) override;

private:
    GtkNativeTray(TrayEvents& events, std::shared_ptr<const RunFolder> run)
        : events_(events), run_(std::move(run)) {}

    // Writes the icon's file when the icon or its folder changed; the name goes to the indicator.
    Result<void> write_icon(const TrayView& view);
    void show_texts(const TrayView& view);
    void show_menu(const TrayView& view);
    void remove_icon_files();
    void watch_clicks();
    static GDBusMessage* filter_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                        gpointer data);

    TrayEvents& events_;
    std::shared_ptr<const RunFolder> run_;  // held until the last icon of the run went
    std::string id_;                        // the item's id on the bus, unique in this process
    std::string path_;                      // the item's object path, which the library derives from the id
    GObjectPtr<AppIndicator> indicator_;
    // The icon file: a private folder (mode 0700) under `base_`, one file per picture shown.
    std::optional<std::filesystem::path> base_;  // the folder the view asked for; none: the run's
    std::filesystem::path folder_;
    std::filesystem::path icon_file_;
    std::string icon_name_;
    std::shared_ptr<const DecodedImage> icon_;
    std::string tooltip_;
    // The menu the indicator shows, and what it was built from.
    GObjectPtr<GtkWidget> menu_;
    MenuView shown_menu_;
    bool menu_stale_ = false;  // a choice was made in it since: GTK may show a check mark of its own
    std::shared_ptr<MenuCommandSink> sink_;
    // Middle clicks, seen on the bus as the host's calls to the item.
    GObjectPtr<GDBusConnection> bus_;
    guint filter_ = 0;
    // The bus filter's clicks reach the icon through this, once on the loop: it may be gone by then.
    LifetimeToken<GtkNativeTray> lifetime_{this};
};

}  // namespace qs::gtk
