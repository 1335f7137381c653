// The registry the bridge routes through, held against the permission catalogue: what the policy
// lets the program's own pages call is served, and nothing is served that the catalogue lacks.
#include "shell/command_registry.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_desktop.hpp"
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

using fakes::FakeDesktop;
using fakes::FakeWindow;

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
        const OriginContext context{manifest_.config.frontend_location, local_asset_origin(), {}};
        const CallOrigin origin = classify_origin(std::string(kLocalAssetOrigin) + "/index.html", context);
        EXPECT_TRUE(origin.is_local());
        const CallDecision decision =
            check_call(manifest_.policy, manifest_.catalog, key, "main", "main", origin);
        return std::holds_alternative<Route>(decision);
    }

    FakeWindow main_;
    FakeDesktop desktop_;
    std::map<std::string, FakeWindow*, std::less<>> open_{{"main", &main_}};
    AppManifest manifest_ = build_app_manifest();
    std::vector<std::unique_ptr<Facility>> facilities_ = [] {
        std::vector<std::unique_ptr<Facility>> f;
        f.push_back(std::make_unique<ShellIntegration>([](const std::string&) { return Result<void>(); }));
        return f;
    }();
    EventHub events_{[](std::string_view, std::string) {}};
    ResourceTable resources_;
    MenuService menus_{
        resources_, fakes::window_access(open_, desktop_), events_, desktop_, {"Test", "1.0.0", nullptr}};
    TrayService trays_{menus_, events_, desktop_};
    CommandRegistry registry_ = make_command_registry(
        BuiltinServices{manifest_, fakes::window_access(open_, desktop_), events_, resources_, menus_, trays_,
                        [](KnownFolder) { return std::filesystem::path("/tmp"); }},
        facilities_);
};

TEST_F(Registry, EveryCommandTheProgramsOwnPagesMayCallHasAHandler) {
    std::size_t allowed = 0;
    for (const std::string& key : catalogue_keys()) {
        if (!allowed_to_local_page(key)) continue;
        ++allowed;
        EXPECT_NE(registry_.find(key), nullptr) << key << " is allowed but nothing serves it";
    }
    // The default sets let the pages call most of the catalogue: an empty policy proves nothing.
    EXPECT_GT(allowed, registry_.keys().size() / 2);
    EXPECT_TRUE(allowed_to_local_page("plugin:menu|new"));
    EXPECT_FALSE(allowed_to_local_page("plugin:shell|execute"));
}

TEST_F(Registry, EveryHandlerIsACommandOfTheCatalogue) {
    const std::vector<std::string> listed = catalogue_keys();
    const std::set<std::string> catalogue(listed.begin(), listed.end());
    const std::vector<std::string> served = registry_.keys();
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
