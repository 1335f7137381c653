// A page that cannot be shown: the failure page when the service cannot be reached, its retries,
// and a reload when the web content process dies.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

using Json = nlohmann::json;

constexpr const char* kProductName = "Velk AI\xe5\x8a\xa9\xe6\x89\x8b\xe7\xbd\x91\xe9\xa1\xb5\xe7\x89\x88";
constexpr const char* kRetry = "\xe9\x87\x8d\xe8\xaf\x95 / Retry";

// Reports every load with its address; once loaded it checks the server every 100 ms and loads
// itself again when the server is gone, as a page the user reloads would.
const std::string kServicePage = std::string(kReportScript) + R"(<script>
report('loaded', location.href);
setInterval(function () {
  fetch('/ping', { cache: 'no-store' }).catch(function () { location.reload(); });
}, 100);
</script><p>service</p>)";

class RecoveryTest : public ProgramTest {
protected:
    // Short retry delays, so that a retry comes within the test's patience. QS_E2E_RETRY_DELAYS
    // ("<first ms>,<longest ms>") sets others, to measure the program's own ("2000,60000").
    static std::string retry_delays() {
        const char* given = std::getenv("QS_E2E_RETRY_DELAYS");
        return given != nullptr && *given != '\0' ? given : "300,1000";
    }
    static std::chrono::milliseconds first_retry_delay() {
        return std::chrono::milliseconds(std::stol(retry_delays()));
    }
    static std::chrono::milliseconds longest_retry_delay() {
        const std::string delays = retry_delays();
        return std::chrono::milliseconds(std::stol(delays.substr(delays.find(',') + 1)));
    }

    std::unique_ptr<HostProcess> start_at(const std::string& url, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {
            "--frontend",        url, "--retry-delays", retry_delays(), "--probe-builtin-pages",
            probe_log().string()};
        args.insert(args.end(), more.begin(), more.end());
        return start(args);
    }

    [[nodiscard]] std::filesystem::path probe_log() const { return home_.path() / "probe.jsonl"; }

    // What the probe of the failure page saw, one entry a page shown so far; with `messages`, the
    // page messages that reached the program from such a page instead.
    [[nodiscard]] std::vector<Json> probes(bool messages = false) const {
        std::vector<Json> lines;
        std::ifstream in(probe_log());
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            Json parsed = Json::parse(line, nullptr, false);
            if (parsed.contains("message") == messages) lines.push_back(std::move(parsed));
        }
        return lines;
    }

    // Waits until the probe has written more than `seen` lines; returns the newest.
    Json wait_probe(std::size_t seen, std::chrono::milliseconds timeout = 20s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            const auto lines = probes();
            if (lines.size() > seen) return lines.back();
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the failure page did not show within " << timeout.count() << " ms";
        return Json::object();
    }

    // What every failure page must be: the program's own document, with no bridge and no channel.
    static void expect_builtin_page_without_bridge(const Json& facts, const std::string& url,
                                                   const std::string& reason) {
        EXPECT_TRUE(facts.value("href", "").starts_with("quillstone-builtin:")) << facts.dump();
        EXPECT_EQ(facts.value("bridge", ""), "undefined");
        EXPECT_EQ(facts.value("host", ""), "undefined");
        EXPECT_EQ(facts.value("pattern", ""), "undefined");
        EXPECT_EQ(facts.value("webkitChannel", true), false);
        EXPECT_EQ(facts.value("reason", ""), reason);
        EXPECT_EQ(facts.value("address", ""), url);
        EXPECT_EQ(facts.value("retry", ""), kRetry);
        EXPECT_EQ(facts.value("product", ""), kProductName);
    }

    void expect_no_message_from_builtin_pages() const {
        for (const Json& line : probes(true))
            ADD_FAILURE() << "a built-in page reached the program: " << line.dump();
    }

    // The web content processes under `program` (WebKitGTK names them WebKitWebProcess; the kernel
    // keeps 15 characters of the name).
    static std::vector<pid_t> web_processes(const HostProcess& program) {
        std::map<pid_t, pid_t> parent;
        std::map<pid_t, std::string> name;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string dir = entry.path().filename().string();
            if (dir.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            std::getline(stat, text);
            const auto open = text.find('(');
            const auto close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            const pid_t pid = std::stoi(dir);
            parent[pid] = ppid;
            name[pid] = text.substr(open + 1, close - open - 1);
        }
        std::vector<pid_t> found;
        for (const auto& [pid, comm] : name) {
            if (comm != "WebKitWebProces") continue;
            for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
                if (up == program.pid()) {
                    found.push_back(pid);
                    break;
                }
            }
        }
        return found;
    }

    static int kill_web_processes(const HostProcess& program) {
        const auto found = web_processes(program);
        for (const pid_t pid : found) ::kill(pid, SIGKILL);
        return static_cast<int>(found.size());
    }

    // The processor time `program` and its ended children used so far, in seconds.
    static double cpu_seconds(const HostProcess& program) {
        std::ifstream stat("/proc/" + std::to_string(program.pid()) + "/stat");
        std::string text;
        std::getline(stat, text);
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        // Fields 14 to 17: utime, stime, cutime, cstime (the state is field 3).
        for (int at = 3; at <= 17 && rest >> field; ++at) {
            if (at >= 14) ticks += std::stod(field);
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
};

TEST_F(RecoveryTest, AStoppedServerShowsTheFailurePageAndTheServiceComesBackWithItsQuery) {
    server_.page("/", kServicePage);
    const std::string url = server_.origin() + "/?channel=desktop&q=%E4%BD%A0%E5%A5%BD&empty=";
    auto program = start_at(url);
    ASSERT_EQ(wait_report("loaded"), url);

    server_.stop();
    const Json facts = wait_probe(0);
    expect_builtin_page_without_bridge(facts, url, "connection-refused");
    expect_no_message_from_builtin_pages();

    // Down until a retry has failed and shown the page again.
    EXPECT_EQ(wait_probe(1).value("address", ""), url) << "no retry while the server was down";

    const auto back = std::chrono::steady_clock::now();
    server_.start();
    // Back within the longest retry delay and the load.
    const auto patience = longest_retry_delay() + 4s;
    EXPECT_EQ(wait_report("loaded", patience), url);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
    EXPECT_LT(took, patience);
    std::cout << "service page back " << took.count() << " ms after the server\n";
    expect_no_message_from_builtin_pages();
    EXPECT_TRUE(program->running());
}

TEST_F(RecoveryTest, AHostThatDoesNotResolveShowsTheFailurePage) {
    const std::string url = "http://quillstone-e2e.invalid/?a=1";
    auto program = start_at(url);
    const Json facts = wait_probe(0);
    expect_builtin_page_without_bridge(facts, url, "host-not-found");
    // It keeps trying: each retry fails again and shows the page again.
    const Json again = wait_probe(probes().size());
    EXPECT_EQ(again.value("address", ""), url);
    expect_no_message_from_builtin_pages();
}

TEST_F(RecoveryTest, FailingSubresourcesFramesAndHttpErrorsLeaveThePageAlone) {
    server_.page("/", std::string(kReportScript) + R"(
<img src="/missing.png">
<iframe src="http://127.0.0.1:1/refused"></iframe>
<iframe src="http://quillstone-e2e.invalid/frame"></iframe>
<iframe src="/missing-frame"></iframe>
<script>
// Once the page has loaded, a failing frame or resource can no longer fail its load. The call goes
// after the engine's word that the load finished, and its answer after the program has dealt with
// it: then the page says where it is.
window.addEventListener('load', function () {
  setTimeout(function () {
    window.QuillstoneBridge.invoke('greet', {name: 'x'}).then(function () { report('still', location.href); });
  }, 0);
});
</script>)");
    const std::string url = server_.origin() + "/?k=v";
    {
        auto program = start_at(url);
        EXPECT_EQ(wait_report("still"), url);
    }
    EXPECT_TRUE(probes().empty()) << probes().front().dump();

    // The service's own error page is shown as it is: no failure page, no retry (which would only
    // come from a failure page).
    server_.not_found_page(std::string(kReportScript) + R"(<p>no such page</p><script>
window.addEventListener('load', function () {
  setTimeout(function () {
    window.QuillstoneBridge.invoke('greet', {name: 'x'}).then(function () { report('error-page', location.href); });
  }, 0);
});
</script>)");
    const std::string missing = server_.origin() + "/no-such-page?z=1";
    auto program = start_at(missing);
    ASSERT_TRUE(server_.wait_for("/no-such-page?z=1", 20s));
    EXPECT_EQ(wait_report("error-page"), missing);
    // Nothing tells when a retry is no longer coming. One the load had set off would be asked for
    // after the first retry delay; twice that gives its request time to arrive.
    EXPECT_FALSE(server_.wait_for("/no-such-page", 2 * first_retry_delay())) << "the page was loaded again";
    EXPECT_TRUE(probes().empty());
}

TEST_F(RecoveryTest, AKilledContentProcessReloadsAtOnceAndASecondKillShowsTheFailurePageThatRetries) {
    server_.page("/", std::string(kReportScript) + "<script>report('loaded', location.href);</script>");
    const std::string url = server_.origin() + "/?crash=1";
    auto program = start_at(url);
    ASSERT_EQ(wait_report("loaded"), url);

    ASSERT_GT(kill_web_processes(*program), 0);
    EXPECT_EQ(wait_report("loaded"), url) << "no reload after the first kill";
    EXPECT_TRUE(probes().empty());
    ASSERT_GT(kill_web_processes(*program), 0);
    const Json facts = wait_probe(0);
    expect_builtin_page_without_bridge(facts, url, "crashed");
    // The failure page retries on its own, and the page comes back.
    EXPECT_EQ(wait_report("loaded"), url);
    EXPECT_TRUE(program->running());
}

// A page whose content process dies after every load, as a page that always brings its process
// down would: each load the page reports is followed by the end of its process.
TEST_F(RecoveryTest, APageWhoseProcessDiesAfterEveryLoadIsLoadedLessOftenAndThenWaitsForTheUser) {
    server_.page("/", std::string(kReportScript) + "<script>report('loaded', location.href);</script>");
    const std::string url = server_.origin() + "/?dies=1";
    auto program = start_at(url);
    // QS_E2E_CRASH_SECONDS ends processes for that long and prints what it cost, to measure with
    // the program's own delays (QS_E2E_RETRY_DELAYS=2000,60000). Otherwise it goes on until the
    // failure page that waits for the user shows, and then for as long as a retry the program had
    // set off would take to come: nothing signals that none is coming, and one would be asked for
    // within the longest retry delay; twice that gives its load time to report.
    const char* given = std::getenv("QS_E2E_CRASH_SECONDS");
    const bool measuring = given != nullptr && *given != '\0';
    // The span only bounds a run that never gets there; a busy machine slows each load.
    const std::chrono::seconds span(measuring ? std::stoi(given) : 60);

    std::mutex mutex;
    std::set<pid_t> seen;
    std::atomic<bool> watching = true;
    std::thread watcher([&] {
        while (watching) {
            const auto now = web_processes(*program);
            {
                const std::lock_guard lock(mutex);
                seen.insert(now.begin(), now.end());
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    int loads = 0;
    const auto started = std::chrono::steady_clock::now();
    auto until = started + span;
    bool waits_for_user = false;
    for (auto now = started; now < until; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (server_.wait_for("/report?name=loaded&", std::min<std::chrono::milliseconds>(left, 50ms))) {
            ++loads;
            kill_web_processes(*program);
            continue;
        }
        if (measuring || waits_for_user) continue;
        const auto shown = probes();
        if (!shown.empty() && shown.back().value("reason", "") == "keeps-stopping") {
            waits_for_user = true;
            until = std::min(until, now + 2 * longest_retry_delay());
        }
    }
    watching = false;
    watcher.join();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "in " << took.count() << " ms: " << loads << " loads, " << seen.size() << " web processes, "
              << cpu_seconds(*program) << " s of processor time\n";

    // Loaded at the start, again at once after the first end, then from the failure page after the
    // first and the second retry delay; the fourth end in a row leaves the failure page waiting for
    // the user's Retry, with no countdown.
    EXPECT_EQ(loads, 4);
    const auto shown = probes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().value("reason", ""), "crashed");
    expect_builtin_page_without_bridge(shown.back(), url, "keeps-stopping");
    EXPECT_EQ(shown.back().value("countdown", "?"), "");
    expect_no_message_from_builtin_pages();
    EXPECT_TRUE(program->running());
}

// Going Back from the service into the failure page it came from: the page retries, whether the
// engine shows it afresh or restores it as it was left.
TEST_F(RecoveryTest, GoingBackIntoTheFailurePageRetries) {
    server_.page("/", std::string(kReportScript) + R"(<script>
const reported = report('loaded', location.href);
if (!sessionStorage.getItem('back')) {
  sessionStorage.setItem('back', '1');
  // Back once the page has loaded and its report is in.
  addEventListener('load', function () { reported.then(function () { history.back(); }); });
}
</script>)");
    const std::string url = server_.origin() + "/?back=1";
    server_.stop();
    auto program = start_at(url);
    expect_builtin_page_without_bridge(wait_probe(0), url, "connection-refused");
    server_.start();
    ASSERT_EQ(wait_report("loaded"), url);
    // Back in the failure page's history entry, which tries the address again.
    EXPECT_EQ(wait_report("loaded", 10s), url) << "the failure page did not retry when shown again";
    EXPECT_TRUE(program->running());
}

// A server that takes the connection and answers only much later: after the wait (2 s here) a
// notice says so above the page, with Retry, and the load goes on. Left alone, the answer to the
// one request becomes the page; the notice's Retry, clicked as a user clicks it, asks again. Either
// way the notice goes once the page is there, and no failure page is shown.
TEST_F(RecoveryTest, AServiceThatAnswersLateGetsANoticeWhileItsLoadGoesOn) {
    server_.page("/", std::string(kReportScript) + R"(<script>
report('loaded', location.href);
// The engine may take the view's new size without a resize event when it comes before the
// document's first layout: look again now and then as well.
let told = -1;
const tell = () => {
  if (innerHeight === told) return;
  told = innerHeight;
  report('height' + location.search.slice(-1), innerHeight);
};
tell();
addEventListener('resize', tell);
setInterval(tell, 100);
</script>)");
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "the user retries" : "left alone");
        std::filesystem::remove(probe_log());
        server_.hold("/");
        // Each round its own address, so that it takes no report of the round before.
        const std::string round = retry ? "2" : "1";
        const std::string query = "?hangs=" + round;
        const std::string url = server_.origin() + "/" + query;
        const auto started = std::chrono::steady_clock::now();
        auto program = start_at(url, {"--recovery-waits", "10000,2000"});
        ASSERT_TRUE(server_.wait_for("/" + query, 20s));
        const auto window = x_.wait_for_window(program->pid(), 20s);
        ASSERT_TRUE(window);
        const Json notice = wait_probe(0);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_NE(notice.value("notice", "").find("The server has not started to answer"), std::string::npos)
            << notice.dump();
        EXPECT_EQ(notice.value("action", ""), kRetry);
        const int top = notice.value("webviewTop", -1);
        EXPECT_GT(top, 0) << "the notice does not sit above the page";
        if (retry) {
            // The button sits at the notice's right end.
            x_.click(window->x + window->width - 40, window->y + top / 2);
            ASSERT_TRUE(server_.wait_for("/" + query, 10s)) << "Retry did not ask for the page again";
        }
        server_.release("/");
        EXPECT_EQ(wait_report("loaded"), url);
        // The page gets the whole client area back.
        std::string height;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (height != std::to_string(window->height) && std::chrono::steady_clock::now() < until)
            height = wait_report("height" + round, 10s);
        EXPECT_EQ(height, std::to_string(window->height)) << "the notice stayed";
        EXPECT_FALSE(server_.wait_for("/" + query, 500ms)) << "the page was asked for once more";
        for (const Json& line : probes())
            EXPECT_TRUE(line.contains("notice")) << "a built-in page was shown: " << line.dump();
        EXPECT_TRUE(program->running());
    }
}

// A page that keeps its process busy: nothing happens to it until the user has been asked, and the
// user's "reload" loads it again.
TEST_F(RecoveryTest, ABusyPageIsReloadedOnlyAfterTheUserIsAsked) {
    server_.page("/", std::string(kReportScript) + R"(<script>
report('loaded', location.href).then(function () { for (;;) {} });
</script><input autofocus>)");
    const std::string url = server_.origin() + "/?busy=1";
    auto program = start_at(url, {"--recovery-waits", "1000,30000", "--answer-wait-or-reload", "reload"});
    ASSERT_EQ(wait_report("loaded"), url);
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);

    // The engine notices a busy page when it does not take input: keep typing until the question.
    const auto until = std::chrono::steady_clock::now() + 40s;
    std::vector<Json> questions;
    while (questions.empty() && std::chrono::steady_clock::now() < until) {
        x_.focus(window->id);
        x_.press_keys({"a"});
        std::this_thread::sleep_for(200ms);
        for (const Json& line : probes(false)) {
            if (line.contains("question")) questions.push_back(line);
        }
    }
    ASSERT_EQ(questions.size(), 1u) << "the user was not asked";
    EXPECT_NE(questions[0].value("question", "").find("The page is not responding"), std::string::npos);
    EXPECT_EQ(wait_report("loaded"), url) << "not reloaded on the user's word";
    // Loaded twice in all: at the start and on the answer, never on the engine's reports alone.
    std::size_t loads = 0;
    for (const Request& request : server_.requests()) loads += request.target == "/?busy=1" ? 1 : 0;
    EXPECT_EQ(loads, 2u);
    EXPECT_TRUE(program->running());
}

// The same with the window's own box: closing it is "wait", which keeps the page, and the box comes
// again while the page still does not respond.
TEST_F(RecoveryTest, ClosingTheBoxAboutABusyPageKeepsThePageAndItIsAskedAgain) {
    server_.page("/", std::string(kReportScript) + R"(<script>
report('loaded', location.href).then(function () { for (;;) {} });
</script><input autofocus>)");
    const std::string url = server_.origin() + "/?busy=2";
    auto program = start_at(url, {"--recovery-waits", "1000,30000"});
    ASSERT_EQ(wait_report("loaded"), url);
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);

    auto wait_for_box = [&] {
        const auto until = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < until) {
            const auto boxes = x_.transients_of(window->id);
            if (!boxes.empty()) return boxes;
            x_.focus(window->id);
            x_.press_keys({"a"});
            std::this_thread::sleep_for(200ms);
        }
        return std::vector<WindowInfo>{};
    };
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE("question " + std::to_string(asked));
        const auto boxes = wait_for_box();
        ASSERT_EQ(boxes.size(), 1u) << "the user was not asked";
        EXPECT_EQ(boxes[0].title, kProductName);
        x_.request_close(boxes[0].id);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!x_.transients_of(window->id).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(x_.transients_of(window->id).empty()) << "the box stayed";
    }
    std::size_t loads = 0;
    for (const Request& request : server_.requests()) loads += request.target == "/?busy=2" ? 1 : 0;
    EXPECT_EQ(loads, 1u) << "the page was loaded again without the user's word";
    EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace qs::e2e
