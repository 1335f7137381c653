/*
 * Turns the host text of a URL into its canonical serialisation, or an error. parse_host picks the
 * route: brackets lead to parse_ipv6, a non-special scheme to parse_opaque_host, and anything else
 * is percent-decoded, lower-cased and checked as a domain. A domain whose last label looks numeric
 * must then pass parse_ipv4, so it can never come back as a plain name. The helpers share no
 * state; each takes a view and returns a fresh string.
 */
#include "support/url_host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/url_chars.hpp"
#include "support/url_percent_encoding.hpp"

namespace qs::url_detail {
namespace {

bool is_forbidden_host_char(char c) {
    // The length is given explicitly because the first character is NUL; without it the view would
    // end there and the set would be empty.
    static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return kForbidden.find(c) != std::string_view::npos;
}

// Meant for text that is already percent-decoded, so a '%' here is either a literal one or the
// start of a broken escape.
bool is_forbidden_domain_char(char c) {
    return is_forbidden_host_char(c) || byte(c) <= 0x1F || c == '%' || c == 0x7F;
}

// Parses one dotted part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix).
// Values too large for any address saturate so that the caller's range checks still reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" leaves no digits, so the loop below never runs and the value is 0. A lone "0" is
    // too short for either prefix and is read as decimal.
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : in) {
        unsigned digit = 0;
        if (radix == 16 && is_hex(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // Clamping after each digit keeps the next step at or below 2^40 * 16 + 15, far from
        // overflowing 64 bits. 2^40 is still above the largest limit parse_ipv4 tests, which is
        // 2^32 for a single number.
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

// Whether a domain's last label makes it an IPv4 address (all digits, or a hex number).
bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        // One closing dot is ignored, so "1.2.3.4." is judged by its "4".
        domain.remove_suffix(1);
        if (domain.empty()) return false;
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = in.find('.', begin);
        if (dot == std::string_view::npos) {
            parts.push_back(in.substr(begin));
            break;
        }
        parts.push_back(in.substr(begin, dot - begin));
        begin = dot + 1;
    }
    // Drops the empty part after one closing dot. Empty parts elsewhere, as in "1..2", stay and
    // fail in parse_ipv4_number.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return url_error("IPv4 address has too many parts");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return url_error("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return url_error("IPv4 address part out of range");
    }
    const unsigned spare_bytes = static_cast<unsigned>(5 - numbers.size());
    if (numbers.back() >= (std::uint64_t{1} << (8 * spare_bytes))) {
        return url_error("IPv4 address out of range");
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Parses the text between the brackets of an IPv6 host and returns its canonical form.
Result<std::string> parse_ipv6(std::string_view in) {
    // `piece` is the index of the next 16-bit piece to fill, and `compress` is the index just
    // after the one zero piece that "::" takes up at first. Pieces start as zero, so a gap needs
    // no writing.
    std::array<std::uint16_t, 8> pieces{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives NUL, which is no digit, colon or dot, so the lookaheads below
    // need no length checks of their own.
    const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    const auto fail = [] { return url_error("invalid IPv6 address"); };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail();
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return fail();
        if (in[p] == ':') {
            // A second "::" would make the length of both gaps ambiguous.
            if (compress) return fail();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail();
            // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them
            // again as decimal. The tail fills two pieces, hence the limit of 6 on the starting
            // index.
            p -= length;
            if (piece > 6) return fail();
            std::size_t numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (in[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail();
                    }
                }
                if (!is_digit(at(p))) return fail();
                while (is_digit(at(p))) {
                    const unsigned number = static_cast<unsigned>(in[p] - '0');
                    if (!ipv4_piece) {
                        // Keeping "no digit yet" apart from 0 lets a lone "0" pass while "01" is
                        // refused.
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return fail();
                    ++p;
                }
                // Two decimal numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index
                // therefore moves on only after the second and fourth number.
                pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail();
            // An IPv4 tail ends the address; text after its fourth number has already failed in
            // the loop above.
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end is an error, while "1::" passes because its second colon
            // is still to be read.
            if (p >= in.size()) return fail();
        } else if (p < in.size()) {
            return fail();
        }
        pieces[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap.
        // For "::1", `compress` is 1 and `piece` is 2, so one swap exchanges pieces 1 and 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }

    // Serialise, collapsing the first longest run of two or more zero pieces into "::".
    std::size_t best_start = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // After an earlier piece its own ':' is already written, so one more completes the
            // "::"; only a run at the very start needs both.
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string hex;
        // Writes digits from the lowest up, without leading zeros; the test comes after the insert
        // so that a zero piece still gives "0".
        for (unsigned v = pieces[i];; v >>= 4) {
            hex.insert(hex.begin(), kHex[v & 0xF]);
            if (v < 16) break;
        }
        out += hex;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// No decoding takes place and '%' is not forbidden here, so existing escapes stay as written. An
// empty host gives an empty string.
Result<std::string> parse_opaque_host(std::string_view in) {
    for (char c : in) {
        if (is_forbidden_host_char(c)) return url_error("forbidden character in host");
    }
    std::string out;
    append_encoded(out, in, EncodeSet::kC0Control);
    return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view in, bool special) {
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2) return url_error("invalid IPv6 address");
        return parse_ipv6(in.substr(1, in.size() - 2));
    }
    if (!special) return parse_opaque_host(in);

    // Decoding comes before the checks so that an escaped character is judged like a literal one:
    // "a%2Fb" becomes "a/b" and is refused.
    const std::string domain = percent_decode(in);
    std::string ascii;
    ascii.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
        if (byte(domain[i]) >= 0x80) return url_error("IDNA hosts are not supported");
        const bool label_start = i == 0 || domain[i - 1] == '.';
        if (label_start && iequals(std::string_view(domain).substr(i, 4), "xn--")) {
            return url_error("IDNA hosts are not supported");
        }
        ascii += to_lower(domain[i]);
    }
    if (ascii.empty()) return url_error("empty host");
    for (char c : ascii) {
        if (is_forbidden_domain_char(c)) return url_error("forbidden character in host");
    }
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

}  // namespace qs::url_detail
