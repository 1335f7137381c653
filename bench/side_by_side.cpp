// Runs the program (through the test host, which is its start-up code with a test manifest) and the
// bare WebKitGTK floor side by side, alternating, on one virtual display, and prints medians and
// ratios:
//   start-up: time from process start to the page's load event, at the first start with a new
//             profile and at the start after it, with that profile (where the measures below run);
//   memory:   the main process's resident memory once the page has loaded and made the calls below;
//   greet:    page-script round trips per second over 2,000 sequential awaited calls;
//   events:   (not for the bare floor, which has no events) round trips per second over 2,000
//             sequential emits, each awaited until the page's own listener hears it;
//   queries:  (not for the bare floor) the rate of window queries as a share of greet's, 2,000 calls
//             each in interleaved blocks in one page.
// Usage: bench_side_by_side [runs] [other-host]   (default 5 runs)
// With `other-host` (the test host of another build of the program, say the last release), that
// build takes the bare floor's place, so two builds are compared in one run.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_env.hpp"
#include "http_server.hpp"

using namespace qs::e2e;

namespace {

constexpr const char* kReport = R"(<script>
function report(name, value) {
  return fetch('/report?name=' + name + '&value=' + encodeURIComponent(String(value)));
}
</script>)";

// What only the program has: events, and the window queries beside greet. Each query runs in blocks
// interleaved with greet's, so that neither gains from going first or from the page warming up.
constexpr const char* kProgramOnly = R"js(
  const bridge = window.QuillstoneBridge; let heard;
  await bridge.listen('bench', () => heard());
  const once = () => new Promise(r => { heard = r; bridge.emit('bench', 1); });
  for (let i = 0; i < 200; i++) await once();
  const t1 = performance.now();
  for (let i = 0; i < 2000; i++) await once();
  await report('events', performance.now() - t1);
  const queries = [['greet', {name: 'x'}], ['plugin:window|inner_size', {}],
                   ['plugin:window|outer_position', {}], ['plugin:window|is_maximized', {}],
                   ['plugin:window|scale_factor', {}]];
  const spent = queries.map(() => 0);
  for (let block = 0; block < 10; block++) {
    for (let q = 0; q < queries.length; q++) {
      const started = performance.now();
      for (let i = 0; i < 200; i++) await bridge.invoke(queries[q][0], queries[q][1]);
      spent[q] += performance.now() - started;
    }
  }
  await report('queries', spent.join(','));
)js";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The resident memory of process `pid` now, in MiB.
double resident_mb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    std::fprintf(stderr, "no resident memory for process %d\n", pid);
    std::exit(1);
}

struct Sample {
    double first_load_ms = 0;  // the first start, with a new profile
    double load_ms = 0;        // a later start, with that profile
    double rss_mb = 0;
    double calls_per_s = 0;
    double events_per_s = 0;  // 0 for the bare floor
    // Window queries as a share of greet's rate in the same page: inner_size, outer_position,
    // is_maximized, scale_factor. Empty for the bare floor.
    std::vector<double> query_ratios;
};

constexpr const char* kQueryNames[] = {"inner_size", "outer_position", "is_maximized", "scale_factor"};

std::map<std::string, std::string> env_for(const VirtualDisplay& display, const TempDir& home) {
    return {{"DISPLAY", display.name()},
            {"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home.path() / "data").string()},
            {"XDG_CACHE_HOME", (home.path() / "cache").string()},
            {"XDG_RUNTIME_DIR", home.path().string()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
}

Sample run_once(bool bare, const std::string& other_host, const VirtualDisplay& display, XClient& x) {
    TempDir home;
    HttpServer server;
    const bool other = bare && !other_host.empty();
    if (other) bare = false;
    const char* call =
        bare ? "window.webkit.messageHandlers.bare.postMessage(JSON.stringify({cmd:'greet',args:{name:'x'}}))"
             : "window.QuillstoneBridge.invoke('greet', {name: 'x'})";
    server.page("/", std::string(kReport) +
                         "<body><script>window.addEventListener('load', async function () {"
                         "  await report('loaded', 1);"
                         "  if (location.search !== '?measure') return;"
                         "  for (let i = 0; i < 200; i++) await " +
                         call +
                         ";"
                         "  const t0 = performance.now();"
                         "  for (let i = 0; i < 2000; i++) await " +
                         call +
                         ";"
                         "  await report('calls', performance.now() - t0);" +
                         (bare ? std::string() : std::string(kProgramOnly)) + "});</script></body>");
    // The program's command line for the page at `url`.
    auto argv = [&](const std::string& url) -> std::vector<std::string> {
        if (bare) return {bench_bare_path().string(), url, (home.path() / "profile").string()};
        return {other ? other_host : host_path().string(), "--frontend", url};
    };
    Sample s;
    {
        // The first start with a new profile: the page loads and the program is closed.
        HostProcess first(argv(server.origin() + "/"), env_for(display, home), home.path() / "stderr.txt");
        if (!server.wait_for("/report?name=loaded&", 60s)) {
            std::fprintf(stderr, "%s first start failed: %s\n", bare ? "bare" : "program",
                         first.stderr_text().c_str());
            std::exit(1);
        }
        s.first_load_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first.started())
                .count();
        auto window = x.wait_for_window(first.pid(), 10s);
        if (window) x.request_close(window->id);
        first.wait(20s);
    }
    // Then as a returning user starts it, with the profile of the first start; the measures.
    HostProcess program(argv(server.origin() + "/?measure"), env_for(display, home),
                        home.path() / "stderr.txt");
    auto loaded = server.wait_for("/report?name=loaded&", 60s);
    const auto loaded_at = std::chrono::steady_clock::now();
    auto calls = server.wait_for("/report?name=calls&", 120s);
    if (!loaded || !calls) {
        std::fprintf(stderr, "%s run failed: %s\n", bare ? "bare" : "program", program.stderr_text().c_str());
        std::exit(1);
    }
    // Memory after the same work in both: the page loaded and the same calls answered. (The peak of
    // the whole run would count the program's events and queries, which the floor does not make.)
    s.rss_mb = resident_mb(program.pid());
    s.load_ms = std::chrono::duration<double, std::milli>(loaded_at - program.started()).count();
    s.calls_per_s = 2000.0 / (std::stod(query_value(calls->target, "value").value()) / 1000.0);
    if (!bare) {
        auto events = server.wait_for("/report?name=events&", 120s);
        if (!events) {
            std::fprintf(stderr, "program run failed at the events: %s\n", program.stderr_text().c_str());
            std::exit(1);
        }
        s.events_per_s = 2000.0 / (std::stod(query_value(events->target, "value").value()) / 1000.0);
        auto queries = server.wait_for("/report?name=queries&", 120s);
        if (!queries) {
            std::fprintf(stderr, "program run failed at the queries: %s\n", program.stderr_text().c_str());
            std::exit(1);
        }
        // Milliseconds spent on greet, then on each query, for the same number of calls.
        std::vector<double> spent;
        const std::string list = query_value(queries->target, "value").value();
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            spent.push_back(std::stod(list.substr(at, comma - at)));
            at = comma + 1;
        }
        for (std::size_t q = 1; q < spent.size(); ++q) s.query_ratios.push_back(spent[0] / spent[q]);
    }
    auto window = x.wait_for_window(program.pid(), 10s);
    if (window) x.request_close(window->id);
    program.wait(20s);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string other_host = argc > 2 ? argv[2] : "";
    const char* second = other_host.empty() ? "bare" : "other";
    VirtualDisplay display;
    XClient x(display.name());
    std::vector<double> first_load[2], load[2], rss[2], cps[2], eps[2];
    std::vector<double> queries[2][std::size(kQueryNames)];
    for (int i = 0; i < runs; ++i) {
        for (int bare = 0; bare < 2; ++bare) {
            const Sample s = run_once(bare == 1, other_host, display, x);
            first_load[bare].push_back(s.first_load_ms);
            load[bare].push_back(s.load_ms);
            rss[bare].push_back(s.rss_mb);
            cps[bare].push_back(s.calls_per_s);
            eps[bare].push_back(s.events_per_s);
            for (std::size_t q = 0; q < s.query_ratios.size() && q < std::size(kQueryNames); ++q)
                queries[bare][q].push_back(s.query_ratios[q]);
            std::printf(
                "run %d %-7s first load %.1f ms  load %.1f ms  rss %.1f MiB  greet %.0f calls/s  events "
                "%.0f/s\n",
                i + 1, bare ? second : "program", s.first_load_ms, s.load_ms, s.rss_mb, s.calls_per_s,
                s.events_per_s);
        }
    }
    std::printf("\nmedians of %d runs          program  %8s   ratio\n", runs, second);
    std::printf("first start to load (ms) %9.1f %9.1f   %.3f\n", median(first_load[0]), median(first_load[1]),
                median(first_load[0]) / median(first_load[1]));
    std::printf("start to load event (ms) %9.1f %9.1f   %.3f\n", median(load[0]), median(load[1]),
                median(load[0]) / median(load[1]));
    std::printf("RSS after calls (MiB)    %9.1f %9.1f   %.3f\n", median(rss[0]), median(rss[1]),
                median(rss[0]) / median(rss[1]));
    std::printf("greet round trips/s      %9.0f %9.0f   %.3f\n", median(cps[0]), median(cps[1]),
                median(cps[0]) / median(cps[1]));
    // Against the bare floor's call round trip when there is no other build.
    std::printf("event round trips/s      %9.0f %9.0f   %.3f%s\n", median(eps[0]),
                other_host.empty() ? median(cps[1]) : median(eps[1]),
                median(eps[0]) / (other_host.empty() ? median(cps[1]) : median(eps[1])),
                other_host.empty() ? "  (the bare column: its call round trips)" : "");
    // The other build's page has the queries too; the bare floor's has none.
    for (std::size_t q = 0; q < std::size(kQueryNames); ++q) {
        if (queries[0][q].empty()) continue;
        const double other = queries[1][q].empty() ? 0 : median(queries[1][q]);
        std::printf("%-14s / greet  %9.3f %9s   %s\n", kQueryNames[q], median(queries[0][q]),
                    other > 0 ? std::to_string(other).substr(0, 5).c_str() : "-",
                    "(rate of the query over greet's, interleaved in one page)");
    }
    return 0;
}
