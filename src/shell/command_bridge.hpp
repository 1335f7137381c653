// The one entry point of every call from page script: key check, origin, access check, route,
// exactly one reply. The bridge checks and routes; the registry's handlers serve the `plugin:`
// commands, the program's command handler the rest.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/app_manifest.hpp"
#include "platform/platform.hpp"
#include "policy/call_origin.hpp"
#include "shell/command_registry.hpp"
#include "shell/dropped_message_log.hpp"
#include "shell/page_call.hpp"

namespace qs {

// Threads: the bridge belongs to the UI thread. Both backends hand page messages over on it (the
// GTK main loop's dispatch of the script message, and WebView2's message event, which runs on the
// thread that made the web view), and the handlers it calls act on windows and the resource table,
// which are the UI thread's too. Nothing in it is locked.
class CommandBridge {
public:
    // `registry` serves "plugin:<set>|<command>" keys, `handler` every other command the policy
    // lets through; both, and `manifest`, outlive the bridge.
    CommandBridge(std::string invocation_key, const CommandRegistry& registry, CommandHandler handler,
                  const AppManifest& manifest);

    // Handles one message posted by page script in the web view `webview_label` of the window
    // `window_label`, whose URL was `origin_url` when the message arrived. The message is the
    // invocation key, the call id in decimal digits, a line feed, then the call as a JSON object with
    // "cmd" and one of "args" and "bytes". `reply` is called exactly once for every message that
    // starts with the right key, and never for one that does not. With `refusal` given, a message
    // with the right key and a readable call id is answered with it and not run.
    void handle_message(std::string_view body, std::string_view origin_url, std::string_view window_label,
                        std::string_view webview_label, const ReplySender& reply,
                        std::string_view refusal = {});

    [[nodiscard]] const std::string& invocation_key() const noexcept { return key_; }

private:
    void dispatch(PageCall& call, std::string_view command_text, std::string_view origin_url);

    std::string key_;
    const CommandRegistry& registry_;
    CommandHandler handler_;
    const AppManifest& manifest_;
    OriginContext origins_;
    std::string last_origin_url_;
    std::optional<CallOrigin> last_origin_;
    DroppedMessageLog dropped_;
};

}  // namespace qs
