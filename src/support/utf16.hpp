// UTF-8 <-> UTF-16, as the Windows API takes and gives text. Windows only (utf16_win32.cpp).
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs {

// Text that is not valid in its encoding (a stray byte, half of a surrogate pair) is an error, never
// replaced: what the program reads, shows or sends must be what it was given.
Result<std::wstring> to_utf16(std::string_view utf8);
Result<std::string> to_utf8(std::wstring_view utf16);

}  // namespace qs
