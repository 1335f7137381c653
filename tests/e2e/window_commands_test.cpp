// The window and webview command sets from a page, against what the X server says about the real
// window: the test moves, resizes and maximizes it (playing the window manager, as the virtual
// display has none), then hands the page the calls to make, a step at a time.
#include <cstdlib>
#include <iostream>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

using nlohmann::json;

// The page makes the calls the test serves at /calls/<step> ([[command, args], ...], in order) and
// reports each one's outcome under "step<step>".
constexpr const char* kStepsPage = R"(<body><script>
const bridge = window.QuillstoneBridge;
async function fetchJson(path) {
  for (;;) {
    const response = await fetch(path);
    if (response.ok) return response.json();
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}
(async () => {
  for (let step = 1; ; step++) {
    const calls = await fetchJson('/calls/' + step);
    const outcomes = [];
    for (const [command, args] of calls) {
      outcomes.push(await bridge.invoke(command, args).then(v => ({ok: true, v}), e => ({ok: false, v: e})));
    }
    report('step' + step, JSON.stringify(outcomes));
  }
})();
</script></body>)";

struct Row {
    std::string command;
    json args;
    bool ok;
    json value;
};

class WindowCommandsTest : public ProgramTest {
protected:
    // Serves `rows` as the page's next step and checks each outcome. A monitor's "name" of "*" in
    // an expected value takes any text: the X server names its outputs.
    void run_step(const std::vector<Row>& rows) {
        const json outcomes = outcomes_of(rows);
        ASSERT_EQ(outcomes.size(), rows.size()) << outcomes.dump();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].command + " " + rows[i].args.dump());
            EXPECT_EQ(outcomes[i]["ok"], rows[i].ok);
            EXPECT_EQ(with_names_of(outcomes[i]["v"], rows[i].value), outcomes[i]["v"]);
        }
    }

    // Serves `rows` as steps again until each outcome is the one expected: for what the program
    // learns from the X server some time after the test changed it.
    void wait_until_answered(const std::vector<Row>& rows, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        json outcomes;
        for (;;) {
            outcomes = outcomes_of(rows);
            bool all = outcomes.size() == rows.size();
            for (std::size_t i = 0; all && i < rows.size(); ++i) {
                all = outcomes[i]["ok"] == rows[i].ok &&
                      with_names_of(outcomes[i]["v"], rows[i].value) == outcomes[i]["v"];
            }
            if (all) return;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the program never answered as expected; last: " << outcomes.dump();
    }

    // Serves `rows` as the page's next step; the outcomes, or null when the page sent no JSON.
    json outcomes_of(const std::vector<Row>& rows) {
        ++step_;
        json calls = json::array();
        for (const Row& row : rows) calls.push_back({row.command, row.args});
        server_.page("/calls/" + std::to_string(step_), calls.dump(), "application/json");
        const std::string text = wait_report("step" + std::to_string(step_));
        EXPECT_TRUE(json::accept(text)) << text;
        return json::accept(text) ? json::parse(text) : json();
    }

    static json with_names_of(const json& actual, json expected) {
        if (expected.is_object() && expected.value("name", "") == "*" && actual.is_object() &&
            actual.contains("name") && actual["name"].is_string()) {
            expected["name"] = actual["name"];
        }
        if (expected.is_array() && actual.is_array() && expected.size() == actual.size()) {
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = with_names_of(actual[i], expected[i]);
        }
        return expected;
    }

    int step_ = 0;
};

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }
const json kNoArgs = json::object();

TEST_F(WindowCommandsTest, EveryCommandAnswersWhatTheXServerSays) {
    server_.page("/", std::string(kReportScript) + kStepsPage);
    auto program = start();
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();

    x_.move_resize(window->id, 40, 30, 640, 480);
    x_.focus(window->id);
    x_.warp_pointer(123, 45);
    const auto placed = x_.inspect(window->id);
    ASSERT_TRUE(placed);
    ASSERT_EQ(std::make_pair(placed->x, placed->y), std::make_pair(40, 30));
    ASSERT_EQ(std::make_pair(placed->width, placed->height), std::make_pair(640, 480));
    // The program hears of the move and the focus from the X server in its own time.
    wait_until_answered({
        {"plugin:window|inner_position", kNoArgs, true, position(40, 30)},
        {"plugin:window|inner_size", kNoArgs, true, size(640, 480)},
        {"plugin:window|is_focused", kNoArgs, true, true},
    });
    const auto [screen_width, screen_height] = x_.screen_size();
    const auto [pointer_x, pointer_y] = x_.pointer();
    // The one monitor of the virtual screen; with no panels its work area is all of it.
    const json monitor = {
        {"name", "*"},
        {"position", position(0, 0)},
        {"size", size(screen_width, screen_height)},
        {"workArea", {{"position", position(0, 0)}, {"size", size(screen_width, screen_height)}}},
        {"scaleFactor", 1.0}};
    const json main_label = {{"label", "main"}};

    run_step({
        {"plugin:window|inner_position", kNoArgs, true, position(placed->x, placed->y)},
        {"plugin:window|inner_size", main_label, true, size(placed->width, placed->height)},
        // No window manager, no frame: the outer window is the client area.
        {"plugin:window|outer_position", kNoArgs, true, position(placed->x, placed->y)},
        {"plugin:window|outer_size", kNoArgs, true, size(placed->width, placed->height)},
        {"plugin:window|scale_factor", kNoArgs, true, 1.0},
        {"plugin:window|theme", kNoArgs, true, "light"},
        {"plugin:window|is_focused", kNoArgs, true, true},
        {"plugin:window|is_maximized", kNoArgs, true, false},
        {"plugin:window|is_minimized", kNoArgs, true, false},
        {"plugin:window|is_fullscreen", kNoArgs, true, false},
        {"plugin:window|is_visible", kNoArgs, true, true},
        {"plugin:window|is_enabled", kNoArgs, true, true},
        {"plugin:window|is_decorated", kNoArgs, true, true},
        {"plugin:window|is_resizable", kNoArgs, true, true},
        {"plugin:window|is_maximizable", kNoArgs, true, true},
        {"plugin:window|is_minimizable", kNoArgs, true, true},
        {"plugin:window|is_closable", kNoArgs, true, true},
        {"plugin:window|current_monitor", kNoArgs, true, monitor},
        {"plugin:window|primary_monitor", kNoArgs, true, monitor},
        {"plugin:window|available_monitors", kNoArgs, true, json::array({monitor})},
        {"plugin:window|monitor_from_point", {{"x", 10}, {"y", 10.5}}, true, monitor},
        {"plugin:window|monitor_from_point", {{"x", screen_width}, {"y", 0}}, true, nullptr},
        {"plugin:window|monitor_from_point", {{"x", -1}, {"y", 0}}, true, nullptr},
        {"plugin:window|monitor_from_point", {{"x", 1e300}, {"y", -1e300}}, true, nullptr},
        {"plugin:window|cursor_position", kNoArgs, true, position(pointer_x, pointer_y)},
        {"plugin:window|get_all_windows", kNoArgs, true, json::array({"main"})},
        {"plugin:webview|get_all_webviews", kNoArgs, true,
         json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
        {"plugin:webview|webview_position", kNoArgs, true, position(0, 0)},
        {"plugin:webview|webview_size", main_label, true, size(placed->width, placed->height)},
        {"plugin:webview|internal_toggle_devtools",
         kNoArgs,
         true,
         {{"open", false}, {"reason", "developer tools are turned off in this program"}}},
        // The errors, once each.
        {"plugin:window|inner_size",
         {{"label", 5}},
         false,
         "invalid args `label` for command `inner_size`: expected a text, got integer `5`"},
        {"plugin:window|is_visible", {{"label", "nope"}}, false, "window with label `nope` not found"},
        {"plugin:window|scale_factor", json::array(), false,
         "command scale_factor expects an object of arguments"},
        {"plugin:webview|webview_size", {{"label", "nope"}}, false, "webview with label `nope` not found"},
        {"plugin:window|monitor_from_point",
         {{"x", "10"}, {"y", 0}},
         false,
         "invalid args `x` for command `monitor_from_point`: expected a number, got string `10`"},
        {"plugin:window|monitor_from_point",
         {{"x", 0}},
         false,
         "invalid args `y` for command `monitor_from_point`: missing required key"},
    });

    // Maximized by the "window manager": the window knows, and the toggle asks to restore it.
    x_.set_maximized(window->id, true, 0, 0, static_cast<unsigned>(screen_width),
                     static_cast<unsigned>(screen_height));
    wait_until_answered({
        {"plugin:window|is_maximized", kNoArgs, true, true},
        {"plugin:window|inner_size", kNoArgs, true, size(screen_width, screen_height)},
    });
    x_.watch_window_manager_requests();
    run_step({
        {"plugin:window|is_maximized", kNoArgs, true, true},
        {"plugin:window|inner_position", kNoArgs, true, position(0, 0)},
        {"plugin:window|inner_size", kNoArgs, true, size(screen_width, screen_height)},
        {"plugin:window|internal_toggle_maximize", kNoArgs, true, nullptr},
    });
    const auto restore = x_.wait_for_state_request(window->id, 10s);
    ASSERT_TRUE(restore);
    EXPECT_EQ((*restore)[0], "remove");
    EXPECT_EQ(std::set<std::string>(restore->begin() + 1, restore->end()),
              std::set<std::string>({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}));

    x_.set_maximized(window->id, false, 40, 30, 640, 480);
    wait_until_answered({
        {"plugin:window|is_maximized", kNoArgs, true, false},
        {"plugin:window|inner_size", kNoArgs, true, size(640, 480)},
    });
    run_step({
        {"plugin:window|is_maximized", kNoArgs, true, false},
        {"plugin:window|inner_size", kNoArgs, true, size(640, 480)},
        {"plugin:window|internal_toggle_maximize", kNoArgs, true, nullptr},
    });
    const auto maximize = x_.wait_for_state_request(window->id, 10s);
    ASSERT_TRUE(maximize);
    EXPECT_EQ((*maximize)[0], "add");

    // Moved alone, then resized alone: what the program keeps of its place follows each change (a
    // corner or a frame kept from before would answer the old place for ever).
    x_.move_resize(window->id, 70, 55, 640, 480);
    wait_until_answered({
        {"plugin:window|inner_position", kNoArgs, true, position(70, 55)},
        {"plugin:window|outer_position", kNoArgs, true, position(70, 55)},
        {"plugin:window|outer_size", kNoArgs, true, size(640, 480)},
    });
    x_.move_resize(window->id, 70, 55, 500, 400);
    wait_until_answered({
        {"plugin:window|inner_position", kNoArgs, true, position(70, 55)},
        {"plugin:window|inner_size", kNoArgs, true, size(500, 400)},
        {"plugin:window|outer_size", kNoArgs, true, size(500, 400)},
    });

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

TEST_F(WindowCommandsTest, AWindowThatCannotBeResizedIsNeverMaximizedByTheToggle) {
    server_.page("/", std::string(kReportScript) + kStepsPage);
    auto program = start({"--window", R"({"resizable": false, "maximizable": true, "minimizable": false,
                                          "closable": false, "decorations": false, "theme": "Dark"})"});
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    x_.watch_window_manager_requests();
    const auto [pointer_x, pointer_y] = x_.pointer();
    run_step({
        {"plugin:window|is_resizable", kNoArgs, true, false},
        {"plugin:window|is_maximizable", kNoArgs, true, true},
        {"plugin:window|is_minimizable", kNoArgs, true, false},
        {"plugin:window|is_closable", kNoArgs, true, false},
        {"plugin:window|is_decorated", kNoArgs, true, false},
        {"plugin:window|theme", kNoArgs, true, "dark"},
        {"plugin:window|internal_toggle_maximize", kNoArgs, true, nullptr},
        // Asks the X server, which answers once it has dealt with every request the program made
        // before, a maximize request of the toggle's included.
        {"plugin:window|cursor_position", kNoArgs, true, position(pointer_x, pointer_y)},
    });
    EXPECT_FALSE(x_.wait_for_state_request(window->id, 0ms));
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// Round trips per second of a window command and of greet, side by side in one run. A short pass
// here; QS_WINDOW_BENCH=1 (scripts/bench_window_commands.sh) runs the full count.
TEST_F(WindowCommandsTest, RoundTripsOfAWindowCommandBesideGreet) {
    const int calls = std::getenv("QS_WINDOW_BENCH") != nullptr ? 10'000 : 500;
    server_.page("/", std::string(kReportScript) + R"(<body><script>
const bridge = window.QuillstoneBridge;
const calls = Number(new URLSearchParams(location.search).get('calls'));
// Milliseconds that `count` calls of `command` take.
async function spent(command, args, check, count) {
  const started = performance.now();
  for (let i = 0; i < count; i++) {
    const value = await bridge.invoke(command, args);
    if (!check(value)) throw command + ' answered ' + JSON.stringify(value);
  }
  return performance.now() - started;
}
(async () => {
  // One warm-up each, then the window command and greet in interleaved blocks in the same page, so
  // that neither gains from going first.
  await bridge.invoke('greet', {name: 'x'});
  await bridge.invoke('plugin:window|inner_size', {});
  let size = 0, greet = 0;
  for (let block = 0; block < 10; block++) {
    size += await spent('plugin:window|inner_size', {}, v => v.width > 0 && v.height > 0, calls / 10);
    greet += await spent('greet', {name: 'bench'}, v => v.startsWith('Hello, bench'), calls / 10);
  }
  report('rates', JSON.stringify({size: calls / (size / 1000), greet: calls / (greet / 1000)}));
})().catch(e => report('rates', 'failed: ' + e));
</script></body>)");
    auto program = start({"--frontend", server_.origin() + "/?calls=" + std::to_string(calls)});
    const std::string text = wait_report("rates", 300s);
    ASSERT_TRUE(json::accept(text)) << text;
    const json rates = json::parse(text);
    EXPECT_GT(rates["size"].get<double>(), 0.0);
    EXPECT_GT(rates["greet"].get<double>(), 0.0);
    std::cout << "window commands: " << calls << " round trips each, plugin:window|inner_size "
              << static_cast<long>(rates["size"].get<double>()) << " per second, greet "
              << static_cast<long>(rates["greet"].get<double>()) << " per second\n";
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

}  // namespace
}  // namespace qs::e2e
