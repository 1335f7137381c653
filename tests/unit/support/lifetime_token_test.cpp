/*
 * Wraps callbacks with an object's token and calls them before and after that object is destroyed,
 * to show that late calls do nothing.
 */
#include "support/lifetime_token.hpp"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace qs {
namespace {

struct Counter {
    int count = 0;
    std::string last;
    // Declared last, the token is destroyed first, before the members that guarded work touches.
    LifetimeToken<Counter> lifetime{this};
};

TEST(LifetimeToken, GuardedWorkRunsWhileTheObjectIsThereAndNotAfter) {
    std::function<void(std::string)> later;
    int ran = 0;
    {
        auto counter = std::make_unique<Counter>();
        later = counter->lifetime.guard([&ran](Counter& c, const std::string& text) {
            ++ran;
            ++c.count;
            c.last = text;
        });
        later("one");
        later("two");
        EXPECT_EQ(counter->count, 2);
        EXPECT_EQ(counter->last, "two");
    }
    // Gone: the work is skipped rather than run on freed memory.
    later("three");
    EXPECT_EQ(ran, 2);
}

TEST(LifetimeToken, EachObjectHasItsOwnToken) {
    Counter first;
    std::function<void()> to_second;
    {
        Counter second;
        to_second = second.lifetime.guard([](Counter& c) { ++c.count; });
        const auto to_first = first.lifetime.guard([](Counter& c) { ++c.count; });
        to_first();
        to_second();
        EXPECT_EQ(second.count, 1);
    }
    // The second object is gone while the first still lives. Its count staying at 1 shows that the
    // two tokens are independent.
    to_second();
    EXPECT_EQ(first.count, 1);
}

}  // namespace
}  // namespace qs
