// Standard base64 (RFC 4648, with padding): how pages hand byte buffers to the native side.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace qs {

// Decodes padded base64; whitespace and other characters are errors.
Result<std::vector<std::byte>> base64_decode(std::string_view text);

}  // namespace qs
