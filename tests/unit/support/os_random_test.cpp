#include "support/os_random.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <signal.h>
#endif

namespace qs {
namespace {

bool all_zero(std::span<const std::byte> data) {
    return std::all_of(data.begin(), data.end(), [](std::byte b) { return b == std::byte{0}; });
}

TEST(OsRandom, TwoDrawsFillTheBufferAndDiffer) {
    std::array<std::byte, 32> first{};
    std::array<std::byte, 32> second{};
    ASSERT_TRUE(fill_os_random(first).ok());
    ASSERT_TRUE(fill_os_random(second).ok());
    // A 256-bit draw that is all zero or repeats the previous one happens by chance with
    // probability 2^-256: seeing it means the buffer was not filled.
    EXPECT_FALSE(all_zero(first));
    EXPECT_FALSE(all_zero(second));
    EXPECT_NE(first, second);
}

TEST(OsRandom, EmptyBufferSucceeds) { EXPECT_TRUE(fill_os_random({}).ok()); }

bool has_zero_page(std::span<const std::byte> data) {
    for (std::size_t at = 0; at < data.size(); at += 4096) {
        if (all_zero(data.subspan(at, std::min<std::size_t>(4096, data.size() - at)))) return true;
    }
    return false;
}

TEST(OsRandom, LargeRequestIsFilledToTheLastByte) {
    std::vector<std::byte> buffer(8u << 20);
    ASSERT_TRUE(fill_os_random(buffer).ok());
    EXPECT_FALSE(has_zero_page(buffer));
}

#if !defined(_WIN32)
TEST(OsRandom, SignalsDuringALargeRequestLeaveNoGap) {
    // A signal whose handler does not ask for restarts cuts a long read short (or fails it before the
    // first byte); the fill has to carry on either way.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::vector<std::byte> buffer(64u << 20);
    const pthread_t target = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const auto filled = fill_os_random(buffer);
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    ASSERT_TRUE(filled.ok()) << filled.error();
    EXPECT_FALSE(has_zero_page(buffer));
}
#endif

TEST(OsRandom, EveryByteValueShowsUp) {
    // 64 KiB of uniform bytes miss one of the 256 values with probability about 256 * e^-256.
    std::vector<std::byte> buffer(1u << 16);
    ASSERT_TRUE(fill_os_random(buffer).ok());
    std::bitset<256> seen;
    for (const std::byte b : buffer) seen.set(std::to_integer<std::size_t>(b));
    EXPECT_TRUE(seen.all()) << seen.count() << " of 256 values seen";
}

}  // namespace
}  // namespace qs
