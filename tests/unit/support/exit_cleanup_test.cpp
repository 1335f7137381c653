/*
 * Checks that registered cleanup functions run when the process ends through a fatal stop or
 * exit_now, and that a registration stops counting once its object is gone. Tests that end the
 * process do so in a death test's child, whose exit code and standard error are matched
 * afterwards. The last test works in the test process itself and fills the shared table of slots.
 */
#include "support/exit_cleanup.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fatal_stop.hpp"

namespace qs {
namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

class ExitCleanups : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Writes its context, a C string, to standard error.
void say(void* context) noexcept { std::fputs(static_cast<const char*>(context), stderr); }

TEST_F(ExitCleanups, AFatalStopRunsTheWorkOfLiveRegistrationsOnly) {
    // The inner block destroys its registration before the stop, so "[gone]" must not appear.
    // Matching "stopping\n[kept]" also fixes the order: the message is written before the cleanups
    // run.
    EXPECT_EXIT(
        {
            static char kept[] = "[kept]";
            static char gone[] = "[gone]";
            const ExitCleanup live(&say, kept);
            { const ExitCleanup released(&say, gone); }
            fatal_stop("stopping");
        },
        ExitedWithCode(kFatalExitCode), AllOf(HasSubstr("stopping\n[kept]"), Not(HasSubstr("[gone]"))));
}

TEST_F(ExitCleanups, AStopOnAnotherThreadRunsThemToo) {
    EXPECT_EXIT(
        {
            static char text[] = "[from the main thread's registration]";
            const ExitCleanup live(&say, text);
            std::thread([] { fatal_stop("worker gave up"); }).join();
        },
        ExitedWithCode(kFatalExitCode), HasSubstr("[from the main thread's registration]"));
}

TEST_F(ExitCleanups, AMovedRegistrationStaysAndRunsOnce) {
    // One registration passes from first to second to third. Exit code 3 shows that exit_now ended
    // the child, and "[once][once]" would appear if its pass repeated the work.
    EXPECT_EXIT(
        {
            static char text[] = "[once]";
            ExitCleanup first(&say, text);
            ExitCleanup second = std::move(first);
            EXPECT_FALSE(first.registered());  // NOLINT(bugprone-use-after-move): moved from on purpose
            EXPECT_TRUE(second.registered());
            ExitCleanup third;
            third = std::move(second);
            run_exit_cleanups();
            exit_now(3);  // the second run does nothing
        },
        ExitedWithCode(3), AllOf(HasSubstr("[once]"), Not(HasSubstr("[once][once]"))));
}

TEST(ExitCleanupTable, RefusesPastItsSlotsAndFreesThemAgain) {
    std::vector<ExitCleanup> held;
    // Fills the table until a registration is refused; the cap of 1000 keeps a table without a
    // limit from looping forever.
    while (true) {
        ExitCleanup next(&say, nullptr);
        if (!next.registered()) break;
        held.push_back(std::move(next));
        ASSERT_LT(held.size(), 1000u) << "the table never filled";
    }
    EXPECT_FALSE(held.empty());
    held.pop_back();
    EXPECT_TRUE(ExitCleanup(&say, nullptr).registered());
    // The temporary above has already given its slot back, so this refusal comes from the null
    // function, not from a full table.
    EXPECT_FALSE(ExitCleanup(nullptr, nullptr).registered());
}

}  // namespace
}  // namespace qs
