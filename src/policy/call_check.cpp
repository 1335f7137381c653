/*
 * Decides whether a page's command may run and where it goes, and builds the texts of failed
 * calls. check_call() joins two steps: look_up_call() reads the policy and the catalog, and
 * decide_call() works from that result and the command text alone. The whole command text is the
 * lookup key; its parsed parts serve for routing.
 */
#include "policy/call_check.hpp"

#include <cstring>
#include <utility>

namespace qs {
namespace {

static_assert(kChannelFetchKey.size() == 30);
static_assert(kChannelFetchKey.substr(0, kPluginCommandPrefix.size()) == kPluginCommandPrefix);

// One allocation and three copies: refusals are built on every refused call.
std::string join(std::string_view a, std::string_view b, std::string_view c) {
    std::string text(a.size() + b.size() + c.size(), '\0');
    char* out = text.data();
    // memcpy must not be given a null pointer even for zero bytes, and an empty view may hold one.
    if (!a.empty()) std::memcpy(out, a.data(), a.size());
    if (!b.empty()) std::memcpy(out + a.size(), b.data(), b.size());
    if (!c.empty()) std::memcpy(out + a.size() + b.size(), c.data(), c.size());
    return text;
}

}  // namespace

std::optional<PluginCommandName> parse_plugin_command(std::string_view text) noexcept {
    if (!text.starts_with(kPluginCommandPrefix)) return std::nullopt;
    const std::string_view rest = text.substr(kPluginCommandPrefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginCommandName{rest, {}};
    // The bar lies inside `rest`, so bar + 1 is at most its size and substr cannot throw.
    // "plugin:window|show|x" gives "window" and "show"; "plugin:window|" gives an empty command.
    const std::string_view after = rest.substr(bar + 1);
    return PluginCommandName{rest.substr(0, bar), after.substr(0, after.find('|'))};
}

CallLookup look_up_call(const AccessPolicy& policy, const PermissionCatalog& catalog,
                        std::string_view command_text, std::string_view window_label,
                        std::string_view webview_label, const CallOrigin& origin) {
    return CallLookup{policy.resolve(command_text, window_label, webview_label, origin),
                      catalog.declares_own_permissions()};
}

CallDecision decide_call(std::string_view command_text, CallLookup lookup) {
    const std::optional<PluginCommandName> plugin = parse_plugin_command(command_text);
    // A command of the program is checked only when the catalog declares permissions for the
    // program; otherwise it passes, even with no grants. Text that starts with "plugin:" is always
    // checked, even with nothing after the prefix.
    const bool checked = plugin.has_value() || lookup.program_commands_checked;
    if (checked && lookup.grants.empty() && command_text != kChannelFetchKey) {
        return Refusal{not_allowed_text(command_text)};
    }
    if (plugin) return Route{RouteTarget::kPlugin, plugin->plugin, plugin->command, std::move(lookup.grants)};
    return Route{RouteTarget::kProgram, {}, command_text, std::move(lookup.grants)};
}

CallDecision check_call(const AccessPolicy& policy, const PermissionCatalog& catalog,
                        std::string_view command_text, std::string_view window_label,
                        std::string_view webview_label, const CallOrigin& origin) {
    return decide_call(command_text,
                       look_up_call(policy, catalog, command_text, window_label, webview_label, origin));
}

std::string not_allowed_text(std::string_view command_text) {
    return join("Command ", command_text, " not allowed by ACL");
}

std::string plugin_not_found_text(std::string_view plugin_name) {
    return join("plugin ", plugin_name, " not found");
}

std::string plugin_command_not_found_text(std::string_view command_name) {
    return join("Command ", command_name, " not found");
}

std::string program_command_not_found_text(std::string_view command_text) {
    return join("Command ", command_text, " not found");
}

}  // namespace qs
