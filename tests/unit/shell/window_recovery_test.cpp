// The window shell's part in a page's life: what the web view reports reaches the recovery rules,
// their answers reach the window, and messages reach the page, with a recording platform in place
// of a real one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "manifest/app_manifest.hpp"
#include "null_window.hpp"
#include "shell/application.hpp"
#include "shell/document_gate.hpp"

namespace qs {
namespace {

// A web view that records the orders it gets, in its window's list.
class RecordingWebView final : public fakes::NullWebView {
public:
    RecordingWebView(std::vector<std::string>& orders, std::vector<std::string>& pages)
        : orders_(orders), pages_(pages) {}
    void navigate(const std::string& url) override { orders_.push_back("navigate " + url); }
    void reload() override { orders_.push_back("reload"); }
    void show_builtin_page(const std::string& html) override {
        orders_.push_back("builtin-page");
        pages_.push_back(html);
    }
    void post_to_page(const std::string& document, std::string message) override {
        orders_.push_back("post " + document + " " + message);
    }

private:
    std::vector<std::string>& orders_;
    std::vector<std::string>& pages_;
};

// A window that records the orders it gets; its web view's events are the test's to raise.
class RecordingWindow final : public fakes::NullWindow {
public:
    explicit RecordingWindow(std::vector<std::string>& orders) : orders_(orders) {}

    void destroy_webview() override {
        orders_.push_back("destroy-webview");
        events_ = nullptr;
        view_.reset();
    }
    [[nodiscard]] NativeWebView* webview() const noexcept override { return view_.get(); }
    void ask_wait_or_reload(const WaitOrReloadQuestion& question,
                            std::function<void(WaitOrReload)> answer) override {
        orders_.push_back("ask " + question.wait + " | " + question.reload);
        answers.push_back(std::move(answer));
    }
    // Hiding is noted only when there is a notice to hide, as a window shows it.
    void show_notice(const PageNotice& notice, std::function<void()> on_action) override {
        orders_.push_back("notice " + notice.action);
        notice_action = std::move(on_action);
    }
    void hide_notice() override {
        if (!notice_action) return;
        orders_.push_back("hide-notice");
        notice_action = nullptr;
    }

    WebViewEvents* events_ = nullptr;
    std::vector<std::string> pages;
    std::vector<std::function<void(WaitOrReload)>> answers;
    std::function<void()> notice_action;  // while a notice is shown

private:
    Result<void> create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) override {
        orders_.push_back("create-webview " + view_spec.start_url.href());
        events_ = &events;
        view_ = std::make_unique<RecordingWebView>(orders_, pages);
        return {};
    }

    std::vector<std::string>& orders_;
    std::unique_ptr<RecordingWebView> view_;
};

// A platform whose loop runs the first turn, then `during_loop`, then the tasks posted meanwhile.
class RecordingPlatform final : public Platform {
public:
    Result<void> initialize() override { return {}; }
    void quit(int) override {}
    void post(std::function<void()> task) override { posted_.push_back(std::move(task)); }
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers.emplace_back(delay, std::move(task));
    }
    void watch_network(std::function<void()> on_available) override {
        network_back = std::move(on_available);
    }
    [[nodiscard]] std::vector<MonitorInfo> monitors() const override { return {}; }
    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override { return {}; }
    Result<std::unique_ptr<NativeTray>> create_tray(const TrayView&, TrayEvents&) override {
        return make_error("no tray here");
    }

    // Runs what was posted so far.
    void run_posted() {
        auto tasks = std::move(posted_);
        posted_.clear();
        for (auto& task : tasks) task();
    }

    // What run_after was given, for the test to run when it likes.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::function<void(RecordingPlatform&)> during_loop;
    std::function<void()> network_back;
    std::vector<std::string> orders;
    RecordingWindow* window = nullptr;
    WindowEvents* window_events = nullptr;

private:
    void schedule_first_turn() override {}
    int run_loop() override {
        run_first_turn();
        if (during_loop) during_loop(*this);
        run_posted();
        return 0;
    }
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition&, const RgbaImage*,
                                                             WindowEvents& events) override {
        window_events = &events;
        auto made = std::make_unique<RecordingWindow>(orders);
        window = made.get();
        return std::unique_ptr<NativeWindow>(std::move(made));
    }
    Result<void> open_with_default_handler_impl(const std::string&) override { return {}; }

    std::vector<std::function<void()>> posted_;
};

class WindowRecovery : public ::testing::Test {
protected:
    // Runs the application, with `timing` for its load recovery; `script` acts while the loop runs.
    void run(const std::function<void(RecordingPlatform&, WebViewEvents&, const std::string& start)>& script,
             std::optional<RecoveryTiming> timing = std::nullopt) {
        run([&](RecordingPlatform& p, WebViewEvents& events, const std::string& start,
                Application&) { script(p, events, start); },
            timing);
    }
    void run(const std::function<void(RecordingPlatform&, WebViewEvents&, const std::string& start,
                                      Application&)>& script,
             std::optional<RecoveryTiming> timing = std::nullopt) {
        auto builder = ShellBuilder::create();
        ASSERT_TRUE(builder) << builder.error();
        if (timing) builder->set_recovery_timing(*timing);
        auto platform = std::make_unique<RecordingPlatform>();
        platform_ = platform.get();
        platform->during_loop = [&](RecordingPlatform& p) {
            ASSERT_NE(p.window, nullptr);
            ASSERT_NE(p.window->events_, nullptr);
            ASSERT_FALSE(p.orders.empty());
            const std::string start = p.orders.front().substr(std::string("create-webview ").size());
            p.orders.clear();
            script(p, *p.window->events_, start, *app_);
        };
        key_ = builder->invocation_key();
        Application app(std::move(builder).value(), build_app_manifest(), std::move(platform));
        app_ = &app;
        ASSERT_TRUE(app.run());
    }

    RecordingPlatform* platform_ = nullptr;
    Application* app_ = nullptr;
    std::string key_;  // the bridge's key, which every call carries
};

// A page that hears its own emit gets the event with the emit's reply, in one message, ahead of the
// reply; an event that no call of the page brought about goes on its own.
TEST_F(WindowRecovery, TheEventsACallBringsAboutComeWithItsReply) {
    run([&](RecordingPlatform& p, WebViewEvents& events, const std::string& start, Application& app) {
        const std::string token(DocumentGate::kTokenLength, 'T');
        std::vector<std::string> replies;
        const ReplySender record = [&replies](std::string json) { replies.push_back(std::move(json)); };
        events.on_new_document();
        events.on_page_message(token, start, record);  // the document names itself
        ASSERT_TRUE(app.events().listen("main", "chat", EventTarget{}, 7));
        events.on_page_message(
            token + key_ + "1\n" + R"({"cmd":"plugin:event|emit","args":{"event":"chat","payload":5}})",
            start, record);
        ASSERT_EQ(replies.size(), 1u);
        const auto reply = nlohmann::json::parse(replies[0]);
        ASSERT_TRUE(reply.is_array()) << replies[0];
        ASSERT_EQ(reply.size(), 2u) << replies[0];
        EXPECT_EQ(
            reply[0],
            (nlohmann::json{
                {"doc", token}, {"kind", "event"}, {"event", "chat"}, {"handlers", {7}}, {"payload", 5}}));
        EXPECT_EQ(reply[1]["id"], 1);
        EXPECT_EQ(reply[1]["ok"], true);
        EXPECT_EQ(reply[1]["doc"], token);
        p.run_posted();
        EXPECT_TRUE(p.orders.empty()) << p.orders.front();

        // A call without events is answered as it always was; an event from elsewhere is posted.
        events.on_page_message(
            token + key_ + "2\n" + R"({"cmd":"plugin:event|listen","args":{"event":"other","handler":8}})",
            start, record);
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_TRUE(nlohmann::json::parse(replies[1]).is_object()) << replies[1];
        app.events().emit("chat", 6);
        ASSERT_EQ(p.orders.size(), 1u);
        EXPECT_TRUE(p.orders[0].starts_with("post " + token + " {")) << p.orders[0];
        EXPECT_EQ(replies.size(), 2u);
    });
}

// A page that closes its own web view leaves no listener behind, as a page that navigates away
// leaves none.
TEST_F(WindowRecovery, APageThatGoesTakesItsListenersWithIt) {
    for (const bool by_script_close : {false, true}) {
        SCOPED_TRACE(by_script_close ? "script close" : "new document");
        run([&](RecordingPlatform&, WebViewEvents& events, const std::string&, Application& app) {
            const auto target = EventTarget::window("main");
            ASSERT_TRUE(app.events().listen("main", "window:resized", target, 1));
            ASSERT_TRUE(app.events().has_listeners(target, "window:resized"));
            if (by_script_close) {
                events.on_script_close_requested();
            } else {
                events.on_new_document();
            }
            EXPECT_FALSE(app.events().has_listeners(target, "window:resized"));
        });
    }
}

TEST_F(WindowRecovery, AFailedLoadShowsTheFailurePageAndTheNetworkComingBackRetriesIt) {
    run([](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
        EXPECT_TRUE(start.starts_with("https://"));
        EXPECT_TRUE(events.on_load_failed(start, LoadFailure::HostNotFound));
        ASSERT_EQ(p.orders, std::vector<std::string>{"builtin-page"});
        const std::string& html = p.window->pages.front();
        EXPECT_NE(html.find(R"("reason":"host-not-found")"), std::string::npos);
        EXPECT_NE(html.find(R"("retryInMs":2000)"), std::string::npos);  // the program's own delay
        EXPECT_NE(html.find("Velk AI"), std::string::npos);

        ASSERT_TRUE(p.network_back);
        p.network_back();
        EXPECT_EQ(p.orders.back(), "navigate " + start);

        // Once the page is back, the network's return changes nothing.
        events.on_load_finished(start);
        p.orders.clear();
        p.network_back();
        EXPECT_TRUE(p.orders.empty());
    });
}

TEST_F(WindowRecovery, CancelledLoadsAreLeftToTheEngine) {
    run([](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
        EXPECT_FALSE(events.on_load_failed(start, LoadFailure::Cancelled));
        EXPECT_FALSE(events.on_load_failed(start, LoadFailure::NotNetwork));
        EXPECT_TRUE(p.orders.empty());
    });
}

TEST_F(WindowRecovery, AnEndedContentProcessReloadsAndAFailedEngineGetsANewWebView) {
    run([](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
        events.on_load_finished(start);
        events.on_process_failed(ProcessFailure::ContentEnded, start);
        EXPECT_EQ(p.orders, std::vector<std::string>{"reload"});
        p.orders.clear();

        // Replaced only once the report has returned.
        events.on_process_failed(ProcessFailure::EngineEnded, start);
        EXPECT_TRUE(p.orders.empty());
        p.run_posted();
        EXPECT_EQ(p.orders, (std::vector<std::string>{"destroy-webview", "create-webview " + start}));
    });
}

TEST_F(WindowRecovery, APageThatKeepsEndingIsShownTheFailurePageLaterEachTimeAndThenWaits) {
    run([](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
        for (int end = 0; end < 4; ++end) events.on_process_failed(ProcessFailure::ContentEnded, start);
        EXPECT_EQ(p.orders,
                  (std::vector<std::string>{"reload", "builtin-page", "builtin-page", "builtin-page"}));
        ASSERT_EQ(p.window->pages.size(), 3u);
        EXPECT_NE(p.window->pages[0].find(R"("retryInMs":2000)"), std::string::npos);
        EXPECT_NE(p.window->pages[1].find(R"("retryInMs":4000)"), std::string::npos);
        EXPECT_NE(p.window->pages[2].find(R"("reason":"keeps-stopping")"), std::string::npos);
        EXPECT_NE(p.window->pages[2].find(R"("retryInMs":null)"), std::string::npos);
        // The network coming back does not make it try again.
        p.orders.clear();
        p.network_back();
        EXPECT_TRUE(p.orders.empty());
    });
}

TEST_F(WindowRecovery, AnUnresponsivePageIsReloadedOnlyOnTheUsersWord) {
    RecoveryTiming timing;
    timing.unresponsive_before_asking = std::chrono::milliseconds(0);
    run(
        [](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
            events.on_load_finished(start);
            events.on_process_failed(ProcessFailure::ContentUnresponsive, start);
            // Asked from a task of its own, never inside the engine's report.
            EXPECT_TRUE(p.orders.empty());
            p.run_posted();
            ASSERT_EQ(p.orders, std::vector<std::string>{"ask 等待 / Wait | 重新加载 / Reload"});
            // Further reports while the question is open ask nothing more.
            events.on_process_failed(ProcessFailure::ContentUnresponsive, start);
            p.run_posted();
            EXPECT_EQ(p.orders.size(), 1u);

            ASSERT_EQ(p.window->answers.size(), 1u);
            p.window->answers[0](WaitOrReload::kWait);
            EXPECT_EQ(p.orders.size(), 1u);

            // Asked again while it still does not respond; this time the user reloads it.
            events.on_process_failed(ProcessFailure::ContentUnresponsive, start);
            p.run_posted();
            ASSERT_EQ(p.window->answers.size(), 2u);
            p.window->answers[1](WaitOrReload::kReload);
            EXPECT_EQ(p.orders.back(), "reload");
            EXPECT_TRUE(p.window->pages.empty());
        },
        timing);
}

// The service has not started to answer the start page: a notice says so while the load goes on;
// its Retry loads the page afresh with a wait of its own, and the page's arrival takes the notice
// away. A page that arrives in time gets no notice.
TEST_F(WindowRecovery, AStartPageTheServiceDoesNotAnswerGetsANoticeWhileItsLoadGoesOn) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "not answered");
        run([&](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
            ASSERT_EQ(p.timers.size(), 1u);
            EXPECT_EQ(p.timers[0].first, std::chrono::seconds(30));
            if (answered) events.on_new_document();
            p.timers[0].second();
            if (answered) {
                EXPECT_TRUE(p.orders.empty());
                return;
            }
            // Nothing that would stop the load: no failure page, no navigation, no reload.
            ASSERT_EQ(p.orders, std::vector<std::string>{"notice 重试 / Retry"});
            ASSERT_TRUE(p.window->notice_action);
            p.orders.clear();
            p.window->notice_action();
            EXPECT_EQ(p.orders, (std::vector<std::string>{"hide-notice", "navigate " + start}));
            ASSERT_EQ(p.timers.size(), 2u);
            p.orders.clear();
            p.timers[1].second();
            ASSERT_EQ(p.orders, std::vector<std::string>{"notice 重试 / Retry"});
            // The page arrives at last.
            events.on_new_document();
            EXPECT_EQ(p.orders.back(), "hide-notice");
        });
    }
}

// A load that fails while the notice is up shows the failure page in its place.
TEST_F(WindowRecovery, AFailureAfterTheNoticeShowsTheFailurePage) {
    run([&](RecordingPlatform& p, WebViewEvents& events, const std::string& start) {
        ASSERT_EQ(p.timers.size(), 1u);
        p.timers[0].second();
        p.orders.clear();
        EXPECT_TRUE(events.on_load_failed(start, LoadFailure::TimedOut));
        EXPECT_EQ(p.orders, (std::vector<std::string>{"hide-notice", "builtin-page"}));
    });
}

// A window whose destruction was reported is freed at the next turn, once the report has returned;
// what it left waiting (the wait for the first answer) does nothing after that.
TEST_F(WindowRecovery, AClosedWindowIsFreedAtTheTurnAfterItsDestruction) {
    run([](RecordingPlatform& p, WebViewEvents&, const std::string&, Application& app) {
        ASSERT_NE(p.window_events, nullptr);
        ASSERT_FALSE(p.timers.empty());
        p.window_events->on_destroyed();
        EXPECT_EQ(app.window("main"), nullptr);
        EXPECT_EQ(app.closed_windows_waiting(), 1u);
        p.run_posted();
        EXPECT_EQ(app.closed_windows_waiting(), 0u);
        p.window = nullptr;
        p.orders.clear();
        for (auto& [delay, task] : p.timers) task();
        EXPECT_TRUE(p.orders.empty());
    });
}

}  // namespace
}  // namespace qs
