/*
 * Starts a program with its output redirected into a pipe, collects that output on a background
 * thread, and lets a test poll the process, its windows and its JSON log. The constructor launches
 * the child and hands the pipe's read end to the reader thread; both output() and the destructor
 * set the reader's stop flag and join it. The collected text is read only after that join, so it
 * needs no lock. The polling helpers at the end build on running() and read_events() to give up
 * early once the child is gone.
 */
#include "child_process.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace qs::wintest {

std::filesystem::path test_folder() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The returned length excludes the terminator, so this cuts off the unused zero padding, which
    // would otherwise stay in the path.
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

// Reads the whole log afresh on each call, so a line that was incomplete last time is picked up
// once it parses. A log that does not exist yet gives an empty list.
std::vector<nlohmann::json> read_events(const std::filesystem::path& log) {
    std::vector<nlohmann::json> events;
    std::ifstream in(log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions turned off, a line that fails to parse comes back as a discarded value
        // instead of throwing.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded()) events.push_back(std::move(event));
    }
    return events;
}

// Drains the output pipe on a thread of its own, so that the child never blocks on a full pipe. The
// pipe is polled rather than read until its end: a process the child starts (Wine's desktop process,
// for one) may inherit the write end and keep the pipe open long after the child has gone.
struct ChildProcess::Reader {
    explicit Reader(HANDLE pipe)
        : thread([this, pipe] {
              for (;;) {
                  // Sampled before draining: once stop is seen, a full drain still follows.
                  // Checking it after the drain could lose bytes that arrived in between.
                  const bool last_round = stop.load();
                  DWORD available = 0;
                  while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                      char buffer[4096];
                      DWORD got = 0;
                      // Asks for no more than is waiting, so the read does not block; 10000
                      // waiting bytes come as 4096, 4096 and 1808.
                      if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                                      nullptr) ||
                          got == 0) {
                          break;
                      }
                      text.append(buffer, got);
                  }
                  if (last_round) return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    std::atomic<bool> stop{false};
    std::string text;
    // Declared last, because members are initialised in this order and the thread uses stop and
    // text as soon as it starts.
    std::thread thread;
};

ChildProcess::ChildProcess(const std::filesystem::path& exe,
                           const std::map<std::wstring, std::wstring>& environment) {
    // The child gets these by inheritance, since CreateProcessW is given no environment block;
    // they are removed from this process after the launch.
    for (const auto& [name, value] : environment) ::SetEnvironmentVariableW(name.c_str(), value.c_str());

    // Makes both pipe ends inheritable; the read end then loses the flag, so that only the write
    // end passes to the child.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&output_read_, &write_end, &inheritable, 0)) return;
    ::SetHandleInformation(output_read_, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    // Quoted so that a path with spaces stays one argument, and kept in a mutable string because
    // CreateProcessW may write to its command line.
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    const std::wstring folder = exe.parent_path().wstring();
    const BOOL ok = ::CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, folder.c_str(), &startup, &info);
    ::CloseHandle(write_end);
    for (const auto& [name, value] : environment) ::SetEnvironmentVariableW(name.c_str(), nullptr);
    // process_ stays null here, which is how started() reports the failure; the destructor still
    // closes the read end.
    if (!ok) return;
    process_ = info.hProcess;
    process_id_ = info.dwProcessId;
    thread_id_ = info.dwThreadId;
    ::CloseHandle(info.hThread);
    reader_ = std::make_unique<Reader>(output_read_);
}

ChildProcess::~ChildProcess() {
    if (process_ != nullptr && running()) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, 10000);
    }
    // The reader must be joined before the pipe handle is closed, as its thread is still polling
    // that handle.
    if (reader_ && reader_->thread.joinable()) {
        reader_->stop = true;
        reader_->thread.join();
    }
    if (output_read_ != nullptr) ::CloseHandle(output_read_);
    if (process_ != nullptr) ::CloseHandle(process_);
}

bool ChildProcess::running() const {
    return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // A child that never started gives the same empty result as one that timed out.
    if (process_ == nullptr) return std::nullopt;
    if (::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, 10000);
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

std::string ChildProcess::output() {
    if (running()) return {};
    // The child has ended: what it wrote is in the pipe; one more round takes it.
    if (reader_ && reader_->thread.joinable()) {
        // A second call finds the thread no longer joinable and simply returns the same text.
        reader_->stop = true;
        reader_->thread.join();
    }
    return reader_ ? reader_->text : std::string();
}

HWND ChildProcess::main_window() const { return window_of_class(L"QuillstoneWindow", true); }

HWND ChildProcess::window_of_class(const wchar_t* class_name, bool visible) const {
    // The callback captures nothing, so it can convert to a plain function pointer; its inputs and
    // result travel through this struct by way of the LPARAM.
    struct Search {
        DWORD process_id;
        const wchar_t* class_name;
        bool visible;
        HWND found;
    } search{process_id_, class_name, visible, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (owner == s->process_id && std::wstring(name) == s->class_name &&
                (!s->visible || ::IsWindowVisible(window))) {
                s->found = window;
                // Returning FALSE ends the enumeration at the first match; without a match, found
                // stays null.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                const ChildProcess* alive) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Look at the process first, so that what it did just before it ended is seen.
        const bool ended = alive != nullptr && !alive->running();
        // Asked before the deadline is checked, so even a zero timeout gives the condition one
        // look.
        if (done()) return true;
        if (ended || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<nlohmann::json> wait_for_event(const std::filesystem::path& log, const std::string& name,
                                             const ChildProcess& child, std::chrono::milliseconds timeout) {
    std::optional<nlohmann::json> found;
    wait_until(
        [&] {
            for (auto& event : read_events(log)) {
                // An event without this field counts as having an empty name. The first match in
                // log order wins.
                if (event.value("event", "") == name) {
                    found = std::move(event);
                    return true;
                }
            }
            return false;
        },
        timeout, &child);
    return found;
}

}  // namespace qs::wintest
