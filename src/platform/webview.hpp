// The web view inside a native window, and what it reports.
// Part of the platform interface; include platform/platform.hpp for the whole of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/webview_creation.hpp"
#include "platform/geometry.hpp"
#include "platform/menus.hpp"
#include "support/file_path.hpp"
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

// Files dragged over a web view. `position` is the cursor's, relative to the web view, in physical
// pixels; `paths` are the files' paths on this system (empty for a leave).
struct DragEvent {
    enum class Phase { kEnter, kOver, kDrop, kLeave };
    Phase phase = Phase::kEnter;
    std::vector<std::string> paths;
    PhysicalPosition position;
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
    // Whether a window the page opened (which has no bridge) may show `url`: the main window's
    // rule for navigations, without what a navigation of the main window sets off. An engine that
    // makes such windows itself asks here.
    virtual bool on_popup_navigation(std::string_view /*url*/) { return false; }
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

struct WebViewSpec {
    explicit WebViewSpec(Url url) : start_url(std::move(url)) {}

    Url start_url;
    std::optional<FilePath> data_folder;  // none: the engine's own default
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

}  // namespace qs
