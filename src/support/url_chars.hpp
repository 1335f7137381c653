// Byte-level helpers shared by the URL parser, its host parser and its percent-encoding.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs::url_detail {

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Plain char may be signed, so range checks such as `>= 0x80` and shifts by 4 go through this
// conversion; without it, bytes above 0x7F could compare as negative numbers.
inline unsigned char byte(char c) { return static_cast<unsigned char>(c); }
inline bool is_c0_or_space(char c) { return byte(c) <= 0x20; }

// Expects a character that passed is_hex; there is no error result, and other input gives a
// meaningless number. For example, 'b' gives 1 + 10 = 11.
inline int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Folds only A-Z, so bytes outside ASCII must match exactly.
inline bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

inline Error url_error(std::string_view what) { return make_error("invalid URL: " + std::string(what)); }

}  // namespace qs::url_detail
