/*
 * Sends `open` calls through the command table of a ShellIntegration whose opener records targets
 * instead of launching anything, and checks which targets get through and how a refusal reads. The
 * helper open_with builds a fresh shell from the given settings, initializes it, runs one call and
 * returns what the opener and the reply channel received. A text under "open" in the settings
 * replaces the default pattern and is anchored with ^ and $; without such a text the default
 * applies.
 */
#include "shell/shell_integration.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "no_platform.hpp"
#include "platform/platform.hpp"

namespace qs {
namespace {

using nlohmann::json;

using fakes::NoPlatform;

// An unanswered call leaves `ok` false like a refusal, but with a null value, so the tests also
// compare the refusal's text.
struct Opened {
    std::vector<std::string> targets;
    bool ok = false;
    json value;
};

// Null `settings` stands for no settings at all. Both callbacks write into the local `out`, so the
// command has to open and answer before run_command returns; a later answer would write to an
// object that is gone.
Opened open_with(const json* settings, const std::string& target) {
    Opened out;
    NoPlatform platform;
    ShellIntegration shell([&out](const std::string& t) {
        out.targets.push_back(t);
        return Result<void>();
    });
    EXPECT_TRUE(shell.initialize(settings, platform));
    PageCall call;
    call.command = "open";
    call.arguments = json{{"path", target}};
    call.reply = ReplyChannel([&out](bool ok, const json& value) {
        out.ok = ok;
        out.value = value;
    });
    EXPECT_TRUE(run_command(shell.commands(), call));
    return out;
}

// The pattern may match only the start of a target; what reaches the system is the URL parser's
// writing of a target without control characters, never more than what was checked.
TEST(ShellIntegration, OpenHandsTheSystemOnlyTheCheckedUrl) {
    const std::string fallback = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    // This pattern becomes ^.*$ and matches "not a url", yet that target is refused with the
    // pattern's text: being a valid URL is a condition of its own.
    const json anything = {{"open", ".*"}};
    struct Case {
        const json* settings;
        std::string target;
        std::string opened;  // empty: refused with the pattern's text
    };
    const Case cases[] = {
        {nullptr, "https://ab\nfile:///etc/passwd", ""},
        {nullptr, "https://ab\r\nfile:///etc/passwd", ""},
        {nullptr, std::string("https://ab\0file:///etc/passwd", 29), ""},
        {nullptr, "https://ab\tc/", ""},
        {nullptr, "https://ab/\x7f", ""},
        {nullptr, "https://ex ample.com/", ""},
        {nullptr, "https://example.com:99999/", ""},
        {&anything, "not a url", ""},
        {&anything, "https://ab\nfile:///etc/passwd", ""},
        {nullptr, "https://EXAMPLE.com/a b?q=1#f", "https://example.com/a%20b?q=1#f"},
        {nullptr, "https://example.com", "https://example.com/"},
        {nullptr, "mailto:someone@example.com", "mailto:someone@example.com"},
        {nullptr, "tel:030-1234", "tel:030-1234"},
    };
    for (const Case& c : cases) {
        // Dumped as JSON so that line breaks and the NUL show up as escapes in a failure message.
        SCOPED_TRACE(json(c.target).dump());
        const Opened out = open_with(c.settings, c.target);
        if (c.opened.empty()) {
            EXPECT_FALSE(out.ok);
            EXPECT_TRUE(out.targets.empty());
            const std::string pattern = c.settings ? "^.*$" : fallback;
            EXPECT_EQ(
                out.value,
                "Scoped command argument at position 0 was found, but failed regex validation " + pattern);
        } else {
            EXPECT_TRUE(out.ok) << out.value;
            EXPECT_EQ(out.targets, std::vector<std::string>{c.opened});
        }
    }
}

TEST(ShellIntegration, TheOpenSettingChoosesThePattern) {
    // Written without anchors; the row starting with "xhttps" is refused because they are added.
    const json custom = {{"open", "https://allowed\\.example/.*"}};
    const json not_text = {{"open", true}};
    const json other_key = {{"scope", "x"}};
    struct Case {
        const json* settings;
        std::string target;
        bool accepted;
        // Compared only in the refused rows.
        std::string pattern;
    };
    const std::string fallback = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    const Case cases[] = {
        {nullptr, "https://example.com/", true, fallback},
        {nullptr, "mailto:someone@example.com", true, fallback},
        {nullptr, "tel:123", true, fallback},
        {nullptr, "file:///etc/passwd", false, fallback},
        {nullptr, "https://", false, fallback},
        {nullptr, "javascript:alert(1)", false, fallback},
        {&not_text, "https://example.com/", true, fallback},
        {&other_key, "file:///x", false, fallback},
        {&custom, "https://allowed.example/page", true, "^https://allowed\\.example/.*$"},
        {&custom, "https://example.com/", false, "^https://allowed\\.example/.*$"},
        {&custom, "xhttps://allowed.example/", false, "^https://allowed\\.example/.*$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Opened out = open_with(c.settings, c.target);
        EXPECT_EQ(out.ok, c.accepted);
        if (c.accepted) {
            // The accepted targets are already in the form the URL parser writes, so they arrive
            // unchanged.
            EXPECT_EQ(out.targets, std::vector<std::string>{c.target});
        } else {
            EXPECT_TRUE(out.targets.empty());
            EXPECT_EQ(
                out.value,
                "Scoped command argument at position 0 was found, but failed regex validation " + c.pattern);
        }
    }
}

TEST(ShellIntegration, AnExpressionThatDoesNotCompileIsAFatalStop) {
    const json bad = {{"open", "(unclosed"}};
    // The call runs in a child process, whose exit code and error output are checked. The expected
    // text is itself a regular expression, hence the escapes; the pattern it quotes already
    // carries the added anchors.
    EXPECT_EXIT(open_with(&bad, "x"), ::testing::ExitedWithCode(101),
                "invalid regex \\^\\(unclosed\\$: missing \\)");
}

TEST(ShellIntegration, OnlyOpenIsServed) {
    NoPlatform platform;
    ShellIntegration shell([](const std::string&) { return Result<void>(); });
    ASSERT_TRUE(shell.initialize(nullptr, platform));
    // "Open" is in the list because command names are matched by exact case.
    for (const char* command : {"execute", "spawn", "stdin_write", "kill", "Open"}) {
        PageCall call;
        call.command = command;
        EXPECT_FALSE(run_command(shell.commands(), call)) << command;
        EXPECT_FALSE(call.reply.answered());
    }
}

}  // namespace
}  // namespace qs
