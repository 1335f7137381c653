/*
 * Starts threads with a chosen name and stack size and has each one record what the system reports
 * about it. The record is written on the new thread and read by the test only after join(), which
 * orders the two accesses without a lock. Other tests cover failed starts, joining by the
 * destructor, moves, and renaming a thread that is already running.
 */
#include "support/named_thread.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/fatal_stop.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace qs {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// What the system itself shows for the calling thread: its name, and the size of its stack.
#if defined(_WIN32)
std::string os_name_of_current_thread() {
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // The function is looked up at run time, so the test program still loads on a system whose
    // kernel32.dll does not export it; the name then reads as empty.
    const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get_description == nullptr) return "";
    PWSTR wide = nullptr;
    if (FAILED(get_description(::GetCurrentThread(), &wide))) return "";
    // The first call only measures. With an input length of -1 the count includes the terminating
    // NUL, hence size - 1 for the string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), size, nullptr, nullptr);
    ::LocalFree(wide);
    return name;
}

// The two limits enclose the whole reserved range, not just the part in use so far.
std::size_t stack_size_of_current_thread() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::size_t>(high - low);
}

// Windows keeps the whole description.
std::string expected_os_name(const std::string& name) { return name; }
#else
std::string os_name_of_current_thread() {
    char name[64] = {};
    // The error text matches none of the names used here, so a failed query fails the comparison.
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return "<error>";
    return name;
}

std::size_t stack_size_of_current_thread() {
    pthread_attr_t attributes;
    // This reads the attributes of the running thread, not the defaults for new ones. A failure
    // returns 0, which the lower bound in the stack test rejects.
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

// Linux keeps 15 bytes of a thread name.
std::string expected_os_name(const std::string& name) { return name.substr(0, 15); }
#endif

// Owns copies of everything it holds, so it can be read after the observed thread has ended.
struct SeenOnThread {
    std::thread::id id;
    std::string report_name;
    std::string os_name;
    std::size_t stack_size = 0;
};

// Has to be called on the thread under observation, since all four values describe the caller.
SeenOnThread look_around() {
    return {std::this_thread::get_id(), std::string(current_thread_report_name()),
            os_name_of_current_thread(), stack_size_of_current_thread()};
}

TEST(NamedThread, BodyRunsOnANewThreadThatCarriesTheName) {
    const std::string name = "quillstone-context-builder";
    SeenOnThread seen;
    auto thread = NamedThread::start(name, 8 * kMiB, [&seen] { seen = look_around(); });
    ASSERT_TRUE(thread.ok()) << thread.error();
    ASSERT_TRUE(thread->join().ok());

    EXPECT_NE(seen.id, std::this_thread::get_id());
    EXPECT_EQ(seen.report_name, name);
    // The name has 26 bytes, so on Linux the system shows "quillstone-cont" while the report name
    // stays whole.
    EXPECT_EQ(seen.os_name, expected_os_name(name));
    // Naming the new thread leaves the starter's report name alone.
    EXPECT_NE(current_thread_report_name(), name);
}

TEST(NamedThread, StackReservationIsHonoured) {
    // 24 MiB is above the usual default stack size, so a size that is ignored shows up.
    for (const std::size_t requested : {256 * std::size_t{1024}, 8 * kMiB, 24 * kMiB}) {
        SCOPED_TRACE(requested);
        SeenOnThread seen;
        auto thread = NamedThread::start("stack-probe", requested, [&seen] { seen = look_around(); });
        ASSERT_TRUE(thread.ok()) << thread.error();
        ASSERT_TRUE(thread->join().ok());
        EXPECT_GE(seen.stack_size, requested);
        // The system may round the size up or add to it, so up to 1 MiB extra is accepted. For 256
        // KiB that allows up to 1280 KiB.
        EXPECT_LE(seen.stack_size, requested + kMiB);
    }
}

TEST(NamedThread, AbsurdStackSizeFailsWithTheSystemError) {
    bool ran = false;
    // 2^62 bytes cannot be reserved, so the start itself must fail, with a one-line error and
    // without running the body.
    auto thread = NamedThread::start("too-big", std::size_t{1} << 62, [&ran] { ran = true; });
    ASSERT_FALSE(thread.ok());
    EXPECT_NE(thread.error().find("(os error "), std::string::npos) << thread.error();
    EXPECT_EQ(thread.error().find('\n'), std::string::npos) << thread.error();
    EXPECT_FALSE(ran);
}

TEST(NamedThread, DestructorWaitsForAThreadNeverJoined) {
    std::atomic<bool> finished{false};
    {
        // The thread object goes out of scope while its body is most likely still asleep. If the
        // destructor did not wait, the flag would still be false at the check below.
        auto thread = NamedThread::start("slow", kMiB, [&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
        ASSERT_TRUE(thread.ok()) << thread.error();
    }
    EXPECT_TRUE(finished);
}

TEST(NamedThread, JoinsOnceAndFollowsAMove) {
    std::atomic<int> runs{0};
    auto started = NamedThread::start("movable", kMiB, [&runs] { ++runs; });
    ASSERT_TRUE(started.ok()) << started.error();
    // The move transfers the duty to join. Joining the emptied object, or joining the new one
    // twice, must return an error.
    NamedThread thread = std::move(*started);
    EXPECT_FALSE(started->join().ok());  // the moved-from object has no thread any more
    EXPECT_TRUE(thread.join().ok());
    EXPECT_EQ(runs, 1);
    const auto again = thread.join();
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(again.error().empty());
}

TEST(NamedThread, NameCurrentThreadSetsTheSystemAndTheReportName) {
    const std::string name = "renamed-after-start";
    SeenOnThread seen;
    // A plain std::thread carries no name from NamedThread, so both names seen here come from
    // name_current_thread().
    std::thread plain([&] {
        name_current_thread(name);
        seen = look_around();
    });
    plain.join();
    EXPECT_EQ(seen.report_name, name);
    EXPECT_EQ(seen.os_name, expected_os_name(name));
}

#if !defined(_WIN32)
TEST(NamedThread, SystemNameIsNotCutInsideAUtf8Character) {
    // "é" takes bytes 15 and 16; a cut after 15 bytes would keep half of it.
    const std::string name = "abcdefghijklmn\xc3\xa9-tail";
    SeenOnThread seen;
    auto thread = NamedThread::start(name, kMiB, [&seen] { seen = look_around(); });
    ASSERT_TRUE(thread.ok()) << thread.error();
    ASSERT_TRUE(thread->join().ok());
    EXPECT_EQ(seen.os_name, "abcdefghijklmn");
    EXPECT_EQ(seen.report_name, name);
}
#endif

}  // namespace
}  // namespace qs
