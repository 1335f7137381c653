/*
 * Reports a fatal stop on standard error, then either unwinds a guarded thread or shows the notice
 * and ends the process. Both fatal_stop overloads lead to stop. Report name and guard depth are
 * per thread, so a guard on one thread does not change how another stops.
 */
#include "support/fatal_stop.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/exit_cleanup.hpp"
#include "support/fatal_notice.hpp"
#include "support/stderr.hpp"

namespace qs {
namespace {

thread_local std::string t_report_name;
// A count rather than a flag, so leaving a nested run_guarded keeps the outer guard in force.
thread_local int t_guard_depth = 0;

constexpr std::string_view kUnnamedThread = "<unnamed>";

// Collects a report in a fixed buffer, so that the fatal path allocates nothing and a report of
// ordinary length reaches standard error in one write (not interleaved with other threads' output).
class StderrWriter {
public:
    // Keeps earlier stdio output ahead of the report.
    StderrWriter() noexcept { detail::flush_stdio_quietly(stderr); }
    ~StderrWriter() { flush(); }
    StderrWriter(const StderrWriter&) = delete;
    StderrWriter& operator=(const StderrWriter&) = delete;

    void append(std::string_view text) noexcept {
        // Text beyond the buffer goes out in pieces: 5000 bytes into an empty buffer are written
        // as 4096, then 904.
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
        detail::write_stderr_raw(std::string_view(buffer_, used_));
        used_ = 0;
    }

private:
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
    // Comes before the flushes, since writing to a pipe without a reader could otherwise end the
    // process before the cleanups run.
    detail::hold_back_broken_pipe_signal();
    std::fflush(stdout);
    std::fflush(stderr);
    run_exit_cleanups();
    // Flushes nothing and runs no destructors or atexit handlers, so whatever must happen has to
    // come above.
    std::_Exit(code);
}

namespace {

[[noreturn]] void stop(std::string_view message, ErrorKind kind, std::source_location where) {
    {
        // The inner scope makes the writer flush before the throw, the box or the exit; std::_Exit
        // would skip its destructor and lose the report.
        StderrWriter writer;
        writer.append("thread '");
        writer.append(current_thread_report_name());
        writer.append("' stopped fatally at ");
        // The build maps the project folder away, so the place reads "src/…" wherever the checkout is.
        writer.append(where.file_name());
        writer.append(":");
        writer.append_number(where.line());
        writer.append(":");
        writer.append_number(where.column());
        writer.append(":\n");
        writer.append(message);
        writer.append("\n");
    }
    // run_guarded catches this and returns false. The notice and the exit cleanups are skipped,
    // because the process goes on.
    if (t_guard_depth > 0) throw detail::FatalUnwind{};
    show_fatal_notice(message, kind);
    exit_now(kFatalExitCode);
}

}  // namespace

void fatal_stop(std::string_view message, std::source_location where) {
    stop(message, ErrorKind::kPlatform, where);
}

void fatal_stop(std::string_view context, const Error& error, std::source_location where) {
    std::string message;
    if (!context.empty()) {
        message.assign(context);
        message += ": ";
    }
    message += error.message;
    stop(message, error.kind, where);
}

void set_current_thread_report_name(std::string_view name) { t_report_name.assign(name); }

// The view points into the thread's own string: it holds until the name is set again or the thread
// ends.
std::string_view current_thread_report_name() noexcept {
    return t_report_name.empty() ? kUnnamedThread : std::string_view(t_report_name);
}

namespace detail {

void enter_guard() noexcept { ++t_guard_depth; }
void leave_guard() noexcept { --t_guard_depth; }

}  // namespace detail
}  // namespace qs
