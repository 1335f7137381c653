#include "platform/win32/wide_text.hpp"

#include <cstdio>
#include <utility>

namespace qs::win32 {

Result<std::string> take_co_text(LPWSTR text) {
    if (text == nullptr) return std::string();
    auto narrow = to_utf8(text);
    ::CoTaskMemFree(text);
    return narrow;
}

namespace {

std::string message_for(DWORD code) {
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
    // System messages end in ".\r\n"; the code follows on the same line.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "unknown error" : text;
}

}  // namespace

std::string system_error_text(DWORD code) {
    return message_for(code) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return message_for(static_cast<DWORD>(hr)) + " (HRESULT " + code + ")";
}

}  // namespace qs::win32
