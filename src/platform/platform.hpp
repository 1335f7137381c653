// The narrow interface the window shell needs from an operating system: an event loop, native
// windows with a web view inside, menus, tray icons, the user's known folders and the
// default-handler launch.
// Backends adapt engine callbacks to these calls and hold no rules of their own.
// Each concept has a header of its own: geometry, menus, tray, webview, window; this one holds the
// platform itself and includes them all.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest/rgba_image.hpp"
#include "manifest/window_definition.hpp"
#include "platform/geometry.hpp"
#include "platform/menus.hpp"
#include "platform/tray.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "support/file_path.hpp"
#include "support/result.hpp"

namespace qs {

// A folder of the user's or of the system's that the program can ask for by kind.
enum class KnownFolder {
    kHome,
    kConfig,     // the user's settings (Linux $XDG_CONFIG_HOME; Windows the roaming application data)
    kData,       // the user's data (Linux $XDG_DATA_HOME; Windows the roaming application data)
    kLocalData,  // data that stays on this machine (Linux $XDG_DATA_HOME; Windows the local one)
    kCache,
    kRuntime,     // Linux $XDG_RUNTIME_DIR; Windows has none
    kExecutable,  // the user's own programs (Linux $XDG_BIN_HOME); Windows has none
    kFont,        // the user's fonts (Windows: the system's)
    kTemp,
    kResource,  // the folder that holds this program's executable
    kDesktop,
    kDocument,
    kDownload,
    kAudio,
    kPicture,
    kPublic,
    kTemplate,
    kVideo,
};

// What a start finds when it claims the profile folder.
enum class InstanceClaim {
    kFirst,                  // no other process of this program uses the profile
    kAnotherBroughtForward,  // another does, and has brought its window forward
    kAnotherRunning,         // another does, and could not be asked to come forward
};

class Platform {
public:
    virtual ~Platform() = default;

    // Makes the event loop and the window system's resources.
    virtual Result<void> initialize() = 0;
    // Runs `task` once, at the first turn of the event loop, after the tasks queued before it.
    void at_first_turn(std::function<void()> task);
    // Runs the event loop until quit() or a quit message; returns the exit code.
    int run();
    // Asks the loop to end with `exit_code` once no event is being handled.
    virtual void quit(int exit_code) = 0;
    // Runs `task` once on the event-loop thread, `delay` from now.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Runs `task` on the event loop once the current event has been handled.
    virtual void post(std::function<void()> task) = 0;
    // Calls `on_available` whenever the system reports that the network has become available;
    // once per change. A backend that cannot tell never calls it.
    virtual void watch_network(std::function<void()> on_available);

    // Makes a window from `definition`, with `icon` (checked here: its pixels must match its size).
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowDefinition& definition,
                                                        const RgbaImage* icon, WindowEvents& events);

    // The user's local application-data folder (known_folder(KnownFolder::kLocalData)); none when
    // the system cannot tell.
    [[nodiscard]] std::optional<FilePath> local_app_data_folder() const {
        return known_folder(KnownFolder::kLocalData);
    }
    // Where the system keeps `folder` for this user; none when it has no such folder or cannot
    // tell. The folder need not exist.
    [[nodiscard]] virtual std::optional<FilePath> known_folder(KnownFolder /*folder*/) const {
        return std::nullopt;
    }
    // Claims the profile folder `profile` (which exists) for this process. A backend whose engine
    // shares one profile between processes safely leaves this as it is.
    virtual InstanceClaim claim_profile(const FilePath& /*profile*/) { return InstanceClaim::kFirst; }
    // Creates `folder` and any missing parents; the folder itself is private to the user (see
    // support/private_folder.hpp), and an existing one of the user's is made so.
    virtual Result<void> create_folder(const FilePath& folder) const;

    // The desktop's monitors, in the system's order.
    [[nodiscard]] virtual std::vector<MonitorInfo> monitors() const = 0;
    // The mouse pointer on the screen; none when the system cannot tell.
    [[nodiscard]] virtual std::optional<PhysicalPosition> cursor_position() const = 0;

    // Puts an icon in the system's tray. Fails when the system has no tray the backend can use.
    virtual Result<std::unique_ptr<NativeTray>> create_tray(const TrayView& view, TrayEvents& events) = 0;

    // Opens `target` (a URL) with the system's default handler, never through a shell. A failure
    // reads "failed to open <target>: " and the system's reason.
    Result<void> open_with_default_handler(const std::string& target);

protected:
    // Arranges for run_first_turn() to be called once the loop runs, before anything else it does.
    virtual void schedule_first_turn() = 0;
    // Runs the queued first-turn tasks, once.
    void run_first_turn();
    // Runs the event loop; returns the exit code.
    virtual int run_loop() = 0;
    // Makes a window; `icon` is already checked.
    virtual Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition& definition,
                                                                     const RgbaImage* icon,
                                                                     WindowEvents& events) = 0;
    // Opens `target`; the error is the system's reason alone.
    virtual Result<void> open_with_default_handler_impl(const std::string& target) = 0;

private:
    std::vector<std::function<void()>> first_turn_;
};

// The backend this program was built with.
std::unique_ptr<Platform> make_platform();

}  // namespace qs
