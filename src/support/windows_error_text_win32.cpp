#include <utility>

#include "support/utf16.hpp"
#include "support/windows_error_text.hpp"

namespace qs {

std::string windows_error_message(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    // A message that cannot be read is as good as none.
    std::string text;
    if (length > 0) {
        if (auto narrow = to_utf8(std::wstring_view(message, length))) text = std::move(narrow).value();
    }
    if (message != nullptr) ::LocalFree(message);
    // System messages end in ".\r\n"; callers put the code after the text on the same line.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "unknown error" : text;
}

std::string windows_error_text(DWORD code) {
    return windows_error_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace qs
