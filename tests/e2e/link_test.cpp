// Where a page's links and windows go, end to end. Addresses the engine cannot show (mailto:, tel:):
// the user is asked in a dialog that names the program, the system's own handler for the scheme
// opens the address, and the page stays. Windows the page opens: a window of their own that shares
// the session, with `window.opener` and without the bridge.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LinkTest : public ProgramTest {
protected:
    // A mail program of the user's own: the default handler of mailto: addresses, which writes the
    // address it is given to a file.
    LinkTest() {
        const fs::path handler = home_.path() / "mail-handler.sh";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened().string() << ".new'\nmv '"
                               << opened().string() << ".new' '" << opened().string() << "'\n";
        ::chmod(handler.c_str(), 0755);
        fs::create_directories(data_home() / "applications");
        std::ofstream(data_home() / "applications" / "test-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/mailto;\n";
        fs::create_directories(home_.path() / "config");
        std::ofstream(home_.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n";
    }
    [[nodiscard]] fs::path opened() const { return home_.path() / "opened.txt"; }

    // The dialogs over `window`, once `count` of them are up.
    std::vector<WindowInfo> dialogs(unsigned long window, std::size_t count) {
        return read_until([&] { return x_.transients_of(window); },
                          [&](const std::vector<WindowInfo>& found) { return found.size() >= count; }, 15s);
    }
};

TEST_F(LinkTest, AMailLinkOpensTheMailProgramAfterAskingAndThePageStays) {
    const std::string address = "mailto:someone@example.com?subject=%E4%BD%A0%E5%A5%BD";
    // A hostile page asks twenty times at once: one question.
    server_.page("/", std::string(kReportScript) + R"(<body><script>
window.loadedAt = Math.random();
for (let i = 0; i < 20; ++i) {
  const link = document.createElement('a');
  link.href = ')" + address +
                          R"(';
  document.body.appendChild(link);
  link.click();
}
fetch('/after-mail').then(() => report('mail', location.href + ' ' + window.loadedAt))
  .then(() => { location.href = 'tel:+861234'; return fetch('/after-tel'); })
  .then(() => report('tel', location.href + ' ' + window.loadedAt));
</script></body>)");
    server_.hold("/after-mail");
    server_.hold("/after-tel");
    auto program = start({}, {{"LANG", "C.UTF-8"}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);

    auto shown = dialogs(window->id, 1);
    ASSERT_EQ(shown.size(), 1U) << program->stderr_text();
    EXPECT_EQ(shown[0].title, "Open another program");
    EXPECT_FALSE(fs::exists(opened())) << "nothing opens before the user says so";
    x_.focus(shown[0].id);
    x_.press_keys({"Return"});
    const std::string handed = read_until([&] { return read_file(opened()); },
                                          [](const std::string& text) { return !text.empty(); }, 15s);
    EXPECT_EQ(handed, address);

    server_.release("/after-mail");
    const std::string mail = wait_report("mail");
    const std::string page = server_.origin() + "/";
    ASSERT_TRUE(mail.starts_with(page + " ")) << mail;
    const std::string loaded_at = mail.substr(page.size() + 1);

    // No program takes tel: here: the user is told so, and the page still stays.
    shown = read_until([&] { return x_.transients_of(window->id); },
                       [](const std::vector<WindowInfo>& found) { return found.size() == 1; }, 15s);
    ASSERT_EQ(shown.size(), 1U);
    x_.focus(shown[0].id);
    x_.press_keys({"Return"});
    EXPECT_TRUE(read_until([&] { return x_.transients_of(window->id); },
                           [](const std::vector<WindowInfo>& found) { return found.empty(); }, 15s)
                    .empty());
    server_.release("/after-tel");
    EXPECT_EQ(wait_report("tel"), page + " " + loaded_at) << "the same document, at the same address";

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

using NewWindowTest = ProgramTest;

TEST_F(NewWindowTest, ASignInPopupOnAnotherOriginAnswersItsOpenerAndClosesButCannotReachTheBridge) {
    // The provider's sign-in page, on an origin of its own.
    HttpServer provider;
    const std::string provider_origin = "http://localhost:" + std::to_string(provider.port());
    provider.page("/authorize", R"(<!doctype html><title>Sign in with the provider</title><script>
// The page's scripts may see a bridge object here, but nothing it sends reaches the program.
if (typeof window.QuillstoneBridge === 'object') {
  window.QuillstoneBridge.invoke('plugin:window|set_title', {title: 'taken over'}).catch(() => {});
}
fetch('/done').then(() => {
  window.opener.postMessage({token: 'token-123'}, '*');
  window.close();
});
</script>)");
    provider.hold("/done");
    server_.page("/", std::string(kCallScript) + R"(<body style="margin:0">
<button id="signin" style="width:100vw;height:100vh">Sign in</button><script>
window.addEventListener('message', event => {
  report('signed-in', JSON.stringify({origin: event.origin, data: event.data}))
    .then(() => call('after', 'plugin:window|inner_size'));
});
document.getElementById('signin').addEventListener('click', () => {
  const popup = window.open(')" +
                          provider_origin + R"(/authorize', 'signin', 'width=480,height=360');
  report('opened', popup !== null);
});
report('ready', true);
</script></body>)");
    auto program = start();
    const auto window = x_.wait_for_window(program->pid(), 20s);
    ASSERT_TRUE(window);
    wait_report("ready");
    // The user clicks "Sign in" (the engine lets a page open windows on a click).
    x_.click(window->x + window->width / 2, window->y + window->height / 2);
    EXPECT_EQ(wait_report("opened"), "true");

    const auto both = read_until([&] { return x_.windows_of(program->pid()); },
                                 [](const std::vector<WindowInfo>& found) {
                                     return found.size() == 2 && (found[0].title.starts_with("Sign in") ||
                                                                  found[1].title.starts_with("Sign in"));
                                 },
                                 20s);
    ASSERT_EQ(both.size(), 2U) << program->stderr_text();
    const WindowInfo& popup = both[0].title.starts_with("Sign in") ? both[0] : both[1];
    EXPECT_EQ(popup.title, "Sign in with the provider");
    EXPECT_EQ(popup.width, 480);
    EXPECT_EQ(popup.height, 360);

    provider.release("/done");
    const auto signed_in = nlohmann::json::parse(wait_report("signed-in"));
    EXPECT_EQ(signed_in["origin"], provider_origin);
    EXPECT_EQ(signed_in["data"]["token"], "token-123");
    // window.close() closes the popup and only the popup.
    const auto left = read_until([&] { return x_.windows_of(program->pid()); },
                                 [](const std::vector<WindowInfo>& found) { return found.size() == 1; }, 15s);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_NE(left[0].title, popup.title);

    // The main page's own calls still work, and the title the popup asked for was never set: the
    // page's call is answered after anything the popup could have sent before it.
    const auto after = nlohmann::json::parse(wait_report("after"));
    EXPECT_EQ(after["ok"], true) << after.dump();
    EXPECT_NE(x_.inspect(left[0].id)->title, "taken over");

    x_.request_close(left[0].id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

}  // namespace
}  // namespace qs::e2e
