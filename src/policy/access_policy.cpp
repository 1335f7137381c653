/*
 * Turns a capability's permission references into allowed and denied grants per command key, then
 * answers which grants let one call through. References are expanded to keys first, each key gets
 * a freshly compiled grant, and create() vets the tables before a policy takes them over. Lookups
 * use indexes that point into the policy's own maps, so the tables must be in place before
 * rebuild_indexes() runs. resolve() hands out pointers into the allowed table rather than copies.
 */
#include "policy/access_policy.hpp"

#include <set>
#include <utility>

namespace qs {
namespace {

constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSetId = "default";

// Origin match of one grant. Remote grants never reach a built policy (see AccessPolicy::create).
bool origin_matches(const CommandGrant& grant, const CallOrigin& origin) noexcept {
    // Both sides must be local, so a remote caller matches no grant in either table; it is refused
    // because it ends up with no allowed grant.
    return grant.origin.is_local() && origin.is_local();
}

// An empty pattern list matches nothing rather than everything, so a grant without web view
// patterns can apply only through its window patterns.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) noexcept {
    for (const GlobPattern& pattern : patterns) {
        if (pattern.matches(label)) return true;
    }
    return false;
}

Result<std::vector<GlobPattern>> compile_all(std::span<const std::string_view> patterns) {
    std::vector<GlobPattern> compiled;
    compiled.reserve(patterns.size());
    for (const std::string_view text : patterns) {
        QS_TRY_ASSIGN(glob, GlobPattern::compile(text));
        compiled.push_back(std::move(glob));
    }
    return compiled;
}

// Commands reached by a capability's permission references, as command keys.
struct ReachedCommands {
    // Sets drop duplicates: a command reached through two permissions is one key and gets one
    // grant. A key may sit in both sets; resolve() looks at the denied side first.
    std::set<CommandKey, std::less<>> allowed;
    std::set<CommandKey, std::less<>> denied;
};

// Follows references through default sets and permission sets to permissions. Iterative with a
// visited set, so a set that names itself (directly or in a ring) cannot loop.
Result<ReachedCommands> reach_commands(const PermissionCatalog& catalog,
                                       std::span<const std::string_view> references) {
    ReachedCommands reached;
    // Filled back to front because the loop pops from the back, so references are followed in
    // their given order and the first bad one in that order is reported.
    std::vector<std::string> pending(references.rbegin(), references.rend());
    std::set<std::string, std::less<>> visited;
    while (!pending.empty()) {
        std::string reference = std::move(pending.back());
        pending.pop_back();
        // The string is copied into the set, so `reference` stays whole for the views taken from
        // it below. A permission named by two sets is read once.
        if (!visited.insert(reference).second) continue;

        // Core plugin keys hold a ":" themselves, so the identifier is what follows the last one.
        const std::size_t colon = reference.rfind(':');
        // Rejects "allow-open", ":default" and "shell:" alike. In "core:window:default" the last
        // colon is at index 11, which gives the plugin "core:window" and the identifier "default".
        if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size()) {
            return make_error("permission reference \"" + reference +
                              "\" is not of the form plugin:identifier");
        }
        const std::string_view plugin_key = std::string_view(reference).substr(0, colon);
        const std::string_view identifier = std::string_view(reference).substr(colon + 1);
        const PluginPermissions* plugin = catalog.find(plugin_key);
        if (plugin == nullptr) {
            return make_error("permission reference \"" + reference + "\" names an unknown plugin");
        }

        const PermissionSetEntry* set = nullptr;
        // A stored default set wins over a permission set that is also called "default"; without
        // one, the name is looked up like any other. Sets are tried before permissions, so a set
        // hides a permission of the same name.
        if (identifier == kDefaultSetId && plugin->default_set) {
            set = &*plugin->default_set;
        } else if (const auto it = plugin->permission_sets.find(identifier);
                   it != plugin->permission_sets.end()) {
            set = &it->second;
        }
        if (set != nullptr) {
            // Members of the same plugin are bare identifiers; members naming another plugin are
            // full references (permission identifiers never contain ":").
            for (auto member = set->members.rbegin(); member != set->members.rend(); ++member) {
                if (member->find(':') == std::string::npos) {
                    // In "core:event" the member "allow-emit" becomes "core:event:allow-emit",
                    // while "core:path:default" in "core" goes in unchanged.
                    pending.push_back(std::string(plugin_key) + ":" + *member);
                } else {
                    pending.push_back(*member);
                }
            }
            continue;
        }

        const auto permission = plugin->permissions.find(identifier);
        if (permission == plugin->permissions.end()) {
            return make_error("permission reference \"" + reference + "\" names no permission or set");
        }
        const std::string_view plugin_name = plugin_name_of(plugin_key);
        for (const std::string& command : permission->second.allowed_commands) {
            reached.allowed.insert(plugin_command_key(plugin_name, command));
        }
        for (const std::string& command : permission->second.denied_commands) {
            reached.denied.insert(plugin_command_key(plugin_name, command));
        }
    }
    return reached;
}

}  // namespace

void GrantList::push_back(const CommandGrant* grant) {
    if (size_ < kInline) {
        inline_[size_] = grant;
    } else {
        // The fifth grant switches the list to the vector. The four inline pointers are copied
        // first, because data() reads from spill_ alone once size_ passes kInline.
        if (size_ == kInline) spill_.assign(inline_.begin(), inline_.end());
        spill_.push_back(grant);
    }
    ++size_;
}

std::string_view plugin_name_of(std::string_view catalog_key) noexcept {
    if (catalog_key.starts_with(kCorePrefix)) return catalog_key.substr(kCorePrefix.size());
    return catalog_key;
}

CommandKey plugin_command_key(std::string_view plugin_name, std::string_view command) {
    CommandKey key;
    // 8 covers the seven characters of "plugin:" and the bar: "window" and "show" need 8 + 6 + 4 =
    // 18.
    key.reserve(8 + plugin_name.size() + command.size());
    key.append("plugin:").append(plugin_name).append("|").append(command);
    return key;
}

Result<AccessPolicy> AccessPolicy::build(const PermissionCatalog& catalog) {
    return from_capability(catalog, catalog_data::program_capability());
}

Result<AccessPolicy> AccessPolicy::from_capability(const PermissionCatalog& catalog,
                                                   const catalog_data::CapabilityTable& capability) {
    if (!capability.local_only) {
        return make_error(
            "a capability for remote pages needs URL patterns, which this program does not have");
    }
    QS_TRY_ASSIGN(reached, reach_commands(catalog, capability.permissions));

    // Each grant gets its own compiled patterns, so a grant stands on its own.
    auto make_grant = [&]() -> Result<CommandGrant> {
        QS_TRY_ASSIGN(windows, compile_all(capability.window_patterns));
        QS_TRY_ASSIGN(webviews, compile_all(capability.webview_patterns));
        // No scope is attached, in line with the empty scope maps passed to create() below.
        return CommandGrant{OriginKind::local(), std::move(windows), std::move(webviews), std::nullopt};
    };

    GrantTable allowed;
    GrantTable denied;
    for (auto [keys, table] : {std::pair{&reached.allowed, &allowed}, std::pair{&reached.denied, &denied}}) {
        for (const CommandKey& key : *keys) {
            QS_TRY_ASSIGN(grant, make_grant());
            (*table)[key].push_back(std::move(grant));
        }
    }
    return create(std::move(allowed), std::move(denied), {}, {});
}

Result<AccessPolicy> AccessPolicy::create(GrantTable allowed, GrantTable denied, CommandScopes command_scopes,
                                          GlobalScopes global_scopes) {
    for (const GrantTable* table : {&allowed, &denied}) {
        for (const auto& [key, grants] : *table) {
            for (const CommandGrant& grant : grants) {
                if (!grant.origin.is_local()) {
                    return make_error("grant for \"" + key + "\" names remote URL pattern \"" +
                                      *grant.origin.remote_pattern() +
                                      "\", but URL patterns are not supported");
                }
            }
        }
    }
    AccessPolicy policy;
    policy.allowed_ = std::move(allowed);
    policy.denied_ = std::move(denied);
    policy.command_scopes_ = std::move(command_scopes);
    policy.global_scopes_ = std::move(global_scopes);
    policy.rebuild_indexes();
    return policy;
}

AccessPolicy::AccessPolicy(const AccessPolicy& other)
    : allowed_(other.allowed_),
      denied_(other.denied_),
      command_scopes_(other.command_scopes_),
      global_scopes_(other.global_scopes_) {
    // The copied maps have new nodes, so indexes copied from `other` would still point into
    // `other`. Moves can be defaulted because moving a std::map keeps its nodes in place.
    rebuild_indexes();
}

AccessPolicy& AccessPolicy::operator=(const AccessPolicy& other) {
    // The copy is finished before this policy is touched, so an exception while copying leaves the
    // old tables in use.
    if (this != &other) *this = AccessPolicy(other);
    return *this;
}

void AccessPolicy::rebuild_indexes() {
    for (auto [table, index] : {std::pair{&allowed_, &allowed_index_}, std::pair{&denied_, &denied_index_}}) {
        // Position i in both vectors describes the same key. The views and pointers refer to map
        // nodes, so a change that removes nodes must be followed by a rebuild.
        std::vector<std::string_view> keys;
        std::vector<const std::vector<CommandGrant>*> grants;
        keys.reserve(table->size());
        grants.reserve(table->size());
        for (const auto& [key, key_grants] : *table) {
            keys.emplace_back(key);
            grants.push_back(&key_grants);
        }
        index->assign(keys, grants);
    }
}

GrantList AccessPolicy::resolve(std::string_view key, std::string_view window_label,
                                std::string_view webview_label, const CallOrigin& origin) const {
    GrantList kept;
    // A denial is decided by origin alone: its window and web view patterns are not consulted, so
    // it closes the key to local callers in every window.
    if (const std::vector<CommandGrant>* denied = denied_index_.find(key)) {
        for (const CommandGrant& grant : *denied) {
            if (origin_matches(grant, origin)) return kept;
        }
    }
    const std::vector<CommandGrant>* allowed = allowed_index_.find(key);
    if (allowed == nullptr) return kept;
    for (const CommandGrant& grant : *allowed) {
        if (!origin_matches(grant, origin)) continue;
        // Either label is enough. With the window pattern "main" and no web view patterns, a call
        // from window "main" passes whatever its web view is called.
        if (any_matches(grant.webview_patterns, webview_label) ||
            any_matches(grant.window_patterns, window_label)) {
            kept.push_back(&grant);
        }
    }
    return kept;
}

}  // namespace qs
