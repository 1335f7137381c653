/*
 * Checks how XDG directories are found: xdg_base_directory asks a lookup function for a variable,
 * and xdg_user_directory reads a key from the text of a user-dirs file. The environment and the
 * file text are both passed in, so the results do not depend on the machine running the test.
 */
#include "support/xdg_dirs.hpp"

#include <map>

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(XdgDirs, BaseDirectoryTakesAnAbsoluteVariableElseTheDefaultUnderHome) {
    std::map<std::string, std::string, std::less<>> env = {{"XDG_CONFIG_HOME", "/cfg/"},
                                                           {"XDG_CACHE_HOME", "relative/cache"}};
    // Holds env by reference, so env must outlive it. The map's std::less<> lets find take the
    // string_view without building a string.
    const EnvironmentLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    // A trailing slash is dropped from the variable and from home. A relative value counts as
    // unset, and with neither a variable nor a home there is no result.
    EXPECT_EQ(xdg_base_directory(lookup, "XDG_CONFIG_HOME", "/home/u", ".config"), "/cfg");
    EXPECT_EQ(xdg_base_directory(lookup, "XDG_CACHE_HOME", "/home/u", ".cache"), "/home/u/.cache");
    EXPECT_EQ(xdg_base_directory(lookup, "XDG_DATA_HOME", "/home/u/", ".local/share"),
              "/home/u/.local/share");
    EXPECT_EQ(xdg_base_directory(lookup, "XDG_DATA_HOME", "", ".local/share"), std::nullopt);
}

TEST(XdgDirs, UserDirectoriesFileIsReadAsTheShellWould) {
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Fetched/\"\n"  // the last one counts
        "  XDG_MUSIC_DIR = \"/srv/music\"  \r\n"
        "XDG_PICTURES_DIR=\"$HOME\"\n"  // switched off
        "XDG_VIDEOS_DIR=\"Videos\"\n"   // neither $HOME/… nor absolute
        "XDG_TEMPLATES_DIR=\"$HOME/My\\\"Templates\"\n"
        "XDG_PUBLICSHARE_DIR=$HOME/Public\n"  // not quoted
        "XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n";
    // A value counts only if it is quoted and is absolute or starts with "$HOME/", so
    // "$HOMEWORK/x" is not taken for a path under home. A bare "$HOME" gives nullopt, and so does
    // a key that is not there.
    const struct {
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"XDG_DESKTOP_DIR", "/home/u/Desktop"}, {"XDG_DOWNLOAD_DIR", "/home/u/Fetched"},
        {"XDG_MUSIC_DIR", "/srv/music"},        {"XDG_PICTURES_DIR", std::nullopt},
        {"XDG_VIDEOS_DIR", std::nullopt},       {"XDG_TEMPLATES_DIR", "/home/u/My\"Templates"},
        {"XDG_PUBLICSHARE_DIR", std::nullopt},  {"XDG_DOCUMENTS_DIR", std::nullopt},
        {"XDG_NOT_THERE_DIR", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(xdg_user_directory(text, c.key, "/home/u"), c.expected) << c.key;
    EXPECT_EQ(xdg_user_directory("", "XDG_DESKTOP_DIR", "/home/u"), std::nullopt);
}

}  // namespace
}  // namespace qs
