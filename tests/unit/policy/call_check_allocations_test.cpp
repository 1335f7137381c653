// Every page call passes the check, so an allowed call must not reach the allocator at all, and a
// refused one only for the text the page is given. The allocations are counted by replacing the
// global operator new of this test program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "policy/call_check.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

}  // namespace

// Kept out of line, so that the compiler pairs the calls by their names, as the library does.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace qs {
namespace {

// The allocations `work` makes on this thread.
template <typename Work>
std::size_t allocations_of(Work work) {
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}

TEST(CallCheckAllocations, AnAllowedCallAllocatesNothingAndARefusedOneOnlyItsText) {
    const PermissionCatalog catalog = PermissionCatalog::build();
    Result<AccessPolicy> policy = AccessPolicy::build(catalog);
    ASSERT_TRUE(policy.ok()) << policy.error();
    struct Case {
        std::string_view command;
        CallOrigin origin;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:window|title", CallOrigin::local(), true},
        {"greet", CallOrigin::remote_without_url(), true},
        {"plugin:window|close", CallOrigin::local(), false},               // not in the table
        {"plugin:window|title", CallOrigin::remote_without_url(), false},  // no grant for the origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        bool routed = false;
        const std::size_t made = allocations_of([&] {
            const CallDecision decision = check_call(*policy, catalog, c.command, "main", "main", c.origin);
            routed = std::holds_alternative<Route>(decision);
        });
        EXPECT_EQ(routed, c.allowed);
        EXPECT_EQ(made, c.allowed ? 0u : 1u);
    }
}

}  // namespace
}  // namespace qs
