// Every command a Local page of the main window may call, driven through the real bridge and
// command sets, with a recording desktop (one window, a tray, monitors) in place of a real one.
//
// An input is a short page session: a sequence of calls, each a command of the catalog the policy
// grants, with arguments built from the keys that command set documents (docs/commands.md) plus
// strangers, and values of every kind: missing keys, wrong types, huge and negative numbers, deep
// nesting, the ids of resources this session made (also after they were closed) and unknown ids.
// Texts that are not UTF-8 reach the bridge as the engine would pass them, with U+FFFD in their
// place. Properties: every call gets exactly one reply, which is the JSON library's envelope with a text for
// a refusal; what a session made is gone when its page goes.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "check.hpp"
#include "fake_desktop.hpp"
#include "lib/command_router.hpp"
#include "policy/catalog_data.hpp"
#include "shell/command_bridge.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"
#include "shell/shell_integration.hpp"
#include "shell/tray_service.hpp"
#include "support/json.hpp"

namespace {

using namespace qs;
using nlohmann::json;

constexpr std::string_view kKey = "0123456789abcdefABCD";

// The keys each set's commands read, as docs/commands.md lists them.
const std::map<std::string, std::vector<std::string>, std::less<>> kSetKeys = {
    {"app", {}},
    {"event", {"event", "handler", "target", "payload", "eventId"}},
    {"image", {"width", "height", "rgba", "bytes", "path", "rid"}},
    {"menu",
     {"kind", "id", "item", "text", "enabled", "checked", "accelerator", "icon", "items", "rid", "position",
      "window", "at"}},
    {"path", {"path", "paths", "ext", "directory"}},
    {"resources", {"rid"}},
    {"tray",
     {"id", "icon", "menu", "tooltip", "title", "visible", "showMenuOnLeftClick", "tempDirPath",
      "iconAsTemplate", "rid", "path", "asTemplate", "onLeft"}},
    {"webview", {"label"}},
    {"window", {"label", "x", "y"}},
    {"shell", {"path"}},
};

// Texts the commands know, so that calls get past their first checks.
const std::vector<std::string> kWords = {"",
                                         "main",
                                         "other",
                                         "menu",
                                         "submenu",
                                         "item",
                                         "check",
                                         "icon",
                                         "predefined",
                                         "separator",
                                         "copy",
                                         "quit",
                                         "about",
                                         "close_window",
                                         "Ctrl+Q",
                                         "Ctrl+Shift+",
                                         "Plus",
                                         "any",
                                         "window",
                                         "webview",
                                         "x",
                                         "y",
                                         "tray-1",
                                         "my:event/name",
                                         "bad name",
                                         "appData",
                                         "home",
                                         "nope",
                                         "a/../b",
                                         "C:\\x",
                                         "/",
                                         "https://example.com/x",
                                         "file:///etc/passwd",
                                         "relative/a.png",
                                         "\xff\xfe",
                                         std::string("a\0b", 3)};

struct Session {
    Session() {
        folder = std::filesystem::temp_directory_path() / ("qs-commands-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        picture = (folder / "a.png").string();
        // The smallest PNG: 1 × 1, one grey pixel.
        static constexpr unsigned char kPng[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
            0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
            0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x48, 0xaf, 0xa4, 0x71, 0x00,
            0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
        // A pipe nobody writes to: a read that waited on it would hang the run.
        pipe = (folder / "pipe").string();
        ::mkfifo(pipe.c_str(), 0600);

        main_window.frame = {{{100, 200}, {800, 600}}, {{92, 170}, {816, 638}}};
        main_window.webview_area = PhysicalRect{{0, 0}, {800, 600}};
        main_window.flags.resizable = main_window.flags.maximizable = true;
        desktop.screens = {MonitorInfo{"screen", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0, true}};
        desktop.cursor = PhysicalPosition{10, 20};

        facilities.push_back(
            std::make_unique<ShellIntegration>([](const std::string&) { return Result<void>(); }));
        for (const auto& facility : facilities) {
            QS_FUZZ_CHECK(facility->initialize(manifest.config.plugins.find(facility->name()), desktop).ok());
        }
        registry.emplace(make_command_registry(
            BuiltinServices{manifest, fakes::window_access(windows, desktop), events, resources, menus, trays,
                            [this](KnownFolder) { return folder; }},
            facilities));
        bridge.emplace(std::string(kKey), *registry, CommandRouter{}, manifest);

        // The commands of the catalog the policy lets this page call.
        for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
            std::string_view set = table.key;
            if (set.starts_with("core:")) set.remove_prefix(5);
            for (const std::string_view name : table.commands) {
                const std::string command = "plugin:" + std::string(set) + "|" + std::string(name);
                const json reply = call(command, json::object(), 1);
                if (reply["value"] != "Command " + command + " not allowed by ACL")
                    commands.push_back({command, std::string(set)});
            }
        }
        resources.forget_webview("main");
        events.forget_webview("main");
        QS_FUZZ_CHECK(commands.size() == 84);
    }

    // Sends one call from the main window's page and checks its one reply.
    json call(const std::string& command, const json& args, std::int64_t id) {
        const json message = {{"cmd", command}, {"args", args}};
        int replies = 0;
        std::string text;
        bridge->handle_message(std::string(kKey) + std::to_string(id) + "\n" + dump_json(message),
                               kFrontendLocationText, "main", "main", [&](std::string reply) {
                                   ++replies;
                                   text = std::move(reply);
                               });
        QS_FUZZ_CHECK(replies == 1);
        json reply = json::parse(text, nullptr, /*allow_exceptions=*/false);
        QS_FUZZ_CHECK(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean());
        QS_FUZZ_CHECK(reply.contains("id") && reply["id"] == id);
        if (!reply["ok"].get<bool>()) {
            QS_FUZZ_CHECK(reply["value"].is_string() && !reply["value"].get<std::string>().empty());
        }
        return reply;
    }

    std::vector<ResourceId> starting_resources() {
        std::vector<ResourceId> made;
        const auto make = [&](const std::string& command, const json& args) {
            const json reply = call(command, args, 1);
            QS_FUZZ_CHECK(reply["ok"] == true);
            const json& value = reply["value"];
            made.push_back((value.is_object() ? value["rid"] : value).get<ResourceId>());
        };
        make("plugin:menu|new", {{"kind", "item"}, {"text", "A"}});
        make("plugin:menu|new", {{"kind", "check"}, {"checked", true}});
        make("plugin:image|new", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}});
        make("plugin:menu|new", {{"kind", "submenu"}, {"items", {made[0]}}});
        make("plugin:menu|new", {{"kind", "menu"}, {"items", {made[3], made[1]}}});
        make("plugin:tray|new", json::object());
        return made;
    }

    struct Command {
        std::string name;
        std::string set;
    };

    std::filesystem::path folder;
    std::string picture;
    std::string pipe;
    fakes::FakeWindow main_window;
    fakes::FakeDesktop desktop;
    std::map<std::string, fakes::FakeWindow*, std::less<>> windows{{"main", &main_window}};
    AppManifest manifest = build_app_manifest();
    std::vector<std::unique_ptr<Facility>> facilities;
    EventHub events{[](std::string_view, std::string) {}};
    ResourceTable resources;
    MenuService menus{
        resources, fakes::window_access(windows, desktop), events, desktop, {"Fuzz", "1.0.0", nullptr}};
    TrayService trays{menus, events, desktop};
    std::optional<CommandRegistry> registry;
    std::optional<CommandBridge> bridge;
    std::vector<Command> commands;
};

Session& session() {
    static Session instance;
    return instance;
}

// Builds argument values from the fuzzer's bytes.
class Values {
public:
    Values(FuzzedDataProvider& in, const Session& s, const std::vector<ResourceId>& rids)
        : in_(in), s_(s), rids_(rids) {}

    json value(int depth = 0) {
        switch (in_.ConsumeIntegralInRange<int>(0, 15)) {
            case 0:
                return nullptr;
            case 1:
                return in_.ConsumeBool();
            case 2:
                return in_.ConsumeIntegralInRange<std::int64_t>(-3, 300);
            case 3:
                return in_.ConsumeIntegral<std::int64_t>();
            case 4:
                return in_.ConsumeIntegral<std::uint64_t>();
            case 5: {
                const double d = in_.ConsumeFloatingPoint<double>();
                return std::isfinite(d) ? json(d) : json(1e308);
            }
            case 6:
            case 7:
                return rid();
            case 8:
                return kWords[in_.ConsumeIntegralInRange<std::size_t>(0, kWords.size() - 1)];
            case 9:
                return in_.ConsumeRandomLengthString(64);
            case 10:
                return in_.ConsumeBool() ? s_.picture : (in_.ConsumeBool() ? s_.pipe : s_.folder.string());
            case 11: {
                // A list: of rids (menu items), of bytes (pixels), or of anything.
                json list = json::array();
                const int kind = in_.ConsumeIntegralInRange<int>(0, 2);
                const std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(0, 12);
                for (std::size_t i = 0; i < n && in_.remaining_bytes() > 0; ++i) {
                    if (kind == 0) list.push_back(rid());
                    if (kind == 1) list.push_back(in_.ConsumeIntegralInRange<int>(-1, 256));
                    if (kind == 2) list.push_back(depth < 4 ? value(depth + 1) : json(nullptr));
                }
                return list;
            }
            case 12: {
                // A point or a target, maybe with parts missing.
                json object = json::object();
                if (in_.ConsumeBool()) object["x"] = value(depth + 1);
                if (in_.ConsumeBool()) object["y"] = value(depth + 1);
                if (in_.ConsumeBool()) object["kind"] = value(depth + 1);
                if (in_.ConsumeBool()) object["label"] = value(depth + 1);
                return object;
            }
            case 13: {
                // Deep nesting, up to and past the bridge's limit.
                const int levels = in_.ConsumeIntegralInRange<int>(1, 140);
                json nested = json::array();
                for (int i = 0; i < levels; ++i)
                    nested = in_.ConsumeBool() ? json::array({nested}) : json{{"a", nested}};
                return nested;
            }
            case 14:
                return json::object();
            default:
                return std::string(in_.ConsumeIntegralInRange<std::size_t>(0, 4096), 'a');
        }
    }

    // A value of the kind the command documents for `key`, to get past the first checks; half the
    // time, anything at all.
    json for_key(const std::string& key) {
        if (in_.ConsumeBool()) return value();
        static const std::map<std::string, std::vector<std::string>, std::less<>> kTexts = {
            {"kind", {"menu", "submenu", "item", "check", "icon", "predefined", "any", "window", "webview"}},
            {"item", {"separator", "copy", "cut", "paste", "quit", "about", "close_window", "minimize"}},
            {"accelerator", {"Ctrl+Q", "CmdOrCtrl+Shift+A", "Alt+F4", "Ctrl+Plus", "F13", ""}},
            {"event", {"my:event", "tauri://x", "a/b_c-d", "bad name"}},
            {"directory", {"appData", "home", "temp", "appLog", "resource", "nope"}},
            {"window", {"main", "other"}},
            {"label", {"main", "other"}},
            {"id", {"tray-1", "tray-2", "item-1", ""}},
        };
        if (const auto texts = kTexts.find(key); texts != kTexts.end() && in_.ConsumeBool())
            return texts->second[in_.ConsumeIntegralInRange<std::size_t>(0, texts->second.size() - 1)];
        if (key == "rid" || key == "icon" || key == "menu" || key == "item" || key == "eventId" ||
            key == "handler")
            return rid();
        if (key == "items") {
            json list = json::array();
            const std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(0, 4);
            for (std::size_t i = 0; i < n; ++i) list.push_back(rid());
            return list;
        }
        if (key == "at" || key == "target") {
            json object = json::object();
            if (in_.ConsumeBool()) object["x"] = in_.ConsumeIntegralInRange<int>(-5, 2000);
            if (in_.ConsumeBool()) object["y"] = in_.ConsumeIntegralInRange<int>(-5, 2000);
            if (in_.ConsumeBool()) object["kind"] = in_.ConsumeBool() ? "window" : "any";
            if (in_.ConsumeBool()) object["label"] = "main";
            return object;
        }
        if (key == "path" || key == "tempDirPath") return in_.ConsumeBool() ? s_.picture : s_.pipe;
        if (key == "paths") return json::array({"a", s_.folder.string(), "../b"});
        return value();
    }

    // A resource id: one this session made (perhaps closed since), or any number.
    json rid() {
        if (!rids_.empty() && in_.ConsumeIntegralInRange<int>(0, 3) != 0)
            return rids_[in_.ConsumeIntegralInRange<std::size_t>(0, rids_.size() - 1)];
        return in_.ConsumeIntegralInRange<std::int64_t>(-2, 100);
    }

private:
    FuzzedDataProvider& in_;
    const Session& s_;
    const std::vector<ResourceId>& rids_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& s = session();
    FuzzedDataProvider in(data, size);
    // Each session starts with a resource of each kind, so that calls on them reach past the rid.
    std::vector<ResourceId> rids = s.starting_resources();
    Values values(in, s, rids);

    for (std::int64_t id = 1; id <= 24 && in.remaining_bytes() > 0; ++id) {
        const Session::Command& command =
            s.commands[in.ConsumeIntegralInRange<std::size_t>(0, s.commands.size() - 1)];
        json args;
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            args = values.value();  // not an object at all
        } else {
            args = json::object();
            const auto& keys = kSetKeys.find(command.set)->second;
            for (const std::string& key : keys) {
                if (in.ConsumeBool()) args[key] = values.for_key(key);
            }
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
                args[in.ConsumeRandomLengthString(12)] = values.value();
        }
        const json reply = s.call(command.name, args, id);
        // Ids of what was made go on to later calls of the session.
        const json& value = reply["value"];
        if (reply["ok"].get<bool>()) {
            if (value.is_number_unsigned()) rids.push_back(value.get<ResourceId>());
            if (value.is_object() && value.contains("rid") && value["rid"].is_number_unsigned())
                rids.push_back(value["rid"].get<ResourceId>());
        }
    }

    // The page goes: nothing it made or listened to stays, and no tray icon outlives it.
    s.events.forget_webview("main");
    s.resources.forget_webview("main");
    QS_FUZZ_CHECK(s.resources.size() == 0);
    QS_FUZZ_CHECK(s.events.listener_count() == 0);
    QS_FUZZ_CHECK(s.desktop.trays.empty());
    s.main_window.popups.clear();
    s.main_window.menu_bars.clear();
    return 0;
}
