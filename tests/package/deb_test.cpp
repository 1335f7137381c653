// The .deb that scripts/package.sh builds (QS_DEB_PACKAGE), unpacked into a throw-away root: its
// files, its desktop entry and icons, Debian's checkers, and the program in it run under Xvfb.
//
// Unpacking with dpkg-deb is what dpkg does on install for a package without maintainer scripts,
// which the first test makes sure of; the triggers of the icon theme and the desktop database are
// the system's.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e_env.hpp"

namespace qs::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kProductName = "Velk AI助手网页版";
constexpr const char* kDesktopId = "com.quillstone.app.desktop";

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

struct CommandResult {
    int code = -1;
    std::string output;
};

// Runs a shell command line (every path in it quoted) and returns its exit code and output.
CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The [Desktop Entry] group of a desktop file, key by key ("Name[zh_CN]" is a key of its own).
std::map<std::string, std::string> desktop_entry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::istringstream in(read_file(path));
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_group = line == "[Desktop Entry]";
        } else if (in_group && line.find('=') != std::string::npos) {
            const auto at = line.find('=');
            keys[line.substr(0, at)] = line.substr(at + 1);
        }
    }
    return keys;
}

// Width and height from a PNG file's header, or 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const fs::path& path) {
    const std::string data = read_file(path);
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
        return value;
    };
    return {be32(16), be32(20)};
}

class DebPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::is_regular_file(deb())) << deb() << " is missing: scripts/package.sh builds it";
        root_ = new TempDir();
        const auto unpack =
            run("dpkg-deb -x " + quoted(deb()) + " " + quoted(root().string()) + " && dpkg-deb -e " +
                quoted(deb()) + " " + quoted((root() / "DEBIAN").string()));
        ASSERT_EQ(unpack.code, 0) << unpack.output;
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    static std::string deb() { return QS_DEB_PACKAGE; }
    static const fs::path& root() { return root_->path(); }
    static fs::path desktop_file() { return root() / "usr/share/applications" / kDesktopId; }

    static TempDir* root_;
};

TempDir* DebPackage::root_ = nullptr;

TEST_F(DebPackage, HasNoMaintainerScriptsAndDependsOnlyOnWhatIsInstalledHere) {
    std::set<std::string> control_files;
    for (const auto& entry : fs::directory_iterator(root() / "DEBIAN"))
        control_files.insert(entry.path().filename().string());
    EXPECT_EQ(control_files, (std::set<std::string>{"control", "md5sums"}));

    const auto fields = run("dpkg-deb -f " + quoted(deb()) + " Package Version Depends");
    ASSERT_EQ(fields.code, 0) << fields.output;
    EXPECT_THAT(fields.output, HasSubstr("Package: quillstone\n"));
    EXPECT_THAT(fields.output, HasSubstr("Version: 0.1.0\n"));
    // Computed from the program's libraries: the web engine and RE2 among them.
    EXPECT_THAT(fields.output, HasSubstr("libwebkit2gtk-4.1-0"));
    EXPECT_THAT(fields.output, HasSubstr("libre2-"));
    // Without a CJK font every Chinese character of the service is a box.
    const auto recommends = run("dpkg-deb -f " + quoted(deb()) + " Recommends");
    EXPECT_THAT(recommends.output, HasSubstr("fonts-noto-cjk | fonts-wqy-microhei"));
    const auto depends =
        run("dpkg-checkbuilddeps -d \"$(dpkg-deb -f " + quoted(deb()) + " Depends)\" /dev/null");
    EXPECT_EQ(depends.code, 0) << depends.output;

    // Every file the package lists, and no other, with its checksum.
    const auto sums = run("cd " + quoted(root().string()) +
                          " && md5sum --quiet -c DEBIAN/md5sums && find usr -type f | wc -l");
    ASSERT_EQ(sums.code, 0) << sums.output;
    const std::string listed = read_file(root() / "DEBIAN/md5sums");
    EXPECT_EQ(std::stol(sums.output), std::count(listed.begin(), listed.end(), '\n'));
}

TEST_F(DebPackage, PutsTheProgramTheDesktopEntryTheIconsAndTheMetadataInPlace) {
    const fs::path program = root() / "usr/bin/quillstone";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);

    const auto entry = desktop_entry(desktop_file());
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Exec"), "quillstone");
    EXPECT_EQ(entry.at("Name[zh_CN]"), kProductName);
    EXPECT_FALSE(entry.at("Name").empty());
    EXPECT_THAT(entry.at("Categories"), HasSubstr("Network;"));
    EXPECT_TRUE(entry.count("StartupWMClass"));

    // The icon the entry names, at each size of the bundle's icon set, in the hicolor theme.
    for (unsigned size : {32u, 128u, 256u}) {
        SCOPED_TRACE(size);
        const auto dir = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = root() / "usr/share/icons/hicolor" / dir / "apps" / (entry.at("Icon") + ".png");
        ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
        EXPECT_EQ(png_size(icon), std::make_pair(size, size));
    }

    const std::string metainfo = read_file(root() / "usr/share/metainfo/com.quillstone.app.metainfo.xml");
    EXPECT_THAT(metainfo, HasSubstr("<id>com.quillstone.app</id>"));
    EXPECT_THAT(metainfo,
                HasSubstr(std::string("<launchable type=\"desktop-id\">") + kDesktopId + "</launchable>"));

    const std::string copyright = read_file(root() / "usr/share/doc/quillstone/copyright");
    EXPECT_THAT(copyright,
                HasSubstr("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    EXPECT_THAT(copyright, HasSubstr("Niels Lohmann"));
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/doc/quillstone/changelog.gz"));
}

TEST_F(DebPackage, PassesLintianAndTheDesktopAndAppStreamValidators) {
    const std::string commands[] = {
        "lintian --fail-on error --no-tag-display-limit " + quoted(deb()),
        "desktop-file-validate " + quoted(desktop_file().string()),
        "appstreamcli validate --no-net " +
            quoted((root() / "usr/share/metainfo/com.quillstone.app.metainfo.xml").string()),
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        const auto result = run(command);
        EXPECT_EQ(result.code, 0) << result.output;
        std::cout << command << "\n" << result.output;
    }
}

// The installed program opens its window under the desktop entry's window class, and ends with 0
// when the window is closed. It runs without network where a network namespace can be had, so that
// the test never reaches the remote service; its page then fails to load, which the window outlives.
TEST_F(DebPackage, InstalledProgramOpensItsWindowAndExits0WhenClosed) {
    VirtualDisplay display;
    XClient x(display.name());
    TempDir home;
    const std::map<std::string, std::string> env = {
        {"DISPLAY", display.name()},
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home.path() / "data").string()},
        {"XDG_CACHE_HOME", (home.path() / "cache").string()},
        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
        {"XDG_RUNTIME_DIR", home.path().string()},
        {"WAYLAND_DISPLAY", ""},
    };
    const std::string program = (root() / "usr/bin/quillstone").string();
    std::vector<std::string> args = {program};
    if (run("unshare --net --map-root-user true").code == 0) {
        args = {"/usr/bin/unshare", "--net", "--map-root-user", program};
    } else {
        std::cout << "no network namespace here: the program runs with the machine's network\n";
    }
    HostProcess process(args, env, home.path() / "stderr.txt");
    const auto window = x.wait_for_window(process.pid(), 60s);
    ASSERT_TRUE(window) << process.stderr_text();
    EXPECT_EQ(window->title, kProductName);
    EXPECT_EQ(window->width, 800);
    EXPECT_EQ(window->height, 600);
    EXPECT_EQ(window->wm_class, desktop_entry(desktop_file()).at("StartupWMClass"));

    x.request_close(window->id);
    EXPECT_EQ(process.wait(30s), 0) << process.stderr_text();
    EXPECT_TRUE(fs::is_directory(home.path() / "data/com.quillstone.app"));
}

}  // namespace
}  // namespace qs::e2e
