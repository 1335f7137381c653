// The system's own texts for Windows error codes, as UTF-8. Windows only (windows_error_text_win32.cpp).
#pragma once

#include <string>

#include "support/windows_headers.hpp"

namespace qs {

// The system's message for `code` without its closing ".\r\n"; "unknown error" when it has none.
std::string windows_error_message(DWORD code);

// "<system message> (os error <code>)"
std::string windows_error_text(DWORD code);

}  // namespace qs
