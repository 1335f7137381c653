// The one guarded entry from a backend into the shell: an escaping exception is a fatal stop.
#include "platform/guarded_entry.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(GuardedEntry, PassesTheResultThrough) {
    EXPECT_EQ(guarded_entry([] { return 42; }), 42);
    int calls = 0;
    guarded_entry([&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(GuardedEntryDeathTest, AnEscapingExceptionIsAFatalStopWithItsReason) {
    struct Case {
        void (*body)();
        const char* report;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("the shell failed"); },
         "uncaught exception in a callback from the window system or web engine: the shell failed"},
        {[] { throw 7; },
         "uncaught exception of unknown type in a callback from the window system or web engine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EXIT(guarded_entry(c.body), ::testing::ExitedWithCode(101), c.report);
    }
}

}  // namespace
}  // namespace qs
