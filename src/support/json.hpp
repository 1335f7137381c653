// JSON read from outside the program (page calls): parsed with a nesting limit, so that printing
// and copying the value (both recursive) stay within the stack, and with invalid UTF-8 refused.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace qs {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses `text` as one JSON value. Fails with a clear message on a syntax error, invalid UTF-8,
// an unpaired surrogate escape, a raw NUL character anywhere in the text, or nesting deeper than
// `max_depth` arrays/objects.
Result<Json> parse_json_limited(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Serialises `value` as compact JSON; invalid UTF-8 in strings is replaced, never thrown on.
std::string dump_json(const Json& value);

}  // namespace qs
