#include "platform/win32/wide_text.hpp"

#include <cstdio>

namespace qs::win32 {

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int length = static_cast<int>(utf16.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string take_co_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::string narrow = to_utf8(text);
    ::CoTaskMemFree(text);
    return narrow;
}

namespace {

std::string message_for(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::string text = length > 0 ? to_utf8(std::wstring_view(message, length)) : std::string();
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
