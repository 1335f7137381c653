#include "support/download_names.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qs {
namespace {

struct NameCase {
    std::string suggested;
    const char* uri;
    const char* mime_type;
    std::string expected;
};

TEST(DownloadNames, SuggestedNamesAreKeptSafeAndAddressNamesGiveWayToADefault) {
    const std::string long_stem(300, 'a');
    const std::string chinese_stem = [] {
        std::string text;
        for (int i = 0; i < 80; ++i) text += "答";  // three bytes each
        return text;
    }();
    const NameCase cases[] = {
        {"answer.txt", "http://h/a", "text/plain", "answer.txt"},
        {"回答.md", "http://h/a", "text/markdown", "回答.md"},
        // Nothing can leave the download folder or hide in it.
        {"../../.bashrc", "http://h/a", "text/plain", "_.._.bashrc"},
        {"/etc/passwd", "http://h/a", "text/plain", "_etc_passwd"},
        {"..", "http://h/a", "text/plain", "download.txt"},
        {" .hidden ", "http://h/a", "text/plain", "hidden"},
        {"a\nb\tc\x7f.txt", "http://h/a", "text/plain", "a_b_c_.txt"},
        {"win\\dows.txt", "http://h/a", "text/plain", "win_dows.txt"},
        {"", "http://h/", "application/pdf", "download.pdf"},
        {"", "http://h/", "application/x-unknown", "download"},
        // A data: address's name is its base64 tail; a blob: address's is an identifier.
        {"AAAABJRU5ErkJggg==", "data:image/png;base64,iVBORw0KGgo/AAAABJRU5ErkJggg==", "image/png",
         "download.png"},
        {"AAAABJRU5ErkJggg==.png", "data:image/png;base64,iVBORw0KGgo/AAAABJRU5ErkJggg==", "image/png",
         "download.png"},
        {"4c1f3bde-0ad7-4f7e-9a3e-2a5d0f1b7c11", "blob:http://h/4c1f3bde-0ad7-4f7e-9a3e-2a5d0f1b7c11",
         "text/csv; charset=utf-8", "download.csv"},
        // ...while a name the page gave (the download attribute) stays, however short.
        {"export.csv", "blob:http://h/4c1f3bde-0ad7-4f7e-9a3e-2a5d0f1b7c11", "text/csv", "export.csv"},
        {"x.png", "data:image/png;base64,iVBORw0KGgo/AAAAx", "image/png", "x.png"},
        // Too long for a file system: shortened before the extension, never inside a character.
        {long_stem + ".txt", "http://h/a", "text/plain", std::string(196, 'a') + ".txt"},
        {chinese_stem + ".txt", "http://h/a", "text/plain", chinese_stem.substr(0, 195) + ".txt"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(download_file_name(c.suggested, c.uri, c.mime_type), c.expected)
            << "suggested \"" << c.suggested << "\" from " << c.uri;
    }
}

TEST(DownloadNames, ATakenNameIsNumberedBeforeItsExtension) {
    EXPECT_EQ(numbered_file_name("answer.txt", 0), "answer.txt");
    EXPECT_EQ(numbered_file_name("answer.txt", 1), "answer (1).txt");
    EXPECT_EQ(numbered_file_name("backup.TAR.GZ", 2), "backup (2).TAR.GZ");
    EXPECT_EQ(numbered_file_name("README", 3), "README (3)");
    EXPECT_EQ(numbered_file_name("v1.2 notes - a sentence with a dot in it", 1),
              "v1.2 notes - a sentence with a dot in it (1)");
}

}  // namespace
}  // namespace qs
