// UTF-8 <-> UTF-16 at the Windows API boundary, and the system's texts for error codes.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does without MB_ERR_INVALID_CHARS.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);
// Takes a text the system allocated with CoTaskMemAlloc, frees it, and returns it as UTF-8.
std::string take_co_text(LPWSTR text);

// "<system message> (os error <code>)"
std::string system_error_text(DWORD code);
// "<system message> (HRESULT 0x8007...)"
std::string hresult_text(HRESULT hr);

}  // namespace qs::win32
