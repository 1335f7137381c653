/*
 * Converts text between UTF-8 and UTF-16 through the Windows conversion functions. Both directions
 * work alike: handle empty text, check the length, ask the system for the output size, then
 * convert into a string of exactly that size.
 */
#include <limits>

#include "support/utf16.hpp"
#include "support/windows_headers.hpp"

namespace qs {
namespace {

// The conversion functions take int lengths.
bool fits(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

// Call this right after the failing system call, before another one can replace the thread's last
// error code.
Error failure(const char* what) {
    return make_error(std::string(what) + " (os error " + std::to_string(::GetLastError()) + ")");
}

}  // namespace

Result<std::wstring> to_utf16(std::string_view utf8) {
    // The system functions treat a length of 0 as an error, so empty text must be answered here.
    if (utf8.empty()) return std::wstring();
    if (!fits(utf8.size())) return make_error("the text is too long to convert to UTF-16");
    const int length = static_cast<int>(utf8.size());
    // With no output buffer the call only returns the size needed. The flag makes malformed input
    // fail instead of being replaced, and the explicit length means no terminator is counted.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (size <= 0) return failure("the text is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), size) !=
        size) {
        return failure("the text could not be converted to UTF-16");
    }
    return wide;
}

Result<std::string> to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (!fits(utf16.size())) return make_error("the text is too long to convert to UTF-8");
    const int length = static_cast<int>(utf16.size());
    // For UTF-8 output the last two arguments, a default character and its flag, must be null.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) return failure("the text is not valid UTF-16");
    std::string narrow(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), length, narrow.data(), size,
                              nullptr, nullptr) != size) {
        return failure("the text could not be converted to UTF-8");
    }
    return narrow;
}

}  // namespace qs
