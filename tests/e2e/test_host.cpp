// The program's start-up code with a manifest made for a test: the same library the product links,
// pointed at pages a test serves on 127.0.0.1. Arguments (this test program's, not the product's):
//   --frontend <url>         front-end location and so the start URL
//   --window <json>          the window definition, with its keys (an array for several windows)
//   --shell-settings <json>  the "shell" entry of the plugin settings
//   --opens-log <file>       record targets of the "open" command there instead of launching them
//   --fatal-command <name>   a program command that ends in a fatal stop
//   --bad-version            a version text that does not parse (the manifest thread stops)
//   --retry-delays <a>,<b>   load recovery: first and longest retry delay in milliseconds
//   --recovery-waits <a>,<b> load recovery: how long a page may not respond before the user is
//                            asked, and how long the service may take to start answering, in
//                            milliseconds
//   --answer-wait-or-reload <wait|reload>
//                            answer the question about a page that does not respond so, in place of
//                            the user, without showing the window's box; the probe log (or else
//                            standard error) gets a line {"question": <text>} for each question
//   --probe-builtin-pages <file>
//                            add a probe to every built-in page the program shows (the failure
//                            page): it reports, as one JSON line in <file>, what the page can see
//                            (bridge objects, its address, its texts) and whether a message it sends
//                            toward the native channel reaches the program; and each notice the
//                            window shows, once it is laid out: {"notice": <text>, "action":
//                            <button>, "webviewTop": <the web view's top in the client area>}
//   --menu-timing <file>     time each window's menu bar change: one line per call in <file>, with
//                            the number of top-level entries and the call's duration in
//                            microseconds; and each task posted to the event loop (the menus'
//                            rebuild after a change among them): its duration and the UI thread's
//                            CPU time in it, in microseconds, one line each in <file>.tasks
//   --slow-page-messages <ms>,<file>
//                            hand every message for a page to the engine <ms> milliseconds late, as
//                            a busy engine may: "posted" goes into <file> when the shell posts one,
//                            "handed" once the page has been handed it
//   --webview-log <file>     a line "destroyed" in <file> each time a window's web view has been
//                            destroyed
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/command_router.hpp"
#include "lib/startup.hpp"
#include "shell/shell_integration.hpp"
#include "support/fatal_stop.hpp"
#include "support/named_thread.hpp"

namespace {

struct Options {
    std::string frontend;
    std::string window;
    std::string shell_settings;
    std::string opens_log;
    std::string fatal_command;
    bool bad_version = false;
    std::string retry_delays;
    std::string recovery_waits;
    std::string answer;
    std::string probe_log;
    std::string menu_timing;
    std::string slow_messages;
    std::string webview_log;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--frontend") {
            o.frontend = next();
        } else if (arg == "--window") {
            o.window = next();
        } else if (arg == "--shell-settings") {
            o.shell_settings = next();
        } else if (arg == "--opens-log") {
            o.opens_log = next();
        } else if (arg == "--fatal-command") {
            o.fatal_command = next();
        } else if (arg == "--retry-delays") {
            o.retry_delays = next();
        } else if (arg == "--recovery-waits") {
            o.recovery_waits = next();
        } else if (arg == "--answer-wait-or-reload") {
            o.answer = next();
        } else if (arg == "--probe-builtin-pages") {
            o.probe_log = next();
        } else if (arg == "--menu-timing") {
            o.menu_timing = next();
        } else if (arg == "--slow-page-messages") {
            o.slow_messages = next();
        } else if (arg == "--webview-log") {
            o.webview_log = next();
        } else if (arg == "--bad-version") {
            o.bad_version = true;
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            std::exit(2);
        }
    }
    return o;
}

// The probe added to built-in pages. It reports by starting a navigation to a made-up address,
// which the probing web view events take down and refuse: the page stays as it was, and nothing of
// the report needs the network, which the page's own policy would refuse.
constexpr const char* kProbeScript = R"(<script>
(function () {
  var facts = {
    href: location.href,
    bridge: typeof window.QuillstoneBridge,
    host: typeof window.isQuillstoneHost,
    pattern: typeof window.QuillstonePattern,
    webkitChannel: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillstone),
    reason: document.documentElement.getAttribute('data-reason'),
    address: (document.getElementById('address') || {}).textContent,
    retry: (document.getElementById('retry') || {}).textContent,
    product: (document.getElementById('product') || {}).textContent,
    countdown: (document.getElementById('countdown') || {}).textContent,
    images: document.getElementsByTagName('img').length
  };
  // What the bridge's page side would send; with no relay in this document nothing carries it.
  document.dispatchEvent(new CustomEvent('quillstone:call', { detail: 'probe\n{"cmd":"greet","args":{}}' }));
  if (window.chrome && window.chrome.webview) {
    window.chrome.webview.postMessage('probe\n{"cmd":"greet","args":{}}');
  }
  // The report goes to the program the way such a message would, after it: once the report is in, a
  // message that reached the program is in too. It goes once the page has loaded.
  window.addEventListener('load', function () {
    setTimeout(function () {
      location.href = 'http://probe.invalid/?' + encodeURIComponent(JSON.stringify(facts));
    }, 0);
  });
})();
</script>)";

// Web view events that note the probe's reports and any page message (with a log), may hand the
// replies to the page late (with `slow_reply`), and pass everything else on.
class ProbingEvents final : public qs::WebViewEvents {
public:
    using SlowReply = std::function<qs::ReplySender(qs::ReplySender)>;
    ProbingEvents(qs::WebViewEvents& inner, std::string log, SlowReply slow_reply)
        : inner_(inner), log_(std::move(log)), slow_reply_(std::move(slow_reply)) {}

    void on_page_message(std::string_view body, std::string_view origin_url, qs::ReplySender reply) override {
        if (!log_.empty() && body.starts_with("probe"))
            write(R"({"message":)" + nlohmann::json(std::string(origin_url)).dump() + "}");
        inner_.on_page_message(body, origin_url,
                               slow_reply_ ? slow_reply_(std::move(reply)) : std::move(reply));
    }
    bool on_navigation_starting(std::string_view url) override {
        constexpr std::string_view kProbe = "http://probe.invalid/?";
        if (url.starts_with(kProbe)) {
            std::string facts(url.substr(kProbe.size()));
            // The address is percent-encoded JSON.
            std::string decoded;
            for (std::size_t i = 0; i < facts.size(); ++i) {
                if (facts[i] == '%' && i + 2 < facts.size()) {
                    decoded += static_cast<char>(std::stoi(facts.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    decoded += facts[i];
                }
            }
            write(decoded);
            return false;
        }
        return inner_.on_navigation_starting(url);
    }
    std::optional<qs::LocalAssetResponse> on_local_asset_request(std::string_view url) override {
        return inner_.on_local_asset_request(url);
    }
    void on_script_close_requested() override { inner_.on_script_close_requested(); }
    bool on_load_failed(std::string_view url, qs::LoadFailure failure) override {
        return inner_.on_load_failed(url, failure);
    }
    void on_load_finished(std::string_view url) override { inner_.on_load_finished(url); }
    void on_process_failed(qs::ProcessFailure failure, std::string_view url) override {
        inner_.on_process_failed(failure, url);
    }
    void on_process_responsive() override { inner_.on_process_responsive(); }
    void on_new_document() override { inner_.on_new_document(); }
    void on_document_may_end() override { inner_.on_document_may_end(); }
    void on_document_stayed() override { inner_.on_document_stayed(); }
    void on_drag(const qs::DragEvent& event) override { inner_.on_drag(event); }

private:
    void write(const std::string& line) const {
        std::ofstream out(log_, std::ios::app);
        out << line << '\n';
    }

    qs::WebViewEvents& inner_;
    std::string log_;
    SlowReply slow_reply_;
};

// What the probing platform does beside the real backend.
struct Probes {
    std::string log;         // built-in pages carry the probe
    std::string timing_log;  // menu bar changes are timed
    std::chrono::milliseconds message_delay{0};
    std::string message_log;  // messages for the page are handed over late
    std::string answer;       // the answer to the question about a page that does not respond
    std::string webview_log;  // destroyed web views are noted
};

void append_line(const std::string& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

// Runs `task` after what was posted to the page of `window`, or at once without a web view.
void after_posted_to(qs::NativeWindow& window, std::function<void()> task) {
    if (qs::NativeWebView* view = window.webview()) {
        view->after_posted_messages(std::move(task));
    } else {
        task();
    }
}

// The web view of a probing window: its built-in pages carry the probe (with a probe log), and
// messages for its page may be handed over late (with a message log). It stands for whichever web
// view the real window has now.
class ProbingWebView final : public qs::NativeWebView {
public:
    ProbingWebView(qs::NativeWindow& inner, const Probes& probes, qs::Platform& platform)
        : inner_(inner),
          log_(probes.log),
          message_delay_(probes.message_delay),
          message_log_(probes.message_log),
          platform_(platform) {}
    void post_to_page(const std::string& document, std::string message) override {
        if (message_log_.empty()) {
            view().post_to_page(document, std::move(message));
            return;
        }
        append_line(message_log_, "posted");
        platform_.run_after(message_delay_, [this, alive = std::weak_ptr<bool>(alive_), document,
                                             message = std::move(message)]() mutable {
            if (alive.expired()) return;
            qs::NativeWebView* view = inner_.webview();
            if (view == nullptr) return;
            view->post_to_page(document, std::move(message));
            view->after_posted_messages([log = message_log_] { append_line(log, "handed"); });
        });
    }
    // A reply to a call of the page, handed over late as the messages above; none without a
    // message log.
    [[nodiscard]] ProbingEvents::SlowReply slow_reply() {
        if (message_log_.empty()) return nullptr;
        return [this](qs::ReplySender reply) -> qs::ReplySender {
            return [this, alive = std::weak_ptr<bool>(alive_), reply = std::move(reply)](std::string json) {
                append_line(message_log_, "posted");
                platform_.run_after(message_delay_, [this, alive, reply, json = std::move(json)]() mutable {
                    if (alive.expired()) return;
                    reply(std::move(json));
                    after_posted_to(inner_, [log = message_log_] { append_line(log, "handed"); });
                });
            };
        };
    }
    void after_posted_messages(std::function<void()> task) override {
        if (message_log_.empty()) {
            view().after_posted_messages(std::move(task));
            return;
        }
        // After the messages still on their way, too.
        platform_.run_after(message_delay_,
                            [this, alive = std::weak_ptr<bool>(alive_), task = std::move(task)]() mutable {
                                if (alive.expired()) {
                                    task();
                                    return;
                                }
                                after_posted_to(inner_, std::move(task));
                            });
    }
    void navigate(const std::string& url) override { view().navigate(url); }
    void reload() override { view().reload(); }
    void show_builtin_page(const std::string& html) override {
        if (log_.empty()) {
            view().show_builtin_page(html);
            return;
        }
        std::string probed = html;
        const auto end = probed.rfind("</body>");
        probed.insert(end == std::string::npos ? probed.size() : end, kProbeScript);
        view().show_builtin_page(probed);
    }
    void edit(qs::EditCommand command) override { view().edit(command); }
    [[nodiscard]] qs::PhysicalRect bounds() const override { return inner_.webview()->bounds(); }

private:
    // Only handed out while the real window has a web view.
    [[nodiscard]] qs::NativeWebView& view() const { return *inner_.webview(); }

    qs::NativeWindow& inner_;
    std::string log_;
    std::chrono::milliseconds message_delay_;
    std::string message_log_;
    qs::Platform& platform_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A window whose web view probes (see ProbingWebView), whose menu bar changes are timed (with a
// timing log), whose question about a page that does not respond is answered in place of the user
// (with an answer), and whose web view's end is noted (with a web view log).
class ProbingWindow final : public qs::NativeWindow {
public:
    ProbingWindow(std::unique_ptr<qs::NativeWindow> inner, const Probes& probes, qs::Platform& platform)
        : inner_(std::move(inner)),
          view_(*inner_, probes, platform),
          log_(probes.log),
          timing_log_(probes.timing_log),
          answer_(probes.answer),
          webview_log_(probes.webview_log),
          platform_(platform) {}
    void destroy_webview() override {
        inner_->destroy_webview();
        if (!webview_log_.empty()) append_line(webview_log_, "destroyed");
    }
    [[nodiscard]] qs::NativeWebView* webview() const noexcept override {
        return inner_->webview() != nullptr ? &view_ : nullptr;
    }
    [[nodiscard]] std::string title() const override { return inner_->title(); }
    void close() override { inner_->close(); }
    [[nodiscard]] qs::WindowGeometry geometry() const override { return inner_->geometry(); }
    [[nodiscard]] qs::WindowState state() const override { return inner_->state(); }
    [[nodiscard]] double scale_factor() const override { return inner_->scale_factor(); }
    [[nodiscard]] qs::Theme theme() const override { return inner_->theme(); }
    [[nodiscard]] std::optional<qs::MonitorInfo> current_monitor() const override {
        return inner_->current_monitor();
    }
    void set_maximized(bool maximized) override { inner_->set_maximized(maximized); }
    void minimize() override { inner_->minimize(); }
    [[nodiscard]] bool popup_open() const override { return inner_->popup_open(); }
    bool show_menu_bar_impl(const qs::MenuView& menu) override {
        timed_menu_bar(menu.size(), [&] { inner_->set_menu_bar(menu); });
        return true;
    }
    void remove_menu_bar_impl() override {
        timed_menu_bar(0, [&] { inner_->set_menu_bar(std::nullopt); });
    }
    template <typename Show>
    void timed_menu_bar(std::size_t entries, Show show) {
        const auto start = std::chrono::steady_clock::now();
        show();
        if (timing_log_.empty()) return;
        const auto took = std::chrono::steady_clock::now() - start;
        std::ofstream out(timing_log_, std::ios::app);
        out << entries << ' ' << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << '\n';
    }
    void popup_menu_impl(const qs::MenuView& menu, qs::PhysicalPosition at) override {
        inner_->popup_menu(menu, at);
    }
    void close_popup() override { inner_->close_popup(); }
    void show_about(const std::string& title, const std::string& text) override {
        inner_->show_about(title, text);
    }
    void ask_wait_or_reload(const qs::WaitOrReloadQuestion& question,
                            std::function<void(qs::WaitOrReload)> answer) override {
        if (answer_.empty()) {
            inner_->ask_wait_or_reload(question, std::move(answer));
            return;
        }
        const std::string line = nlohmann::json{{"question", question.text}}.dump();
        if (log_.empty()) {
            std::cerr << line << "\n";
        } else {
            std::ofstream(log_, std::ios::app) << line << '\n';
        }
        answer(answer_ == "reload" ? qs::WaitOrReload::kReload : qs::WaitOrReload::kWait);
    }
    void show_notice(const qs::PageNotice& notice, std::function<void()> on_action) override {
        inner_->show_notice(notice, std::move(on_action));
        if (log_.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        report_notice(notice, -1, now + std::chrono::milliseconds(500), now + std::chrono::seconds(10));
    }
    // Reports the notice once the window has laid it out: the web view sits below it, where it was
    // at the look before (`top_before`, 100 ms ago), as a bar that slides in comes to rest; not
    // before `earliest` (a slide that the frame clock has not moved yet looks at rest too). Or as it
    // is when `until` has passed.
    void report_notice(const qs::PageNotice& notice, int top_before,
                       std::chrono::steady_clock::time_point earliest,
                       std::chrono::steady_clock::time_point until) {
        const qs::NativeWebView* view = inner_->webview();
        const int top = view != nullptr ? view->bounds().position.y : -1;
        const auto now = std::chrono::steady_clock::now();
        if ((top <= 0 || top != top_before || now < earliest) && now < until) {
            platform_.run_after(std::chrono::milliseconds(100),
                                [this, alive = std::weak_ptr<bool>(alive_), notice, top, earliest, until] {
                                    if (!alive.expired()) report_notice(notice, top, earliest, until);
                                });
            return;
        }
        append_line(
            log_,
            nlohmann::json{{"notice", notice.text}, {"action", notice.action}, {"webviewTop", top}}.dump());
    }
    void hide_notice() override { inner_->hide_notice(); }

private:
    qs::Result<void> create_webview_impl(const qs::WebViewSpec& view_spec,
                                         qs::WebViewEvents& events) override {
        ProbingEvents::SlowReply slow_reply = view_.slow_reply();
        if (log_.empty() && !slow_reply) return inner_->create_webview(view_spec, events);
        events_ = std::make_unique<ProbingEvents>(events, log_, std::move(slow_reply));
        return inner_->create_webview(view_spec, *events_);
    }

    std::unique_ptr<qs::NativeWindow> inner_;
    mutable ProbingWebView view_;
    std::string log_;
    std::string timing_log_;
    std::string answer_;
    std::string webview_log_;
    qs::Platform& platform_;
    std::unique_ptr<ProbingEvents> events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The real backend, with probing windows.
class ProbingPlatform final : public qs::Platform {
public:
    ProbingPlatform(std::unique_ptr<qs::Platform> inner, Probes probes)
        : inner_(std::move(inner)), probes_(std::move(probes)) {}
    qs::Result<void> initialize() override { return inner_->initialize(); }
    void quit(int exit_code) override { inner_->quit(exit_code); }
    void post(std::function<void()> task) override {
        if (probes_.timing_log.empty()) {
            inner_->post(std::move(task));
            return;
        }
        // Each task's time on the UI thread, such as the menus' rebuild after a change: how long it
        // held the thread, and how much of that the thread computed (the rest, other processes on
        // a busy machine took).
        inner_->post([task = std::move(task), log = probes_.timing_log + ".tasks"] {
            const auto thread_micros = [] {
                timespec now{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                return static_cast<long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
            };
            const auto started = std::chrono::steady_clock::now();
            const long cpu_started = thread_micros();
            task();
            const long cpu = thread_micros() - cpu_started;
            const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started);
            std::ofstream(log, std::ios::app) << wall.count() << ' ' << cpu << '\n';
        });
    }
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        inner_->run_after(delay, std::move(task));
    }
    void watch_network(std::function<void()> on_available) override {
        inner_->watch_network(std::move(on_available));
    }
    [[nodiscard]] std::optional<std::filesystem::path> known_folder(qs::KnownFolder folder) const override {
        return inner_->known_folder(folder);
    }
    [[nodiscard]] std::vector<qs::MonitorInfo> monitors() const override { return inner_->monitors(); }
    [[nodiscard]] std::optional<qs::PhysicalPosition> cursor_position() const override {
        return inner_->cursor_position();
    }
    qs::Result<std::unique_ptr<qs::NativeTray>> create_tray(const qs::TrayView& view,
                                                            qs::TrayEvents& events) override {
        return inner_->create_tray(view, events);
    }

private:
    void schedule_first_turn() override {
        inner_->at_first_turn([this] { run_first_turn(); });
    }
    int run_loop() override { return inner_->run(); }
    qs::Result<std::unique_ptr<qs::NativeWindow>> create_window_impl(const qs::WindowDefinition& definition,
                                                                     const qs::RgbaImage* icon,
                                                                     qs::WindowEvents& events) override {
        auto window = inner_->create_window(definition, icon, events);
        if (!window) return window.forward_error();
        return std::unique_ptr<qs::NativeWindow>(
            std::make_unique<ProbingWindow>(std::move(window).value(), probes_, *inner_));
    }
    qs::Result<void> open_with_default_handler_impl(const std::string& target) override {
        return inner_->open_with_default_handler(target);
    }

    std::unique_ptr<qs::Platform> inner_;
    Probes probes_;
};

}  // namespace

int main(int argc, char** argv) {
    qs::name_current_thread("main");
    const Options options = parse(argc, argv);

    qs::StartupHooks hooks;
    hooks.build_manifest = [&options] {
        qs::ManifestTexts texts = qs::kBuiltinManifestTexts;
        if (!options.frontend.empty()) texts.frontend_location = options.frontend;
        if (options.bad_version) texts.version = "0.1";
        qs::AppManifest manifest = qs::build_app_manifest(texts);
        if (!options.window.empty()) {
            auto given = nlohmann::json::parse(options.window);
            if (!given.is_array()) given = nlohmann::json::array({given});
            manifest.config.windows.clear();
            for (const auto& entry : given) {
                auto definition = qs::WindowDefinition::from_json(entry);
                if (!definition) qs::fatal_stop("test window definition: " + definition.error());
                manifest.config.windows.push_back(std::move(definition).value());
            }
        }
        if (!options.shell_settings.empty()) {
            manifest.config.plugins.set("shell", nlohmann::json::parse(options.shell_settings));
        }
        return manifest;
    };
    hooks.prepare_builder = [&options](qs::ShellBuilder& builder) {
        if (!options.opens_log.empty()) {
            builder.register_facility(
                std::make_unique<qs::ShellIntegration>([log = options.opens_log](const std::string& target) {
                    std::ofstream out(log, std::ios::app);
                    out << target << '\n';
                    return qs::Result<void>();
                }));
        }
        qs::RecoveryTiming timing;
        const auto pair = [](const std::string& text) {
            const auto comma = text.find(',');
            return std::pair{std::chrono::milliseconds(std::stol(text.substr(0, comma))),
                             std::chrono::milliseconds(std::stol(text.substr(comma + 1)))};
        };
        if (!options.retry_delays.empty()) {
            std::tie(timing.first_retry, timing.longest_retry) = pair(options.retry_delays);
        }
        if (!options.recovery_waits.empty()) {
            std::tie(timing.unresponsive_before_asking, timing.first_answer_wait) =
                pair(options.recovery_waits);
        }
        builder.set_recovery_timing(timing);
        if (!options.fatal_command.empty()) {
            builder.set_command_handler([name = options.fatal_command](qs::PageCall& call) {
                if (call.command == name) qs::fatal_stop("stopped on request of the page");
                return qs::CommandRouter{}(call);
            });
        }
    };
    if (!options.probe_log.empty() || !options.menu_timing.empty() || !options.slow_messages.empty() ||
        !options.answer.empty() || !options.webview_log.empty()) {
        Probes probes{options.probe_log, options.menu_timing, {}, {}, options.answer, options.webview_log};
        if (!options.slow_messages.empty()) {
            const auto comma = options.slow_messages.find(',');
            probes.message_delay =
                std::chrono::milliseconds(std::stol(options.slow_messages.substr(0, comma)));
            probes.message_log = options.slow_messages.substr(comma + 1);
        }
        hooks.make_platform = [probes] {
            return std::unique_ptr<qs::Platform>(
                std::make_unique<ProbingPlatform>(qs::make_platform(), probes));
        };
    }
    return qs::run_startup(hooks);
}
