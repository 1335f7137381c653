/*
 * Turns the constant command tables into the catalog that permission lookups read. build() walks
 * the plugin tables once, and each table becomes one entry holding its default set, an allow and a
 * deny permission per command, and a scope schema where the table asks for one. The entries are
 * then moved into the catalog, and find() only reads them.
 */
#include "policy/permission_catalog.hpp"

#include <utility>

#include "policy/catalog_data.hpp"

namespace qs {
namespace {

std::string hyphenated(std::string_view prefix, std::string_view command) {
    std::string id;
    id.reserve(prefix.size() + command.size());
    id.append(prefix);
    for (const char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

// Only the identifier is hyphenated: "shell_version" gives "allow-shell-version", while
// allowed_commands keeps "shell_version" with its underscore.
PermissionEntry allow_permission(std::string_view command) {
    PermissionEntry entry;
    entry.identifier = allow_permission_id(command);
    entry.description = "Enables the " + std::string(command) + " command without any pre-configured scope.";
    entry.allowed_commands.emplace_back(command);
    return entry;
}

PermissionEntry deny_permission(std::string_view command) {
    PermissionEntry entry;
    entry.identifier = deny_permission_id(command);
    entry.description = "Denies the " + std::string(command) + " command without any pre-configured scope.";
    entry.denied_commands.emplace_back(command);
    return entry;
}

PluginPermissions plugin_entry(const catalog_data::PluginTable& table) {
    PluginPermissions plugin;

    PermissionSetEntry default_set;
    default_set.identifier = "default";
    default_set.description = std::string(table.default_set_description);
    // Copies the members in table order, since that order must survive into the catalog.
    default_set.members.assign(table.default_members.begin(), table.default_members.end());
    plugin.default_set = std::move(default_set);

    for (const std::string_view command : table.commands) {
        PermissionEntry allow = allow_permission(command);
        PermissionEntry deny = deny_permission(command);
        // The map key needs its own copy: moving the identifier out of the entry would leave the
        // stored entry without one.
        std::string allow_id = allow.identifier;
        std::string deny_id = deny.identifier;
        plugin.permissions.emplace(std::move(allow_id), std::move(allow));
        plugin.permissions.emplace(std::move(deny_id), std::move(deny));
    }

    if (table.has_scope_schema) {
        // Constant text that the unit tests parse; a syntax error there is a build-time mistake.
        plugin.scope_schema = nlohmann::json::parse(catalog_data::shell_scope_schema_json());
    }
    return plugin;
}

}  // namespace

std::string allow_permission_id(std::string_view command) { return hyphenated("allow-", command); }

std::string deny_permission_id(std::string_view command) { return hyphenated("deny-", command); }

PermissionCatalog PermissionCatalog::build() {
    Entries entries;
    for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
        // emplace keeps the first entry when a key repeats, so table keys have to be distinct.
        entries.emplace(std::string(table.key), plugin_entry(table));
    }
    return PermissionCatalog(std::move(entries));
}

// The pointer refers into the catalog's own map, so it must not outlive the catalog; an unknown
// key gives nullptr.
const PluginPermissions* PermissionCatalog::find(std::string_view plugin_key) const {
    const auto it = entries_.find(plugin_key);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace qs
