// The registry the bridge routes through, held against the permission catalogue: what the policy
// lets the program's own pages call is served, and nothing is served that the catalogue lacks.
#include "shell/command_registry.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin_commands.hpp"
#include "manifest/app_manifest.hpp"
#include "policy/call_check.hpp"
#include "policy/call_origin.hpp"
#include "policy/catalog_data.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"
#include "shell/shell_integration.hpp"
#include "shell/tray_service.hpp"

namespace qs {
namespace {

class Registry : public ::testing::Test {
protected:
    // Every command the catalogue lists, as a page names it.
    static std::vector<std::string> catalogue_keys() {
        std::vector<std::string> keys;
        for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
            std::string_view set = table.key;
            if (set.starts_with("core:")) set.remove_prefix(5);
            for (const std::string_view command : table.commands)
                keys.push_back(CommandRegistry::key(set, command));
        }
        return keys;
    }

    // Whether the program's policy lets a page of its own, in the window "main", call `key`.
    bool allowed_to_local_page(const std::string& key) const {
        const OriginContext context{shell_.manifest.config.frontend_location, local_asset_origin(), {}};
        const CallOrigin origin = classify_origin(std::string(kLocalAssetOrigin) + "/index.html", context);
        EXPECT_TRUE(origin.is_local());
        const CallDecision decision =
            check_call(shell_.manifest.policy, shell_.manifest.catalog, key, "main", "main", origin);
        return std::holds_alternative<Route>(decision);
    }

    fakes::BuiltinCommands shell_;
};

TEST_F(Registry, EveryCommandTheProgramsOwnPagesMayCallHasAHandler) {
    std::size_t allowed = 0;
    for (const std::string& key : catalogue_keys()) {
        if (!allowed_to_local_page(key)) continue;
        ++allowed;
        EXPECT_NE(shell_.registry.find(key), nullptr) << key << " is allowed but nothing serves it";
    }
    // The default sets let the pages call most of the catalogue: an empty policy proves nothing.
    EXPECT_GT(allowed, shell_.registry.keys().size() / 2);
    EXPECT_TRUE(allowed_to_local_page("plugin:menu|new"));
    EXPECT_FALSE(allowed_to_local_page("plugin:shell|execute"));
}

TEST_F(Registry, EveryHandlerIsACommandOfTheCatalogue) {
    const std::vector<std::string> listed = catalogue_keys();
    const std::set<std::string> catalogue(listed.begin(), listed.end());
    const std::vector<std::string> served = shell_.registry.keys();
    ASSERT_FALSE(served.empty());
    for (const std::string& key : served) EXPECT_TRUE(catalogue.contains(key)) << key << " is not catalogued";
}

TEST(CommandRegistry, FindsAHandlerByItsWholeKeyAndKnowsTheSetsEvenWithoutCommands) {
    CommandRegistry registry;
    int runs = 0;
    registry.add_set("menu", {{"new", [&runs](PageCall&) { ++runs; }}});
    registry.add_set("quiet", {});
    EXPECT_EQ(CommandRegistry::key("menu", "new"), "plugin:menu|new");
    const CommandFn* found = registry.find("plugin:menu|new");
    ASSERT_NE(found, nullptr);
    PageCall call;
    (*found)(call);
    EXPECT_EQ(runs, 1);
    for (const char* key : {"plugin:menu|ne", "plugin:menu|new ", "menu|new", "plugin:quiet|new", ""})
        EXPECT_EQ(registry.find(key), nullptr) << key;
    EXPECT_TRUE(registry.has_set("menu"));
    EXPECT_TRUE(registry.has_set("quiet"));
    EXPECT_FALSE(registry.has_set("tray"));
    EXPECT_EQ(registry.keys(), std::vector<std::string>{"plugin:menu|new"});
}

}  // namespace
}  // namespace qs
