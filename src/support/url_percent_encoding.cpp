/*
 * Escapes and unescapes URL text one byte at a time. in_encode_set decides whether a byte must be
 * escaped for a given component, both append_encoded overloads rely on that decision, and
 * percent_decode works in the other direction. No set contains '%', so encoding leaves existing
 * escapes alone, and a literal '%' is not escaped either.
 */
#include "support/url_percent_encoding.hpp"

#include "support/url_chars.hpp"

namespace qs::url_detail {

bool in_encode_set(char ch, EncodeSet set) {
    const unsigned char c = byte(ch);
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::kC0Control:
            return false;
        case EncodeSet::kFragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::kSpecialQuery:
            if (c == '\'') return true;
            // The larger sets build on smaller ones by falling through: a special query is a query
            // plus the apostrophe, and userinfo is the path set plus its own delimiters.
            [[fallthrough]];
        case EncodeSet::kQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::kUserinfo:
            if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
                c == '|') {
                return true;
            }
            [[fallthrough]];
        case EncodeSet::kPath:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
                   c == '`' || c == '{' || c == '}';
    }
    return true;
}

void append_encoded(std::string& out, char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in_encode_set(c, set)) {
        out += '%';
        // The unsigned conversion keeps the index within 0 to 15: byte 0xE9 gives "%E9".
        out += kHex[byte(c) >> 4];
        out += kHex[byte(c) & 0xF];
    } else {
        out += c;
    }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) append_encoded(out, c, set);
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Output is not scanned again, so "%2541" becomes "%41" and not "A".
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

}  // namespace qs::url_detail
