#include "policy/permission_catalog.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "policy/catalog_data.hpp"

namespace qs {
namespace {

using Json = nlohmann::json;

class PermissionCatalogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { catalog_ = new PermissionCatalog(PermissionCatalog::build()); }
    static void TearDownTestSuite() {
        delete catalog_;
        catalog_ = nullptr;
    }

    static const PluginPermissions& entry(std::string_view key) {
        const PluginPermissions* plugin = catalog_->find(key);
        if (plugin == nullptr) throw std::runtime_error("no catalog entry " + std::string(key));
        return *plugin;
    }

    static PermissionCatalog* catalog_;
};

PermissionCatalog* PermissionCatalogTest::catalog_ = nullptr;

bool matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

TEST(PermissionIds, AreTheCommandHyphenatedBehindTheirPrefix) {
    struct Case {
        std::string_view command;
        std::string allow;
        std::string deny;
    };
    const Case cases[] = {
        {"set_title", "allow-set-title", "deny-set-title"},
        {"open", "allow-open", "deny-open"},
        {"set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp",
         "deny-set-as-windows-menu-for-nsapp"},
        {"a__b_", "allow-a--b-", "deny-a--b-"},
        {"already-hyphenated", "allow-already-hyphenated", "deny-already-hyphenated"},
        {"", "allow-", "deny-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allow_permission_id(c.command), c.allow) << c.command;
        EXPECT_EQ(deny_permission_id(c.command), c.deny) << c.command;
    }
}

// The entries that grants and page calls name, with the number of commands each serves. A command
// lost from a list would leave the pages' calls to it refused.
TEST_F(PermissionCatalogTest, HoldsTheEntriesOthersNameInKeyOrder) {
    struct Entry {
        std::string_view key;
        std::size_t commands;
        bool scope_schema;
    };
    const Entry expected[] = {
        {"core", 0, false},           {"core:app", 7, false},   {"core:event", 4, false},
        {"core:image", 5, false},     {"core:menu", 22, false}, {"core:path", 8, false},
        {"core:resources", 1, false}, {"core:tray", 11, false}, {"core:webview", 16, false},
        {"core:window", 69, false},   {"shell", 5, true},
    };
    ASSERT_EQ(catalog_->entries().size(), std::size(expected));
    std::size_t i = 0;
    for (const auto& [key, plugin] : catalog_->entries()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(key, expected[i].key);
        EXPECT_EQ(plugin.permissions.size(), 2 * expected[i].commands);
        EXPECT_EQ(plugin.scope_schema.has_value(), expected[i].scope_schema);
        EXPECT_TRUE(plugin.permission_sets.empty());
        ++i;
    }
}

// Keys, commands and permission identifiers keep the shapes callers build them from: keys are
// "core", "core:<set>" or a plugin's name; commands are snake case; identifiers "allow-"/"deny-"
// and the command in kebab case.
TEST_F(PermissionCatalogTest, NamesFollowTheirShapes) {
    for (const auto& [key, plugin] : catalog_->entries()) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(matches(key, "core(:[a-z]+)?|[a-z][a-z0-9-]*")) << key;
        for (const auto& [id, permission] : plugin.permissions) {
            EXPECT_TRUE(matches(id, "(allow|deny)-[a-z0-9]+(-[a-z0-9]+)*")) << id;
            for (const auto* commands : {&permission.allowed_commands, &permission.denied_commands}) {
                for (const std::string& command : *commands)
                    EXPECT_TRUE(matches(command, "[a-z0-9]+(_[a-z0-9]+)*")) << command;
            }
        }
    }
}

// The tables list each command once, in ascending byte order, which is what the catalog's own
// order and the policy's lookups assume.
TEST(CatalogTables, CommandListsAreAscendingWithoutRepeats) {
    std::set<std::string_view> keys;
    for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
        SCOPED_TRACE(table.key);
        EXPECT_TRUE(keys.insert(table.key).second) << "key listed twice";
        EXPECT_TRUE(std::adjacent_find(table.commands.begin(), table.commands.end(),
                                       [](std::string_view a, std::string_view b) { return a >= b; }) ==
                    table.commands.end());
    }
    EXPECT_TRUE(std::is_sorted(catalog_data::plugin_tables().begin(), catalog_data::plugin_tables().end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }));
}

// Every permission is one of a pair formed from one command by the allow/deny rule: it names its
// one command on its own side only, its description says so, and its partner exists.
TEST_F(PermissionCatalogTest, EveryPermissionFollowsTheAllowDenyRule) {
    for (const auto& [key, plugin] : catalog_->entries()) {
        for (const auto& [id, permission] : plugin.permissions) {
            SCOPED_TRACE(key + " " + id);
            EXPECT_EQ(permission.identifier, id);
            EXPECT_FALSE(permission.allowed_scope || permission.denied_scope || permission.platforms ||
                         permission.version);
            ASSERT_TRUE(permission.description.has_value());
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-"));
            const auto& own = allow ? permission.allowed_commands : permission.denied_commands;
            const auto& other = allow ? permission.denied_commands : permission.allowed_commands;
            ASSERT_EQ(own.size(), 1u);
            EXPECT_TRUE(other.empty()) << "a permission both allows and denies";
            const std::string& command = own.front();
            EXPECT_EQ(id, allow ? allow_permission_id(command) : deny_permission_id(command));
            EXPECT_EQ(*permission.description, (allow ? "Enables the " : "Denies the ") + command +
                                                   " command without any pre-configured scope.");
            const std::string partner = allow ? deny_permission_id(command) : allow_permission_id(command);
            ASSERT_TRUE(plugin.permissions.contains(partner));
        }
    }
}

// Each command of a table is reached by exactly one allow and one deny permission of its entry,
// and no permission names a command the table does not list.
TEST_F(PermissionCatalogTest, EveryListedCommandIsReachedByExactlyOnePermissionEachWay) {
    for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
        SCOPED_TRACE(table.key);
        const PluginPermissions& plugin = entry(table.key);
        std::map<std::string, int> allowed;
        std::map<std::string, int> denied;
        for (const auto& [id, permission] : plugin.permissions) {
            for (const std::string& c : permission.allowed_commands) ++allowed[c];
            for (const std::string& c : permission.denied_commands) ++denied[c];
        }
        std::map<std::string, int> once;
        for (const std::string_view command : table.commands) once[std::string(command)] = 1;
        EXPECT_EQ(allowed, once);
        EXPECT_EQ(denied, once);
    }
}

// Permissions that the pages and the program's grant rely on, by entry and identifier; the same
// identifier under two entries is two permissions.
TEST_F(PermissionCatalogTest, PermissionsOthersRelyOnAreThere) {
    struct Spot {
        std::string_view key;
        std::string_view id;
        std::string command;
    };
    const Spot spots[] = {
        {"core:app", "allow-app-hide", "app_hide"},
        {"core:app", std::string_view(), std::string(catalog_data::kShellVersionCommand)},
        {"core:window", "allow-set-always-on-top", "set_always_on_top"},
        {"core:window", "deny-set-always-on-top", "set_always_on_top"},
        {"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp"},
        {"core:webview", "deny-clear-all-browsing-data", "clear_all_browsing_data"},
        {"shell", "allow-open", "open"},
        {"shell", "allow-stdin-write", "stdin_write"},
        {"shell", "deny-execute", "execute"},
        {"core:image", "allow-new", "new"},
        {"core:menu", "allow-new", "new"},
        {"core:tray", "allow-new", "new"},
        {"core:resources", "allow-close", "close"},
        {"core:window", "allow-close", "close"},
        {"core:menu", "allow-set-icon", "set_icon"},
        {"core:tray", "allow-set-icon", "set_icon"},
        {"core:window", "allow-set-icon", "set_icon"},
    };
    std::set<const PermissionEntry*> seen;
    for (const Spot& spot : spots) {
        const std::string id = spot.id.empty() ? allow_permission_id(spot.command) : std::string(spot.id);
        SCOPED_TRACE(std::string(spot.key) + " " + id);
        const auto& permissions = entry(spot.key).permissions;
        const auto it = permissions.find(id);
        ASSERT_NE(it, permissions.end());
        const auto& commands =
            id.starts_with("allow-") ? it->second.allowed_commands : it->second.denied_commands;
        EXPECT_EQ(commands, std::vector<std::string>{spot.command});
        EXPECT_TRUE(seen.insert(&it->second).second) << "shared with another entry";
    }
    // No hyphen-to-underscore slip in the other direction, and no permission for unknown commands.
    EXPECT_FALSE(entry("core:app").permissions.contains("allow-shell_version"));
    EXPECT_FALSE(entry("core:window").permissions.contains("allow-fly"));
}

// A member names a permission of its own entry ("allow-...", never a deny) or another entry's
// default set ("<key>:default"); one that names nothing would make the grant resolve to fewer
// commands than it should.
TEST_F(PermissionCatalogTest, EveryDefaultSetMemberNamesAnAllowOrADefaultSet) {
    for (const auto& [key, plugin] : catalog_->entries()) {
        ASSERT_TRUE(plugin.default_set.has_value()) << key;
        EXPECT_EQ(plugin.default_set->identifier, "default");
        EXPECT_FALSE(plugin.default_set->members.empty()) << key;
        std::set<std::string> members;
        for (const std::string& member : plugin.default_set->members) {
            SCOPED_TRACE(key + " -> " + member);
            EXPECT_TRUE(members.insert(member).second) << "listed twice";
            const std::size_t colon = member.rfind(':');
            if (colon == std::string::npos) {
                ASSERT_TRUE(plugin.permissions.contains(member));
                EXPECT_TRUE(member.starts_with("allow-"));
            } else {
                const PluginPermissions* target = catalog_->find(member.substr(0, colon));
                ASSERT_NE(target, nullptr);
                EXPECT_NE(member.substr(0, colon), key) << "a set that holds itself";
                EXPECT_EQ(member.substr(colon + 1), "default");
                EXPECT_TRUE(target->default_set.has_value());
            }
        }
    }
}

// The "core" set gathers every core entry's default once, and says so line by line in its stored
// order; the app's default lets pages read the shell's version; the shell's lets them open links.
TEST_F(PermissionCatalogTest, TheCoreSetGathersEveryCoreDefault) {
    const PermissionSetEntry& core = *entry("core").default_set;
    std::set<std::string> expected;
    for (const auto& [key, plugin] : catalog_->entries()) {
        if (key.starts_with("core:")) expected.insert(key + ":default");
    }
    EXPECT_EQ(std::set<std::string>(core.members.begin(), core.members.end()), expected);
    std::string description = "Default core plugins set which includes:\n";
    for (const std::string& member : core.members) description += "- '" + member + "'\n";
    EXPECT_EQ(core.description, description);

    for (const auto& [key, plugin] : catalog_->entries()) {
        if (key.starts_with("core:")) {
            EXPECT_EQ(plugin.default_set->description, "Default permissions for the plugin.") << key;
        }
    }
    const auto& app = entry("core:app").default_set->members;
    EXPECT_NE(std::find(app.begin(), app.end(), allow_permission_id(catalog_data::kShellVersionCommand)),
              app.end());
    const PermissionSetEntry& shell = *entry("shell").default_set;
    EXPECT_EQ(shell.members, std::vector<std::string>{"allow-open"});
    EXPECT_NE(shell.description.find("`open`"), std::string::npos) << shell.description;
}

// Sets keep their members in the order stored, never sorted: readers of the catalog see them so.
TEST_F(PermissionCatalogTest, DefaultSetsKeepTheStoredOrder) {
    bool some_unsorted = false;
    for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
        SCOPED_TRACE(table.key);
        const std::vector<std::string> stored(table.default_members.begin(), table.default_members.end());
        EXPECT_EQ(entry(table.key).default_set->members, stored);
        EXPECT_EQ(entry(table.key).default_set->description, table.default_set_description);
        some_unsorted = some_unsorted || !std::is_sorted(stored.begin(), stored.end());
    }
    // Otherwise a sort on the way would go unseen.
    EXPECT_TRUE(some_unsorted);
}

// The program's one grant names only what the catalog holds.
TEST_F(PermissionCatalogTest, TheProgramsGrantNamesOnlyWhatTheCatalogHolds) {
    for (const std::string_view reference : catalog_data::program_capability().permissions) {
        SCOPED_TRACE(reference);
        const std::size_t colon = reference.rfind(':');
        ASSERT_NE(colon, std::string_view::npos);
        const PluginPermissions* plugin = catalog_->find(reference.substr(0, colon));
        ASSERT_NE(plugin, nullptr);
        const std::string_view id = reference.substr(colon + 1);
        EXPECT_TRUE(id == "default" ? plugin->default_set.has_value() : plugin->permissions.contains(id));
    }
}

TEST_F(PermissionCatalogTest, LookupIsExactAndOwnPermissionsAreNotDeclared) {
    EXPECT_EQ(catalog_->find(kAppAclKey), nullptr);
    EXPECT_FALSE(catalog_->declares_own_permissions());
    const std::string_view misses[] = {
        "Core:window", "core:window ", "window", "core:", "", std::string_view("shell\0", 6)};
    for (const std::string_view miss : misses) {
        EXPECT_EQ(catalog_->find(miss), nullptr) << miss;
    }
    for (const auto& [key, plugin] : catalog_->entries()) EXPECT_EQ(catalog_->find(key), &plugin) << key;

    PermissionCatalog::Entries entries;
    entries.emplace(std::string(kAppAclKey), PluginPermissions{});
    EXPECT_TRUE(PermissionCatalog(std::move(entries)).declares_own_permissions());
    EXPECT_FALSE(PermissionCatalog(PermissionCatalog::Entries{}).declares_own_permissions());
}

// Walks a JSON value and reports any object whose members are not in ascending byte order, and
// collects every "$ref".
void walk_schema(const Json& value, const std::string& where, std::vector<std::string>& refs) {
    if (value.is_object()) {
        const std::string* previous = nullptr;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (previous != nullptr) {
                EXPECT_LT(*previous, it.key()) << "in " << where;
            }
            previous = &it.key();
            if (it.key() == "$ref" && it.value().is_string()) refs.push_back(it.value());
            walk_schema(it.value(), where + "/" + it.key(), refs);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            walk_schema(value[i], where + "/" + std::to_string(i), refs);
    }
}

// The shell's scope entry: the schema's members are sorted, every reference resolves, and it
// admits exactly two closed forms, a command by path or a sidecar, each with its arguments.
TEST_F(PermissionCatalogTest, ShellScopeSchemaDescribesTheTwoClosedForms) {
    const Json& schema = *entry("shell").scope_schema;
    std::vector<std::string> refs;
    walk_schema(schema, "", refs);
    EXPECT_EQ(schema.at("$schema"), "http://json-schema.org/draft-07/schema#");
    ASSERT_FALSE(refs.empty());
    for (const std::string& ref : refs) {
        SCOPED_TRACE(ref);
        ASSERT_TRUE(ref.starts_with("#/definitions/"));
        EXPECT_TRUE(schema.at("definitions").contains(ref.substr(14)));
    }

    const Json& forms = schema.at("anyOf");
    ASSERT_EQ(forms.size(), 2u);
    struct Form {
        std::vector<std::string> required;
        std::vector<std::pair<std::string, std::string>> typed_members;  // member, JSON type
    };
    const Form expected[] = {
        {{"cmd", "name"}, {{"cmd", "string"}, {"name", "string"}}},
        {{"name", "sidecar"}, {{"name", "string"}, {"sidecar", "boolean"}}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json& form = forms[i];
        EXPECT_EQ(form.at("type"), "object");
        EXPECT_EQ(form.at("additionalProperties"), false);
        EXPECT_EQ(form.at("required").get<std::vector<std::string>>(), expected[i].required);
        const Json& properties = form.at("properties");
        EXPECT_EQ(properties.size(), 3u);
        for (const auto& [member, type] : expected[i].typed_members)
            EXPECT_EQ(properties.at(member).at("type"), type);
        EXPECT_EQ(properties.at("args").at("allOf").at(0).at("$ref"),
                  "#/definitions/ShellScopeEntryAllowedArgs");
    }
    // The path variables a command may start with are the ones the shell resolves.
    const std::string cmd_description = forms[0].at("properties").at("cmd").at("description");
    for (const char* variable : {"`$AUDIO`", "`$LOCALDATA`", "`$RESOURCE`", "`$APPLOG`"}) {
        EXPECT_NE(cmd_description.find(variable), std::string::npos) << variable;
    }

    // Arguments: all or none (a boolean), or a list of fixed strings and validated variables.
    const Json& args = schema.at("definitions").at("ShellScopeEntryAllowedArgs").at("anyOf");
    EXPECT_EQ(args.at(0).at("type"), "boolean");
    EXPECT_EQ(args.at(1).at("type"), "array");
    EXPECT_EQ(args.at(1).at("items").at("$ref"), "#/definitions/ShellScopeEntryAllowedArg");
    const Json& arg = schema.at("definitions").at("ShellScopeEntryAllowedArg").at("anyOf");
    EXPECT_EQ(arg.at(0).at("type"), "string");
    const Json& variable = arg.at(1);
    EXPECT_EQ(variable.at("additionalProperties"), false);
    EXPECT_EQ(variable.at("required"), Json::array({"validator"}));
    EXPECT_EQ(variable.at("properties").at("validator").at("type"), "string");
    EXPECT_EQ(variable.at("properties").at("raw").at("type"), "boolean");
    EXPECT_EQ(variable.at("properties").at("raw").at("default"), false);
}

}  // namespace
}  // namespace qs
