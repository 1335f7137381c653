// Paths of the file system, and their UTF-8 text (the encoding pages and the manifest use).
//
// POSIX: std::filesystem::path itself. Windows: the path's UTF-16 text with the few lexical
// operations the program needs. There std::filesystem::path converts through the C++ run time's
// codecvt facets whatever it is given, and a statically linked program that uses it carries every
// locale facet of the library, most of the executable's size; the Windows API takes the UTF-16 text
// as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <filesystem>
#endif

namespace qs {

#ifdef _WIN32

class FilePath {
public:
    using value_type = wchar_t;
    using string_type = std::wstring;
    static constexpr value_type preferred_separator = L'\\';

    FilePath() = default;
    FilePath(std::wstring native) : native_(std::move(native)) {}  // NOLINT(google-explicit-constructor)
    FilePath(const wchar_t* native) : native_(native) {}           // NOLINT(google-explicit-constructor)

    [[nodiscard]] const std::wstring& native() const noexcept { return native_; }
    [[nodiscard]] const wchar_t* c_str() const noexcept { return native_.c_str(); }
    [[nodiscard]] bool empty() const noexcept { return native_.empty(); }

    // As std::filesystem::path of the C++ library on Windows: a drive ("C:") and a root directory
    // after it. "\a" (the current drive), "C:a" (drive C's current directory) and, as that library
    // reads them, "\\server\share\a" and "\\?\C:\a" are relative.
    [[nodiscard]] bool is_absolute() const noexcept;
    // Nothing but a root: "C:\", "C:", "\".
    [[nodiscard]] bool is_root() const noexcept;

    // As std::filesystem::path's: an absolute `other`, or one on another drive, takes the place of
    // this path; one that starts at a root directory keeps only this path's root name; otherwise
    // it follows a separator (none after a separator or a bare root name).
    FilePath& operator/=(const FilePath& other);
    friend FilePath operator/(FilePath left, const FilePath& right) {
        left /= right;
        return left;
    }

    // The same text; "C:/a" and "C:\a" differ.
    friend bool operator==(const FilePath&, const FilePath&) = default;

private:
    std::wstring native_;
};

#else

using FilePath = std::filesystem::path;

#endif

// The path that UTF-8 `text` spells. Windows: text that is not valid UTF-8 gives an empty path,
// which names nothing (pages' text has passed the JSON reader, which refuses invalid UTF-8).
FilePath path_from_utf8(std::string_view text);

// The path's text in UTF-8. Windows: half of a surrogate pair, which a file name may hold, becomes
// U+FFFD.
std::string path_to_utf8(const FilePath& path);

// The process's current directory; none when the system cannot say.
std::optional<FilePath> current_folder();

}  // namespace qs
