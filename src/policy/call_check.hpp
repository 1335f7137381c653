// The check every page call passes before dispatch, and every text a page sees when its call fails
// the check or the dispatch. No I/O: the bridge does the talking.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "policy/access_policy.hpp"
#include "policy/call_origin.hpp"
#include "policy/permission_catalog.hpp"

namespace qs {

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

// The bridge's own command that hands channel data to the page. The check never refuses it: the
// page needs it to receive the replies of calls that were allowed.
inline constexpr std::string_view kChannelFetchPlugin = "bridge-channel-io";
inline constexpr std::string_view kChannelFetchCommand = "fetch";
inline constexpr std::string_view kChannelFetchKey = "plugin:bridge-channel-io|fetch";

// Splits a plugin command text. nullopt unless `text` starts with "plugin:" exactly (case matters).
// The plugin name runs to the first "|" (or the end); the command name from there to the next "|"
// (or the end) and is empty without a "|".
struct PluginCommandName {
    std::string_view plugin;
    std::string_view command;
};
[[nodiscard]] std::optional<PluginCommandName> parse_plugin_command(std::string_view text) noexcept;

// The call may not go ahead; `text` is the page's error value.
struct Refusal {
    std::string text;
};

enum class RouteTarget { kPlugin, kProgram };

// Where a checked call goes. The names view into the command text passed to the check; the grants
// point into the policy. Both must outlive the route.
struct Route {
    RouteTarget target;
    std::string_view plugin_name;   // empty for a command of the program
    std::string_view command_name;  // the full text for a command of the program
    GrantList grants;               // travel to the handler for its scope lookups
};

using CallDecision = std::variant<Refusal, Route>;

// What has to be read from policy and catalog for one call: the only part that needs the command
// authority's lock, which can be released as soon as this returns.
struct CallLookup {
    GrantList grants;
    bool program_commands_checked = false;
};

[[nodiscard]] CallLookup look_up_call(const AccessPolicy& policy, const PermissionCatalog& catalog,
                                      std::string_view command_text, std::string_view window_label,
                                      std::string_view webview_label, const CallOrigin& origin);

// Classifies the command text and decides, from a finished lookup.
[[nodiscard]] CallDecision decide_call(std::string_view command_text, CallLookup lookup);

// Both steps in one, for a caller that holds the lock over the whole check.
[[nodiscard]] CallDecision check_call(const AccessPolicy& policy, const PermissionCatalog& catalog,
                                      std::string_view command_text, std::string_view window_label,
                                      std::string_view webview_label, const CallOrigin& origin);

// Texts of failed calls.
[[nodiscard]] std::string not_allowed_text(std::string_view command_text);
[[nodiscard]] std::string plugin_not_found_text(std::string_view plugin_name);
[[nodiscard]] std::string plugin_command_not_found_text(std::string_view command_name);
[[nodiscard]] std::string program_command_not_found_text(std::string_view command_text);

}  // namespace qs
