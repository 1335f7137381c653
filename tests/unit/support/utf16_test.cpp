/*
 * Checks to_utf16 and to_utf8 as strict converters: valid text goes through in both directions and
 * malformed text gives an error naming the encoding, never a replacement character. This differs
 * from Url::parse, which replaces malformed bytes. The tables use sv literals, whose length is
 * fixed at compile time, so a NUL inside a text does not end it.
 */
#include "support/utf16.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qs {
namespace {

using namespace std::string_view_literals;

TEST(Utf16, ValidTextGoesBothWaysUnchanged) {
    struct Case {
        const char* name;
        std::string_view utf8;
        std::wstring_view utf16;
    };
    const Case cases[] = {
        {"empty", ""sv, L""sv},
        {"ASCII", "quillstone.exe"sv, L"quillstone.exe"sv},
        {"two and three bytes", "\xC3\xA9 \xE5\x8A\xA9\xE6\x89\x8B"sv, L"\u00E9 \u52A9\u624B"sv},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80"sv, L"\xD83D\xDE00"sv},
        {"an inner NUL is text like any other", "a\0b"sv, L"a\0b"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wide = to_utf16(c.utf8);
        ASSERT_TRUE(wide.ok()) << wide.error();
        EXPECT_EQ(*wide, c.utf16);
        const auto narrow = to_utf8(c.utf16);
        ASSERT_TRUE(narrow.ok()) << narrow.error();
        EXPECT_EQ(*narrow, c.utf8);
    }
}

TEST(Utf16, InvalidUtf8IsAnErrorNotAReplacement) {
    const std::string_view cases[] = {
        "\xFF"sv,              // never a UTF-8 byte
        "ok \xC3"sv,           // a sequence cut short
        "\xC0\xAF"sv,          // an overlong '/'
        "\xED\xA0\x80"sv,      // a surrogate, encoded on its own
        "\xF4\x90\x80\x80"sv,  // beyond U+10FFFF
    };
    for (const std::string_view text : cases) {
        // The text is printed through PrintToString, which escapes bytes that could not be shown
        // as they are.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const auto wide = to_utf16(text);
        ASSERT_FALSE(wide.ok()) << "converted to " << wide->size() << " code units";
        EXPECT_NE(wide.error().find("not valid UTF-8"), std::string::npos) << wide.error();
    }
}

TEST(Utf16, InvalidUtf16IsAnErrorNotAReplacement) {
    // A high surrogate must be followed directly by a low one, so the right two units in the wrong
    // order fail as well.
    const std::wstring_view cases[] = {
        L"\xD800"sv,        // a high surrogate alone
        L"x\xDC00y"sv,      // a low surrogate alone
        L"\xDE00\xD83D"sv,  // a pair in the wrong order
    };
    for (const std::wstring_view text : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        const auto narrow = to_utf8(text);
        ASSERT_FALSE(narrow.ok()) << "converted to " << testing::PrintToString(*narrow);
        EXPECT_NE(narrow.error().find("not valid UTF-16"), std::string::npos) << narrow.error();
    }
}

}  // namespace
}  // namespace qs
