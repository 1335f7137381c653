/*
 * Runs the program's GLib main loop and answers its questions about the desktop: folders,
 * monitors, the pointer, the network and new windows. `initialize` comes first, because it opens
 * the display and makes the loop that `run_loop` later blocks on. The first turn, delayed tasks
 * and the network callback are started by GLib sources or signals and run inside `guarded_entry`.
 * `quit` stores the exit code and stops the loop, and `run_loop` then returns that code.
 */
#include "platform/gtk/gtk_platform.hpp"

#include <cstring>
#include <utility>

#include <gio/gio.h>

#include "platform/gtk/gdk_monitors.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/idle.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/guarded_entry.hpp"
#include "support/xdg_dirs.hpp"

namespace qs {

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

namespace gtk {
namespace {

// Takes ownership of the error: the message belongs to it, so the text is copied before the error
// is freed.
std::string take_error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// An unset variable gives nullopt, a variable set to nothing gives an empty string; callers tell
// the two apart.
std::optional<std::string> environment_value(std::string_view name) {
    const char* value = g_getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

// An empty HOME counts as unset. The result may still be empty, so callers check before they build
// a path on it.
std::string home_folder() {
    if (auto home = environment_value("HOME"); home && !home->empty()) return *home;
    const char* home = g_get_home_dir();
    return home ? home : "";
}

// The named folders of user-dirs.dirs, and the one default the rules give (the desktop).
std::optional<std::string> user_folder(std::string_view key, const std::string& home) {
    const auto config = xdg_base_directory(environment_value, "XDG_CONFIG_HOME", home, ".config");
    std::string text;
    if (config) {
        gchar* contents = nullptr;
        gsize length = 0;
        // A missing or unreadable file is no error: `text` stays empty and the lookup below still
        // runs, so the desktop default can apply.
        if (g_file_get_contents((*config + "/user-dirs.dirs").c_str(), &contents, &length, nullptr)) {
            text.assign(contents, length);
            g_free(contents);
        }
    }
    if (auto folder = xdg_user_directory(text, key, home)) return folder;
    // With home "/home/user" this gives "/home/user/Desktop". Other keys end as nullopt, which
    // leaves the fallback to the caller.
    if (key == "XDG_DESKTOP_DIR" && !home.empty()) return home + "/Desktop";
    return std::nullopt;
}

}  // namespace

// Unlike `known_folder(KnownFolder::kDownload)`, which reports nothing when no download folder is
// configured, this falls back to the home folder.
std::filesystem::path user_download_folder() {
    const std::string home = home_folder();
    return user_folder("XDG_DOWNLOAD_DIR", home).value_or(home);
}

GtkPlatform::~GtkPlatform() {
    // The monitor outlives this object and its handler holds `this`, so the handler must go first.
    // A nonzero id also means that the monitor was found.
    if (network_handler_ != 0) g_signal_handler_disconnect(network_monitor_, network_handler_);
    if (loop_) g_main_loop_unref(loop_);
}

Result<void> GtkPlatform::initialize() {
    // `gtk_init_check` reports a missing display, where `gtk_init` would end the process.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return make_error(ErrorKind::kPlatform,
                          std::string("cannot open a display for the window system (DISPLAY is ") +
                              (display ? std::string("\"") + display + "\"" : std::string("not set")) + ")");
    }
    // A null context means the default one, where the idle and timeout sources below are attached
    // too.
    loop_ = g_main_loop_new(nullptr, FALSE);
    // Tray pictures of runs that were killed before they could remove them.
    remove_stale_run_folders(tray_files_base(), tray_run_folder_prefix());
    return {};
}

void GtkPlatform::schedule_first_turn() {
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self) -> gboolean {
            guarded_entry([self] { static_cast<GtkPlatform*>(self)->run_first_turn(); });
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

int GtkPlatform::run_loop() {
    g_main_loop_run(loop_);
    return exit_code_;
}

void GtkPlatform::post(std::function<void()> task) { run_when_idle(std::move(task)); }

void GtkPlatform::watch_network(std::function<void()> on_available) {
    on_network_available_ = std::move(on_available);
    // A later call only swaps the callback; a second handler would report each return twice.
    if (network_handler_ != 0) return;
    network_monitor_ = g_network_monitor_get_default();
    if (!network_monitor_) return;
    // Read before connecting, so that the first signal is compared with the real state and not
    // with the initial `true`.
    network_available_ = g_network_monitor_get_network_available(network_monitor_) != FALSE;
    network_handler_ = g_signal_connect(network_monitor_, "network-changed",
                                        G_CALLBACK(&GtkPlatform::on_network_changed), this);
}

void GtkPlatform::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    // The monitor also reports changes that leave the network as it was; only its return counts.
    const bool back = available && !self->network_available_;
    // Stored before the callback runs, so a signal that arrives during it is compared with the new
    // state. Starting online, the signals true, false, true call back once, on the last.
    self->network_available_ = available != FALSE;
    if (back && self->on_network_available_) guarded_entry([self] { self->on_network_available_(); });
}

void GtkPlatform::quit(int exit_code) {
    // Set before the loop is stopped, since `run_loop` reads it as soon as the loop returns.
    exit_code_ = exit_code;
    if (loop_) g_main_loop_quit(loop_);
}

void GtkPlatform::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    // GLib carries only a pointer, so the task moves to the heap. The destroy notify frees it when
    // the source goes, whether or not the task ran.
    auto* held = new std::function<void()>(std::move(task));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            guarded_entry([data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::vector<MonitorInfo> GtkPlatform::monitors() const { return display_monitors(); }

std::optional<PhysicalPosition> GtkPlatform::cursor_position() const { return pointer_position(); }

std::optional<std::filesystem::path> GtkPlatform::known_folder(KnownFolder folder) const {
    const std::string home = home_folder();
    const auto base = [&home](std::string_view variable, std::string_view default_under_home) {
        return xdg_base_directory(environment_value, variable, home, default_under_home);
    };
    std::optional<std::string> found;
    switch (folder) {
        case KnownFolder::kHome:
            // A relative HOME is refused, so a result here is an absolute path.
            if (home.starts_with('/')) found = home;
            break;
        case KnownFolder::kConfig:
            found = base("XDG_CONFIG_HOME", ".config");
            break;
        case KnownFolder::kData:
        // XDG does not separate roaming from local data, so both kinds share one folder.
        case KnownFolder::kLocalData:
            found = base("XDG_DATA_HOME", ".local/share");
            break;
        case KnownFolder::kCache:
            found = base("XDG_CACHE_HOME", ".cache");
            break;
        case KnownFolder::kExecutable:
            found = base("XDG_BIN_HOME", ".local/bin");
            break;
        case KnownFolder::kFont:
            if (auto data = base("XDG_DATA_HOME", ".local/share")) found = *data + "/fonts";
            break;
        case KnownFolder::kRuntime:
            // No default: without the variable the system has no runtime folder for the user.
            if (auto runtime = environment_value("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/'))
                found = *runtime;
            break;
        case KnownFolder::kTemp:
            found = g_get_tmp_dir();
            break;
        case KnownFolder::kResource: {
            std::error_code ec;
            // The link names the running executable: for "/opt/app/bin/app" the result is
            // "/opt/app/bin". The error code overload keeps a failed read from throwing, and it
            // ends as nullopt.
            const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (!ec && program.has_parent_path()) return program.parent_path();
            break;
        }
        case KnownFolder::kDesktop:
            found = user_folder("XDG_DESKTOP_DIR", home);
            break;
        case KnownFolder::kDocument:
            found = user_folder("XDG_DOCUMENTS_DIR", home);
            break;
        case KnownFolder::kDownload:
            found = user_folder("XDG_DOWNLOAD_DIR", home);
            break;
        case KnownFolder::kAudio:
            found = user_folder("XDG_MUSIC_DIR", home);
            break;
        case KnownFolder::kPicture:
            found = user_folder("XDG_PICTURES_DIR", home);
            break;
        case KnownFolder::kPublic:
            found = user_folder("XDG_PUBLICSHARE_DIR", home);
            break;
        case KnownFolder::kTemplate:
            found = user_folder("XDG_TEMPLATES_DIR", home);
            break;
        case KnownFolder::kVideo:
            found = user_folder("XDG_VIDEOS_DIR", home);
            break;
    }
    // An empty string counts as not found, so callers never receive an empty path from a lookup
    // that went through `found`.
    if (!found || found->empty()) return std::nullopt;
    return std::filesystem::path(*found);
}

InstanceClaim GtkPlatform::claim_profile(const std::filesystem::path& profile) {
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    return gtk::claim_profile(profile);
}

Result<void> GtkPlatform::open_with_default_handler_impl(const std::string& target) {
    GError* error = nullptr;
    // The target must be a URI, not a plain file path. On failure the error passes to
    // `take_error_text`, which frees it.
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error))
        return make_error(ErrorKind::kPlatform, take_error_text(error));
    return {};
}

Result<std::unique_ptr<NativeWindow>> GtkPlatform::create_window_impl(const WindowDefinition& definition,
                                                                      const RgbaImage* icon,
                                                                      WindowEvents& events) {
    // A null `icon` is allowed and leaves the window without one of its own.
    QS_TRY_ASSIGN(window, GtkNativeWindow::create(definition, icon, events));
    return std::unique_ptr<NativeWindow>(std::move(window));
}

}  // namespace gtk
}  // namespace qs
