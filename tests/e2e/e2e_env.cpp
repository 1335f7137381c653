/*
 * Gives the end-to-end tests a desktop of their own and the hands to use it: an Xvfb server, a
 * scratch directory, a child process under test, and an X11 client that finds windows and plays
 * the user, a window manager or a drag source. The display has to be up before an XClient opens
 * it, and a program's windows are matched to it by process id. The XClient methods share one Xlib
 * connection and therefore one event queue, so a method that drains the queue takes events away
 * from the others. Timed waits poll against a steady clock and report a timeout through their
 * result instead of throwing.
 */
#include "e2e_env.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qs::e2e {
namespace {

// Turns the untyped handle an XClient holds back into Xlib's type.
Display* dpy(void* p) { return static_cast<Display*>(p); }

// Copies a whole property into bytes; nullopt means the window or the property is not there. A
// property of another type than asked comes back as an empty vector with `items` at 0, so a caller
// that needs a value must check `items`.
std::optional<std::vector<unsigned char>> read_property(Display* d, Window w, const char* name, Atom type,
                                                        int& format, unsigned long& items) {
    Atom prop = XInternAtom(d, name, False);
    Atom actual = None;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 1 << 22 reads at most 16 MiB in one go.
    if (XGetWindowProperty(d, w, prop, 0, 1 << 22, False, type, &actual, &format, &items, &after, &data) !=
            Success ||
        actual == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Xlib hands format 32 data over as an array of long, whatever the size of a long. Three such
    // items take 24 bytes where a long has 8, and callers must copy them out as longs, not as
    // 32-bit integers.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    std::vector<unsigned char> out(data, data + items * unit);
    XFree(data);
    return out;
}

// Xlib's default handler ends the process on an error. Windows of other programs can vanish
// between being listed and being asked about; with this handler such a call just reports failure.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Starts the server and blocks until it has named its display. With -displayfd the server picks a
// free number itself and writes it, followed by a newline, once it is ready for connections, so
// displays of parallel tests do not collide.
VirtualDisplay::VirtualDisplay(int scale_dpi) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 3);
        const std::string dpi = std::to_string(scale_dpi);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-dpi", dpi.c_str(),
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, the read also ends when Xvfb exits without a word, and
    // the number stays empty. An answer of "99\n" becomes the name ":99".
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillstone-e2e-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code overloads keep the destructor from throwing when something cannot be removed.
    std::error_code ec;
    // A test may have taken write permission from the directory; without it the entries inside
    // could not be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

// Runs args[0] with `env` laid over the inherited environment. execv does not search PATH, so args
// must begin with a usable path. A failed exec shows up later as exit code 127 from wait().
HostProcess::HostProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::filesystem::path& stderr_file)
    : stderr_file_(stderr_file) {
    // Taken before the fork, so that time measured from here includes creating the process.
    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Truncated at each start: a file reused for a second process holds only that one's
        // output, which stderr_text() reads back.
        const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) ::dup2(err, 2);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        for (const auto& [key, value] : env) {
            // An empty value removes the variable: {"LC_ALL", ""} leaves the program without
            // LC_ALL, even if the test itself runs with one.
            if (value.empty()) {
                ::unsetenv(key.c_str());
            } else {
                ::setenv(key.c_str(), value.c_str(), 1);
            }
        }
        std::vector<char*> argv;
        // execv wants mutable pointers but does not write through them; the strings in `args`
        // outlive the call.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

HostProcess::~HostProcess() {
    // Once reaped, the process id may belong to another process, so it must not be signalled
    // again.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Gives the exit code, or nullopt both on a timeout and when a signal ended the process. The
// status is kept after the first reaping, so later calls answer at once. The deadline is tested
// after the check, so a timeout of zero still looks once.
std::optional<int> HostProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        // wait4 also reports the resources used, from which the peak memory is kept; Linux counts
        // it in kilobytes.
        rusage usage{};
        const pid_t r = ::wait4(pid_, &status_, WNOHANG, &usage);
        if (r == pid_) {
            reaped_ = true;
            max_rss_kb_ = usage.ru_maxrss;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

bool HostProcess::running() {
    if (reaped_) return false;
    // An empty answer from wait() can also mean death by a signal, so `reaped_` is read again
    // after the call: a crashed process counts as not running.
    return !wait(0ms).has_value() && !reaped_;
}

// Reads the file afresh, so while the process lives this is what it has written so far.
std::string HostProcess::stderr_text() const {
    std::ifstream in(stderr_file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

XClient::XClient(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open display " + display);
    // The handler belongs to the whole process, not to this connection.
    XSetErrorHandler(ignore_x_errors);
}

XClient::~XClient() {
    if (display_) XCloseDisplay(dpy(display_));
}

// Finds the visible windows whose _NET_WM_PID is `pid`. Only direct children of the root are
// looked at, so a window put inside another one is not found.
std::vector<WindowInfo> XClient::windows_of(pid_t pid) {
    Display* d = dpy(display_);
    std::vector<unsigned long> found;
    Window root = XDefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attrs{};
            if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
            int format = 0;
            unsigned long items = 0;
            auto owner = read_property(d, children[i], "_NET_WM_PID", XA_CARDINAL, format, items);
            if (!owner || items != 1) continue;
            // A format 32 item is stored as a long, hence the type of the copy.
            long value = 0;
            std::memcpy(&value, owner->data(), sizeof value);
            if (value == pid) found.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    std::vector<WindowInfo> windows;
    for (const unsigned long window : found) {
        // A window that closed since it was listed is left out.
        if (auto info = inspect(window)) windows.push_back(std::move(*info));
    }
    return windows;
}

// Returns the first match in stacking order, the lowest one. The deadline is tested before
// looking, so a zero timeout finds nothing.
std::optional<WindowInfo> XClient::wait_for_window(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto windows = windows_of(pid);
        if (!windows.empty()) return std::move(windows.front());
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Describes one window, or gives nullopt if it is gone. A title, class or icon the window does not
// set keeps its default in the result.
std::optional<WindowInfo> XClient::inspect(unsigned long window) {
    Display* d = dpy(display_);
    XSync(d, False);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, window, &attrs)) return std::nullopt;
    WindowInfo info;
    info.id = window;
    info.width = attrs.width;
    info.height = attrs.height;
    Window child = 0;
    // The position in the attributes is relative to the parent; this gives it relative to the
    // root, which is what click() takes.
    XTranslateCoordinates(d, window, XDefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
    int format = 0;
    unsigned long items = 0;
    if (auto title =
            read_property(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), format, items)) {
        info.title.assign(title->begin(), title->end());
    }
    XClassHint hint{};
    if (XGetClassHint(d, window, &hint)) {
        if (hint.res_name) info.wm_instance = hint.res_name;
        if (hint.res_class) info.wm_class = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (auto icon = read_property(d, window, "_NET_WM_ICON", XA_CARDINAL, format, items)) {
        // The property holds images back to back, each a width, a height and then width × height
        // pixels. With a 16×16 and a 32×32 icon, `at` goes from 0 to 258 and ends at 1284.
        std::vector<long> cards(items);
        std::memcpy(cards.data(), icon->data(), items * sizeof(long));
        std::size_t at = 0;
        while (at + 2 <= cards.size()) {
            WindowInfo::Icon image{
                static_cast<unsigned>(cards[at]), static_cast<unsigned>(cards[at + 1]), {}};
            at += 2;
            const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
            // An image that claims more pixels than are left ends the reading; those before it are
            // kept.
            if (at + n > cards.size()) break;
            for (std::size_t i = 0; i < n; ++i)
                image.argb.push_back(static_cast<std::uint32_t>(cards[at + i]));
            at += n;
            info.icons.push_back(std::move(image));
        }
    }
    return info;
}

// Asks the program to close the window, as a title bar's button does. The program decides, so a
// caller waits for the effect.
void XClient::request_close(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

// XFlush only sends the request; the new geometry may not be in place on return.
void XClient::move_resize(unsigned long window, int x, int y, unsigned width, unsigned height) {
    Display* d = dpy(display_);
    XMoveResizeWindow(d, window, x, y, width, height);
    XFlush(d);
}

// Focusing a window that is not viewable is an X error, which the handler swallows, so the focus
// then stays where it was.
void XClient::focus(unsigned long window) {
    Display* d = dpy(display_);
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XFlush(d);
}

// Climbs from the focused window, often an inner one, to its top-level window. Returns 0 if
// nothing, the root or a vanished window has the focus.
unsigned long XClient::focused_top_level() {
    Display* d = dpy(display_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    const Window root = XDefaultRootWindow(d);
    // None and PointerRoot are special values, not windows, and cannot be looked up in the tree.
    if (focus == None || focus == PointerRoot || focus == root) return 0;
    // Up to the child of the root.
    for (;;) {
        Window found_root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, focus, &found_root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return focus;
        focus = parent;
    }
}

// Makes a mapped window that belongs to the test. It sets no _NET_WM_PID, so windows_of() never
// lists it.
unsigned long XClient::make_window() {
    Display* d = dpy(display_);
    const Window window = XCreateSimpleWindow(d, XDefaultRootWindow(d), 0, 0, 40, 40, 0, 0, 0);
    XMapWindow(d, window);
    XSync(d, False);
    return window;
}

void XClient::warp_pointer(int x, int y) {
    Display* d = dpy(display_);
    // With no source window the move is unconditional, and x and y are root coordinates.
    XWarpPointer(d, None, XDefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
}

std::pair<int, int> XClient::pointer() {
    Display* d = dpy(display_);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Xlib fills in all the outputs; only the root coordinates are returned.
    XQueryPointer(d, XDefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

std::pair<int, int> XClient::screen_size() {
    Display* d = dpy(display_);
    return {XDisplayWidth(d, XDefaultScreen(d)), XDisplayHeight(d, XDefaultScreen(d))};
}

// Plays the window manager's part: writes the state on the window and gives it the matching
// geometry. The state is replaced as a whole, so other states in it are lost.
void XClient::set_maximized(unsigned long window, bool maximized, int x, int y, unsigned width,
                            unsigned height) {
    Display* d = dpy(display_);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    if (maximized) {
        // An Atom is as wide as a long, which is the layout Xlib expects for format 32.
        const Atom atoms[] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                              XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        XChangeProperty(d, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms), 2);
    } else {
        XChangeProperty(d, window, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
    }
    XMoveResizeWindow(d, window, x, y, width, height);
    XSync(d, False);
}

// Requests to a window manager go to the root and reach only clients that selected for them. Call
// this before the action under test, since earlier requests are not delivered.
void XClient::watch_window_manager_requests() {
    Display* d = dpy(display_);
    XSelectInput(d, XDefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
}

// Returns the action followed by the states it names, such as {"add",
// "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}. Needs
// watch_window_manager_requests() first.
std::optional<std::vector<std::string>> XClient::wait_for_state_request(unsigned long window,
                                                                        std::chrono::milliseconds timeout) {
    Display* d = dpy(display_);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A round trip: every request the server carried out before this one has reached the queue.
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent event{};
            XNextEvent(d, &event);
            if (event.type != ClientMessage || event.xclient.message_type != state ||
                event.xclient.window != window) {
                // Events that do not match are gone from the queue, so a request for another
                // window cannot be waited for afterwards.
                continue;
            }
            const long action = event.xclient.data.l[0];
            std::vector<std::string> request{action == 0 ? "remove" : action == 1 ? "add" : "toggle"};
            // One request can carry two states, as maximizing does; an unused slot is None.
            for (int i = 1; i <= 2; ++i) {
                const auto atom = static_cast<Atom>(event.xclient.data.l[i]);
                if (atom == None) continue;
                char* name = XGetAtomName(d, atom);
                request.emplace_back(name != nullptr ? name : "");
                if (name != nullptr) XFree(name);
            }
            return request;
        }
        // Tested only after the queue is drained, so even a zero timeout sees what has already
        // arrived.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// Plays the source of an XDND drag: enter, one position per point, then drop. Points are relative
// to the window. Returns an empty string on success, or else the step that got no answer.
std::string XClient::drag_file(unsigned long window, const std::string& uri,
                               const std::vector<std::pair<int, int>>& path) {
    Display* d = dpy(display_);
    const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection");
    const Atom uri_list = atom("text/uri-list");
    const Atom copy = atom("XdndActionCopy");
    const Window root = XDefaultRootWindow(d);
    // Never mapped: it stands for the source, owns the selection and receives the target's
    // answers.
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    // Owned before the drag enters, since the target may ask for the data while the pointer still
    // moves.
    XSetSelectionOwner(d, selection, source, CurrentTime);
    // The text/uri-list format ends each line with CR LF.
    const std::string data = uri + "\r\n";

    int origin_x = 0, origin_y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, root, 0, 0, &origin_x, &origin_y, &child);
    const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        // With no event mask the message goes to the client that created the window.
        XSendEvent(d, window, False, NoEventMask, &event);
        XFlush(d);
    };
    // Serves the file list to whoever asks, until a client message of `type` comes back.
    const auto await = [&](const char* type) {
        const Atom wanted = atom(type);
        // Each answer gets its own ten seconds, so the longest wait grows with the number of
        // points.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(d) > 0) {
                XEvent event{};
                XNextEvent(d, &event);
                if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent& request = event.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = request.requestor;
                    reply.xselection.selection = request.selection;
                    reply.xselection.target = request.target;
                    reply.xselection.time = request.time;
                    // None tells the requestor that it was refused; it stays so for any target but
                    // the file list.
                    reply.xselection.property = None;
                    if (request.target == uri_list) {
                        // The data must be on the requestor's window before the reply goes out,
                        // because the reply is its signal to read.
                        XChangeProperty(d, request.requestor, request.property, uri_list, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()));
                        reply.xselection.property = request.property;
                    }
                    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
                    XFlush(d);
                } else if (event.type == ClientMessage && event.xclient.message_type == wanted) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };

    std::string failure;
    // The top byte carries protocol version 5. The low bit is clear, so the types offered are
    // those in the message itself, here just one.
    send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0);
    for (const auto& [x, y] : path) {
        // Root coordinates packed into one number, x in the high 16 bits. A window at (100, 50)
        // and the point (20, 30) give (120 << 16) | 80.
        send("XdndPosition", 0, ((origin_x + x) << 16) | (origin_y + y), CurrentTime,
             static_cast<long>(copy));
        // The next position waits for this answer, as the protocol asks of a source.
        if (!await("XdndStatus")) {
            failure = "no XdndStatus for a position";
            break;
        }
    }
    if (failure.empty()) {
        send("XdndDrop", 0, CurrentTime, 0, 0);
        if (!await("XdndFinished")) failure = "no XdndFinished after the drop";
    }
    // Destroying the owner also gives up the selection.
    XDestroyWindow(d, source);
    XFlush(d);
    return failure;
}

// Looked for beside the test's own executable, so the working directory does not matter. Throws if
// /proc/self/exe cannot be resolved.
std::filesystem::path host_path() {
    return std::filesystem::canonical("/proc/self/exe").parent_path() / "quillstone_test_host";
}

std::filesystem::path bench_bare_path() {
    return std::filesystem::canonical("/proc/self/exe").parent_path() / "bare_webkit_window";
}

// Clicks at root coordinates through XTest, whose events reach programs as real input does, while
// those from XSendEvent are marked as sent. The pauses give the program time to take in the move
// and the press.
void XClient::click(int x, int y, unsigned button) {
    Display* d = dpy(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

// Presses the keys as one chord: {"Alt_L", "a"} puts Alt down, then a, and lifts a before Alt.
// Separate strokes need separate calls.
void XClient::press_keys(const std::vector<std::string>& keysyms) {
    Display* d = dpy(display_);
    std::vector<KeyCode> codes;
    for (const std::string& name : keysyms) {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
        // All names are looked up before any key goes down, so a bad one cannot leave a key held.
        if (code == 0) throw std::runtime_error("no key for keysym " + name);
        codes.push_back(code);
    }
    for (const KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
}

// Lists visible override-redirect windows, the kind menus use to bypass the window manager,
// whichever program owns them.
std::vector<WindowInfo> XClient::popups() {
    Display* d = dpy(display_);
    std::vector<WindowInfo> found;
    Window root = XDefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable ||
            !attrs.override_redirect) {
            continue;
        }
        // GTK keeps a small window off the screen for drag and drop; it is nothing a user sees.
        auto info = inspect(children[i]);
        // Drops what lies wholly left of or above the screen: at x = -100 with a width of 10, the
        // right edge is at -90.
        if (info && info->x + info->width > 0 && info->y + info->height > 0)
            found.push_back(std::move(*info));
    }
    if (children) XFree(children);
    return found;
}

// Lists the visible windows that declare `owner` as the one they belong to, as dialogs do.
std::vector<WindowInfo> XClient::transients_of(unsigned long owner) {
    Display* d = dpy(display_);
    std::vector<WindowInfo> found;
    Window root = XDefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attrs{};
        Window transient_for = 0;
        // Popup menus are override-redirect windows that may name the owner too; they are not boxes.
        if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable ||
            attrs.override_redirect || !XGetTransientForHint(d, children[i], &transient_for) ||
            transient_for != owner) {
            continue;
        }
        if (auto info = inspect(children[i])) found.push_back(std::move(*info));
    }
    if (children) XFree(children);
    return found;
}

// Asks the clipboard's owner for UTF-8 text. Gives nullopt on a timeout or a refusal; an empty
// text gives an empty string.
std::optional<std::string> XClient::clipboard_text(std::chrono::milliseconds timeout) {
    Display* d = dpy(display_);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    constexpr const char* kInto = "QS_CLIPBOARD_TEXT";
    const Atom into = XInternAtom(d, kInto, False);
    // The answer comes as a SelectionNotify to a window of ours, with the text in one of its properties.
    const Window requestor = XCreateSimpleWindow(d, XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // If nobody owns the clipboard, the server answers itself with property None, so this case
    // does not wait for the timeout.
    XConvertSelection(d, clipboard, utf8, into, requestor, CurrentTime);
    XFlush(d);
    std::optional<std::string> text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    XEvent event{};
    while (std::chrono::steady_clock::now() < deadline) {
        // Takes only this window's answer and leaves other events queued for the methods that read
        // them.
        if (!XCheckTypedWindowEvent(d, requestor, SelectionNotify, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        int format = 0;
        unsigned long items = 0;
        if (event.xselection.property != None) {
            if (auto bytes = read_property(d, requestor, kInto, utf8, format, items)) {
                text.emplace(bytes->begin(), bytes->end());
            }
        }
        // There is one answer per request, so even a refusal ends the wait.
        break;
    }
    XDestroyWindow(d, requestor);
    XFlush(d);
    return text;
}

}  // namespace qs::e2e
