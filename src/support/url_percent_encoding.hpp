// Percent-encoding and -decoding of URL components.
#pragma once

#include <string>
#include <string_view>

namespace qs::url_detail {

// The byte sets that decide which characters get percent-encoded in each URL component. Every set
// also covers C0 controls and everything above '~', so non-ASCII bytes are always encoded.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(char ch, EncodeSet set);

// Appends `c` (or each byte of `text`) to `out`, encoded when it is in `set`.
void append_encoded(std::string& out, char c, EncodeSet set);
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// Decodes every valid "%XX" sequence; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in);

}  // namespace qs::url_detail
