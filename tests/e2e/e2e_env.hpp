// What end-to-end tests need around the program: a private X server, the program as a child
// process, and a look at its windows through X11.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qs::e2e {

using namespace std::chrono_literals;

// An Xvfb server on a free display, for the life of the object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int scale_dpi = 96);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A fresh temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// The test host (the program's own start-up code with a test manifest) as a child process.
class HostProcess {
public:
    HostProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::filesystem::path& stderr_file);
    ~HostProcess();  // kills a child that is still running
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    // The exit code once the child has ended; nullopt on time-out or when a signal ended it.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    [[nodiscard]] bool running();
    [[nodiscard]] std::string stderr_text() const;
    [[nodiscard]] std::chrono::steady_clock::time_point started() const noexcept { return started_; }
    // Peak resident set of the process itself (not its children), once it has ended.
    [[nodiscard]] long max_rss_kb() const noexcept { return max_rss_kb_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    long max_rss_kb_ = 0;
    std::filesystem::path stderr_file_;
    std::chrono::steady_clock::time_point started_;
};

struct WindowInfo {
    unsigned long id = 0;
    std::string title;
    // WM_CLASS: the instance and class names that desktops match against launchers.
    std::string wm_instance;
    std::string wm_class;
    int x = 0;  // position of the client area on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    // _NET_WM_ICON images: width, height and ARGB pixels.
    struct Icon {
        unsigned width;
        unsigned height;
        std::vector<std::uint32_t> argb;
    };
    std::vector<Icon> icons;
};

// Connection to the X server for looking at the program's windows.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The mapped top-level window of process `pid`, once it appears.
    std::optional<WindowInfo> wait_for_window(pid_t pid, std::chrono::milliseconds timeout);
    // The mapped top-level windows of process `pid` now, in stacking order (bottom first).
    std::vector<WindowInfo> windows_of(pid_t pid);
    // The window's current state; nullopt when it is gone.
    std::optional<WindowInfo> inspect(unsigned long window);
    // Asks the window to close, as a window manager's close button does.
    void request_close(unsigned long window);
    // Moves and sizes the window as a window manager would (there is none on the virtual display).
    void move_resize(unsigned long window, int x, int y, unsigned width, unsigned height);
    // Gives the keyboard focus to `window`.
    void focus(unsigned long window);
    // The top-level window that has the keyboard focus (the root's child it is in); 0 for none.
    unsigned long focused_top_level();
    // A small mapped window of the test's own, to take the focus away; destroyed with the client.
    unsigned long make_window();
    // Moves the pointer to `x`, `y` on the screen.
    void warp_pointer(int x, int y);
    // Where the pointer is on the screen.
    std::pair<int, int> pointer();
    // The screen's width and height.
    std::pair<int, int> screen_size();
    // Plays the window manager's part in maximizing (or restoring) `window`: its _NET_WM_STATE says
    // so, and it gets the given place and size.
    void set_maximized(unsigned long window, bool maximized, int x, int y, unsigned width, unsigned height);
    // From now on, notes what clients ask the window manager for (client messages to the root).
    void watch_window_manager_requests();
    // The next _NET_WM_STATE request about `window` since the watch began: "add", "remove" or
    // "toggle", then the names of the states it names. None within `timeout`; with no time at all,
    // none among the requests the server had carried out when asked.
    std::optional<std::vector<std::string>> wait_for_state_request(unsigned long window,
                                                                   std::chrono::milliseconds timeout);
    // Drags the file `uri` over `window` by the drag-and-drop protocol of X (XDND), as a file
    // manager does: in at each point of `path` (client coordinates of the window), then dropped at
    // the last one. Returns what went wrong, or an empty text when the target finished the drop.
    std::string drag_file(unsigned long window, const std::string& uri,
                          const std::vector<std::pair<int, int>>& path);
    // Clicks `button` at `x`, `y` on the screen as a user would, through the XTEST extension.
    void click(int x, int y, unsigned button = 1);
    // Presses the keys named (X keysym names, "Control_L", "k") in order, then lets them go in
    // reverse order, through the XTEST extension.
    void press_keys(const std::vector<std::string>& keysyms);
    // The mapped override-redirect windows on the screen (menus, tooltips), with their place on
    // the screen and their size; windows wholly off the screen are left out.
    std::vector<WindowInfo> popups();
    // The mapped managed top-level windows whose WM_TRANSIENT_FOR is `owner` (dialogs, not menus).
    std::vector<WindowInfo> transients_of(unsigned long owner);
    // The CLIPBOARD selection as UTF-8 text, asked of its owner the way a pasting program asks;
    // nullopt when nobody owns it, the owner refuses, or it does not answer in time.
    std::optional<std::string> clipboard_text(std::chrono::milliseconds timeout);

private:
    void* display_ = nullptr;
};

// Path of the test host executable (next to the test binary).
std::filesystem::path host_path();
std::filesystem::path bench_bare_path();

}  // namespace qs::e2e
