/*
 * Checks the decision made for a page call: check_call returns a Route to a plugin or to the
 * program, or a Refusal with the text for the page. A text starting with "plugin:" needs a fitting
 * grant from the policy, except for the channel fetch key, which passes without one. Other texts
 * go to the program unchecked unless the catalog declares permissions for it. The same decision
 * can be made in two steps, look_up_call and then decide_call. The fixture's tests share one
 * catalog and policy, built once from the real tables.
 */
#include "policy/call_check.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/url.hpp"

namespace qs {
namespace {

using namespace std::string_view_literals;

class CallCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        catalog_ = new PermissionCatalog(PermissionCatalog::build());
        Result<AccessPolicy> built = AccessPolicy::build(*catalog_);
        ASSERT_TRUE(built.ok()) << built.error();
        policy_ = new AccessPolicy(std::move(*built));
        Result<Url> page = Url::parse("https://elsewhere.example.net/page");
        // Must pass before the value is used below, as dereferencing a failed result is not
        // allowed.
        ASSERT_TRUE(page.ok()) << page.error();
        remote_ = new CallOrigin(CallOrigin::remote(*page));
        local_ = new CallOrigin(CallOrigin::local());
    }
    void SetUp() override { ASSERT_NE(policy_, nullptr) << "the policy did not build"; }
    static void TearDownTestSuite() {
        delete remote_;
        delete local_;
        delete policy_;
        delete catalog_;
    }

    // Passes the one label as both window and web view, so a test that changes the window changes
    // both.
    static CallDecision check(std::string_view text, std::string_view window = "main",
                              const CallOrigin& origin = CallOrigin::local()) {
        return check_call(*policy_, *catalog_, text, window, window, origin);
    }

    static PermissionCatalog* catalog_;
    static AccessPolicy* policy_;
    static CallOrigin* remote_;
    static CallOrigin* local_;
};

PermissionCatalog* CallCheckTest::catalog_ = nullptr;
AccessPolicy* CallCheckTest::policy_ = nullptr;
CallOrigin* CallCheckTest::remote_ = nullptr;
CallOrigin* CallCheckTest::local_ = nullptr;

// Gives a marker for a routed call instead of failing, so a comparison with an expected refusal
// shows plainly that the call went through.
std::string refusal_of(const CallDecision& decision) {
    const auto* refusal = std::get_if<Refusal>(&decision);
    return refusal == nullptr ? "<routed>" : refusal->text;
}

TEST_F(CallCheckTest, EveryTableKeyRoutesToItsPluginFromALocalPageInMain) {
    // Without the count, an empty table would let the loop below pass without checking anything.
    ASSERT_EQ(policy_->allowed().size(), 84u);
    for (const auto& [key, grants] : policy_->allowed()) {
        SCOPED_TRACE(key);
        const CallDecision decision = check(key);
        const auto* route = std::get_if<Route>(&decision);
        ASSERT_NE(route, nullptr) << refusal_of(decision);
        EXPECT_EQ(route->target, RouteTarget::kPlugin);
        const std::size_t bar = key.find('|');
        // "plugin:" takes 7 bytes, so the plugin's name starts at index 7 and ends at the bar. In
        // "plugin:app|name" the bar is at 10, which gives the 3 bytes of "app", and the command
        // starts at 11.
        EXPECT_EQ(route->plugin_name, key.substr(7, bar - 7));
        EXPECT_EQ(route->command_name, key.substr(bar + 1));
        ASSERT_EQ(route->grants.size(), 1u);
        // The route carries a reference to the policy's own grant, not a copy, so the policy has
        // to outlive the decision.
        EXPECT_EQ(&route->grants[0], &grants.front());
    }
    // One key is spelled out in full, as a check that does not rest on the index arithmetic above.
    const CallDecision title = check("plugin:window|title");
    ASSERT_TRUE(std::holds_alternative<Route>(title));
    EXPECT_EQ(std::get<Route>(title).plugin_name, "window");
    EXPECT_EQ(std::get<Route>(title).command_name, "title");
}

TEST_F(CallCheckTest, EveryTableKeyIsRefusedFromARemotePageOrAnotherWindow) {
    for (const auto& [key, grants] : policy_->allowed()) {
        SCOPED_TRACE(key);
        // The text is the same whether the origin or the window is wrong, so a page cannot tell
        // from it which one failed.
        const std::string expected = "Command " + key + " not allowed by ACL";
        EXPECT_EQ(refusal_of(check(key, "main", *remote_)), expected);
        EXPECT_EQ(refusal_of(check(key, "main", CallOrigin::remote_without_url())), expected);
        EXPECT_EQ(refusal_of(check(key, "main2")), expected);
        EXPECT_EQ(refusal_of(check(key, "Main")), expected);
    }
}

TEST_F(CallCheckTest, PluginTextsOutsideTheTableAreRefusedWithTheirFullText) {
    // The prefix alone makes these plugin calls, so a malformed one is refused and does not fall
    // through to the program. The lookup uses the whole text: "plugin:window|title|extra" splits
    // into window and title, yet must not gain the grant of plugin:window|title. In the same way a
    // trailing space or a second bar loses the exemption of the channel fetch key.
    for (const std::string_view text :
         {"plugin:window|close"sv, "plugin:shell|execute"sv, "plugin:shell|kill"sv, "plugin:shell|spawn"sv,
          "plugin:shell|stdin_write"sv, "plugin:window|title "sv, "plugin:window"sv, "plugin:"sv,
          "plugin:window|title|extra"sv, "plugin:window||title"sv, "plugin:Window|title"sv,
          "plugin:bridge-channel-io|fetch "sv, "plugin:bridge-channel-io|fetch|x"sv,
          "plugin:bridge-channel-io"sv}) {
        EXPECT_EQ(refusal_of(check(text)), "Command " + std::string(text) + " not allowed by ACL") << text;
    }
}

TEST_F(CallCheckTest, ChannelFetchKeyIsNeverRefused) {
    // The length is the sum of its parts: 7 for "plugin:", 17 for the plugin's name, 1 for the bar
    // and 5 for the command.
    EXPECT_EQ(kChannelFetchKey.size(), 30u);
    EXPECT_EQ(kChannelFetchKey,
              "plugin:" + std::string(kChannelFetchPlugin) + "|" + std::string(kChannelFetchCommand));
    for (const CallOrigin* origin : {local_, remote_}) {
        for (const std::string_view window : {"main"sv, "other"sv}) {
            const CallDecision decision = check(kChannelFetchKey, window, *origin);
            const auto* route = std::get_if<Route>(&decision);
            ASSERT_NE(route, nullptr) << refusal_of(decision);
            EXPECT_EQ(route->target, RouteTarget::kPlugin);
            EXPECT_EQ(route->plugin_name, kChannelFetchPlugin);
            EXPECT_EQ(route->command_name, kChannelFetchCommand);
            // No grant stands behind this route, so code that receives it cannot count on a first
            // grant being there.
            EXPECT_TRUE(route->grants.empty());
        }
    }
}

// Texts that do not start with "plugin:" byte for byte go to the program unchecked, from any page.
TEST_F(CallCheckTest, ProgramCommandsAreRoutedWithoutATableLookup) {
    // These miss the prefix by case, by a leading space or by the missing colon. The empty text is
    // also routed, and is left to the program to answer.
    for (const std::string_view text :
         {"greet"sv, "greetx"sv, "PLUGIN:window|title"sv, "Plugin:window|title"sv, " plugin:window|title"sv,
          "plugin|window"sv, ""sv}) {
        for (const CallOrigin* origin : {local_, remote_}) {
            const CallDecision decision = check(text, "main", *origin);
            const auto* route = std::get_if<Route>(&decision);
            ASSERT_NE(route, nullptr) << text << ": " << refusal_of(decision);
            EXPECT_EQ(route->target, RouteTarget::kProgram);
            EXPECT_TRUE(route->plugin_name.empty());
            // The text is handed on whole: "PLUGIN:window|title" is not split at its bar.
            EXPECT_EQ(route->command_name, text);
        }
    }
}

// Should the catalog ever declare permissions for the program's own commands, those are checked too.
TEST(CallCheckOwnPermissionsTest, ProgramCommandsAreCheckedOnceTheCatalogDeclaresThem) {
    PermissionCatalog::Entries entries;
    // The entry is empty on purpose: the presence of this key is enough to have program commands
    // checked.
    entries.emplace(std::string(kAppAclKey), PluginPermissions{});
    const PermissionCatalog catalog(std::move(entries));

    AccessPolicy::GrantTable allowed;
    CommandGrant grant;
    grant.window_patterns.push_back(*GlobPattern::compile("main"));
    // A program command is looked up under its bare name, without a plugin prefix.
    allowed["greet"].push_back(std::move(grant));
    Result<AccessPolicy> policy = AccessPolicy::create(std::move(allowed), {}, {}, {});
    ASSERT_TRUE(policy.ok());

    const CallDecision greet = check_call(*policy, catalog, "greet", "main", "main", CallOrigin::local());
    ASSERT_TRUE(std::holds_alternative<Route>(greet));
    EXPECT_EQ(std::get<Route>(greet).target, RouteTarget::kProgram);
    EXPECT_EQ(std::get<Route>(greet).grants.size(), 1u);

    // The first refusal comes from a window that does not fit, the second from a command with no
    // entry at all, though the program would have received both unchecked without the catalog
    // entry.
    EXPECT_EQ(refusal_of(check_call(*policy, catalog, "greet", "other", "other", CallOrigin::local())),
              "Command greet not allowed by ACL");
    EXPECT_EQ(refusal_of(check_call(*policy, catalog, "greetx", "main", "main", CallOrigin::local())),
              "Command greetx not allowed by ACL");
}

TEST(CallCheckSplitTest, LookupThenDecideGivesTheSameAnswer) {
    const PermissionCatalog catalog = PermissionCatalog::build();
    Result<AccessPolicy> policy = AccessPolicy::build(catalog);
    ASSERT_TRUE(policy.ok());
    CallLookup lookup =
        look_up_call(*policy, catalog, "plugin:shell|open", "main", "main", CallOrigin::local());
    // The real catalog has no entry for the program's own commands, so the flag stays off.
    EXPECT_FALSE(lookup.program_commands_checked);
    ASSERT_EQ(lookup.grants.size(), 1u);
    // The lookup is moved in here, so its fields have to be examined before this line.
    const CallDecision decision = decide_call("plugin:shell|open", std::move(lookup));
    ASSERT_TRUE(std::holds_alternative<Route>(decision));
    EXPECT_EQ(std::get<Route>(decision).plugin_name, "shell");
    EXPECT_EQ(std::get<Route>(decision).command_name, "open");
}

TEST(ParsePluginCommandTest, SplitsAtTheFirstBars) {
    struct Case {
        std::string_view text;
        bool plugin;
        std::string_view plugin_name;
        std::string_view command;
    };
    // Only a missing prefix gives no result; a missing bar gives an empty command instead. Text
    // after a second bar is dropped, so "plugin:a|b|c" yields a and b, and "plugin:a||c" yields a
    // and an empty command.
    for (const Case& c :
         {Case{"plugin:window|title", true, "window", "title"}, Case{"plugin:window", true, "window", ""},
          Case{"plugin:", true, "", ""}, Case{"plugin:|x", true, "", "x"},
          Case{"plugin:a|b|c", true, "a", "b"}, Case{"plugin:a||c", true, "a", ""},
          Case{"plugin:a|", true, "a", ""}, Case{"plugin", false, "", ""}, Case{"Plugin:a|b", false, "", ""},
          Case{"greet", false, "", ""}}) {
        const auto parsed = parse_plugin_command(c.text);
        ASSERT_EQ(parsed.has_value(), c.plugin) << c.text;
        // There is nothing to dereference when the text is not a plugin command.
        if (!parsed) continue;
        EXPECT_EQ(parsed->plugin, c.plugin_name) << c.text;
        EXPECT_EQ(parsed->command, c.command) << c.text;
    }
}

TEST(FailureTextTest, TextsAreExact) {
    EXPECT_EQ(not_allowed_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(plugin_not_found_text("nowhere"), "plugin nowhere not found");
    EXPECT_EQ(plugin_command_not_found_text("fly"), "Command fly not found");
    EXPECT_EQ(program_command_not_found_text("greetx"), "Command greetx not found");
    // An empty name is inserted as it is, which leaves two spaces in a row.
    EXPECT_EQ(program_command_not_found_text(""), "Command  not found");
}

}  // namespace
}  // namespace qs
