// The constant tables behind the permission catalog and the program's capability. Every permission
// is derived from the command lists here (one allow and one deny permission per command), so the
// command lists are the single place to change when a command set gains or loses a command.
#pragma once

#include <span>
#include <string_view>

namespace qs::catalog_data {

// The app command set's command that reports the window shell's own version text to page script.
inline constexpr std::string_view kShellVersionCommand = "shell_version";

struct PluginTable {
    std::string_view key;                        // "core", "core:<set>" or "shell"
    std::span<const std::string_view> commands;  // ascending byte order
    std::string_view default_set_description;
    std::span<const std::string_view> default_members;  // stored order, never sorted
    bool has_scope_schema = false;
};

// The eleven catalog entries, in ascending key order.
[[nodiscard]] std::span<const PluginTable> plugin_tables() noexcept;

// JSON text of the schema that describes one scope entry of the "shell" plugin.
[[nodiscard]] std::string_view shell_scope_schema_json() noexcept;

// The one capability the program grants to page scripts, before it is resolved over the catalog.
struct CapabilityTable {
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    // References "<plugin key>:<identifier>" to permissions or sets; the identifier follows the
    // last ":" because core plugin keys contain one themselves ("core:path:default").
    std::span<const std::string_view> permissions;
    bool local_only = true;
};

[[nodiscard]] const CapabilityTable& program_capability() noexcept;

}  // namespace qs::catalog_data
