// A page that cannot be shown: the failure page when the service cannot be reached, its retries,
// and a reload when the web content process dies.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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

    // Kills the web content processes under `program` (WebKitGTK names them WebKitWebProcess; the
    // kernel keeps 15 characters of the name).
    static int kill_web_processes(const HostProcess& program) {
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
        int killed = 0;
        for (const auto& [pid, comm] : name) {
            if (comm != "WebKitWebProces") continue;
            for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
                if (up == program.pid()) {
                    ::kill(pid, SIGKILL);
                    ++killed;
                    break;
                }
            }
        }
        return killed;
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

    // Down for 3 s: several retries fail meanwhile, each after a longer wait.
    std::this_thread::sleep_for(3s);
    EXPECT_GE(probes().size(), 2u) << "no retry while the server was down";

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
window.addEventListener('load', function () {
  setTimeout(function () { report('still', location.href); }, 1500);
});
</script>)");
    const std::string url = server_.origin() + "/?k=v";
    {
        auto program = start_at(url);
        EXPECT_EQ(wait_report("still"), url);
    }
    EXPECT_TRUE(probes().empty()) << probes().front().dump();

    // The service's own error page is shown as it is: no failure page, no retry.
    const std::string missing = server_.origin() + "/no-such-page?z=1";
    auto program = start_at(missing);
    ASSERT_TRUE(server_.wait_for("/no-such-page?z=1", 20s));
    std::this_thread::sleep_for(2s);  // twice the longest retry delay
    EXPECT_FALSE(server_.wait_for("/no-such-page", 0ms)) << "the page was loaded again";
    EXPECT_TRUE(probes().empty());
}

TEST_F(RecoveryTest, AKilledContentProcessReloadsAndThreeKillsShowTheFailurePage) {
    server_.page("/", std::string(kReportScript) + "<script>report('loaded', location.href);</script>");
    const std::string url = server_.origin() + "/?crash=1";
    auto program = start_at(url);
    ASSERT_EQ(wait_report("loaded"), url);

    for (int kill = 1; kill <= 2; ++kill) {
        ASSERT_GT(kill_web_processes(*program), 0);
        EXPECT_EQ(wait_report("loaded"), url) << "no reload after kill " << kill;
    }
    EXPECT_TRUE(probes().empty());
    ASSERT_GT(kill_web_processes(*program), 0);
    const Json facts = wait_probe(0);
    expect_builtin_page_without_bridge(facts, url, "crashed");
    // The failure page retries on its own, and the page comes back.
    EXPECT_EQ(wait_report("loaded"), url);
    EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace qs::e2e
