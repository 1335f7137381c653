/*
 * Compiles glob patterns and compares their verdicts on labels with expected answers. One table
 * drives a parameterized test, so each row runs as a test of its own; a second table holds
 * patterns that compile() has to refuse. The last test puts a million-byte label through a pattern
 * with three stars, where recursion or repeated backtracking would show.
 */
#include "support/glob.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qs {
namespace {

// The views point at string literals, which live as long as the program, so copies made by the
// parameter generator stay valid.
struct MatchCase {
    std::string_view pattern;
    std::string_view label;
    bool expected;
};

class GlobMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(GlobMatchTest, MatchesWholeLabel) {
    const MatchCase& c = GetParam();
    // compile() hands back a result that holds either a pattern or an error. The ASSERT has to
    // come before the first use of -> because a refused pattern leaves nothing to match with.
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.expected)
        << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
    // text() must return the source exactly as written, with escapes still in place: the two bytes
    // \* do not become a single star.
    EXPECT_EQ(glob->text(), c.pattern);
}

// Several rows defeat a matcher that lets a star settle too early. For "a*b*c" on "abcbc" the
// first c is not the end of the label, so the second star has to grow to "cb" before the last c
// fits. For "*ab" on "aab" the star must give up its empty run and take one a.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatchTest,
    ::testing::Values(
        // Literal patterns: exact, whole label, case-sensitive.
        MatchCase{"main", "main", true}, MatchCase{"main", "main2", false}, MatchCase{"main", "Main", false},
        MatchCase{"main", "mai", false}, MatchCase{"main", " main", false}, MatchCase{"main", "", false},
        MatchCase{"", "", true}, MatchCase{"", "x", false},
        // Stars: any run, including empty, and across "/" and ":".
        MatchCase{"*", "", true}, MatchCase{"*", "any/label:here", true}, MatchCase{"main*", "main", true},
        MatchCase{"main*", "main-2", true}, MatchCase{"*main", "sub/main", true},
        MatchCase{"*main", "mainx", false}, MatchCase{"m*n", "mn", true}, MatchCase{"m*n", "main", true},
        MatchCase{"m*n", "mains", false}, MatchCase{"**", "abc", true}, MatchCase{"a*b*c", "aXbYc", true},
        MatchCase{"a*b*c", "abcbc", true}, MatchCase{"a*b*c", "acb", false},
        MatchCase{"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}, MatchCase{"*ab", "aab", true},
        MatchCase{"a*", "ba", false},
        // Question mark: exactly one byte.
        MatchCase{"?", "a", true}, MatchCase{"?", "", false}, MatchCase{"?", "ab", false},
        MatchCase{"win-?", "win-1", true}, MatchCase{"win-?", "win-", false}, MatchCase{"*?", "", false},
        // Classes, ranges, negation, "]" as first member, "-" at the edges.
        MatchCase{"w[0-9]", "w5", true}, MatchCase{"w[0-9]", "wa", false}, MatchCase{"[abc]", "b", true},
        MatchCase{"[abc]", "d", false}, MatchCase{"[!abc]", "d", true}, MatchCase{"[!abc]", "a", false},
        MatchCase{"[^a-z]", "Q", true}, MatchCase{"[^a-z]", "q", false}, MatchCase{"[]]", "]", true},
        MatchCase{"[!]]", "]", false}, MatchCase{"[!]]", "x", true}, MatchCase{"[a-]", "-", true},
        MatchCase{"[-a]", "-", true}, MatchCase{"[a-c-e]", "-", true}, MatchCase{"[a-c-e]", "d", false},
        MatchCase{"[*?]", "*", true}, MatchCase{"[*?]", "x", false}, MatchCase{"[a-zA-Z_]*", "Main_1", true},
        MatchCase{"[a-z]", "A", false},
        // Escapes make metacharacters literal, also inside classes.
        MatchCase{"\\*", "*", true}, MatchCase{"\\*", "a", false}, MatchCase{"a\\?", "a?", true},
        MatchCase{"a\\?", "ab", false}, MatchCase{"\\[x]", "[x]", true}, MatchCase{"[\\]]", "]", true},
        MatchCase{"[\\!a]", "!", true}, MatchCase{"\\m\\a\\i\\n", "main", true},
        // Bytes outside ASCII are compared as bytes.
        MatchCase{"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true}, MatchCase{"[\x80-\xFF]", "\xC3", true},
        MatchCase{"[\x80-\xFF]", "a", false}));

// A "]" right after "[" or "[!" is a member, so "[]" and "[!]" never close. A backslash at the end
// of an open class is reported as the open class, not as a trailing escape. Each message must hold
// both the reason and the pattern.
TEST(GlobCompileTest, RefusesMalformedPatterns) {
    struct Bad {
        std::string_view pattern;
        std::string_view reason;
    };
    const Bad cases[] = {
        {"[abc", "unterminated character class"},
        {"main[", "unterminated character class"},
        {"[]", "unterminated character class"},
        {"[!]", "unterminated character class"},
        {"[a-", "unterminated character class"},
        {"[\\", "unterminated character class"},
        {"main\\", "trailing escape"},
        {"[z-a]", "reversed range"},
    };
    for (const Bad& bad : cases) {
        auto glob = GlobPattern::compile(bad.pattern);
        ASSERT_FALSE(glob.ok()) << bad.pattern;
        EXPECT_NE(glob.error().find(bad.reason), std::string::npos) << glob.error();
        EXPECT_NE(glob.error().find(std::string(bad.pattern)), std::string::npos) << glob.error();
    }
}

TEST(GlobMatchLongTest, LongLabelsFinishWithoutRecursion) {
    // A label far longer than any stack-based matcher could handle one frame per byte.
    const std::string label(1'000'000, 'a');
    auto glob = GlobPattern::compile("*a*a*b");
    ASSERT_TRUE(glob.ok());
    EXPECT_FALSE(glob->matches(label));
    // The first two stars take nothing and the third spans the remaining 999,998 letters up to the
    // b.
    EXPECT_TRUE(glob->matches(label + "b"));
}

}  // namespace
}  // namespace qs
