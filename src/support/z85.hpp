// Z85, the base-85 text encoding of binary data in blocks of 4 bytes / 5 characters.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace qs {

// `data.size()` must be a multiple of 4; otherwise the result is an error.
Result<std::string> z85_encode(std::span<const std::byte> data);
// `text.size()` must be a multiple of 5 and hold only Z85 characters.
Result<std::vector<std::byte>> z85_decode(std::string_view text);

}  // namespace qs
