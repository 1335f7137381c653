// The window and webview command sets over windows and a desktop whose answers the test sets.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_desktop.hpp"
#include "shell/commands/sets.hpp"

namespace qs {
namespace {

using fakes::FakeDesktop;
using fakes::FakeWindow;
using nlohmann::json;

// A left monitor at 2x, primary, and the main one to its right.
MonitorInfo left_monitor() {
    // Covers x from -2560 up to 0, where the right monitor begins, so negative coordinates are
    // real positions here.
    return {"LEFT", {{-2560, 0}, {2560, 1440}}, {{-2560, 0}, {2560, 1400}}, 2.0, false};
}
// The work area leaves out a strip at the top: 32 + 1048 = 1080. The last field makes this the
// primary monitor.
MonitorInfo right_monitor() { return {"RIGHT", {{0, 0}, {1920, 1080}}, {{0, 32}, {1920, 1048}}, 1.0, true}; }

// The form in which the page receives a monitor, shared by the tests of current_monitor,
// available_monitors and primary_monitor. The primary flag is not part of it.
json right_monitor_json() {
    return {
        {"name", "RIGHT"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"workArea", {{"position", {{"x", 0}, {"y", 32}}}, {"size", {{"width", 1920}, {"height", 1048}}}}},
        {"scaleFactor", 1.0}};
}

// Two windows with different values in every field a test compares, so that an answer taken from
// the wrong window shows. The other window is given neither a web view area nor a monitor, which
// the tests use for the "not found" and null answers.
class WindowCommands : public ::testing::Test {
protected:
    WindowCommands() {
        main_.name = "Main";
        // The first rectangle is the inner one, the second the outer one with the frame around it:
        // 100 - 8 = 92 and 200 - 30 = 170 for the position, 800 + 16 = 816 and 600 + 38 = 638 for
        // the size.
        main_.frame = {{{100, 200}, {800, 600}}, {{92, 170}, {816, 638}}};
        main_.webview_area = PhysicalRect{{0, 0}, {800, 600}};
        main_.monitor = right_monitor();
        other_.name = "Other";
        other_.frame = {{{5, 6}, {300, 200}}, {{5, 6}, {300, 200}}};
        desktop_.screens = {left_monitor(), right_monitor()};
    }

    struct Reply {
        bool served;
        bool ok;
        json value;
    };

    // Calls `command` of `set` from the main window's web view.
    Reply call(std::string_view set, const std::string& command, CallArguments args = json::object()) {
        // Starts as not served, not ok and null, which is what a test sees when the set does not
        // know the command.
        Reply reply{false, false, nullptr};
        PageCall page_call;
        page_call.command = command;
        page_call.arguments = std::move(args);
        page_call.window_label = "main";
        page_call.webview_label = "main";
        page_call.reply = ReplyChannel([&reply](bool ok, const json& value) {
            reply.ok = ok;
            reply.value = value;
        });
        // Any set name other than "window" selects the webview table.
        reply.served = run_command(set == "window" ? window_table_ : webview_table_, page_call);
        // Checked on each call: a served command has answered by the time run_command returns, and
        // an unserved one has left the reply alone. The callback above writes to a local, so a
        // late answer could not be taken.
        EXPECT_EQ(reply.served, page_call.reply.answered()) << command;
        return reply;
    }

    // The order of these members matters, since they are initialized from top to bottom: open_
    // points at the two windows, access_ is made from open_ and desktop_, and both tables from
    // access_. The constructor's body runs after all of that, and the tests change windows and
    // screens later still; the commands see those changes because they read the objects at the
    // time of the call.
    FakeWindow main_;
    FakeWindow other_;
    FakeDesktop desktop_;
    std::map<std::string, FakeWindow*, std::less<>> open_{{"main", &main_}, {"other", &other_}};
    WindowAccess access_ = fakes::window_access(open_, desktop_);
    CommandTable window_table_ = window_commands(access_);
    CommandTable webview_table_ = webview_commands(access_);
};

TEST_F(WindowCommands, ActOnTheCallingWindowOrTheLabelledOneAndNameWhatIsWrong) {
    struct Case {
        std::string command;
        CallArguments args;
        bool ok;
        // The answer when `ok` is true, otherwise the error text.
        json value;
    };
    // Null arguments count as an empty object, and a missing label means the calling window. A
    // label that is present must be a text: null is refused as the wrong type, and an empty text
    // is looked up like any other and not found.
    const Case cases[] = {
        {"inner_size", json::object(), true, {{"width", 800}, {"height", 600}}},
        {"inner_size", json(nullptr), true, {{"width", 800}, {"height", 600}}},
        {"inner_size", json{{"label", "other"}}, true, {{"width", 300}, {"height", 200}}},
        {"inner_position", json::object(), true, {{"x", 100}, {"y", 200}}},
        {"outer_position", json::object(), true, {{"x", 92}, {"y", 170}}},
        {"outer_size", json::object(), true, {{"width", 816}, {"height", 638}}},
        {"title", json{{"label", "other"}}, true, "Other"},
        {"current_monitor", json::object(), true, right_monitor_json()},
        {"current_monitor", json{{"label", "other"}}, true, nullptr},
        {"inner_size", json{{"label", "nope"}}, false, "window with label `nope` not found"},
        {"is_visible", json{{"label", ""}}, false, "window with label `` not found"},
        {"inner_size", json{{"label", 5}}, false,
         "invalid args `label` for command `inner_size`: expected a text, got integer `5`"},
        {"theme", json{{"label", nullptr}}, false,
         "invalid args `label` for command `theme`: expected a text, got null"},
        {"scale_factor", json::array({"main"}), false, "command scale_factor expects an object of arguments"},
        {"is_focused", BytePayload{}, false, "command is_focused expects an object of arguments"},
    };
    for (const Case& c : cases) {
        // Arguments are either JSON or bytes, and only JSON can be dumped.
        SCOPED_TRACE(c.command + " " +
                     (std::holds_alternative<json>(c.args) ? std::get<json>(c.args).dump() : "bytes"));
        const Reply reply = call("window", c.command, c.args);
        EXPECT_TRUE(reply.served);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value, c.value);
    }
}

TEST_F(WindowCommands, EachFlagCommandReadsItsOwnFlag) {
    // Pairs each command with the state field it must report. With one field set at a time, all 11
    // commands are asked, 121 calls in total, so two commands with swapped fields cannot pass.
    const std::pair<std::string, bool WindowState::*> flags[] = {
        {"is_fullscreen", &WindowState::fullscreen},   {"is_minimized", &WindowState::minimized},
        {"is_maximized", &WindowState::maximized},     {"is_focused", &WindowState::focused},
        {"is_decorated", &WindowState::decorated},     {"is_resizable", &WindowState::resizable},
        {"is_maximizable", &WindowState::maximizable}, {"is_minimizable", &WindowState::minimizable},
        {"is_closable", &WindowState::closable},       {"is_visible", &WindowState::visible},
        {"is_enabled", &WindowState::enabled},
    };
    for (const auto& [set_command, set_flag] : flags) {
        // Clears the flag of the round before. The test relies on a fresh WindowState having all
        // of these flags false.
        main_.flags = WindowState{};
        main_.flags.*set_flag = true;
        for (const auto& [command, flag] : flags) {
            const Reply reply = call("window", command);
            EXPECT_TRUE(reply.ok);
            EXPECT_EQ(reply.value, command == set_command) << command << " with only " << set_command;
        }
    }
    main_.scale = 1.5;
    main_.shown_theme = Theme::Dark;
    EXPECT_EQ(call("window", "scale_factor").value, 1.5);
    EXPECT_EQ(call("window", "theme").value, "dark");
    EXPECT_EQ(call("window", "theme", json{{"label", "other"}}).value, "light");
}

TEST_F(WindowCommands, ToggleMaximizeOnlyWhenResizableAndMaximizable) {
    struct Case {
        bool resizable, maximizable, maximized;
        // The values the window was told to maximize with, in order: true maximizes, false
        // restores, and an empty list means it was left alone.
        std::vector<bool> orders;
    };
    // The last row is already maximized but not maximizable, and is not restored either. A toggle
    // that does nothing still succeeds with null.
    const Case cases[] = {
        {true, true, false, {true}},
        {true, true, true, {false}},
        {false, true, false, {}},
        {true, false, true, {}},
    };
    for (const Case& c : cases) {
        // The recorded orders pile up in the fixture's window, so each case has to start from an
        // empty list.
        main_.maximize_orders.clear();
        main_.flags = WindowState{};
        main_.flags.resizable = c.resizable;
        main_.flags.maximizable = c.maximizable;
        main_.flags.maximized = c.maximized;
        const Reply reply = call("window", "internal_toggle_maximize");
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, nullptr);
        EXPECT_EQ(main_.maximize_orders, c.orders) << c.resizable << c.maximizable << c.maximized;
    }
    EXPECT_TRUE(other_.maximize_orders.empty());
}

TEST_F(WindowCommands, MonitorsByListPrimaryAndPoint) {
    const Reply all = call("window", "available_monitors");
    ASSERT_TRUE(all.ok);
    ASSERT_EQ(all.value.size(), 2u);
    EXPECT_EQ(all.value[0]["name"], "LEFT");
    EXPECT_EQ(all.value[0]["scaleFactor"], 2.0);
    EXPECT_EQ(all.value[1], right_monitor_json());
    EXPECT_EQ(call("window", "primary_monitor").value, right_monitor_json());

    struct Case {
        json args;
        bool ok;
        json value;  // a monitor's name, null, or the error text
    };
    // A monitor includes its left and top edges but not its right and bottom ones: x = 1919.9 is
    // on RIGHT, x = 1920 is not. The whole monitor counts, not the work area, since (10, 10) is on
    // RIGHT although its work area starts at y = 32. The huge values, one of them 2^53 + 1, which
    // a double cannot hold exactly, must simply miss every monitor.
    const Case cases[] = {
        {{{"x", 10}, {"y", 10}}, true, "RIGHT"},
        {{{"x", -1}, {"y", 1439.5}}, true, "LEFT"},
        {{{"x", -2560}, {"y", 0}}, true, "LEFT"},
        {{{"x", 1919.9}, {"y", 1079}}, true, "RIGHT"},
        {{{"x", 1920}, {"y", 10}}, true, nullptr},  // the right edge belongs to no monitor
        {{{"x", 10}, {"y", 1080}}, true, nullptr},
        {{{"x", 1e300}, {"y", -1e300}}, true, nullptr},
        {{{"x", 9007199254740993ULL}, {"y", 0}}, true, nullptr},
        {{{"x", "10"}, {"y", 10}},
         false,
         "invalid args `x` for command `monitor_from_point`: expected a number, got string `10`"},
        {{{"x", 10}}, false, "invalid args `y` for command `monitor_from_point`: missing required key"},
        {{{"x", 10}, {"y", true}},
         false,
         "invalid args `y` for command `monitor_from_point`: expected a number, got boolean `true`"},
        {json::array({10, 10}), false, "command monitor_from_point expects an object of arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Reply reply = call("window", "monitor_from_point", c.args);
        EXPECT_EQ(reply.ok, c.ok);
        // A found monitor is compared by name alone; null and error texts are compared whole.
        if (c.ok && c.value.is_string()) {
            EXPECT_EQ(reply.value["name"], c.value);
        } else {
            EXPECT_EQ(reply.value, c.value);
        }
    }

    // Without a primary monitor the answer is null; the first in the list does not take its place.
    for (MonitorInfo& monitor : desktop_.screens) monitor.primary = false;
    EXPECT_EQ(call("window", "primary_monitor").value, nullptr);
    desktop_.screens.clear();
    // No screens gives an empty list, not null.
    EXPECT_EQ(call("window", "available_monitors").value, json::array());
    EXPECT_EQ(call("window", "monitor_from_point", json{{"x", 0}, {"y", 0}}).value, nullptr);
}

TEST_F(WindowCommands, CursorAndWindowList) {
    desktop_.cursor = PhysicalPosition{-40, 7};
    EXPECT_EQ(call("window", "cursor_position").value, json({{"x", -40}, {"y", 7}}));
    // An unknown position is an error, unlike a missing monitor, which is a successful null.
    desktop_.cursor.reset();
    const Reply unknown = call("window", "cursor_position");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "the system did not tell where the pointer is");
    // The windows come in the order of the fixture's map, sorted by label.
    EXPECT_EQ(call("window", "get_all_windows").value, json({"main", "other"}));
    // These names are not in the set, so they go unserved rather than being answered with an
    // error.
    EXPECT_FALSE(call("window", "close").served);
    EXPECT_FALSE(call("window", "set_title", json{{"title", "x"}}).served);
}

TEST_F(WindowCommands, WebViewsAreTheWindowsThatHaveOne) {
    // Differs from the fixture's area at (0, 0), so that the offset shows in the answer; 30 + 570
    // = 600 still fills the window's inner height.
    main_.webview_area = PhysicalRect{{0, 30}, {800, 570}};
    EXPECT_EQ(call("webview", "get_all_webviews").value,
              json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(call("webview", "webview_position").value, json({{"x", 0}, {"y", 30}}));
    EXPECT_EQ(call("webview", "webview_size", json{{"label", "main"}}).value,
              json({{"width", 800}, {"height", 570}}));

    struct Case {
        std::string command;
        json args;
        json error;
    };
    // The errors speak of a web view even when no window has the label either.
    const Case cases[] = {
        {"webview_size",
         {{"label", "other"}},
         "webview with label `other` not found"},  // a window without one
        {"webview_position", {{"label", "nope"}}, "webview with label `nope` not found"},
        {"internal_toggle_devtools",
         {{"label", 1.5}},
         "invalid args `label` for command `internal_toggle_devtools`: expected a text, got floating point "
         "`1.5`"},
    };
    for (const Case& c : cases) {
        const Reply reply = call("webview", c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.value, c.error);
    }

    // The call succeeds although nothing opens; the page learns of it from `open` and `reason`.
    const Reply devtools = call("webview", "internal_toggle_devtools");
    EXPECT_TRUE(devtools.ok);
    EXPECT_EQ(devtools.value["open"], false);
    EXPECT_EQ(devtools.value["reason"], "developer tools are turned off in this program");
    EXPECT_FALSE(call("webview", "print").served);

    // The window itself stays open, so what follows depends on the web view alone.
    main_.destroy_webview();
    EXPECT_EQ(call("webview", "get_all_webviews").value, json::array());
    // With no label given, the caller's own label "main" is looked up, and it no longer has a web
    // view.
    EXPECT_EQ(call("webview", "webview_size").value, "webview with label `main` not found");
}

}  // namespace
}  // namespace qs
