// Shared set-up of the end-to-end tests: a virtual display, a page server, a home folder, and the
// program started against them.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_env.hpp"
#include "http_server.hpp"

namespace qs::e2e {

// Script for test pages: report(name, value) sends a result to the test.
inline constexpr const char* kReportScript = R"(<script>
function report(name, value) {
  return fetch('/report?name=' + encodeURIComponent(name) + '&value=' + encodeURIComponent(String(value)));
}
</script>)";

// Script for test pages that call the bridge: report(name, value) as above, and call(name, cmd, args)
// reports the call's {ok, value} under `name`.
inline constexpr const char* kCallScript = R"(<script>
function report(name, value) {
  return fetch('/report?name=' + encodeURIComponent(name) + '&value=' + encodeURIComponent(String(value)));
}
function settle(promise) {
  return promise.then(v => JSON.stringify({ok: true, value: v}), e => JSON.stringify({ok: false, value: e}));
}
function call(name, cmd, args) { return settle(window.QuillstoneBridge.invoke(cmd, args)).then(r => report(name, r)); }
</script>)";

// Reads again every 50 ms until `done` accepts what was read or `timeout` has passed; gives the last read.
template <typename Read, typename Done>
auto read_until(Read read, Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto value = read();
    while (!done(value) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        value = read();
    }
    return value;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();

    // Starts the program with the test manifest; `args` are extra test-host arguments.
    std::unique_ptr<HostProcess> start(std::vector<std::string> args = {},
                                       std::map<std::string, std::string> extra_env = {});
    // Waits for a report called `name` and returns its value.
    std::string wait_report(const std::string& name, std::chrono::milliseconds timeout = 30s);
    // The environment the program runs with: the display, a private home and data folder.
    std::map<std::string, std::string> environment() const;

    [[nodiscard]] std::filesystem::path data_home() const { return home_.path() / "data"; }
    [[nodiscard]] std::filesystem::path profile() const { return data_home() / "com.quillstone.app"; }

    VirtualDisplay display_;
    TempDir home_;
    HttpServer server_;
    XClient x_{display_.name()};
    int runs_ = 0;
};

}  // namespace qs::e2e
