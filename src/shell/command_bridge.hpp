// The one entry point of every call from page script: key check, origin, access check, route,
// exactly one reply.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/app_manifest.hpp"
#include "platform/platform.hpp"
#include "policy/call_origin.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/dropped_message_log.hpp"
#include "shell/facility.hpp"

namespace qs {

class CommandBridge {
public:
    CommandBridge(std::string invocation_key, CommandHandler handler, const AppManifest& manifest,
                  const std::vector<std::unique_ptr<Facility>>& facilities, WindowAccess windows,
                  EventHub& events, ResourceTable& resources, MenuService& menus,
                  BuiltinCommands::KnownFolderLookup known_folders);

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
    CommandHandler handler_;
    const AppManifest& manifest_;
    const std::vector<std::unique_ptr<Facility>>& facilities_;
    BuiltinCommands builtins_;
    OriginContext origins_;
    std::string last_origin_url_;
    std::optional<CallOrigin> last_origin_;
    // Guards the policy and catalog lookups of a call, and nothing else.
    std::mutex authority_;
    DroppedMessageLog dropped_;
};

}  // namespace qs
