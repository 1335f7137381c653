/*
 * Checks two choices made when a fatal stop is announced: whether a message box is shown, given
 * the console and the kind of error stream, and what text is presented. Both functions are called
 * directly with plain values, so no box opens and no process ends.
 */
#include "support/fatal_notice.hpp"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(FatalNotice, AMessageBoxOnlyWithoutConsoleAndWithoutARedirectedErrorStream) {
    // Both conditions must hold for a box: {true, Missing} fails on the console alone and {false,
    // File} on the stream alone.
    const struct {
        bool has_console;
        ErrorStream stream;
        bool box;
    } cases[] = {
        {false, ErrorStream::Missing, true},   // started from the desktop
        {false, ErrorStream::File, false},     // 2>log.txt
        {false, ErrorStream::Pipe, false},     // a test or a script reading the output
        {false, ErrorStream::Device, false},   // 2>NUL
        {false, ErrorStream::Console, false},  // a console handed down by the parent
        {true, ErrorStream::Missing, false},   // a console of its own
        {true, ErrorStream::Console, false},  {true, ErrorStream::File, false},
        {true, ErrorStream::Pipe, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fatal_stop_shows_message_box(c.has_console, c.stream), c.box)
            << "console " << c.has_console << ", stream " << static_cast<int>(c.stream);
    }
}

TEST(FatalNotice, TheTextIsTheMessageAndForAMissingRuntimeWhereToGetIt) {
    const std::string message = "Failed to setup app: failed to create webview: not found";
    // The message contains "not found" for each kind, yet even kNotFound adds nothing: the hint
    // depends on the kind, not on the wording.
    for (const ErrorKind kind :
         {ErrorKind::kInvalidArgument, ErrorKind::kNotFound, ErrorKind::kRefused, ErrorKind::kPlatform}) {
        EXPECT_EQ(fatal_notice_text(message, kind), message) << static_cast<int>(kind);
    }
    const std::string with_hint = fatal_notice_text(message, ErrorKind::kEngineMissing);
    // The message must come first and unaltered, with a blank line before the hint.
    EXPECT_TRUE(with_hint.starts_with(message + "\n\n")) << with_hint;
    EXPECT_NE(with_hint.find("WebView2 Runtime"), std::string::npos);
    EXPECT_NE(with_hint.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);
}

}  // namespace
}  // namespace qs
