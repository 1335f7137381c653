/*
 * Checks AccessPolicy in three ways: as built from the real catalog, as derived from a small
 * hand-made catalog through from_capability, and as made straight from grant tables through
 * create. The central call is resolve, which takes a command key, a window label, a web-view label
 * and the caller's origin, and gives the grants that fit; an empty list means the call is not
 * permitted. Several tests compare the addresses of grants, so a result has to point into the
 * tables of the policy that was asked, and that policy has to outlive it.
 */
#include "policy/access_policy.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "policy/catalog_data.hpp"
#include "policy/permission_catalog.hpp"

namespace qs {
namespace {

using namespace std::string_view_literals;

// The commands that page scripts may call, written out independently of the catalog tables.
const std::vector<std::string> kExpectedKeys = {
    "plugin:app|name",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// Shares one catalog and one policy, built from the real tables, among the tests of the suite. The
// tests only read them, so they do not depend on the order in which they run.
class AccessPolicyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        catalog_ = new PermissionCatalog(PermissionCatalog::build());
        Result<AccessPolicy> built = AccessPolicy::build(*catalog_);
        // A failed ASSERT returns from this function at once, which keeps the dereference below
        // from running on an error and leaves policy_ null.
        ASSERT_TRUE(built.ok()) << built.error();
        policy_ = new AccessPolicy(std::move(*built));
    }
    // Turns a policy that was never built into a readable failure here, before a test body can
    // dereference the null pointer.
    void SetUp() override { ASSERT_NE(policy_, nullptr) << "the policy did not build"; }
    // Deleting null does nothing, so this also works after a build that failed halfway.
    static void TearDownTestSuite() {
        delete policy_;
        delete catalog_;
    }
    static PermissionCatalog* catalog_;
    static AccessPolicy* policy_;
};

PermissionCatalog* AccessPolicyTest::catalog_ = nullptr;
AccessPolicy* AccessPolicyTest::policy_ = nullptr;

TEST_F(AccessPolicyTest, TableHoldsExactlyTheExpectedKeysWithOneLocalMainGrantEach) {
    // Pins the size of the list by itself. Were the same key dropped from both the catalog and the
    // list, the comparison of the two below would still pass, but this line would not.
    ASSERT_EQ(kExpectedKeys.size(), 84u);
    std::vector<std::string> keys;
    for (const auto& [key, grants] : policy_->allowed()) {
        SCOPED_TRACE(key);
        keys.push_back(key);
        // This has to be an ASSERT, because front() on an empty vector is undefined behaviour. The
        // same holds for the window patterns below.
        ASSERT_EQ(grants.size(), 1u);
        const CommandGrant& grant = grants.front();
        EXPECT_TRUE(grant.origin.is_local());
        ASSERT_EQ(grant.window_patterns.size(), 1u);
        EXPECT_EQ(grant.window_patterns.front().text(), "main");
        EXPECT_TRUE(grant.webview_patterns.empty());
        EXPECT_FALSE(grant.scope_id.has_value());
    }
    // The comparison covers order as well as content. The expected list is in ascending byte
    // order, as the table is walked, so a new key must be added at its sorted place: "emit" comes
    // before "emit_to", and "set_as_window_menu" before "set_as_windows_menu_for_nsapp".
    EXPECT_EQ(keys, kExpectedKeys);
    // The real catalog yields plain allow grants and nothing else, which is why denial is tested
    // further down with hand-made tables.
    EXPECT_TRUE(policy_->denied().empty());
    EXPECT_TRUE(policy_->command_scopes().empty());
    EXPECT_TRUE(policy_->global_scopes().empty());
}

TEST_F(AccessPolicyTest, EveryKeyResolvesOnlyForALocalCallerInTheMainWindow) {
    const CallOrigin local = CallOrigin::local();
    const CallOrigin remote = CallOrigin::remote_without_url();
    for (const std::string& key : kExpectedKeys) {
        SCOPED_TRACE(key);
        const GrantList grants = policy_->resolve(key, "main", "main", local);
        ASSERT_EQ(grants.size(), 1u);
        // Compares addresses and not values: the result refers to the table's own entry, not to a
        // copy of it.
        EXPECT_EQ(&grants[0], &policy_->allowed().find(key)->second.front());
        // The web-view label plays no part: the grant names no web-view patterns.
        EXPECT_EQ(policy_->resolve(key, "main", "anything", local).size(), 1u);

        // Window and web view are the right ones here, so the origin alone is what empties the
        // result.
        EXPECT_TRUE(policy_->resolve(key, "main", "main", remote).empty());
        // The pattern "main" has no wildcard and must fit the whole label, case included. The
        // labels try a longer one, another case, an empty one, a shorter one and one with a
        // leading space.
        for (const std::string_view window : {"main2"sv, "Main"sv, ""sv, "mai"sv, " main"sv}) {
            EXPECT_TRUE(policy_->resolve(key, window, "main", local).empty()) << window;
        }
    }
}

TEST_F(AccessPolicyTest, KeysOutsideTheTableResolveToNothing) {
    // Keys are looked up byte for byte. A trailing space, a missing command part or an upper-case
    // prefix is therefore enough to miss the entry for plugin:window|title.
    for (const std::string_view key :
         {"plugin:window|close"sv, "plugin:shell|execute"sv, "plugin:shell|kill"sv, "plugin:shell|spawn"sv,
          "plugin:shell|stdin_write"sv, "plugin:window|title "sv, "plugin:window"sv, "PLUGIN:window|title"sv,
          "greet"sv, "plugin:app|app_hide"sv, ""sv}) {
        EXPECT_TRUE(policy_->resolve(key, "main", "main", CallOrigin::local()).empty()) << key;
    }
}

// ---- Policies built from hand-made catalogs and tables ----------------------------------------

PermissionEntry permission(std::string id, std::vector<std::string> allowed,
                           std::vector<std::string> denied) {
    PermissionEntry entry;
    entry.identifier = std::move(id);
    entry.allowed_commands = std::move(allowed);
    entry.denied_commands = std::move(denied);
    return entry;
}

PermissionSetEntry set(std::string id, std::vector<std::string> members) {
    return PermissionSetEntry{std::move(id), "", std::move(members)};
}

// Builds two plugins. The default set of tools leads to run directly, and to stop and ping through
// the two ring sets. The permission deny-stop belongs to no set, so it takes effect only where a
// capability names it.
PermissionCatalog small_catalog() {
    PluginPermissions tools;
    tools.default_set = set("default", {"allow-run", "ring-a"});
    tools.permissions.emplace("allow-run", permission("allow-run", {"run"}, {}));
    tools.permissions.emplace("allow-stop", permission("allow-stop", {"stop"}, {}));
    tools.permissions.emplace("deny-stop", permission("deny-stop", {}, {"stop"}));
    // Two sets that name each other: resolution must still end.
    tools.permission_sets.emplace("ring-a", set("ring-a", {"ring-b", "allow-stop"}));
    // A bare member name stays within its own plugin, while one with a plugin in front reaches
    // into another. Since plugin names can hold a colon themselves, core:misc:default has to be
    // read as plugin core:misc and name default.
    tools.permission_sets.emplace("ring-b", set("ring-b", {"ring-a", "core:misc:default"}));

    PluginPermissions misc;
    misc.default_set = set("default", {"allow-ping"});
    misc.permissions.emplace("allow-ping", permission("allow-ping", {"ping"}, {}));

    PermissionCatalog::Entries entries;
    entries.emplace("tools", std::move(tools));
    // The catalog is keyed by the name with its core: prefix, while the command key made from it
    // drops the prefix and reads plugin:misc|ping.
    entries.emplace("core:misc", std::move(misc));
    return PermissionCatalog(std::move(entries));
}

// Returns the keys in the order in which the table is walked; the callers compare them with sorted
// lists.
std::vector<std::string> keys_of(const AccessPolicy::GrantTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, grants] : table) keys.push_back(key);
    return keys;
}

// From tools:default the walk reaches allow-run and ring-a; ring-a leads to ring-b, which leads
// back to ring-a and on to allow-ping of the other plugin; ring-a also holds allow-stop. That
// makes three keys, each listed once although the ring is closed.
TEST(AccessPolicyFromCapabilityTest, FollowsSetsAcrossPluginsAndStopsAtRings) {
    const PermissionCatalog catalog = small_catalog();
    constexpr std::array windows = {"main"sv, "tool-*"sv};
    constexpr std::array<std::string_view, 0> no_webviews{};
    constexpr std::array permissions = {"tools:default"sv};
    Result<AccessPolicy> policy =
        AccessPolicy::from_capability(catalog, {windows, no_webviews, permissions, true});
    ASSERT_TRUE(policy.ok()) << policy.error();
    EXPECT_EQ(keys_of(policy->allowed()),
              (std::vector<std::string>{"plugin:misc|ping", "plugin:tools|run", "plugin:tools|stop"}));
    EXPECT_TRUE(policy->denied().empty());
    // The label tool-7 fits the pattern tool-*, while tools in the next check does not, because it
    // lacks the dash. The web-view label can be empty, as the capability names no web-view
    // patterns.
    EXPECT_EQ(policy->resolve("plugin:tools|run", "tool-7", "", CallOrigin::local()).size(), 1u);
    EXPECT_TRUE(policy->resolve("plugin:tools|run", "tools", "", CallOrigin::local()).empty());
}

TEST(AccessPolicyFromCapabilityTest, AGrantedDenyPermissionWinsOverTheAllow) {
    const PermissionCatalog catalog = small_catalog();
    constexpr std::array windows = {"main"sv};
    constexpr std::array<std::string_view, 0> no_webviews{};
    constexpr std::array permissions = {"tools:allow-stop"sv, "tools:deny-stop"sv, "tools:allow-run"sv};
    Result<AccessPolicy> policy =
        AccessPolicy::from_capability(catalog, {windows, no_webviews, permissions, true});
    ASSERT_TRUE(policy.ok()) << policy.error();
    // The deny is kept in a table of its own and is weighed when a call is resolved. The key stop
    // is both allowed and denied here and resolves to nothing, while run, which has no deny, keeps
    // its grant.
    EXPECT_EQ(keys_of(policy->denied()), std::vector<std::string>{"plugin:tools|stop"});
    EXPECT_TRUE(policy->resolve("plugin:tools|stop", "main", "", CallOrigin::local()).empty());
    EXPECT_EQ(policy->resolve("plugin:tools|run", "main", "", CallOrigin::local()).size(), 1u);
}

TEST(AccessPolicyFromCapabilityTest, RefusesReferencesTheCatalogDoesNotHold) {
    const PermissionCatalog catalog = small_catalog();
    constexpr std::array windows = {"main"sv};
    constexpr std::array<std::string_view, 0> none{};
    // The reason is only a fragment to be found in the error, so the wording around it can change
    // without breaking the test.
    struct Bad {
        std::string_view reference;
        std::string_view reason;
    };
    // The first reference is well formed but names a plugin that is absent, and the second names a
    // plugin that exists but has no such entry. The last two are malformed: one has no colon, the
    // other has nothing after it.
    for (const Bad& bad :
         {Bad{"nowhere:allow-run", "unknown plugin"}, Bad{"tools:allow-fly", "no permission or set"},
          Bad{"allow-run", "not of the form"}, Bad{"tools:", "not of the form"}}) {
        const std::array permissions = {bad.reference};
        Result<AccessPolicy> policy =
            AccessPolicy::from_capability(catalog, {windows, none, permissions, true});
        ASSERT_FALSE(policy.ok()) << bad.reference;
        EXPECT_NE(policy.error().find(bad.reason), std::string::npos) << policy.error();
    }

    // The permission is valid here, so the error can only come from the window pattern, whose
    // bracket opens a character class that is never closed.
    constexpr std::array bad_windows = {"main["sv};
    constexpr std::array ok_permissions = {"tools:allow-run"sv};
    Result<AccessPolicy> bad_glob =
        AccessPolicy::from_capability(catalog, {bad_windows, none, ok_permissions, true});
    ASSERT_FALSE(bad_glob.ok());
    EXPECT_NE(bad_glob.error().find("unterminated character class"), std::string::npos) << bad_glob.error();

    // Windows and permissions are valid, and only the last flag is turned off. The build must fail
    // rather than give a policy that grants nothing.
    Result<AccessPolicy> remote =
        AccessPolicy::from_capability(catalog, {windows, none, ok_permissions, false});
    EXPECT_FALSE(remote.ok());
}

// Makes a grant for local callers, the origin a CommandGrant starts with. The compile results are
// dereferenced unchecked, so callers must pass valid patterns.
CommandGrant grant(std::vector<std::string_view> windows, std::vector<std::string_view> webviews = {}) {
    CommandGrant result;
    for (const std::string_view w : windows) result.window_patterns.push_back(*GlobPattern::compile(w));
    for (const std::string_view w : webviews) result.webview_patterns.push_back(*GlobPattern::compile(w));
    return result;
}

TEST(AccessPolicyResolveTest, KeepsEveryFittingGrantInTableOrder) {
    AccessPolicy::GrantTable allowed;
    // For window main and web view view-1, five of these six grants fit: "*", "view-?", "ma*",
    // "m?in" and "main". Only "other", at index 1, drops out, so the result must hold the indexes
    // 0, 2, 3, 4 and 5 in that order.
    auto& grants = allowed["plugin:x|y"];
    grants.push_back(grant({"*"}));
    grants.push_back(grant({"other"}));
    grants.push_back(grant({}, {"view-?"}));
    grants.push_back(grant({"ma*"}));
    grants.push_back(grant({"m?in"}));
    grants.push_back(grant({"main"}));
    Result<AccessPolicy> policy = AccessPolicy::create(std::move(allowed), {}, {}, {});
    ASSERT_TRUE(policy.ok());
    // Taken from the policy because the local table has been moved away. The addresses compared
    // below are those of the policy's own entries.
    const auto& table = policy->allowed().at("plugin:x|y");

    const GrantList main = policy->resolve("plugin:x|y", "main", "view-1", CallOrigin::local());
    ASSERT_EQ(main.size(), 5u);  // more than fit without allocating
    const std::vector<const CommandGrant*> expected = {&table[0], &table[2], &table[3], &table[4], &table[5]};
    EXPECT_EQ(std::vector<const CommandGrant*>(main.begin(), main.end()), expected);

    // A web-view pattern alone is enough, whatever the window.
    const GrantList by_view = policy->resolve("plugin:x|y", "elsewhere", "view-2", CallOrigin::local());
    // The label elsewhere fits only "*", and view-2 fits "view-?", which leaves the indexes 0 and
    // 2.
    ASSERT_EQ(by_view.size(), 2u);
    EXPECT_EQ(&by_view[0], &table[0]);
    EXPECT_EQ(&by_view[1], &table[2]);

    // Even the grant for every window does not help a remote caller, since the origin has to fit
    // as well.
    EXPECT_TRUE(policy->resolve("plugin:x|y", "main", "view-1", CallOrigin::remote_without_url()).empty());
}

TEST(AccessPolicyResolveTest, DeniedTableIsConsultedFirst) {
    AccessPolicy::GrantTable allowed;
    allowed["plugin:x|y"].push_back(grant({"main"}));
    // A second key without a deny shows that a deny acts on its own key only.
    allowed["plugin:x|z"].push_back(grant({"main"}));
    AccessPolicy::GrantTable denied;
    // The deny covers every local caller, whichever window.
    denied["plugin:x|y"].push_back(grant({"nothing-matches-this"}));
    Result<AccessPolicy> policy = AccessPolicy::create(std::move(allowed), std::move(denied), {}, {});
    ASSERT_TRUE(policy.ok());
    EXPECT_TRUE(policy->resolve("plugin:x|y", "main", "main", CallOrigin::local()).empty());
    EXPECT_EQ(policy->resolve("plugin:x|z", "main", "main", CallOrigin::local()).size(), 1u);
}

TEST(AccessPolicyResolveTest, RemoteGrantsAreRefusedAtConstruction) {
    // Runs the same grant through the allowed and the denied table, as create has to refuse a
    // remote origin in either one.
    for (const bool in_denied : {false, true}) {
        AccessPolicy::GrantTable table;
        CommandGrant remote = grant({"main"});
        remote.origin = OriginKind::remote("https://*.example.com/*");
        table["plugin:x|y"].push_back(std::move(remote));
        Result<AccessPolicy> policy = in_denied ? AccessPolicy::create({}, std::move(table), {}, {})
                                                : AccessPolicy::create(std::move(table), {}, {}, {});
        ASSERT_FALSE(policy.ok());
        // The error must quote the origin pattern, so that the offending grant can be found.
        EXPECT_NE(policy.error().find("https://*.example.com/*"), std::string::npos) << policy.error();
    }
}

// The lookup structures must follow the tables into a copy or a moved-to policy, not stay behind.
TEST(AccessPolicyResolveTest, CopiesAndMovesResolveOnTheirOwn) {
    const PermissionCatalog catalog = PermissionCatalog::build();
    Result<AccessPolicy> built = AccessPolicy::build(catalog);
    ASSERT_TRUE(built.ok()) << built.error();
    // Held by pointer so that the original can be destroyed before the other policies are used.
    auto original = std::make_unique<AccessPolicy>(std::move(*built));
    const AccessPolicy copy = *original;
    // Starts as a full policy so that the next line runs copy assignment over existing content,
    // not construction.
    AccessPolicy assigned = copy;
    assigned = *original;
    // The move comes after the copies, because the original's content can no longer be relied on
    // afterwards.
    const AccessPolicy moved = std::move(*original);
    // With the original gone, a lookup structure that still pointed into its tables would dangle
    // in the loop below.
    original.reset();
    // The braced list below needs pointers of one type, and this reference makes the address of
    // the non-const policy a pointer to const like the others.
    const AccessPolicy& assigned_view = assigned;
    for (const AccessPolicy* policy : {&copy, &assigned_view, &moved}) {
        const GrantList grants = policy->resolve("plugin:window|title", "main", "main", CallOrigin::local());
        ASSERT_EQ(grants.size(), 1u);
        // The grant must lie in the table of the very policy that was asked; one borrowed from
        // another copy would have a different address.
        EXPECT_EQ(&grants[0], &policy->allowed().at("plugin:window|title").front());
        EXPECT_TRUE(policy->resolve("plugin:window|close", "main", "main", CallOrigin::local()).empty());
    }
}

// The prefix includes its colon and counts only at the start: "core" has no colon and
// "xcore:window" has other text before it, so both stay whole.
TEST(PluginNameTest, CorePrefixIsDroppedOnlyWhereItIsAPrefix) {
    EXPECT_EQ(plugin_name_of("core:window"), "window");
    EXPECT_EQ(plugin_name_of("shell"), "shell");
    EXPECT_EQ(plugin_name_of("core"), "core");
    EXPECT_EQ(plugin_name_of("xcore:window"), "xcore:window");
    EXPECT_EQ(plugin_command_key("window", "set_title"), "plugin:window|set_title");
}

}  // namespace
}  // namespace qs
