// The program opens its window and web view, keeps its profile, and ends with the right exit code.
#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e_fixture.hpp"
#include "manifest/default_icon.hpp"
#include "private_bus.hpp"

namespace qs::e2e {
namespace {

// Mixes Latin and Chinese characters, so comparing it with the title read back from the X server
// also shows that the encoding survives.
constexpr const char* kProductName = "Velk AI助手网页版";

// Adds nothing to ProgramTest; the derived class only gives these tests a suite name of their own.
class WindowTest : public ProgramTest {};

// Returns the permission bits with setuid, setgid and sticky; the mask drops the file type, so a
// directory whose st_mode is 040700 gives 0700. When stat fails, the zeroed struct makes the
// result 0, which cannot pass for 0700.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(WindowTest, OpensTitledSizedWithIconAndKeepsItsTitle) {
    server_.page("/", std::string(kReportScript) + R"(
<title>Page title</title>
<body><script>
  window.addEventListener('load', function () {
    document.title = 'Changed by the page';
    report('loaded', document.title);
  });
</script></body>)");
    auto program = start();
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    EXPECT_EQ(window->width, 800);
    EXPECT_EQ(window->height, 600);
    EXPECT_EQ(wait_report("loaded"), "Changed by the page");

    // Read only after the page has reported, so both its title element and its script have already
    // set other titles by the time the native title is compared.
    const auto after = x_.inspect(window->id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title, kProductName);

    // The icon is the default window icon, pixel for pixel.
    ASSERT_FALSE(after->icons.empty());
    const RgbaImage icon = default_window_icon();
    const auto& shown = after->icons.front();
    ASSERT_EQ(shown.width, icon.width);
    ASSERT_EQ(shown.height, icon.height);
    // The icon holds bytes in the order R, G, B, A, while the X server's copy is one 0xAARRGGBB
    // number per pixel. Bytes 10 20 30 FF (hex) thus have to appear as 0xFF102030.
    for (std::size_t i = 0; i < shown.argb.size(); ++i) {
        const std::uint32_t expected = (std::uint32_t{icon.rgba[i * 4 + 3]} << 24) |
                                       (std::uint32_t{icon.rgba[i * 4]} << 16) |
                                       (std::uint32_t{icon.rgba[i * 4 + 1]} << 8) | icon.rgba[i * 4 + 2];
        ASSERT_EQ(shown.argb[i], expected) << "pixel " << i;
    }

    EXPECT_TRUE(std::filesystem::is_directory(profile()));
    EXPECT_EQ(mode_of(profile()), 0700u) << "the profile is the user's alone";

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// A profile left open to others (by an earlier version, or by hand) is closed at start; what is
// in it stays.
TEST_F(WindowTest, AnOpenProfileOfTheUsersIsMadePrivateAtStart) {
    server_.page("/", std::string(kReportScript) + "<body><script>report('up', 'yes');</script></body>");
    std::filesystem::create_directories(profile());
    // Set explicitly because the mode that create_directories leaves depends on the umask; the
    // test needs a folder that others can certainly read before the program starts.
    ASSERT_EQ(::chmod(profile().c_str(), 0755), 0);
    std::ofstream(profile() / "kept.txt") << "kept";
    auto program = start();
    EXPECT_EQ(wait_report("up"), "yes");
    EXPECT_EQ(mode_of(profile()), 0700u);
    EXPECT_TRUE(std::filesystem::exists(profile() / "kept.txt"));
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// The default 800 x 600 is in logical pixels, while the X server reports device pixels: at a scale
// of 2 that is 1600 x 1200.
TEST_F(WindowTest, ClientSizeFollowsTheScaleFactor) {
    server_.page("/", "<title>x</title>");
    auto program = start({}, {{"GDK_SCALE", "2"}});
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    EXPECT_EQ(window->width, 1600);
    EXPECT_EQ(window->height, 1200);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// One coordinate alone is ignored, so {"x": 100} lands at 0, 0 and not at 100, 0. Centring halves
// the space left over: (1280 - 800) / 2 = 240 and (1024 - 600) / 2 = 212 for the default size, 440
// and 362 for 400 x 300.
TEST_F(WindowTest, PositionNeedsBothCoordinatesAndCentringUsesTheMonitor) {
    server_.page("/", "<title>x</title>");
    struct Case {
        const char* definition;
        int x;
        int y;
    };
    // The virtual screen is 1280 x 1024 with no window manager, so the default placement is 0, 0.
    const Case cases[] = {
        {R"({"x": 100, "y": 50})", 100, 50},
        {R"({"x": 100})", 0, 0},
        {R"({"y": 50})", 0, 0},
        {R"({"center": true})", (1280 - 800) / 2, (1024 - 600) / 2},
        {R"({"center": true, "width": 400, "height": 300})", (1280 - 400) / 2, (1024 - 300) / 2},
    };
    // Each program has to end before the next starts, because they share this test's profile and a
    // second start on a profile in use ends without a window of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        auto program = start({"--window", c.definition});
        auto window = x_.wait_for_window(program->pid(), 30s);
        ASSERT_TRUE(window) << program->stderr_text();
        EXPECT_EQ(window->x, c.x);
        EXPECT_EQ(window->y, c.y);
        x_.request_close(window->id);
        EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    }
}

// The label has to be unique across the definitions; a different title does not make the second
// one acceptable. Status 101 is what a panicking Rust program ends with, and the tests here expect
// it for each fatal stop.
TEST_F(WindowTest, ASecondWindowWithTheSameLabelStopsTheStart) {
    auto program = start({"--window", R"([{"label": "main"}, {"label": "main", "title": "again"}])"});
    EXPECT_EQ(program->wait(30s), 101);
    const std::string err = program->stderr_text();
    EXPECT_NE(err.find("Failed to setup app: a window with label `main` already exists"), std::string::npos)
        << err;
}

TEST_F(WindowTest, ASecondStartForTheSameProfileBringsTheFirstForwardAndEnds) {
    // Declared before the programs, so it is destroyed after them and the bus outlives its
    // clients.
    PrivateBus bus(home_.path());
    server_.page("/", "<body>first</body>");
    auto first = start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    const auto window = x_.wait_for_window(first->pid(), 20s);
    ASSERT_TRUE(window);
    // The user is in another program.
    const unsigned long other = x_.make_window();
    // Focus has to leave the first window beforehand, or the later focus check would pass even if
    // the second start did nothing.
    x_.focus(other);
    ASSERT_EQ(x_.focused_top_level(), other);

    auto second = start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    EXPECT_EQ(second->wait(20s), 0) << second->stderr_text();
    EXPECT_EQ(x_.windows_of(second->pid()).size(), 0U);
    // The first window has the focus again.
    EXPECT_EQ(read_until([&] { return x_.focused_top_level(); },
                         [&](unsigned long focused) { return focused == window->id; }, 15s),
              window->id);

    // Without a session bus in common, the later start says why it ends.
    auto third = start({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.path() / "no-bus").string()}});
    EXPECT_EQ(third->wait(20s), 0);
    EXPECT_NE(third->stderr_text().find("is already running with this profile"), std::string::npos)
        << third->stderr_text();
    EXPECT_TRUE(first->running());

    x_.request_close(window->id);
    EXPECT_EQ(first->wait(20s), 0) << first->stderr_text();
}

TEST_F(WindowTest, CookiesAndLocalStorageSurviveARestart) {
    // The page reads both stores before writing them, so each run reports what the previous one
    // left: "|" when both are empty, then the cookie and the stored value. max-age matters, as a
    // cookie without it lasts only for the session.
    server_.page("/", std::string(kReportScript) + R"(
<body><script>
  const before = document.cookie + '|' + (localStorage.getItem('kept') || '');
  document.cookie = 'kept=cookie-value; max-age=86400; path=/';
  localStorage.setItem('kept', 'storage-value');
  report('seen', before);
</script></body>)");
    {
        auto first = start();
        EXPECT_EQ(wait_report("seen"), "|");
        auto window = x_.wait_for_window(first->pid(), 30s);
        ASSERT_TRUE(window);
        x_.request_close(window->id);
        // The first program must have ended before the second starts; otherwise the second would
        // meet a profile still in use and show no page.
        ASSERT_EQ(first->wait(20s), 0) << first->stderr_text();
    }
    auto second = start();
    EXPECT_EQ(wait_report("seen"), "kept=cookie-value|storage-value");
    auto window = x_.wait_for_window(second->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(second->wait(20s), 0);
}

TEST_F(WindowTest, ScriptCloseRemovesOnlyTheWebView) {
    // window.close() waits for the report's promise, so the web view cannot go away while the
    // report is still being sent.
    server_.page("/", std::string(kReportScript) + R"(
<body><script>
  window.addEventListener('load', function () {
    report('closing', '1').then(function () { window.close(); });
  });
</script></body>)");
    const auto webview_log = home_.path() / "webview.txt";
    auto program = start({"--webview-log", webview_log.string()});
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    EXPECT_EQ(wait_report("closing"), "1");
    // The program has dealt with the page's close once the web view has gone.
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::string line;
    // Until the log exists and holds a word, the extraction fails and leaves the line empty, so
    // the loop tries again every 20 ms. After 20 s it gives up and the check below fails.
    while (line.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        std::ifstream(webview_log) >> line;
    }
    EXPECT_EQ(line, "destroyed") << "the web view was not destroyed";
    EXPECT_TRUE(program->running());
    auto still = x_.inspect(window->id);
    ASSERT_TRUE(still) << "the native window went away";
    EXPECT_EQ(still->title, kProductName);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// The page names the command given on the command line, so the stop happens while a call from the
// page is being handled; the exit status and the message on stderr must still come through.
TEST_F(WindowTest, FatalStopInsideAPageCallbackExits101) {
    server_.page("/", R"(<body><script>
  window.QuillstoneBridge.invoke('test_fatal', {});
</script></body>)");
    auto program = start({"--fatal-command", "test_fatal"});
    EXPECT_EQ(program->wait(30s), 101);
    const std::string err = program->stderr_text();
    EXPECT_NE(err.find("thread 'main'"), std::string::npos) << err;
    EXPECT_NE(err.find("stopped on request of the page"), std::string::npos) << err;
}

TEST_F(WindowTest, WithoutADisplayItIsAFatalStop) {
    auto program = start({}, {{"DISPLAY", ""}});
    EXPECT_EQ(program->wait(30s), 101);
    const std::string err = program->stderr_text();
    EXPECT_NE(err.find("display"), std::string::npos) << err;
}

TEST_F(WindowTest, AProfileFolderThatCannotBeMadeStopsTheStart) {
    // The data home is a file, so no folder can be made under it.
    std::filesystem::create_directories(data_home().parent_path());
    std::ofstream(data_home()) << "not a folder";
    auto program = start();
    EXPECT_EQ(program->wait(30s), 101);
    const std::string err = program->stderr_text();
    EXPECT_NE(err.find("Failed to setup app: "), std::string::npos) << err;
    // The program must leave the obstacle as it found it, not replace it with a folder. The
    // process has already ended, so a single look with no waiting is enough to see that it has no
    // window.
    EXPECT_TRUE(std::filesystem::is_regular_file(data_home()));
    EXPECT_FALSE(x_.wait_for_window(program->pid(), 0ms));
}

TEST_F(WindowTest, AManifestThatStopsEndsTheProcessWith101) {
    auto program = start({"--bad-version"});
    EXPECT_EQ(program->wait(30s), 101);
    const std::string err = program->stderr_text();
    const auto report = err.find("create-generated-app-context");
    const auto unwrap = err.find("called `Result::unwrap()` on an `Err` value: ");
    const auto line =
        err.find("the generated application context stopped fatally while it was being created");
    // These must be assertions: npos is the largest value of its type, so the order check below
    // would pass if the final line were absent.
    ASSERT_NE(report, std::string::npos) << err;
    ASSERT_NE(unwrap, std::string::npos) << err;
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_LT(report, line);
    // The stop has to come before any profile is created, so a bad manifest leaves nothing behind
    // there.
    EXPECT_FALSE(std::filesystem::exists(profile()));
}

}  // namespace
}  // namespace qs::e2e
