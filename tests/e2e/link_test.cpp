// Addresses the engine cannot show (mailto:, tel:), end to end: the user is asked in a dialog that
// names the program, the system's own handler for the scheme opens the address, and the page stays.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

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
  link.href = ')" + address + R"(';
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

}  // namespace
}  // namespace qs::e2e
