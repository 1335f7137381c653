// Every permission that a grant to page scripts can name, per plugin: its permissions, permission
// sets, default set and scope schema. Constant once built; it decides no call by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qs {

// Catalog key under which the program would declare permissions for its own (non-plugin) commands.
inline constexpr std::string_view kAppAclKey = "__app-acl__";

enum class TargetPlatform : std::uint8_t { kWindows, kLinux, kMacOs, kAndroid, kIos };

struct PermissionEntry {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scope;
    std::optional<std::vector<nlohmann::json>> denied_scope;
    std::optional<std::vector<TargetPlatform>> platforms;
    std::optional<std::uint64_t> version;  // positive when present
};

struct PermissionSetEntry {
    std::string identifier;
    std::string description;
    // Stored order matters to readers of the catalog; it is never sorted.
    std::vector<std::string> members;
};

struct PluginPermissions {
    std::optional<PermissionSetEntry> default_set;
    std::map<std::string, PermissionEntry, std::less<>> permissions;
    std::map<std::string, PermissionSetEntry, std::less<>> permission_sets;
    std::optional<nlohmann::json> scope_schema;
};

class PermissionCatalog {
public:
    using Entries = std::map<std::string, PluginPermissions, std::less<>>;

    // The program's built-in catalog, from the constant tables of catalog_data.
    static PermissionCatalog build();

    PermissionCatalog() = default;
    explicit PermissionCatalog(Entries entries)
        : entries_(std::move(entries)), declares_own_permissions_(entries_.contains(kAppAclKey)) {}

    // Exact, byte-wise lookup of a plugin key ("core:window", "shell", ...).
    [[nodiscard]] const PluginPermissions* find(std::string_view plugin_key) const;
    // True when the catalog declares permissions for the program's own commands, which makes the
    // call check look those commands up in the policy too.
    [[nodiscard]] bool declares_own_permissions() const noexcept { return declares_own_permissions_; }

    [[nodiscard]] const Entries& entries() const noexcept { return entries_; }

private:
    Entries entries_;
    // Asked on every page call; the entries never change after construction.
    bool declares_own_permissions_ = false;
};

// Permission identifiers formed from a command name: "set_title" gives "allow-set-title" and
// "deny-set-title".
[[nodiscard]] std::string allow_permission_id(std::string_view command);
[[nodiscard]] std::string deny_permission_id(std::string_view command);

}  // namespace qs
