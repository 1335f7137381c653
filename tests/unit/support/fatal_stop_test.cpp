#include "support/fatal_stop.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/named_thread.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace qs {
namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

class FatalStop : public ::testing::Test {
protected:
    // The death tests here share the process with thread tests; re-running the binary for each
    // death test keeps them independent of what other threads are doing.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string expected_report(std::string_view thread, const std::source_location& where,
                            std::string_view message) {
    return "thread '" + std::string(thread) + "' stopped fatally at " + where.file_name() + ":" +
           std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
           std::string(message) + "\n";
}

TEST_F(FatalStop, ReportNamesThreadPlaceAndMessageAndExitsWith101) {
    const auto where = std::source_location::current();
    EXPECT_EXIT(
        {
            set_current_thread_report_name("worker-7");
            fatal_stop("called `Result::unwrap()` on an `Err` value: bad version", where);
        },
        ExitedWithCode(101),
        HasSubstr(
            expected_report("worker-7", where, "called `Result::unwrap()` on an `Err` value: bad version")));
}

TEST_F(FatalStop, UnnamedThreadIsReportedAsUnnamed) {
    const auto where = std::source_location::current();
    EXPECT_EXIT(
        {
            std::thread plain([where] { fatal_stop("from a plain thread", where); });
            plain.join();
        },
        ExitedWithCode(101), HasSubstr(expected_report("<unnamed>", where, "from a plain thread")));
}

TEST_F(FatalStop, DefaultPlaceIsTheCaller) {
    // Substrings, not a regular expression: GoogleTest's Windows build knows no bracket expressions.
    const std::string place = "fatal_stop_test.cpp:" + std::to_string(__LINE__ + 1) + ":";
    EXPECT_EXIT(fatal_stop("here"), ExitedWithCode(101), AllOf(HasSubstr(place), HasSubstr(":\nhere\n")));
}

// The place is the file's path in the project, whatever folder the checkout sits in (even one with
// a folder named "src" above it).
TEST_F(FatalStop, ThePlaceIsThePathInTheProject) {
    const std::string place =
        "stopped fatally at tests/unit/support/fatal_stop_test.cpp:" + std::to_string(__LINE__ + 1) + ":";
    EXPECT_EXIT(fatal_stop("here"), ExitedWithCode(101), HasSubstr(place));
}

#if !defined(_WIN32)
TEST_F(FatalStop, ClosedStandardErrorStillExitsWith101) {
    EXPECT_EXIT(
        {
            ::close(STDERR_FILENO);
            fatal_stop("nobody reads this");
        },
        ExitedWithCode(101), "");
}

TEST_F(FatalStop, StandardStreamsOnPipesWithoutReaderStillExitWith101) {
    // A write to such a pipe raises SIGPIPE, which by default ends the process with a signal.
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(1);
            ::close(fds[0]);
            ::dup2(fds[1], STDOUT_FILENO);
            ::dup2(fds[1], STDERR_FILENO);
            // Output still buffered in stdout meets the broken pipe when the stop flushes it.
            std::setvbuf(stdout, nullptr, _IOFBF, 1024);
            std::fputs("pending output", stdout);
            fatal_stop("reader gone");
        },
        ExitedWithCode(101), "");
}

TEST_F(FatalStop, ExitNowFlushesStdoutAndRunsNoExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran", stderr); });
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            std::setvbuf(stdout, nullptr, _IOFBF, 1024);
            std::fputs("buffered before exit", stdout);
            exit_now(42);
        },
        ExitedWithCode(42), AllOf(HasSubstr("buffered before exit"), Not(HasSubstr("exit handler ran"))));
}
#endif

TEST_F(FatalStop, GuardedStopWritesTheReportAndReturnsFalse) {
    bool after_stop = false;
    ::testing::internal::CaptureStderr();
    const bool finished = run_guarded([&] {
        fatal_stop("guarded failure");
        after_stop = true;
    });
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(after_stop);
    EXPECT_THAT(written, HasSubstr("' stopped fatally at "));
    EXPECT_THAT(written, HasSubstr(":\nguarded failure\n"));
    // The process is still here; a body that ends normally reports success.
    EXPECT_TRUE(run_guarded([] {}));
}

TEST_F(FatalStop, StopAfterTheGuardEndedExitsTheProcess) {
    // The guard is left on every way out of the body: after a stop, after an exception.
    EXPECT_EXIT(
        {
            (void)run_guarded([] { fatal_stop("first"); });
            try {
                (void)run_guarded([] { throw std::runtime_error("not a stop"); });
            } catch (const std::runtime_error&) {
            }
            fatal_stop("second");
        },
        ExitedWithCode(101), AllOf(HasSubstr("\nfirst\n"), HasSubstr("\nsecond\n")));
}

TEST_F(FatalStop, NestedGuardsUnwindOnlyTheInnerOne) {
    bool outer_went_on = false;
    ::testing::internal::CaptureStderr();
    const bool outer = run_guarded([&] {
        EXPECT_FALSE(run_guarded([] { fatal_stop("inner"); }));
        outer_went_on = true;
    });
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(outer);
    EXPECT_TRUE(outer_went_on);
}

TEST_F(FatalStop, GuardBelongsToItsThreadOnly) {
    EXPECT_EXIT(
        {
            (void)run_guarded([] {
                std::thread other([] { fatal_stop("stop on an unguarded thread"); });
                other.join();
            });
            std::_Exit(0);  // not reached when the other thread's stop ends the process
        },
        ExitedWithCode(101), HasSubstr("stop on an unguarded thread"));
}

TEST_F(FatalStop, GuardedNamedThreadReportsItsFullNameAndTheStarterDecides) {
    // The shape of start-up: a named worker with a guard, whose stop the starter turns into the exit.
    const std::string name = "creates the generated application context";
    EXPECT_EXIT(
        {
            bool finished = true;
            auto thread = NamedThread::start(name, 8u << 20, [&finished] {
                finished =
                    run_guarded([] { fatal_stop("called `Result::unwrap()` on an `Err` value: boom"); });
            });
            if (!thread.ok() || !thread->join().ok()) std::_Exit(1);
            if (finished) std::_Exit(2);
            write_stderr_line("starter saw the stop");
            exit_now(kFatalExitCode);
        },
        ExitedWithCode(101),
        AllOf(HasSubstr("thread '" + name + "' stopped fatally at "),
              HasSubstr(":\ncalled `Result::unwrap()` on an `Err` value: boom\nstarter saw the stop\n")));
}

TEST_F(FatalStop, ExceptionEscapingANamedThreadIsAFatalStop) {
    EXPECT_EXIT(
        {
            auto thread =
                NamedThread::start("thrower", 1u << 20, [] { throw std::runtime_error("escaped"); });
            if (thread.ok()) (void)thread->join();
            std::_Exit(0);
        },
        ExitedWithCode(101), AllOf(HasSubstr("thread 'thrower' stopped fatally"), HasSubstr("escaped")));
}

}  // namespace
}  // namespace qs
