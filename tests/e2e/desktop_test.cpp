// What the program does on the user's desktop, end to end in the real engine, with the desktop's
// notification service played by a test double on a private bus. Downloads: files land in the
// user's download folder without ever replacing or removing what is there, and each one is told to
// the user. Permissions: the user is asked, the answer is kept across restarts, and notifications
// the user allowed reach the desktop.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "e2e_fixture.hpp"
#include "notification_server.hpp"
#include "private_bus.hpp"

namespace qs::e2e {
namespace {

namespace fs = std::filesystem;

std::string g_base64_decode_string(const char* text) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(text, &size);
    std::string decoded(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return decoded;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DesktopTest : public ProgramTest {
protected:
    DesktopTest() : bus_(home_.path()), notices_(bus_.address()) {
        fs::create_directories(home_.path() / "config");
        std::ofstream(home_.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    }

    std::unique_ptr<HostProcess> start_program(const std::string& language = "C.UTF-8") {
        return start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                          {"LANG", language},
                          {"LANGUAGE", ""},
                          {"LC_ALL", ""},
                          {"LC_MESSAGES", ""}});
    }

    // The first notice with this summary whose body starts with `body`.
    std::optional<ShownNotice> notice(const std::string& summary, const std::string& body) {
        return notices_.wait_for(
            [&](const ShownNotice& n) { return n.summary == summary && n.body.starts_with(body); }, 30s);
    }

    [[nodiscard]] fs::path folder() const { return home_.path() / "Fetched"; }

    PrivateBus bus_;
    NotificationServer notices_;
};

using DownloadTest = DesktopTest;
using PermissionTest = DesktopTest;

TEST_F(DownloadTest, TheSameAttachmentTwiceKeepsBothAndLeavesTheUsersFileAlone) {
    ASSERT_TRUE(notices_.owns_name());
    fs::create_directories(folder());
    std::ofstream(folder() / "answer.txt") << "the user's own answer";
    server_.attachment("/answer", "the service's answer", "answer.txt", "text/plain");
    // The page saves the answer, and again once the test lets it.
    server_.page("/", R"(<body><a id="a" href="/answer" download>answer</a><script>
const link = document.getElementById('a');
link.click();
fetch('/again').then(() => link.click());
</script></body>)");
    server_.hold("/again");
    auto program = start_program();

    // The user's programs for text files and folders: each writes down what it was given.
    const fs::path opened = home_.path() / "opened.txt";
    const fs::path handler = home_.path() / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(data_home() / "applications");
    std::ofstream(data_home() / "applications" / "test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Handler\nExec=" << handler.string()
        << " %u\nMimeType=text/plain;inode/directory;\n";
    std::ofstream(home_.path() / "config" / "mimeapps.list")
        << "[Default Applications]\ntext/plain=test-handler.desktop\ninode/directory=test-handler.desktop\n";

    std::vector<ShownNotice> done_notices;
    for (const char* name : {"answer (1).txt", "answer (2).txt"}) {
        const auto done = notice("Download complete", name);
        ASSERT_TRUE(done) << name << "\n" << program->stderr_text();
        // The notice offers to open the file and to show it in its folder.
        EXPECT_NE(std::find(done->action_keys.begin(), done->action_keys.end(), "open"),
                  done->action_keys.end());
        EXPECT_NE(std::find(done->action_keys.begin(), done->action_keys.end(), "show"),
                  done->action_keys.end());
        done_notices.push_back(*done);
        server_.release("/again");
    }
    // Open, on the first notice; Show in folder, on the second (no file manager on the bus: the
    // folder is opened).
    notices_.press(done_notices[0].id, "open");
    notices_.press(done_notices[1].id, "show");
    const std::string handed = read_until(
        [&] { return read_file(opened); },
        [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') >= 2; }, 15s);
    EXPECT_NE(handed.find("/Fetched/answer (1).txt\n"), std::string::npos) << handed;
    EXPECT_NE(handed.find("/Fetched\n"), std::string::npos) << handed;
    EXPECT_EQ(read_file(folder() / "answer.txt"), "the user's own answer");
    EXPECT_EQ(read_file(folder() / "answer (1).txt"), "the service's answer");
    EXPECT_EQ(read_file(folder() / "answer (2).txt"), "the service's answer");
    EXPECT_EQ(names_in(folder()),
              (std::vector<std::string>{"answer (1).txt", "answer (2).txt", "answer.txt"}));
}

TEST_F(DownloadTest, ABlobExportKeepsItsNameAndADataImageGetsASensibleOne) {
    ASSERT_TRUE(notices_.owns_name());
    // A 1×1 PNG.
    server_.page("/", R"(<body><script>
function save(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  document.body.appendChild(link);
  link.click();
}
save(URL.createObjectURL(new Blob(['a,b\n1,2\n'], {type: 'text/csv'})), 'export.csv');
fetch('/next').then(() => save('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==', ''));
</script></body>)");
    server_.hold("/next");
    auto program = start_program();

    ASSERT_TRUE(notice("Download complete", "export.csv")) << program->stderr_text();
    server_.release("/next");
    ASSERT_TRUE(notice("Download complete", "download.png")) << program->stderr_text();
    EXPECT_EQ(read_file(folder() / "export.csv"), "a,b\n1,2\n");
    EXPECT_EQ(read_file(folder() / "download.png").substr(1, 3), "PNG");
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"download.png", "export.csv"}));
}

TEST_F(DownloadTest, ALargeFileShowsItsProgressAndAFailedOneLeavesNothingAndSaysSo) {
    ASSERT_TRUE(notices_.owns_name());
    const std::string big(3 * 1024 * 1024, 'q');
    server_.attachment("/big", big, "big.bin");
    // The server promises the whole file and hangs up after a tenth of it.
    server_.attachment("/broken", big, "broken.bin", "application/octet-stream", big.size() / 10);
    server_.page("/",
                 R"(<body><a id="big" href="/big" download></a><a id="broken" href="/broken" download></a>
<script>
document.getElementById('big').click();
fetch('/next').then(() => document.getElementById('broken').click());
</script></body>)");
    server_.hold("/next");
    // The user reads Chinese: the notices do too.
    auto program = start_program("zh_CN.UTF-8");

    const auto progress = notice("正在下载", "big.bin");
    ASSERT_TRUE(progress) << program->stderr_text();
    EXPECT_GE(progress->progress, 0);
    EXPECT_LE(progress->progress, 100);
    const auto complete = notice("下载完成", "big.bin");
    ASSERT_TRUE(complete) << program->stderr_text();
    EXPECT_EQ(complete->id, progress->id) << "the progress notice is replaced, not left behind";
    EXPECT_EQ(fs::file_size(folder() / "big.bin"), big.size());

    server_.release("/next");
    const auto failed = notice("下载失败", "broken.bin: ");
    ASSERT_TRUE(failed) << program->stderr_text();
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"big.bin"}) << "no partial file is left";
}

TEST_F(DownloadTest, SaveImageAsAsksWhereToSave) {
    ASSERT_TRUE(notices_.owns_name());
    // A 1×1 PNG.
    const std::string png = g_base64_decode_string(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==");
    server_.page("/pic.png", png, "image/png");
    server_.page("/", std::string(kReportScript) + R"html(<body style="margin:0">
<img src="/pic.png" style="width:100vw;height:100vh" onload="report('shown', 1)"></body>)html");
    auto program = start_program();
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);
    wait_report("shown");
    x_.focus(window->id);

    // The engine's context menu on the picture: "Open Image in New Window", then "Save Image As…".
    x_.click(window->x + window->width / 2, window->y + window->height / 2, 3);
    ASSERT_FALSE(
        read_until([&] { return x_.popups(); }, [](const auto& found) { return !found.empty(); }, 10s)
            .empty());
    x_.press_keys({"Down"});
    x_.press_keys({"Down"});
    x_.press_keys({"Return"});

    // The file chooser, over the window, in the download folder with the picture's name.
    const auto chooser = read_until([&] { return x_.transients_of(window->id); },
                                    [](const auto& found) { return !found.empty(); }, 15s);
    ASSERT_EQ(chooser.size(), 1U) << program->stderr_text();
    EXPECT_FALSE(fs::exists(folder() / "pic.png")) << "nothing is saved before the user says where";
    x_.focus(chooser[0].id);
    x_.press_keys({"Return"});
    ASSERT_TRUE(notice("Download complete", "pic.png")) << program->stderr_text();
    EXPECT_EQ(read_file(folder() / "pic.png"), png);
}

TEST_F(PermissionTest, TheUserIsAskedOnceTheAnswerSurvivesARestartAndAllowedNotificationsReachTheDesktop) {
    ASSERT_TRUE(notices_.owns_name());
    server_.page("/", std::string(kReportScript) + R"html(<script>
report('at-start', Notification.permission);
function locate() {
  navigator.geolocation.getCurrentPosition(() => report('location', 'given'),
                                           error => report('location', error.code === 1 ? 'refused' : 'error ' + error.code));
}
function ask() {
  Notification.requestPermission().then(answer => {
    report('notifications', answer);
    if (answer === 'granted') {
      const shown = new Notification('Answer ready', {body: 'Your answer is ready'});
      shown.onclick = () => report('clicked', 1);
    }
    locate();
  });
}
</script><body style="margin:0"><button style="width:100vw;height:100vh" onclick="ask()">notify me</button>)html");
    auto program = start_program();
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);
    EXPECT_EQ(wait_report("at-start"), "default");
    // The user asks for notices (the engine lets a page ask on a click).
    x_.click(window->x + window->width / 2, window->y + window->height / 2);

    // The question names the site; the user allows notifications (Alt+A), then blocks the location (Alt+B).
    unsigned long last_question = 0;
    const auto answer = [&](const char* key) {
        const auto asked = read_until(
            [&] { return x_.transients_of(window->id); },
            [&](const auto& found) { return found.size() == 1 && found[0].id != last_question; }, 15s);
        ASSERT_EQ(asked.size(), 1U) << program->stderr_text();
        EXPECT_EQ(asked[0].title, "Permission request");
        last_question = asked[0].id;
        x_.focus(asked[0].id);
        x_.press_keys({"Alt_L", key});
    };
    answer("a");
    EXPECT_EQ(wait_report("notifications"), "granted");
    const auto shown =
        notices_.wait_for([](const ShownNotice& n) { return n.summary == "Answer ready"; }, 15s);
    ASSERT_TRUE(shown) << program->stderr_text();
    EXPECT_EQ(shown->body, "Your answer is ready");
    answer("b");
    EXPECT_EQ(wait_report("location"), "refused");
    // A click on the notice reaches the page.
    notices_.press(shown->id, "default");
    EXPECT_EQ(wait_report("clicked"), "1");

    x_.request_close(window->id);
    ASSERT_EQ(program->wait(20s), 0) << program->stderr_text();

    // Next time, nothing is asked: both answers stand.
    auto again = start_program();
    const auto second = x_.wait_for_window(again->pid(), 20s);
    ASSERT_TRUE(second);
    EXPECT_EQ(wait_report("at-start"), "granted");
    x_.click(second->x + second->width / 2, second->y + second->height / 2);
    EXPECT_EQ(wait_report("notifications"), "granted");
    EXPECT_EQ(wait_report("location"), "refused");
    EXPECT_TRUE(x_.transients_of(second->id).empty());
    x_.request_close(second->id);
    EXPECT_EQ(again->wait(20s), 0) << again->stderr_text();
}

}  // namespace
}  // namespace qs::e2e
