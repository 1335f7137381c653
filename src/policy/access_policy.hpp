// The resolved command table: which command keys page scripts may call, from which windows, web
// views and origins. Built once from the catalog and the program's capability; never written after.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "policy/call_origin.hpp"
#include "policy/catalog_data.hpp"
#include "policy/command_key_index.hpp"
#include "policy/permission_catalog.hpp"
#include "support/glob.hpp"
#include "support/result.hpp"

namespace qs {

// "plugin:<plugin name>|<command name>" for plugin commands, the bare name for the program's own.
using CommandKey = std::string;

// Which callers a grant covers: local pages, or remote pages whose URL matches a URL pattern.
class OriginKind {
public:
    static OriginKind local() { return OriginKind(std::nullopt); }
    static OriginKind remote(std::string url_pattern) { return OriginKind(std::move(url_pattern)); }

    [[nodiscard]] bool is_local() const noexcept { return !remote_pattern_; }
    // The URL pattern of a remote grant; nullptr for a local one.
    [[nodiscard]] const std::string* remote_pattern() const noexcept {
        return remote_pattern_ ? &*remote_pattern_ : nullptr;
    }

private:
    explicit OriginKind(std::optional<std::string> pattern) : remote_pattern_(std::move(pattern)) {}
    std::optional<std::string> remote_pattern_;
};

struct CommandGrant {
    OriginKind origin = OriginKind::local();
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

// The grants that let one call through, in table order; pointers into the policy, which outlives
// every call. Holds a few grants without allocating, since a key normally carries one.
class GrantList {
public:
    void push_back(const CommandGrant* grant);
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const CommandGrant* const* begin() const noexcept { return data(); }
    [[nodiscard]] const CommandGrant* const* end() const noexcept { return data() + size_; }
    [[nodiscard]] const CommandGrant& operator[](std::size_t i) const noexcept { return *data()[i]; }

private:
    static constexpr std::size_t kInline = 4;
    [[nodiscard]] const CommandGrant* const* data() const noexcept {
        return size_ <= kInline ? inline_.data() : spill_.data();
    }
    std::array<const CommandGrant*, kInline> inline_{};
    std::vector<const CommandGrant*> spill_;
    std::size_t size_ = 0;
};

class AccessPolicy {
public:
    // An empty policy: every plugin command is refused.
    AccessPolicy() = default;

    using GrantTable = std::map<CommandKey, std::vector<CommandGrant>, std::less<>>;
    using ScopeValue = nlohmann::json;
    using CommandScopes = std::map<std::uint64_t, ScopeValue>;
    // Keyed by plugin name; kAppAclKey stands for the program's own commands.
    using GlobalScopes = std::map<std::string, ScopeValue, std::less<>>;

    // The program's capability resolved over `catalog`.
    static Result<AccessPolicy> build(const PermissionCatalog& catalog);
    // `capability` resolved over `catalog`: every command its permissions allow (directly or
    // through sets) gets one grant in the allowed table, every command they deny one in the denied
    // table. Fails on a reference that the catalog does not hold.
    static Result<AccessPolicy> from_capability(const PermissionCatalog& catalog,
                                                const catalog_data::CapabilityTable& capability);
    // A policy from ready tables. Remote grants are refused: the program has no URL-pattern matcher,
    // and a grant that could never be decided correctly must not be accepted silently.
    static Result<AccessPolicy> create(GrantTable allowed, GrantTable denied, CommandScopes command_scopes,
                                       GlobalScopes global_scopes);

    // The grants that let `key` through for a call from the given window, web view and origin:
    // empty when a denied grant covers the origin, the key is unknown, or no grant fits.
    [[nodiscard]] GrantList resolve(std::string_view key, std::string_view window_label,
                                    std::string_view webview_label, const CallOrigin& origin) const;

    AccessPolicy(const AccessPolicy& other);
    AccessPolicy& operator=(const AccessPolicy& other);
    AccessPolicy(AccessPolicy&&) noexcept = default;
    AccessPolicy& operator=(AccessPolicy&&) noexcept = default;
    ~AccessPolicy() = default;

    [[nodiscard]] const GrantTable& allowed() const noexcept { return allowed_; }
    [[nodiscard]] const GrantTable& denied() const noexcept { return denied_; }
    [[nodiscard]] const CommandScopes& command_scopes() const noexcept { return command_scopes_; }
    [[nodiscard]] const GlobalScopes& global_scopes() const noexcept { return global_scopes_; }

private:
    void rebuild_indexes();

    GrantTable allowed_;
    GrantTable denied_;
    CommandScopes command_scopes_;
    GlobalScopes global_scopes_;
    // Every page call looks its key up, and the keys share long prefixes ("plugin:window|..."), which
    // makes the ordered tables slow to search; hash indexes over their (stable) nodes serve lookups.
    CommandKeyIndex allowed_index_;
    CommandKeyIndex denied_index_;
};

// The plugin name under which a catalog entry's commands are called: "core:window" gives "window",
// any other key is its own name.
[[nodiscard]] std::string_view plugin_name_of(std::string_view catalog_key) noexcept;

// "plugin:" + plugin name + "|" + command name.
[[nodiscard]] CommandKey plugin_command_key(std::string_view plugin_name, std::string_view command);

}  // namespace qs
