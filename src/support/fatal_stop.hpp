// Fatal stops: the program's one way of giving up. A stop writes a report (thread name, place in
// the program, message) to standard error and ends the process with exit code 101. A missing or
// closed standard error stream changes nothing but the report being lost; where nobody could read
// it, the message is also shown in a message box first (see fatal_notice.hpp).
//
// On a thread started with `run_guarded` (the manifest thread) a stop writes the report and then
// unwinds that thread only, so that its starter can decide how the process ends.
#pragma once

#include <source_location>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace qs {

inline constexpr int kFatalExitCode = 101;

// Writes the report and ends the process (or unwinds a guarded thread, see above).
[[noreturn]] void fatal_stop(std::string_view message,
                             std::source_location where = std::source_location::current());
// The same for `error`, whose message follows `context` and a colon; its kind decides what else the
// user is told (see fatal_notice.hpp).
[[noreturn]] void fatal_stop(std::string_view context, const Error& error,
                             std::source_location where = std::source_location::current());

// Writes one line to standard error, ignoring a missing stream.
void write_stderr_line(std::string_view line) noexcept;

// Flushes the standard streams, runs the exit cleanups (exit_cleanup.hpp) and ends the process at
// once with `code`, running no destructors.
[[noreturn]] void exit_now(int code) noexcept;

// Runs `body` on the calling thread; returns false when it ended in a fatal stop (report written).
template <typename Body>
bool run_guarded(Body&& body);

// Name under which the calling thread appears in reports ("<unnamed>" until set).
void set_current_thread_report_name(std::string_view name);
[[nodiscard]] std::string_view current_thread_report_name() noexcept;

namespace detail {
struct FatalUnwind {};
void enter_guard() noexcept;
void leave_guard() noexcept;
}  // namespace detail

template <typename Body>
bool run_guarded(Body&& body) {
    // Leaves the guard on every way out, an ordinary exception from `body` included.
    struct Scope {
        Scope() noexcept { detail::enter_guard(); }
        ~Scope() { detail::leave_guard(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    } scope;
    try {
        std::forward<Body>(body)();
    } catch (const detail::FatalUnwind&) {
        return false;
    }
    return true;
}

}  // namespace qs
