/*
 * Starts the test host against the fixture's display and page server with a private environment,
 * and collects what its pages report back over HTTP. A page's report travels as a request to
 * `/report`, whose query holds the name and the value.
 */
#include "e2e_fixture.hpp"

namespace qs::e2e {

ProgramTest::ProgramTest() = default;

std::map<std::string, std::string> ProgramTest::environment() const {
    return {
        {"DISPLAY", display_.name()},
        {"HOME", home_.path().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"XDG_CACHE_HOME", (home_.path() / "cache").string()},
        {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
        {"XDG_RUNTIME_DIR", home_.path().string()},
        {"WAYLAND_DISPLAY", ""},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
        // No GPU here: WebKit draws with the CPU.
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    };
}

std::unique_ptr<HostProcess> ProgramTest::start(std::vector<std::string> args,
                                                std::map<std::string, std::string> extra_env) {
    // Extra arguments follow the default `--frontend`, so a test can name another page by passing
    // the option again.
    std::vector<std::string> argv = {host_path().string(), "--frontend", server_.origin() + "/"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = environment();
    for (auto& [k, v] : extra_env) env[k] = v;
    // Numbered per start, so a second run in one test keeps its own log.
    const auto log = home_.path() / ("stderr-" + std::to_string(++runs_) + ".txt");
    return std::make_unique<HostProcess>(argv, env, log);
}

std::string ProgramTest::wait_report(const std::string& name, std::chrono::milliseconds timeout) {
    auto request = server_.wait_for("/report?name=" + name + "&", timeout);
    if (!request) {
        ADD_FAILURE() << "no report '" << name << "' within " << timeout.count() << " ms";
        return "<none>";
    }
    return query_value(request->target, "value").value_or("");
}

}  // namespace qs::e2e
