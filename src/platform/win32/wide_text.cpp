/*
 * Converts system UTF-16 strings and HRESULT codes to UTF-8 text; the conversion outcome is kept
 * aside so the COM buffer is freed on failure too.
 */
#include "platform/win32/wide_text.hpp"

#include <cstdio>

namespace qs::win32 {

Result<std::string> take_co_text(LPWSTR text) {
    if (text == nullptr) return std::string();
    auto narrow = to_utf8(text);
    ::CoTaskMemFree(text);
    return narrow;
}

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return windows_error_message(static_cast<DWORD>(hr)) + " (HRESULT " + code + ")";
}

}  // namespace qs::win32
