// The narrow interface the window shell needs from an operating system: an event loop, native
// windows with a web view inside, menus, tray icons, the user's known folders and the
// default-handler launch.
// Backends adapt engine callbacks to these calls and hold no rules of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/rgba_image.hpp"
#include "manifest/webview_creation.hpp"
#include "manifest/window_definition.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace qs {

// Answers one page message. Called at most once; `json` is one JSON value produced by the JSON
// library, which the backend hands to the page as data.
using ReplySender = std::function<void(std::string json)>;

// The program's own answer to a request for its local asset origin.
struct LocalAssetResponse {
    int status = 404;
    std::string reason;
    std::string content_type;
    std::string body;
};

// Why the top frame's navigation failed, as far as the engine tells. The engines' own codes are
// mapped onto these; which of them the shell answers is the shell's rule.
enum class LoadFailure {
    NoNetwork,     // the system has no usable network, or the connection was lost
    HostNotFound,  // the host name did not resolve
    ConnectionRefused,
    TimedOut,
    Tls,               // the secure connection failed (certificate, handshake)
    ConnectionFailed,  // any other failure on the way to the server
    Cancelled,         // stopped by the user, by a newer navigation or by the program
    NotNetwork,        // not a network failure (a download, an HTTP error page, a policy refusal)
};

// Which of the engine's processes went away.
enum class ProcessFailure {
    ContentEnded,  // the process that renders the page ended (crash, killed)
    // That process does not respond; reported now and again, every few seconds, for as long as it
    // does not.
    ContentUnresponsive,
    EngineEnded,  // the whole engine (its browser process) ended; the web view is dead
};

// The question whether to go on waiting for a page that does not respond, with its texts.
struct WaitOrReloadQuestion {
    std::string title;
    std::string text;
    std::string wait;    // the button that keeps the page
    std::string reload;  // the button that loads it again
};
enum class WaitOrReload { kWait, kReload };

// A line the window shows above its page, with one button, while the page goes on loading.
struct PageNotice {
    std::string text;
    std::string action;  // the button's label
};

// Sizes and positions in physical pixels (logical pixels times the monitor's scale factor).
struct PhysicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// Where a window is: its client area and the whole window with the frame the system draws, both on
// the screen.
struct WindowGeometry {
    PhysicalRect inner;
    PhysicalRect outer;
};

// What a window is and what the user may do with it, as the window system tells at the time asked.
struct WindowState {
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool visible = false;
    bool enabled = false;
};

// One monitor of the desktop. The work area is the part that panels and task bars leave free.
struct MonitorInfo {
    std::string name;  // as the system names it; may be empty
    PhysicalRect bounds;
    PhysicalRect work_area;
    double scale_factor = 1.0;
    bool primary = false;
};

// Files dragged over a web view. `position` is the cursor's, relative to the web view, in physical
// pixels; `paths` are the files' paths on this system (empty for a leave).
struct DragEvent {
    enum class Phase { kEnter, kOver, kDrop, kLeave };
    Phase phase = Phase::kEnter;
    std::vector<std::string> paths;
    PhysicalPosition position;
};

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

// A key a menu item's shortcut may use: the letters and digits, the function keys, the named keys
// and the punctuation of a US keyboard's unshifted keys (whose keys other layouts have too). The
// letters, the digits and the function keys each run in a row.
enum class Key : std::uint8_t {
    // clang-format off
    kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM, kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
    k0, k1, k2, k3, k4, k5, k6, k7, k8, k9,
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kF13, kF14, kF15, kF16, kF17, kF18, kF19, kF20, kF21, kF22, kF23, kF24,
    kEnter, kTab, kSpace, kBackspace, kDelete, kInsert, kEscape, kHome, kEnd, kPageUp, kPageDown,
    kUp, kDown, kLeft, kRight,
    kPlus,  // the key that carries '+'
    kMinus, kEqual, kComma, kPeriod, kSlash, kSemicolon, kQuote, kLeftBracket, kRightBracket,
    kBackslash, kBacktick,
    // clang-format on
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::kBacktick) + 1;

// The key's name as menus show it and as pages may write it: "A", "7", "F4", "Enter", "PageUp",
// "Plus", "-", "\".
std::string_view key_name(Key key);

// A menu item's keyboard shortcut.
struct Accelerator {
    enum Modifier : std::uint8_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

    std::uint8_t modifiers = 0;
    Key key = Key::kA;

    [[nodiscard]] bool has(Modifier modifier) const noexcept { return (modifiers & modifier) != 0; }
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The shortcut as menus show it: "Ctrl+Shift+K".
std::string accelerator_label(const Accelerator& accelerator);

// One entry of a menu as a backend shows it. The shell keeps the menus pages build; a backend gets
// a copy of one to show and reports which entry the user chose by its `command`.
struct MenuEntry {
    enum class Kind { kItem, kCheck, kSeparator, kSubmenu };
    Kind kind = Kind::kItem;
    std::uint64_t command = 0;  // what on_menu_command reports; 0 for separators and submenus
    std::string text;           // no mnemonics: shown as written
    bool enabled = true;
    bool checked = false;  // check items
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const DecodedImage> icon;  // none: no icon
    std::vector<MenuEntry> children;           // a submenu's entries

    // Whether the two show alike: the same texts and states, icons of the same pixels.
    friend bool operator==(const MenuEntry& a, const MenuEntry& b);
};
using MenuView = std::vector<MenuEntry>;

// What editing commands a menu can send to the web view's page.
enum class EditCommand { kCut, kCopy, kPaste, kSelectAll, kUndo, kRedo };

// A click on a tray icon. `position` is the pointer's on the screen.
struct TrayClick {
    enum class Button { kLeft, kRight, kMiddle };
    Button button = Button::kLeft;
    bool double_click = false;
    PhysicalPosition position;
};

// A tray icon as a backend shows it.
struct TrayView {
    std::string id;                            // the page's name for it; unique among the program's icons
    std::shared_ptr<const DecodedImage> icon;  // always set: the shell fills in the program's own
    std::string tooltip;
    std::string title;  // shown next to the icon where the system shows titles
    bool visible = true;
    std::optional<MenuView> menu;
    bool menu_on_left_click = true;  // otherwise only a right click opens the menu
    // Where the icon may be written when the system takes icons as files; none: the system's temp.
    std::optional<std::filesystem::path> temp_folder;

    friend bool operator==(const TrayView&, const TrayView&) = default;
};

// What a tray icon reports. Called on the event-loop thread.
class TrayEvents {
public:
    virtual ~TrayEvents() = default;
    // The user clicked the icon (and no menu opened for the click). Some systems never report clicks.
    virtual void on_tray_click(const TrayClick& /*click*/) {}
    // The user chose an entry of the icon's menu.
    virtual void on_menu_command(std::uint64_t command) = 0;
};

// An icon in the system's tray (notification area). It is removed when destroyed.
class NativeTray {
public:
    virtual ~NativeTray() = default;
    // Shows `view` in place of what the icon showed.
    virtual void update(const TrayView& view) = 0;
};

// What a web view reports to its owner. Called on the event-loop thread.
class WebViewEvents {
public:
    virtual ~WebViewEvents() = default;
    // A message posted by page script. `origin_url` is the web view's URL when the message arrived.
    // The body is as the page side sent it: the sending document's token first (a document names
    // itself with a message of the token alone), then the call.
    virtual void on_page_message(std::string_view body, std::string_view origin_url, ReplySender reply) = 0;
    // Whether a navigation to `url` may go ahead.
    virtual bool on_navigation_starting(std::string_view url) = 0;
    // An engine that hands a message to whatever document is shown when the message arrives, and
    // that cannot check on the page side which document a message is for, reports here when a
    // top-frame navigation that may replace the document has gone ahead, and when it ended with the
    // document still there (no on_new_document came). Messages for the document wait in between.
    virtual void on_document_may_end() {}
    virtual void on_document_stayed() {}
    // Answers a request for `url` when it is on the local asset origin; nullopt for any other URL,
    // which the engine fetches as usual. Requests for that origin never go to the network.
    virtual std::optional<LocalAssetResponse> on_local_asset_request(std::string_view url) = 0;
    // The page asked to close its window (script `window.close()`).
    virtual void on_script_close_requested() = 0;
    // A new document replaced the page (not a move within the same document): whatever the old page
    // had registered is gone with it.
    virtual void on_new_document() {}
    // Files are dragged over the web view, dropped on it, or taken away again. Reported only when
    // the web view was made with drag_drop_enabled.
    virtual void on_drag(const DragEvent& /*event*/) {}
    // The top frame's navigation to `url` failed before a page arrived. Sub-resources and frames
    // are never reported here. True when the owner put a page of its own in place, so that the
    // engine shows none of its own.
    virtual bool on_load_failed(std::string_view /*url*/, LoadFailure /*failure*/) { return false; }
    // The top frame finished loading `url` (an HTTP error page from the server counts as loaded).
    virtual void on_load_finished(std::string_view /*url*/) {}
    // One of the engine's processes went away; `url` is the page shown at the time.
    virtual void on_process_failed(ProcessFailure /*failure*/, std::string_view /*url*/) {}
    // The content process responds again, where the engine tells.
    virtual void on_process_responsive() {}
};

// A page script (WebViewSpec::page_scripts) may hold this slot, once. Where the backend adds the
// script to the engine, it puts in the slot's place a script expression that, evaluated in the page's
// world at document start, gives the page's transport to the native side: an object with
//   namesDocument  whether the page side names its document itself. When true, the page draws a token
//                  and sends it alone when the document starts and again whenever it is to be named
//                  anew, puts it in front of every call it sends, and drops every message whose
//                  `doc` member is not its token now. When false, the engine's side does all of that
//                  out of the page's reach, and the page sends its calls bare.
//   send(text)     hands the string `text` to the native side: on_page_message's body is `text` when
//                  the page names its document, else the engine side's token followed by `text`.
//   listen(fn)     calls fn(message) with each message the native side sends this document (the
//                  ReplySender's replies and what post_to_page hands over) as the JSON value itself,
//                  not its text; set up once.
// The expression takes, while it is evaluated, whatever of the page's world it uses that the page's
// own scripts could later replace (the channel, JSON.parse, event constructors and methods). It may
// evaluate to null where the document has no channel. A slot that no backend fills stays `null`.
inline constexpr std::string_view kPageTransportSlot = "/*@page-transport@*/ null";

struct WebViewSpec {
    explicit WebViewSpec(Url url) : start_url(std::move(url)) {}

    Url start_url;
    std::optional<std::filesystem::path> data_folder;  // none: the engine's own default
    std::string browser_arguments;
    std::vector<WebViewSetting> settings;   // applied in order
    std::vector<std::string> page_scripts;  // added to every document, before the page's scripts
    // Requests under this origin are answered by on_local_asset_request, never by the network.
    std::string local_asset_origin;
    bool incognito = false;
    bool focus = true;
    bool drag_drop_enabled = true;
    bool transparent = false;
    bool extensions_enabled = false;
};

// What a native window reports to its owner. Called on the event-loop thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // The user asked to close the window; returning false keeps it open (the owner may close() it
    // later).
    virtual bool on_close_requested() { return true; }
    // The native window is gone.
    virtual void on_destroyed() = 0;
    // The client area's new size.
    virtual void on_resized(PhysicalSize /*size*/) {}
    // The client area's new top-left corner on the screen.
    virtual void on_moved(PhysicalPosition /*position*/) {}
    // The window gained (true) or lost (false) the keyboard focus.
    virtual void on_focus_changed(bool /*focused*/) {}
    // The window is now on a monitor of another scale factor; `size` is its client area then.
    virtual void on_scale_changed(double /*scale_factor*/, PhysicalSize /*size*/) {}
    // The theme the window follows changed.
    virtual void on_theme_changed(Theme /*theme*/) {}
    // The user chose an entry of the window's menu bar or of a menu it popped up, by pointer or by
    // its accelerator.
    virtual void on_menu_command(std::uint64_t /*command*/) {}
};

// The web view inside a native window, below the window's bars. Its window owns it: it goes with
// destroy_webview() or with the window.
class NativeWebView {
public:
    virtual ~NativeWebView() = default;
    // Hands `message`, one JSON value as the JSON library wrote it, to the script of the top
    // document as data, for the document that named itself `document` (see on_page_message). An
    // engine whose page side can check the document drops the message there when another document
    // is shown by the time it arrives.
    virtual void post_to_page(const std::string& document, std::string message) = 0;
    // Runs `task` once the page has been handed the messages posted before. A page that hangs may
    // keep it from running: callers bound the wait.
    virtual void after_posted_messages(std::function<void()> task) = 0;
    // Navigates the top frame to `url`.
    virtual void navigate(const std::string& url) = 0;
    // Loads the top frame's page again.
    virtual void reload() = 0;
    // Shows `html` as a page of the program's own: not under any web address the page could claim,
    // without the shell's page scripts or the native channel. The page loads nothing from the network.
    virtual void show_builtin_page(const std::string& html) = 0;
    // Sends an editing command to the focused part of the page.
    virtual void edit(EditCommand command) = 0;
    // The web view's area, relative to its window's client area.
    [[nodiscard]] virtual PhysicalRect bounds() const = 0;
};

// A native window. The public operations hold the rules and texts every backend shares; a backend
// implements the *_impl hooks.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // Creates the web view filling the client area; it starts navigating to the start URL. A failure
    // reads "failed to create webview: " and the backend's reason.
    Result<void> create_webview(const WebViewSpec& view_spec, WebViewEvents& events);
    // Destroys only the web view (and its container); the window stays open.
    virtual void destroy_webview() = 0;
    // The window's web view; none before create_webview, after destroy_webview and once the window
    // is gone.
    [[nodiscard]] virtual NativeWebView* webview() const noexcept = 0;
    [[nodiscard]] virtual std::string title() const = 0;
    // Closes the window as an allowed close by the user would; on_destroyed follows.
    virtual void close() = 0;

    [[nodiscard]] virtual WindowGeometry geometry() const = 0;
    [[nodiscard]] virtual WindowState state() const = 0;
    // Physical pixels per logical pixel where the window is now.
    [[nodiscard]] virtual double scale_factor() const = 0;
    // The theme the window shows: its own, or the system's while it follows the system.
    [[nodiscard]] virtual Theme theme() const = 0;
    // The monitor that holds most of the window; none when the system knows no monitor.
    [[nodiscard]] virtual std::optional<MonitorInfo> current_monitor() const = 0;
    // Maximizes the window, or gives it back its size from before. On some systems the window
    // manager carries it out later, or not at all.
    virtual void set_maximized(bool maximized) = 0;
    // Minimizes the window.
    virtual void minimize() = 0;

    // Shows `menu` as the window's menu bar, above the web view, with its accelerators active while
    // the window has the keyboard; an empty menu, or none, removes the bar. A bar that shows the
    // same as the one shown stays as it is.
    void set_menu_bar(const std::optional<MenuView>& menu);
    // Opens `menu` as a context menu with its top-left corner at `at`, relative to the client area.
    // A choice is reported through on_menu_command; on some systems after this returns.
    // An empty menu opens nothing.
    void popup_menu(const MenuView& menu, PhysicalPosition at);
    // Whether a context menu of the window is open now.
    [[nodiscard]] virtual bool popup_open() const = 0;
    // Closes the window's open context menu, if any, as a click elsewhere would: nothing is chosen.
    virtual void close_popup() = 0;
    // Shows the program's about box: `title` and lines of `text`.
    virtual void show_about(const std::string& title, const std::string& text) = 0;
    // Asks the user, in a box of the window's own, whether to wait for the page or to load it again.
    // `answer` is called once with the choice, on the event-loop thread, possibly before this returns
    // (a modal box); never when the window goes first. Without a box of its own a window keeps
    // waiting.
    virtual void ask_wait_or_reload(const WaitOrReloadQuestion& /*question*/,
                                    std::function<void(WaitOrReload)> answer) {
        const auto once = std::move(answer);
        once(WaitOrReload::kWait);
    }

    // Shows `notice` in a bar above the web view, in place of one shown before, without touching
    // the page or its load. `on_action` is called on the event-loop thread each time the user
    // presses the button, until the notice is hidden or replaced.
    virtual void show_notice(const PageNotice& notice, std::function<void()> on_action) = 0;
    // Hides the notice, if one is shown.
    virtual void hide_notice() = 0;

protected:
    // Makes the web view; the error is the reason alone.
    virtual Result<void> create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) = 0;
    // Shows `menu`, never empty, in place of the bar shown; false when it could not, and the bar
    // shown before stays.
    virtual bool show_menu_bar_impl(const MenuView& menu) = 0;
    // Takes the bar shown off the window.
    virtual void remove_menu_bar_impl() = 0;
    // Opens `menu`, never empty, as a context menu.
    virtual void popup_menu_impl(const MenuView& menu, PhysicalPosition at) = 0;
    // The toolkit may have changed what the bar shows on its own (a check mark it set at a choice):
    // the next bar is shown anew even when it is the same.
    void menu_bar_may_differ() noexcept { menu_bar_stale_ = true; }
    // The bar went with the window.
    void forget_menu_bar() noexcept { menu_bar_.reset(); }

private:
    std::optional<MenuView> menu_bar_;  // the bar shown now
    bool menu_bar_stale_ = false;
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
    [[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder() const {
        return known_folder(KnownFolder::kLocalData);
    }
    // Where the system keeps `folder` for this user; none when it has no such folder or cannot
    // tell. The folder need not exist.
    [[nodiscard]] virtual std::optional<std::filesystem::path> known_folder(KnownFolder /*folder*/) const {
        return std::nullopt;
    }
    // Creates `folder` and any missing parents; the folder itself is private to the user (see
    // support/private_folder.hpp), and an existing one of the user's is made so.
    virtual Result<void> create_folder(const std::filesystem::path& folder) const;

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
