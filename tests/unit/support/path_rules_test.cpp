// Both rule sets on every system: the Windows rules run here and, in the Windows build, under Wine.
#include "support/path_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

constexpr PathRules kPosix = PathRules::kPosix;
constexpr PathRules kWindows = PathRules::kWindows;

struct OneCase {
    PathRules rules;
    std::string path;
    std::string expected;
};

// Names the rule set in failure messages, since the same path text can appear under both sets with
// different results.
std::string label(PathRules rules, const std::string& path) {
    return (rules == kPosix ? "posix " : "windows ") + path;
}

TEST(PathRules, Normalize) {
    // In "../a/../../b" the a is cancelled by the ".." after it, and the next ".." has nothing
    // left to cancel, so it stays: "../../b". After a root such a surplus is dropped, as in
    // "/../..". "C:a" has a drive but no root, so its surplus stays as well: "C:..\b". "\\server"
    // names no share, so it is not a network root and its two separators shrink to one.
    const OneCase cases[] = {
        {kPosix, "", "."},
        {kPosix, "/", "/"},
        {kPosix, "//a//b/", "/a/b/"},
        {kPosix, "/a/./b/../c", "/a/c"},
        {kPosix, "/../..", "/"},
        {kPosix, "a/../..", ".."},
        {kPosix, "../a/../../b", "../../b"},
        {kPosix, "a/..", "."},
        {kPosix, "a/../", "./"},
        {kPosix, "a\\b", "a\\b"},
        {kWindows, "C:/a/b/../c", "C:\\a\\c"},
        {kWindows, "c:\\..\\a", "c:\\a"},
        {kWindows, "C:", "C:."},
        {kWindows, "C:a\\..\\..\\b", "C:..\\b"},
        {kWindows, "\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {kWindows, "//server/share", "\\\\server\\share\\"},
        {kWindows, "\\a/b\\\\c", "\\a\\b\\c"},
        {kWindows, "\\\\server", "\\server"},
        {kWindows, "a/b/", "a\\b\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_normalize(c.rules, c.path), c.expected) << label(c.rules, c.path);
}

TEST(PathRules, DirnameBasenameExtname) {
    struct Case {
        PathRules rules;
        std::string path;
        std::string dirname;
        // Empty when the path has no last name, as with a bare root or an empty path. This differs
        // from a name that is an empty string.
        std::optional<std::string> basename;
        std::string extname;
    };
    // A leading dot does not begin an extension, so ".bashrc" has none, while "a." has the
    // extension ".". A trailing separator is ignored: "a/b/" splits into "a" and "b". Under the
    // POSIX rules a backslash is an ordinary character, so "a\b.png" is a single name. The Windows
    // dirname also rewrites slashes, turning "C:/a/b.png" into "C:\a".
    const Case cases[] = {
        {kPosix, "/a/b/c.txt", "/a/b", "c.txt", ".txt"},
        {kPosix, "a/b/", "a", "b", ""},
        {kPosix, "a", ".", "a", ""},
        {kPosix, "/", "/", std::nullopt, ""},
        {kPosix, "", ".", std::nullopt, ""},
        {kPosix, "/a", "/", "a", ""},
        {kPosix, "x/.bashrc", "x", ".bashrc", ""},
        {kPosix, "x/a.tar.gz", "x", "a.tar.gz", ".gz"},
        {kPosix, "x/a.", "x", "a.", "."},
        {kPosix, "x/..", "x", "..", ""},
        {kPosix, "a\\b.png", ".", "a\\b.png", ".png"},
        {kWindows, "C:\\a\\b.png", "C:\\a", "b.png", ".png"},
        {kWindows, "C:/a/b.png", "C:\\a", "b.png", ".png"},
        {kWindows, "C:\\a", "C:\\", "a", ""},
        {kWindows, "C:a", "C:", "a", ""},
        {kWindows, "C:\\", "C:\\", std::nullopt, ""},
        {kWindows, "\\\\server\\share\\f.ico", "\\\\server\\share\\", "f.ico", ".ico"},
        {kWindows, "\\\\server\\share", "\\\\server\\share\\", std::nullopt, ""},
        {kWindows, "a\\b/c", "a\\b", "c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c.rules, c.path));
        EXPECT_EQ(path_dirname(c.rules, c.path), c.dirname);
        EXPECT_EQ(path_basename(c.rules, c.path), c.basename);
        EXPECT_EQ(path_extname(c.rules, c.path), c.extname);
    }
    // The third argument is removed only if the name ends with it and something remains in front.
    EXPECT_EQ(path_basename(kPosix, "/a/b.png", ".png"), "b");
    EXPECT_EQ(path_basename(kPosix, "/a/.png", ".png"), ".png");  // the whole name stays
    EXPECT_EQ(path_basename(kPosix, "/a/b.png", ".jpg"), "b.png");
}

TEST(PathRules, IsAbsolute) {
    const std::pair<PathRules, std::string> absolute[] = {
        {kPosix, "/"},
        {kPosix, "/a"},
        {kWindows, "C:\\"},
        {kWindows, "c:/a"},
        {kWindows, "\\\\server\\share"},
        {kWindows, "//server/share/x"},
        {kWindows, "\\\\?\\C:\\a"},
    };
    // Under the Windows rules a path needs both a drive and a separator after it, or a network
    // root. "\a" lacks the drive and "C:a" lacks the separator, so each still depends on a current
    // directory.
    const std::pair<PathRules, std::string> relative[] = {
        {kPosix, ""},    {kPosix, "a/b"},   {kPosix, "C:/a"}, {kPosix, "\\a"},   {kWindows, ""},
        {kWindows, "a"}, {kWindows, "\\a"}, {kWindows, "/a"}, {kWindows, "C:a"}, {kWindows, "C:"},
    };
    for (const auto& [rules, path] : absolute)
        EXPECT_TRUE(path_is_absolute(rules, path)) << label(rules, path);
    for (const auto& [rules, path] : relative)
        EXPECT_FALSE(path_is_absolute(rules, path)) << label(rules, path);
}

TEST(PathRules, JoinAndResolve) {
    struct Case {
        PathRules rules;
        std::vector<std::string> parts;
        std::string joined;
        std::string resolved;  // from the current directory "/home/u" or "C:\Users\u"
    };
    // Joining glues the parts together and then normalizes, so "/x", "/y", "z" gives "/x/y/z".
    // Resolving starts again at the last absolute part and gives "/y/z". With drives, "D:\d" and
    // "C:rel" disagree, so the D: part is dropped and the current directory on C: is used. "D:\d"
    // and "D:rel" share a drive and combine to "D:\d\rel". "D:rel" alone starts at the root of D:,
    // because the current directory lies on C:.
    const Case cases[] = {
        {kPosix, {}, ".", "/home/u"},
        {kPosix, {"", ""}, ".", "/home/u"},
        {kPosix, {"a", "b/", "../c"}, "a/c", "/home/u/a/c"},
        {kPosix, {"/x", "/y", "z"}, "/x/y/z", "/y/z"},
        {kPosix, {"a/", "/b"}, "a/b", "/b"},
        {kPosix, {"/", ".."}, "/", "/"},
        {kWindows, {"C:\\a", "b", "..\\c"}, "C:\\a\\c", "C:\\a\\c"},
        {kWindows, {"a", "b"}, "a\\b", "C:\\Users\\u\\a\\b"},
        {kWindows, {"\\top", "x"}, "\\top\\x", "C:\\top\\x"},
        {kWindows, {"D:\\d", "C:rel"}, "D:\\d\\C:rel", "C:\\Users\\u\\rel"},
        {kWindows, {"D:rel"}, "D:rel", "D:\\rel"},
        {kWindows, {"D:\\d", "D:rel"}, "D:\\d\\D:rel", "D:\\d\\rel"},
        {kWindows, {"\\\\srv\\sh", "a/b"}, "\\\\srv\\sh\\a\\b", "\\\\srv\\sh\\a\\b"},
        {kWindows, {"C:/"}, "C:\\", "C:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c.rules, c.joined));
        EXPECT_EQ(path_join(c.rules, c.parts), c.joined);
        // The current directory is passed in as text, so the expected results do not depend on
        // where the test runs.
        EXPECT_EQ(path_resolve(c.rules, c.parts, c.rules == kPosix ? "/home/u" : "C:\\Users\\u"), c.resolved);
    }
}

}  // namespace
}  // namespace qs
