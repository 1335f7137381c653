// Texts the Windows API hands out, as UTF-8: COM-allocated strings and the system's texts for error
// codes. Conversions themselves are support/utf16.hpp's.
#pragma once

#include <string>

#include "platform/win32/win32_api.hpp"
#include "support/result.hpp"
#include "support/utf16.hpp"
#include "support/windows_error_text.hpp"

namespace qs::win32 {

// Takes a text the system allocated with CoTaskMemAlloc, frees it, and returns it as UTF-8; null
// is the empty text.
Result<std::string> take_co_text(LPWSTR text);

// "<system message> (HRESULT 0x8007...)"
std::string hresult_text(HRESULT hr);

}  // namespace qs::win32
