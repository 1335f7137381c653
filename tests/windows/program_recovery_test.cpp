// How the program under Wine gets over a page or an engine in trouble: failed navigations, a busy
// renderer, a service that does not answer, an engine that ended.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_notification_area.hpp"
#include "program_support.hpp"

namespace qs::wintest {
namespace {

using ::testing::HasSubstr;

TEST_F(WithDouble, ANavigationFailureShowsTheFailurePageAndARendererFailureReloads) {
    // What the double reports, in order; only the renderer's end and the failure to resolve the host
    // call for an answer.
    const json page = json::array({
        {{"process-failed", "render-process-exited"}},
        {{"process-failed", "frame-render-process-exited"}},
        {{"fail-navigation", "host-name-not-resolved"}},
        {{"fail-navigation", "unknown"}, {"http", 404}},
        {{"fail-navigation", "operation-canceled"}},
    });
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("normal", page, &output));

    const auto log = events();
    const auto reloads = named(log, "reload");
    ASSERT_EQ(reloads.size(), 1u);
    const std::string start_uri = named(log, "navigate").front()["uri"];
    EXPECT_EQ(reloads.front()["uri"], start_uri);

    // The failure page, shown as a document of its own: it names the address that failed, as data
    // (the JSON inside the page escapes the ampersands of the query).
    const auto shown = named(log, "navigate-to-string");
    ASSERT_EQ(shown.size(), 1u);
    const std::string html = shown.front()["html"];
    std::string address = start_uri;
    for (auto at = address.find('&'); at != std::string::npos; at = address.find('&', at)) {
        address.replace(at, 1, "\\u0026");
    }
    EXPECT_THAT(html, HasSubstr("\"url\":\"" + address + "\""));
    EXPECT_THAT(html, HasSubstr("\"reason\":\"host-not-found\""));
    EXPECT_THAT(html, HasSubstr("\xe9\x87\x8d\xe8\xaf\x95 / Retry"));
    EXPECT_THAT(html, HasSubstr("\"retryInMs\":2000"));
    // The page's document is about:blank, where the bridge's start-up script gives it nothing.
    const auto blank = std::find_if(log.begin(), log.end(), [](const json& e) {
        return e["event"] == "navigation-starting" && e["uri"] == "about:blank";
    });
    ASSERT_NE(blank, log.end());
    EXPECT_EQ((*blank)["cancelled"], false);
    EXPECT_TRUE(position(log, "reload") < position(log, "navigate-to-string"));
}

// A page that keeps its renderer busy, which the engine reports every second: the program leaves
// the page alone until it has not responded for 10 s, then asks the user in a box of its own; "wait"
// keeps the page and asks again after another 10 s, "reload" loads it again.
TEST_F(WithDouble, ABusyPageIsReloadedOnlyOnTheUsersWord) {
    constexpr int kRenderProcessUnresponsive =
        2;  // COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
    constexpr WPARAM kWait = 100;
    constexpr WPARAM kReload = 101;
    auto child = start("normal", json::array({{{"busy-ms", 40000}, {"every-ms", 1000}}}));
    ASSERT_TRUE(wait_for("busy", *child)) << child->output();
    // The box: a dialog of the program's, with the buttons the program names.
    HWND box = nullptr;
    auto box_shown = [&] { return (box = child->window_of_class(L"#32770", true)) != nullptr; };
    auto reports = [&] {
        std::size_t count = 0;
        for (const json& e : named(events(), "process-failed"))
            count += e["kind"] == kRenderProcessUnresponsive ? 1 : 0;
        return count;
    };

    ASSERT_TRUE(eventually(box_shown, child.get())) << "not asked: " << child->output();
    EXPECT_GE(reports(), 10u);
    EXPECT_TRUE(named(events(), "reload").empty());
    EXPECT_TRUE(named(events(), "navigate-to-string").empty());
    const std::size_t at_first_box = reports();
    ::PostMessageW(box, TDM_CLICK_BUTTON, kWait, 0);

    // Asked again once the page has been busy for another 10 s; still no reload.
    const HWND first = box;
    EXPECT_TRUE(eventually([&] { return !::IsWindow(first); })) << "the box stayed";
    ASSERT_TRUE(eventually(box_shown, child.get())) << "not asked again: " << child->output();
    EXPECT_GE(reports(), at_first_box + 9);
    EXPECT_TRUE(named(events(), "reload").empty());
    ::PostMessageW(box, TDM_CLICK_BUTTON, kReload, 0);

    const auto over = wait_for("busy-over", *child);
    ASSERT_TRUE(over.has_value()) << child->output();
    EXPECT_EQ((*over)["byNavigation"], true);
    EXPECT_EQ(named(events(), "reload").size(), 1u);
    EXPECT_TRUE(named(events(), "navigate-to-string").empty());
    close_and_expect_exit_0(*child);
}

// A server that does not start to answer the start page: after the wait (30 s) a notice with Retry
// sits above the page while the engine's navigation goes on (no failure page, no other
// navigation); Retry, clicked as a user clicks it, navigates afresh, and the page that then arrives
// takes the notice away and the web view fills the client area again.
TEST_F(WithDouble, AServiceThatDoesNotAnswerGetsANoticeWhileTheLoadGoesOn) {
    auto child = start("unanswered-start", json::array());
    ASSERT_TRUE(wait_for("navigation-unanswered", *child)) << child->output();
    const auto asked = std::chrono::steady_clock::now();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    HWND retry = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            // The notice's controls are made, then shown: it is there once its button is visible.
            retry = ::FindWindowExW(window, nullptr, L"Button", L"\u91cd\u8bd5 / Retry");
            return retry != nullptr && ::IsWindowVisible(retry) != FALSE;
        },
        child.get()))
        << "no notice: " << child->output();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(29));
    EXPECT_EQ(named(events(), "navigate").size(), 1u);
    EXPECT_TRUE(named(events(), "navigate-to-string").empty());
    EXPECT_TRUE(named(events(), "stop").empty());
    EXPECT_TRUE(named(events(), "navigation-completed").empty());
    // The web view sits below the notice: its container starts lower, and the web view fills it.
    // The double logs the web view's new place a moment after the notice shows.
    RECT client{};
    ::GetClientRect(window, &client);
    const json full = json::array({0, 0, client.right, client.bottom});
    const auto last_bounds = [&] {
        const auto bounds = named(events(), "bounds");
        return bounds.empty() ? json() : bounds.back()["rect"];
    };
    EXPECT_TRUE(eventually([&] { return last_bounds() != full; }, child.get())) << last_bounds().dump();
    EXPECT_EQ(last_bounds()[2], client.right);
    EXPECT_LT(last_bounds()[3].get<int>(), client.bottom) << last_bounds().dump();

    ::PostMessageW(retry, BM_CLICK, 0, 0);
    ASSERT_TRUE(wait_for("page-done", *child)) << child->output();
    const auto log = events();
    const auto navigations = named(log, "navigate");
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_EQ(navigations[1]["uri"], navigations[0]["uri"]);
    const auto completions = named(log, "navigation-completed");
    ASSERT_GE(completions.size(), 2u);
    EXPECT_EQ(completions[0]["success"], false);  // the first, cancelled by the second
    EXPECT_EQ(completions[1]["success"], true);
    EXPECT_TRUE(eventually([&] { return !::IsWindow(retry); })) << "the notice stayed";
    EXPECT_EQ(last_bounds(), full);
    close_and_expect_exit_0(*child);
}

TEST_F(WithDouble, AFailedEngineGetsANewWebViewInTheSameWindow) {
    auto child = start("normal", json::array({{{"process-failed", "browser-process-exited"}}}));
    ASSERT_TRUE(wait_for("page-done", *child)) << child->output();
    // The old controller is closed and a new web view goes to the page the old one showed.
    eventually([&] { return named(events(), "navigate").size() >= 2; }, child.get());
    const auto log = events();
    const auto navigations = named(log, "navigate");
    ASSERT_EQ(navigations.size(), 2u) << child->output();
    EXPECT_EQ(navigations[1]["uri"], navigations[0]["uri"]);
    EXPECT_EQ(named(log, "controller-close").size(), 1u);
    EXPECT_LT(position(log, "controller-close"), position(log, "navigate", true));
    EXPECT_TRUE(child->running());
    close_and_expect_exit_0(*child);
}

// An engine that ends for good stops the program fatally; its tray icon leaves the notification
// area with it instead of staying there until the pointer passes over it.
TEST(FatalStopWithATrayIcon, TakesTheIconOutOfTheNotificationArea) {
    FakeNotificationArea shell;
    ASSERT_TRUE(shell.running());
    const fs::path go = test_folder() / "fatal-tray.go";
    ScriptedPage page;
    page.call("plugin:tray|new", {{"id", "status"}, {"tooltip", "status"}})
        .await(go)
        .step({{"process-failed", "browser-process-exited"}});
    const DoubleSession session("FatalStopWithATrayIcon");
    auto child = session.start("fail-controller-again", page.steps());
    ASSERT_TRUE(session.wait_for("awaiting " + go.string(), *child)) << child->output();
    const HWND tray = child->window_of_class(win32::kTrayWindowClass, false);
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(eventually([&] { return shell.has(tray); }));
    release(go);

    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 101u);
    EXPECT_THAT(child->output(), HasSubstr("the web view could not be made again"));
    EXPECT_FALSE(shell.has(tray)) << "the icon stayed behind the program";
    const auto calls = shell.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const FakeNotificationArea::Call& call) {
        return call.message == NIM_DELETE && call.owner == tray && call.answer != FALSE;
    }));
}

}  // namespace
}  // namespace qs::wintest
