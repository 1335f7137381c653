// The window shell's part in recovering a page: what the web view reports reaches the recovery
// rules, and their answers reach the window, with a recording platform in place of a real one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/app_manifest.hpp"
#include "shell/application.hpp"

namespace qs {
namespace {

// A window that records the orders it gets; its web view's events are the test's to raise.
class RecordingWindow final : public NativeWindow {
public:
    explicit RecordingWindow(std::vector<std::string>& orders) : orders_(orders) {}

    void destroy_webview() override {
        orders_.push_back("destroy-webview");
        events_ = nullptr;
    }
    [[nodiscard]] std::string title() const override { return ""; }
    void navigate(const std::string& url) override { orders_.push_back("navigate " + url); }
    void reload() override { orders_.push_back("reload"); }
    void post_to_page(std::string) override {}
    void after_posted_messages(std::function<void()> task) override { task(); }
    void close() override {}
    void show_builtin_page(const std::string& html) override {
        orders_.push_back("builtin-page");
        pages.push_back(html);
    }
    [[nodiscard]] WindowGeometry geometry() const override { return {}; }
    [[nodiscard]] WindowState state() const override { return {}; }
    [[nodiscard]] double scale_factor() const override { return 1.0; }
    [[nodiscard]] Theme theme() const override { return Theme::Light; }
    [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override { return {}; }
    void set_maximized(bool) override {}
    [[nodiscard]] std::optional<PhysicalRect> webview_bounds() const override { return {}; }
    void minimize() override {}
    void set_menu_bar(const std::optional<MenuView>&) override {}
    void popup_menu(const MenuView&, PhysicalPosition) override {}
    [[nodiscard]] bool popup_open() const override { return false; }
    void close_popup() override {}
    void edit(EditCommand) override {}
    void show_about(const std::string&, const std::string&) override {}

    WebViewEvents* events_ = nullptr;
    std::vector<std::string> pages;

private:
    Result<void> create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) override {
        orders_.push_back("create-webview " + view_spec.start_url.href());
        events_ = &events;
        return {};
    }

    std::vector<std::string>& orders_;
};

// A platform whose loop runs the first turn, then `during_loop`, then the tasks posted meanwhile.
class RecordingPlatform final : public Platform {
public:
    Result<void> initialize() override { return {}; }
    void quit(int) override {}
    void post(std::function<void()> task) override { posted_.push_back(std::move(task)); }
    void run_after(std::chrono::milliseconds, std::function<void()> task) override {
        posted_.push_back(std::move(task));
    }
    void watch_network(std::function<void()> on_available) override {
        network_back = std::move(on_available);
    }
    [[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder() const override { return {}; }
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

    std::function<void(RecordingPlatform&)> during_loop;
    std::function<void()> network_back;
    std::vector<std::string> orders;
    RecordingWindow* window = nullptr;

private:
    void schedule_first_turn() override {}
    int run_loop() override {
        run_first_turn();
        if (during_loop) during_loop(*this);
        run_posted();
        return 0;
    }
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition&, const RgbaImage*,
                                                             WindowEvents&) override {
        auto made = std::make_unique<RecordingWindow>(orders);
        window = made.get();
        return std::unique_ptr<NativeWindow>(std::move(made));
    }
    Result<void> open_with_default_handler_impl(const std::string&) override { return {}; }

    std::vector<std::function<void()>> posted_;
};

class WindowRecovery : public ::testing::Test {
protected:
    // Runs the application; `script` acts while the loop runs.
    void run(
        const std::function<void(RecordingPlatform&, WebViewEvents&, const std::string& start)>& script) {
        run([&](RecordingPlatform& p, WebViewEvents& events, const std::string& start, Application&) {
            script(p, events, start);
        });
    }
    void run(const std::function<void(RecordingPlatform&, WebViewEvents&, const std::string& start,
                                      Application&)>& script) {
        auto builder = ShellBuilder::create();
        ASSERT_TRUE(builder) << builder.error();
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
        Application app(std::move(builder).value(), build_app_manifest(), std::move(platform));
        app_ = &app;
        ASSERT_TRUE(app.run());
    }

    RecordingPlatform* platform_ = nullptr;
    Application* app_ = nullptr;
};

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

}  // namespace
}  // namespace qs
