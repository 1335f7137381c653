// Every command a page may call, sent arguments of every wrong shape through the real bridge: each
// call gets exactly one reply, a refusal is a text, and nothing reads past what the page sent.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "builtin_commands.hpp"
#include "lib/command_router.hpp"
#include "policy/catalog_data.hpp"
#include "shell/command_bridge.hpp"
#include "shell/commands/image.hpp"
#include "shell/commands/sets.hpp"
#include "shell/shell_integration.hpp"
#include "shell/tray_service.hpp"

namespace qs {
namespace {

using nlohmann::json;

constexpr std::string_view kLocal = "https://www.velkai.com/chat";

class HostileArguments : public ::testing::Test {
protected:
    HostileArguments() {
        shell_.main.frame = {{{100, 200}, {800, 600}}, {{92, 170}, {816, 638}}};
        shell_.main.webview_area = PhysicalRect{{0, 0}, {800, 600}};
        shell_.desktop.cursor = PhysicalPosition{10, 20};
        shell_.desktop.screens = {MonitorInfo{}};
        EXPECT_TRUE(shell_.facilities[0]->initialize(nullptr, shell_.desktop));
    }

    // Sends `command` with `args` from the main window's page; returns every reply it got.
    std::vector<json> send(const std::string& command, const json& args) {
        const json call = {{"cmd", command}, {"args", args}};
        std::vector<json> replies;
        bridge_.handle_message(key_ + "1\n" + call.dump(), kLocal, "main", "main",
                               [&replies](std::string text) { replies.push_back(json::parse(text)); });
        return replies;
    }

    // The rid of a resource that `command` makes, or 0.
    ResourceId make(const std::string& command, const json& args) {
        const auto replies = send(command, args);
        if (replies.size() != 1 || !replies[0]["ok"].get<bool>()) {
            ADD_FAILURE() << command << " " << args << " failed";
            return 0;
        }
        const json& value = replies[0]["value"];
        return value.is_object() ? value["rid"].get<ResourceId>() : value.get<ResourceId>();
    }

    std::string key_ = "0123456789abcdefABCD";
    fakes::BuiltinCommands shell_;
    CommandBridge bridge_{key_, shell_.registry, CommandRouter{}, shell_.manifest};
};

// Every command of the catalog, as a page names it ("plugin:menu|popup").
std::vector<std::string> catalog_commands() {
    std::vector<std::string> commands;
    for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
        std::string_view set = table.key;
        if (set.starts_with("core:")) set.remove_prefix(5);
        for (const std::string_view command : table.commands)
            commands.push_back("plugin:" + std::string(set) + "|" + std::string(command));
    }
    return commands;
}

TEST_F(HostileArguments, EveryAllowedCommandAnswersEveryWrongShapeOnceWithAText) {
    // Resources of each kind, so that rid-taking commands get past the rid to the rest of their
    // arguments, and one closed id.
    const ResourceId item = make("plugin:menu|new", {{"kind", "item"}, {"text", "A"}});
    const ResourceId check = make("plugin:menu|new", {{"kind", "check"}});
    const ResourceId submenu = make("plugin:menu|new", {{"kind", "submenu"}, {"items", {item}}});
    const ResourceId menu = make("plugin:menu|new", {{"kind", "menu"}, {"items", {submenu, check}}});
    const ResourceId image = make("plugin:image|new", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}});
    const ResourceId tray = make("plugin:tray|new", {{"id", "t"}});
    const ResourceId closed = make("plugin:image|new", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}});
    ASSERT_EQ(send("plugin:resources|close", {{"rid", closed}})[0]["ok"], true);

    const std::set<double> fixtures = {double(item), double(check), double(submenu),
                                       double(menu), double(image), double(tray)};

    // Values no command expects somewhere.
    const json deep = [] {
        json nested = json::array();
        for (int i = 0; i < 100; ++i) nested = json::array({nested});
        return nested;
    }();
    const std::vector<json> poison = {
        nullptr,
        true,
        -1,
        0,
        json(std::int64_t{-9007199254740993}),
        json(std::uint64_t{18446744073709551615u}),
        1e300,
        -0.5,
        "",
        "x",
        std::string("a\0b", 3),
        json::array(),
        json::array({1, "x", nullptr}),
        json::object(),
        {{"x", 1}},
        {{"y", 1}},
        {{"kind", "window"}},
        deep,
    };
    // Every key some command reads.
    const std::vector<std::string> keys = {
        "rid",
        "at",
        "x",
        "y",
        "items",
        "item",
        "position",
        "text",
        "id",
        "kind",
        "enabled",
        "checked",
        "accelerator",
        "icon",
        "menu",
        "window",
        "label",
        "path",
        "paths",
        "directory",
        "ext",
        "event",
        "handler",
        "eventId",
        "target",
        "payload",
        "width",
        "height",
        "rgba",
        "bytes",
        "tooltip",
        "title",
        "visible",
        "tempDirPath",
        "onLeft",
        "asTemplate",
        "showMenuOnLeftClick",
        "iconAsTemplate",
        "name",
    };
    // What the rid-taking commands act on, for each set.
    const std::map<std::string, std::vector<ResourceId>> rids = {
        {"menu", {menu, submenu, item, check, closed}},
        {"tray", {tray, closed}},
        {"image", {image, closed}},
        {"resources", {closed}},
    };

    std::size_t calls = 0;
    for (const std::string& command : catalog_commands()) {
        const std::string set = command.substr(7, command.find('|') - 7);
        const auto set_rids = rids.find(set);
        const std::vector<ResourceId> targets =
            set_rids == rids.end() ? std::vector<ResourceId>{0} : set_rids->second;
        std::vector<json> shapes = poison;
        for (const ResourceId rid : targets) {
            for (const std::string& key : keys) {
                for (const json& value : poison) {
                    json args = json::object();
                    if (rid != 0 && key != "rid") args["rid"] = rid;
                    args[key] = value;
                    shapes.push_back(std::move(args));
                }
            }
        }
        for (const json& args : shapes) {
            // `close` of a tray or a menu would take the fixtures away from the calls after it.
            if (command == "plugin:resources|close" && args.contains("rid") && args["rid"].is_number() &&
                fixtures.contains(args["rid"].get<double>()))
                continue;
            if (command == "plugin:tray|remove_by_id") continue;
            SCOPED_TRACE(command + " " + args.dump().substr(0, 200));
            const auto replies = send(command, args);
            ++calls;
            ASSERT_EQ(replies.size(), 1u);
            if (!replies[0]["ok"].get<bool>()) {
                ASSERT_TRUE(replies[0]["value"].is_string()) << replies[0];
                EXPECT_FALSE(replies[0]["value"].get<std::string>().empty());
            }
        }
    }
    EXPECT_GT(calls, 10000u);
}

}  // namespace
}  // namespace qs
