/*
 * Checks the conversion between UTF-8 text and the system's native path form, along with joining,
 * root and absolute tests, and the current folder. The standard library's path class serves as the
 * yardstick in most tests. Windows gets extra cases, because its native form is UTF-16: conversion
 * there can fail, and drives and shares complicate the path rules.
 */
#include "support/file_path.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qs {
namespace {

using namespace std::string_view_literals;

TEST(FilePath, Utf8TextGoesToTheSystemsPathAndBackUnchanged) {
    struct Case {
        const char* name;
        std::string_view utf8;
        std::wstring_view utf16;  // what Windows is given
    };
    // The pair row needs two UTF-16 units per character: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give D83D and lower ten DE00.
    const Case cases[] = {
        {"ASCII", "C:/Users/u/AppData/Local/com.quillstone.app"sv,
         L"C:/Users/u/AppData/Local/com.quillstone.app"sv},
        {"Chinese", "/\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9/\xE6\x8A\xA5\xE5\x91\x8A.png"sv,
         L"/\u6587\u4EF6\u5939/\u62A5\u544A.png"sv},
        {"outside the BMP: a surrogate pair", "/tmp/\xF0\x9F\x98\x80 \xF0\xA0\x80\x80"sv,
         L"/tmp/\xD83D\xDE00 \xD840\xDC00"sv},
        {"accents", "\\\\server\\share\\caf\xC3\xA9"sv, L"\\\\server\\share\\caf\u00E9"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath path = path_from_utf8(c.utf8);
#ifdef _WIN32
        EXPECT_EQ(path.native(), c.utf16);
#else
        // Here the native form is the UTF-8 bytes themselves, so the utf16 column goes unread.
        EXPECT_EQ(path.native(), c.utf8);
#endif
        EXPECT_EQ(path_to_utf8(path), c.utf8);
        // The C++ library's own reading of the same text agrees.
        EXPECT_EQ(path.native(), std::filesystem::path(std::u8string(c.utf8.begin(), c.utf8.end())).native());
    }
}

TEST(FilePath, JoinsTheIdentifierUnderAFolderWithTheSystemsSeparator) {
    // The separator is a wide character on Windows, hence the cast. Only the joint uses it; the
    // slashes already in base stay as they are.
    const std::string sep(1, static_cast<char>(FilePath::preferred_separator));
    const FilePath base = path_from_utf8("/home/\xE6\x96\x87");
    EXPECT_EQ(path_to_utf8(base / path_from_utf8("\xF0\x9F\x98\x80.app")),
              "/home/\xE6\x96\x87" + sep + "\xF0\x9F\x98\x80.app");
}

TEST(FilePath, TheCurrentFolderIsTheProcesss) {
    const auto here = current_folder();
    ASSERT_TRUE(here);
    EXPECT_EQ(here->native(), std::filesystem::current_path().native());
}

#ifdef _WIN32

TEST(FilePath, TextThatIsNotUtf8GivesAnEmptyPath) {
    // In turn: a byte that UTF-8 never uses, a lead byte with its follower cut off, and an encoded
    // surrogate.
    for (const std::string_view text : {"\xFF"sv, "C:\\a\xC3"sv, "\xED\xA0\x80"sv}) {
        EXPECT_TRUE(path_from_utf8(text).empty()) << text;
    }
}

TEST(FilePath, HalfASurrogatePairInAFileNameBecomesAReplacementCharacter) {
    // A high half with nothing after it and a low half with nothing before it each become U+FFFD,
    // so such names do not survive a round trip.
    EXPECT_EQ(path_to_utf8(FilePath(std::wstring(L"C:\\a\xD800"))), "C:\\a\xEF\xBF\xBD");
    EXPECT_EQ(path_to_utf8(FilePath(std::wstring(L"\xDE00.txt"))), "\xEF\xBF\xBD.txt");
}

// The lexical rules follow the C++ library's on Windows, which serves as the reference here.
TEST(FilePath, ReadsPathsAsTheCxxLibraryDoesOnWindows) {
    const std::wstring_view paths[] = {
        L""sv,
        L"a"sv,
        L"a\\b"sv,
        L"a/b/"sv,
        L"C:"sv,
        L"C:\\"sv,
        L"C:/"sv,
        L"C:\\\\"sv,
        L"C:a"sv,
        L"C:\\a\\b"sv,
        L"c:\\a"sv,
        L"D:\\x"sv,
        L"1:\\x"sv,
        L"\\"sv,
        L"/"sv,
        L"\\a"sv,
        L"\\\\"sv,
        L"\\\\server"sv,
        L"\\\\server\\"sv,
        L"\\\\server\\share"sv,
        L"//server/share/x"sv,
        L"\\\\?\\C:\\x"sv,
        L"\\\\.\\pipe\\p"sv,
        L"\\\\\\x"sv,
        L"\u6587\\\u4EF6"sv,
    };
    for (const std::wstring_view text : paths) {
        const FilePath ours{std::wstring(text)};
        const std::filesystem::path reference{std::wstring(text)};
        SCOPED_TRACE(path_to_utf8(ours));
        EXPECT_EQ(ours.is_absolute(), reference.is_absolute());
        // An empty path equals its own empty root_path, so without the first condition the
        // reference would call it a root.
        EXPECT_EQ(ours.is_root(), !reference.empty() && reference == reference.root_path());
        // Every path is joined to every other and to itself, since the right side can replace part
        // or all of the left: "C:\a\b" joined with "\a" gives "C:\a", and with "D:\x" gives
        // "D:\x".
        for (const std::wstring_view other : paths) {
            SCOPED_TRACE("/ " + path_to_utf8(FilePath(std::wstring(other))));
            EXPECT_EQ((ours / FilePath(std::wstring(other))).native(),
                      (reference / std::wstring(other)).native());
        }
    }
}

#endif

}  // namespace
}  // namespace qs
