#include "policy/permission_catalog.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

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

TEST_F(PermissionCatalogTest, HoldsElevenEntriesWithTheirSizesInKeyOrder) {
    struct Size {
        std::string_view key;
        std::size_t permissions;
        std::size_t default_members;
        bool scope_schema;
    };
    const std::vector<Size> expected = {
        {"core", 0, 9, false},           {"core:app", 14, 3, false},   {"core:event", 8, 4, false},
        {"core:image", 10, 5, false},    {"core:menu", 44, 22, false}, {"core:path", 16, 8, false},
        {"core:resources", 2, 1, false}, {"core:tray", 22, 11, false}, {"core:webview", 32, 4, false},
        {"core:window", 138, 25, false}, {"shell", 10, 1, true},
    };
    ASSERT_EQ(catalog_->entries().size(), expected.size());
    std::size_t i = 0;
    std::size_t permissions = 0;
    std::size_t commands = 0;
    for (const auto& [key, plugin] : catalog_->entries()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(key, expected[i].key);
        EXPECT_EQ(plugin.permissions.size(), expected[i].permissions);
        ASSERT_TRUE(plugin.default_set.has_value());
        EXPECT_EQ(plugin.default_set->identifier, "default");
        EXPECT_EQ(plugin.default_set->members.size(), expected[i].default_members);
        EXPECT_TRUE(plugin.permission_sets.empty());
        EXPECT_EQ(plugin.scope_schema.has_value(), expected[i].scope_schema);
        permissions += plugin.permissions.size();
        for (const auto& [id, permission] : plugin.permissions)
            commands += permission.allowed_commands.size();
        ++i;
    }
    EXPECT_EQ(permissions, 296u);
    EXPECT_EQ(commands, 148u);
}

// Every permission is one of a pair formed from one command by the allow/deny rule.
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
            EXPECT_TRUE(other.empty());
            const std::string& command = own.front();
            EXPECT_EQ(id, allow ? allow_permission_id(command) : deny_permission_id(command));
            EXPECT_EQ(*permission.description, (allow ? "Enables the " : "Denies the ") + command +
                                                   " command without any pre-configured scope.");
            // Its partner exists and names the same command.
            const std::string partner = allow ? deny_permission_id(command) : allow_permission_id(command);
            ASSERT_TRUE(plugin.permissions.contains(partner));
        }
    }
}

TEST_F(PermissionCatalogTest, SpotChecksOfPermissions) {
    struct Spot {
        std::string_view key;
        std::string_view id;
        std::vector<std::string> allowed;
        std::vector<std::string> denied;
        std::string_view description;
    };
    const std::vector<Spot> spots = {
        {"core:app",
         "allow-app-hide",
         {"app_hide"},
         {},
         "Enables the app_hide command without any pre-configured scope."},
        {"core:app",
         "allow-shell-version",
         {"shell_version"},
         {},
         "Enables the shell_version command without any pre-configured scope."},
        {"core:app",
         "deny-shell-version",
         {},
         {"shell_version"},
         "Denies the shell_version command without any pre-configured scope."},
        {"core:window",
         "allow-set-always-on-top",
         {"set_always_on_top"},
         {},
         "Enables the set_always_on_top command without any pre-configured scope."},
        {"core:window",
         "deny-set-always-on-top",
         {},
         {"set_always_on_top"},
         "Denies the set_always_on_top command without any pre-configured scope."},
        {"core:menu",
         "allow-set-as-windows-menu-for-nsapp",
         {"set_as_windows_menu_for_nsapp"},
         {},
         "Enables the set_as_windows_menu_for_nsapp command without any pre-configured scope."},
        {"core:webview",
         "deny-clear-all-browsing-data",
         {},
         {"clear_all_browsing_data"},
         "Denies the clear_all_browsing_data command without any pre-configured scope."},
        {"shell",
         "allow-stdin-write",
         {"stdin_write"},
         {},
         "Enables the stdin_write command without any pre-configured scope."},
        {"shell",
         "deny-execute",
         {},
         {"execute"},
         "Denies the execute command without any pre-configured scope."},
    };
    for (const Spot& spot : spots) {
        SCOPED_TRACE(std::string(spot.key) + " " + std::string(spot.id));
        const auto& permissions = entry(spot.key).permissions;
        const auto it = permissions.find(spot.id);
        ASSERT_NE(it, permissions.end());
        EXPECT_EQ(it->second.allowed_commands, spot.allowed);
        EXPECT_EQ(it->second.denied_commands, spot.denied);
        EXPECT_EQ(it->second.description, std::string(spot.description));
    }
    // No hyphen-to-underscore slip in the other direction, and no permission for unknown commands.
    EXPECT_FALSE(entry("core:app").permissions.contains("allow-shell_version"));
    EXPECT_FALSE(entry("core:window").permissions.contains("allow-fly"));
}

TEST_F(PermissionCatalogTest, SameIdentifierUnderDifferentPluginsIsADistinctPermission) {
    struct Shared {
        std::string_view id;
        std::string command;
        std::vector<std::string_view> keys;
    };
    const std::vector<Shared> cases = {
        {"allow-new", "new", {"core:image", "core:menu", "core:tray"}},
        {"allow-close", "close", {"core:resources", "core:window"}},
        {"allow-set-icon", "set_icon", {"core:menu", "core:tray", "core:window"}},
    };
    for (const Shared& shared : cases) {
        std::vector<const PermissionEntry*> seen;
        for (const std::string_view key : shared.keys) {
            SCOPED_TRACE(std::string(key) + " " + std::string(shared.id));
            const auto& permissions = entry(key).permissions;
            const auto it = permissions.find(shared.id);
            ASSERT_NE(it, permissions.end());
            EXPECT_EQ(it->second.allowed_commands, std::vector<std::string>{shared.command});
            for (const PermissionEntry* other : seen) EXPECT_NE(other, &it->second);
            seen.push_back(&it->second);
        }
    }
}

TEST_F(PermissionCatalogTest, DefaultSetsKeepTheirStoredOrderAndDescriptions) {
    const PermissionSetEntry& core = *entry("core").default_set;
    EXPECT_EQ(core.members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(
        core.description,
        "Default core plugins set which includes:\n- 'core:path:default'\n- 'core:event:default'\n"
        "- 'core:window:default'\n- 'core:webview:default'\n- 'core:app:default'\n- 'core:image:default'\n"
        "- 'core:resources:default'\n- 'core:menu:default'\n- 'core:tray:default'\n");
    EXPECT_EQ(core.description.size(), 250u);

    const PermissionSetEntry& shell = *entry("shell").default_set;
    EXPECT_EQ(shell.members, std::vector<std::string>{"allow-open"});
    EXPECT_EQ(shell.description,
              "This permission set configures which\nshell functionality is exposed by default.\n\n"
              "#### Granted Permissions\n\nIt allows to use the `open` functionality without any specific\n"
              "scope pre-configured. It will allow opening `http(s)://`,\n`tel:` and `mailto:` links.\n");
    EXPECT_EQ(shell.description.size(), 256u);

    for (const auto& [key, plugin] : catalog_->entries()) {
        if (key.starts_with("core:")) {
            EXPECT_EQ(plugin.default_set->description, "Default permissions for the plugin.") << key;
        }
    }

    const auto& window = entry("core:window").default_set->members;
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    EXPECT_EQ(entry("core:path").default_set->members.front(), "allow-resolve-directory");
    EXPECT_EQ(entry("core:app").default_set->members,
              (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version"}));
}

// A member that names nothing would make the capability resolve to fewer commands than it should.
TEST_F(PermissionCatalogTest, EveryDefaultSetMemberNamesSomethingInTheCatalog) {
    for (const auto& [key, plugin] : catalog_->entries()) {
        for (const std::string& member : plugin.default_set->members) {
            SCOPED_TRACE(key + " -> " + member);
            const std::size_t colon = member.rfind(':');
            if (colon == std::string::npos) {
                ASSERT_TRUE(plugin.permissions.contains(member));
                EXPECT_TRUE(member.starts_with("allow-"));
            } else {
                const PluginPermissions* target = catalog_->find(member.substr(0, colon));
                ASSERT_NE(target, nullptr);
                EXPECT_EQ(member.substr(colon + 1), "default");
                EXPECT_TRUE(target->default_set.has_value());
            }
        }
    }
}

TEST_F(PermissionCatalogTest, LookupIsExactAndOwnPermissionsAreNotDeclared) {
    EXPECT_EQ(catalog_->find("__app-acl__"), nullptr);
    EXPECT_FALSE(catalog_->declares_own_permissions());
    for (const std::string_view miss : {"Core:window", "core:window ", "window", "core:", ""}) {
        EXPECT_EQ(catalog_->find(miss), nullptr) << miss;
    }
    ASSERT_NE(catalog_->find("core"), nullptr);
    EXPECT_TRUE(catalog_->find("core")->permissions.empty());

    PermissionCatalog::Entries entries;
    entries.emplace("__app-acl__", PluginPermissions{});
    EXPECT_TRUE(PermissionCatalog(std::move(entries)).declares_own_permissions());
}

// Walks a JSON value and reports any object whose members are not in ascending byte order.
void expect_sorted_members(const Json& value, const std::string& where) {
    if (value.is_object()) {
        const std::string* previous = nullptr;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (previous != nullptr) {
                EXPECT_LT(*previous, it.key()) << "in " << where;
            }
            previous = &it.key();
            expect_sorted_members(it.value(), where + "/" + it.key());
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            expect_sorted_members(value[i], where + "/" + std::to_string(i));
    }
}

TEST_F(PermissionCatalogTest, ShellScopeSchemaDescribesTheTwoClosedForms) {
    const Json& schema = *entry("shell").scope_schema;
    expect_sorted_members(schema, "");
    EXPECT_TRUE(
        schema.dump().starts_with(R"({"$schema":"http://json-schema.org/draft-07/schema#","anyOf":)"));
    EXPECT_EQ(schema.at("title"), "ShellScopeEntry");
    EXPECT_EQ(schema.at("description"), "Shell scope entry.");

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
        EXPECT_EQ(properties.at("args").at("description"),
                  "The allowed arguments for the command execution.");
        EXPECT_EQ(properties.at("args").at("allOf").at(0).at("$ref"),
                  "#/definitions/ShellScopeEntryAllowedArgs");
    }
    EXPECT_EQ(forms[0].at("properties").at("name").at("description"),
              "The name for this allowed shell command configuration.");
    EXPECT_EQ(forms[1].at("properties").at("sidecar").at("description"),
              "If this command is a sidecar command.");
    const std::string cmd_description = forms[0].at("properties").at("cmd").at("description");
    for (const char* variable : {"`$AUDIO`", "`$LOCALDATA`", "`$RESOURCE`", "`$APPLOG`"}) {
        EXPECT_NE(cmd_description.find(variable), std::string::npos) << variable;
    }

    const Json& definitions = schema.at("definitions");
    ASSERT_EQ(definitions.size(), 2u);
    const Json& args = definitions.at("ShellScopeEntryAllowedArgs");
    EXPECT_EQ(args.at("description"),
              "A set of command arguments allowed to be executed by the webview API.");
    EXPECT_EQ(args.at("anyOf").at(0).at("type"), "boolean");
    EXPECT_EQ(args.at("anyOf").at(1).at("type"), "array");
    EXPECT_EQ(args.at("anyOf").at(1).at("items").at("$ref"), "#/definitions/ShellScopeEntryAllowedArg");

    const Json& arg = definitions.at("ShellScopeEntryAllowedArg");
    EXPECT_EQ(arg.at("description"), "A command argument allowed to be executed by the webview API.");
    EXPECT_EQ(arg.at("anyOf").at(0).at("type"), "string");
    EXPECT_EQ(arg.at("anyOf").at(0).at("description"),
              "A non-configurable argument that is passed to the command in the order it was specified.");
    const Json& variable = arg.at("anyOf").at(1);
    EXPECT_EQ(variable.at("description"),
              "A variable that is set while calling the command from the webview API.");
    EXPECT_EQ(variable.at("additionalProperties"), false);
    EXPECT_EQ(variable.at("required"), Json::array({"validator"}));
    EXPECT_EQ(variable.at("properties").at("validator").at("type"), "string");
    EXPECT_EQ(variable.at("properties").at("raw").at("type"), "boolean");
    EXPECT_EQ(variable.at("properties").at("raw").at("default"), false);
}

}  // namespace
}  // namespace qs
