/*
 * Checks that SemVer::parse splits a version text into numbers and identifiers or refuses it with
 * a reason, that to_string gives the text back, and that comparison ranks versions. The tables
 * pair a text with its expected parts or with a piece of the expected reason; in the ordering test
 * the place in the list is the expectation. Results are asserted to be ok before their values are
 * read, because ASSERT ends the test at that point.
 */
#include "support/semver.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

// Identifiers are compared as text, so the zeros of build "001" and a pre-release number too long
// for 64 bits must be kept exactly. The three main numbers are 64-bit, with 18446744073709551615
// as the largest accepted; one more is refused in the test below.
struct ValidCase {
    std::string text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

TEST(SemVer, ParsesValidTextsIntoTheirPartsAndRendersThemBack) {
    const std::vector<ValidCase> cases = {
        {"0.1.0", 0, 1, 0, {}, {}},
        {"0.0.0", 0, 0, 0, {}, {}},
        {"1.2.3", 1, 2, 3, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"18446744073709551615.0.18446744073709551615",
         18446744073709551615u,
         0,
         18446744073709551615u,
         {},
         {}},
        {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
        {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
        {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
        {"1.2.3-rc.1+build-7.0", 1, 2, 3, {"rc", "1"}, {"build-7", "0"}},
        {"1.0.0-99999999999999999999999", 1, 0, 0, {"99999999999999999999999"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SemVer::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->major, c.major);
        EXPECT_EQ(parsed->minor, c.minor);
        EXPECT_EQ(parsed->patch, c.patch);
        EXPECT_EQ(parsed->pre_release, c.pre_release);
        EXPECT_EQ(parsed->build, c.build);
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

TEST(SemVer, RejectsInvalidTextsWithAOneLineReason) {
    struct InvalidCase {
        std::string text;
        std::string reason_part;
    };
    // Some reasons depend on where the text is cut. In "-1.2.3" the hyphen already starts the
    // pre-release, so no three numbers stand before it; in "1.2.-3" what stands before it is
    // "1.2.", hence an empty patch. A second plus does not start another part but is an invalid
    // character in the build.
    const std::vector<InvalidCase> cases = {
        {"", "empty"},
        {"1", "three dot-separated numbers"},
        {"1.2", "three dot-separated numbers"},
        {"1.2.3.4", "three dot-separated numbers"},
        {"1.2.", "empty patch"},
        {".2.3", "empty major"},
        {"1..3", "empty minor"},
        {"01.2.3", "major version has a leading zero"},
        {"1.02.3", "minor version has a leading zero"},
        {"1.2.00", "patch version has a leading zero"},
        {"v1.2.3", "invalid character 'v' in major"},
        {"1.2.3 ", "invalid character ' ' in patch"},
        {" 1.2.3", "invalid character ' ' in major"},
        {"1.2.3\n", "byte 0x0A in patch"},
        {"1.2.3\xc3\xa9", "byte 0xC3 in patch"},
        {"-1.2.3", "three dot-separated numbers"},
        {"1.2.-3", "empty patch"},
        {"18446744073709551616.0.0", "major version is larger than 2^64 - 1"},
        {"1.99999999999999999999999.0", "minor version is larger"},
        {"1.2.3-", "empty pre-release identifier"},
        {"1.2.3-alpha..1", "empty pre-release identifier"},
        {"1.2.3-alpha.", "empty pre-release identifier"},
        {"1.2.3-01", "numeric pre-release identifier has a leading zero"},
        {"1.2.3-alpha.00", "numeric pre-release identifier has a leading zero"},
        {"1.2.3-alpha_beta", "invalid character '_' in pre-release identifier"},
        {"1.2.3+", "empty build metadata identifier"},
        {"1.2.3+a..b", "empty build metadata identifier"},
        {"1.2.3+a+b", "invalid character '+' in build metadata identifier"},
        {"1.2.3-a+b$", "invalid character '$' in build metadata identifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SemVer::parse(c.text);
        // The streamed to_string() is evaluated only when the assertion fails, that is, when there
        // is a version to print.
        ASSERT_FALSE(parsed.ok()) << parsed->to_string();
        EXPECT_NE(parsed.error().find(c.reason_part), std::string::npos) << parsed.error();
        // The input "1.2.3\n" holds a line break itself, so the reason has to name it as byte 0x0A
        // instead of copying it.
        EXPECT_EQ(parsed.error().find('\n'), std::string::npos) << parsed.error();
    }
}

// Numeric identifiers rank by value, even beyond 64 bits, and below those with letters or hyphens:
// 2 < 10 < "-". The others rank by ASCII code: "-" < "A" < "a". When one list is the start of the
// other, the shorter ranks lower, as alpha < alpha.1, yet a version with no pre-release ranks
// above its pre-releases.
TEST(SemVer, PrecedenceFollowsTheOrderingRules) {
    // Each text ranks strictly below the next one.
    const std::vector<std::string> ascending = {
        "0.0.1",         "0.1.0",
        "0.9.9",         "0.10.0",
        "1.0.0-0",       "1.0.0-2",
        "1.0.0-10",      "1.0.0-99999999999999999999999",
        "1.0.0--",       "1.0.0-A",
        "1.0.0-a",       "1.0.0-alpha",
        "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",    "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",         "1.0.1",
        "2.0.0",         "18446744073709551615.0.0",
    };
    std::vector<SemVer> versions;
    for (const auto& text : ascending) {
        auto parsed = SemVer::parse(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
        versions.push_back(std::move(*parsed));
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        for (std::size_t j = 0; j < versions.size(); ++j) {
            SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
            // Indexes stand for ranks: for i = 2 and j = 3, 0.9.9 against 0.10.0, both sides are
            // "less". Going through both orders and i == j also checks the reverse result and
            // equality with itself.
            EXPECT_EQ(versions[i] <=> versions[j], i <=> j);
            EXPECT_EQ(versions[i] == versions[j], i == j);
        }
    }
}

// Equality ignores the build as well, so two versions that are equal can still render differently.
TEST(SemVer, BuildMetadataDoesNotTakePartInPrecedence) {
    const auto plain = SemVer::parse("1.0.0-alpha");
    const auto with_build = SemVer::parse("1.0.0-alpha+001");
    const auto other_build = SemVer::parse("1.0.0-alpha+exp.sha.5114f85");
    ASSERT_TRUE(plain.ok() && with_build.ok() && other_build.ok());
    EXPECT_TRUE(*plain == *with_build);
    EXPECT_TRUE(*with_build == *other_build);
    EXPECT_EQ(*with_build <=> *other_build, std::strong_ordering::equal);
    // ...but the rendered text keeps it.
    EXPECT_NE(with_build->to_string(), other_build->to_string());
}

// A hyphen starts a pre-release only before the plus; otherwise "1.2.3+-" would be refused for an
// empty pre-release identifier.
TEST(SemVer, HyphensAfterThePlusBelongToTheBuild) {
    const auto parsed = SemVer::parse("1.2.3+-");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_TRUE(parsed->pre_release.empty());
    EXPECT_EQ(parsed->build, std::vector<std::string>{"-"});

    const auto both = SemVer::parse("1.2.3-a-b+c-d");
    ASSERT_TRUE(both.ok()) << both.error();
    EXPECT_EQ(both->pre_release, std::vector<std::string>{"a-b"});
    EXPECT_EQ(both->build, std::vector<std::string>{"c-d"});
}

}  // namespace
}  // namespace qs
