#include "support/fatal_stop.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Only the raw write to standard error differs between the systems; it stays in this file so that
// the whole fatal path can be read in one place.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace qs {
namespace {

thread_local std::string t_report_name;
thread_local int t_guard_depth = 0;

constexpr std::string_view kUnnamedThread = "<unnamed>";

#if defined(_WIN32)

// A windowed program usually has no standard error handle at all; then the text is dropped.
void write_stderr_raw(const char* data, std::size_t size) noexcept {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (size > 0) {
        const auto chunk = static_cast<DWORD>(size < 0x40000000u ? size : 0x40000000u);
        DWORD written = 0;
        if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
        data += written;
        size -= written;
    }
}

// Nothing to hold back on Windows: a write to a closed pipe fails with an error code, no signal.
class QuietBrokenPipe {};

#else

void write_stderr_raw(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // closed descriptor, reader gone, full disk: the report is lost
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the process with a signal
// instead of our exit code. The signal is blocked on this thread while the fatal path writes, and a
// SIGPIPE raised by those writes is taken off the queue before the old mask returns.
class QuietBrokenPipe {
public:
    QuietBrokenPipe() noexcept {
        const int saved_errno = errno;
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_) == 0;
        was_pending_ = sigpipe_pending();
        errno = saved_errno;
    }
    ~QuietBrokenPipe() {
        if (!blocked_) return;
        const int saved_errno = errno;
        if (!was_pending_ && sigpipe_pending()) {
            const timespec no_wait{};
            while (::sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
        errno = saved_errno;
    }
    QuietBrokenPipe(const QuietBrokenPipe&) = delete;
    QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;

private:
    static bool sigpipe_pending() noexcept {
        sigset_t pending;
        sigemptyset(&pending);
        return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t pipe_set_{};
    sigset_t old_set_{};
    bool blocked_ = false;
    bool was_pending_ = false;
};

#endif

// Collects a report in a fixed buffer, so that the fatal path allocates nothing and a report of
// ordinary length reaches standard error in one write (not interleaved with other threads' output).
class StderrWriter {
public:
    StderrWriter() noexcept { std::fflush(stderr); }  // keeps earlier stdio output ahead of the report
    ~StderrWriter() { flush(); }
    StderrWriter(const StderrWriter&) = delete;
    StderrWriter& operator=(const StderrWriter&) = delete;

    void append(std::string_view text) noexcept {
        while (!text.empty()) {
            if (used_ == sizeof buffer_) flush();
            const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, text.data(), n);
            used_ += n;
            text.remove_prefix(n);
        }
    }

    void append_number(unsigned long value) noexcept {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        if (ec == std::errc{}) append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    void flush() noexcept {
        write_stderr_raw(buffer_, used_);
        used_ = 0;
    }

private:
    QuietBrokenPipe quiet_;
    char buffer_[4096];
    std::size_t used_ = 0;
};

}  // namespace

void write_stderr_line(std::string_view line) noexcept {
    StderrWriter writer;
    writer.append(line);
    writer.append("\n");
}

void exit_now(int code) noexcept {
    // The mask is never restored: the process ends here, and a pending SIGPIPE ends with it.
    [[maybe_unused]] QuietBrokenPipe quiet;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void fatal_stop(std::string_view message, std::source_location where) {
    {
        StderrWriter writer;
        writer.append("thread '");
        writer.append(current_thread_report_name());
        writer.append("' stopped fatally at ");
        writer.append(detail::report_source_path(where.file_name()));
        writer.append(":");
        writer.append_number(where.line());
        writer.append(":");
        writer.append_number(where.column());
        writer.append(":\n");
        writer.append(message);
        writer.append("\n");
    }
    if (t_guard_depth > 0) throw detail::FatalUnwind{};
    exit_now(kFatalExitCode);
}

void set_current_thread_report_name(std::string_view name) { t_report_name.assign(name); }

std::string_view current_thread_report_name() noexcept {
    return t_report_name.empty() ? kUnnamedThread : std::string_view(t_report_name);
}

namespace detail {

void enter_guard() noexcept { ++t_guard_depth; }
void leave_guard() noexcept { --t_guard_depth; }

std::string_view report_source_path(std::string_view file) noexcept {
    const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    for (std::size_t at = file.rfind("src"); at != std::string_view::npos; at = file.rfind("src", at - 1)) {
        const bool starts_segment = at == 0 || is_separator(file[at - 1]);
        const bool ends_segment = at + 3 < file.size() && is_separator(file[at + 3]);
        if (starts_segment && ends_segment) return file.substr(at);
        if (at == 0) break;
    }
    return file;
}

}  // namespace detail
}  // namespace qs
