// Runs the program under test as a child process on Windows (here: under Wine): standard output and
// error captured, the test double's log read while it runs, its main window found and closed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/win32_api.hpp"

namespace qs::wintest {

// The folder of the running test program; the copies of the program sit beside it.
std::filesystem::path test_folder();

// Events the WebView2 test double wrote, one JSON object per line; lines still being written are
// skipped.
std::vector<nlohmann::json> read_events(const std::filesystem::path& log);

class ChildProcess {
public:
    // Starts `exe` with these extra environment variables (for the test double only).
    ChildProcess(const std::filesystem::path& exe, const std::map<std::wstring, std::wstring>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return process_ != nullptr; }
    [[nodiscard]] DWORD main_thread_id() const { return thread_id_; }

    // The exit code, or none when the process was still running after `timeout` (it is then ended).
    std::optional<DWORD> wait(std::chrono::milliseconds timeout);
    [[nodiscard]] bool running() const;
    // Everything the process wrote to standard output and error, once it has ended (empty before).
    std::string output();

    // The process's visible top-level window of the program's main window class, if there is one.
    [[nodiscard]] HWND main_window() const;
    // The process's first top-level window of `class_name` (visible ones only when `visible`).
    [[nodiscard]] HWND window_of_class(const wchar_t* class_name, bool visible) const;

private:
    HANDLE process_ = nullptr;
    HANDLE output_read_ = nullptr;
    DWORD process_id_ = 0;
    DWORD thread_id_ = 0;
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

// Asks `done` every 20 ms until it holds or `timeout` has passed; with `alive`, also stops once that
// process has ended (after one last look, so that what it did just before it ended counts).
// Returns whether `done` held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                const ChildProcess* alive = nullptr);

// Polls `log` until an event named `name` is there or `child` has ended.
std::optional<nlohmann::json> wait_for_event(const std::filesystem::path& log, const std::string& name,
                                             const ChildProcess& child, std::chrono::milliseconds timeout);

}  // namespace qs::wintest
