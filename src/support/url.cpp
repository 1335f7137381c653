#include "support/url.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <vector>

namespace qs {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
unsigned char byte(char c) { return static_cast<unsigned char>(c); }
bool is_c0_or_space(char c) { return byte(c) <= 0x20; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

Error url_error(std::string_view what) { return make_error("invalid URL: " + std::string(what)); }

// The byte sets that decide which characters get percent-encoded in each URL component. Every set
// also covers C0 controls and everything above '~', so non-ASCII bytes are always encoded.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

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
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Bytes taken by the UTF-8 sequence at `i`. A malformed sequence yields its maximal valid prefix
// (at least one byte) with `valid` false, so that each such prefix becomes one U+FFFD.
struct Utf8Step {
    std::size_t length;
    bool valid;
};

Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const unsigned char c = byte(s[i]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) return {1, true};
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return {k, false};
        const unsigned char b = byte(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {k, false};
    }
    return {len, true};
}

// Strips the surrounding C0 controls and spaces, drops tabs and newlines, and replaces malformed
// UTF-8 with U+FFFD so that everything downstream can work byte by byte.
std::string clean_input(std::string_view in) {
    while (!in.empty() && is_c0_or_space(in.front())) in.remove_prefix(1);
    while (!in.empty() && is_c0_or_space(in.back())) in.remove_suffix(1);
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(in, i);
        if (step.valid) {
            out.append(in.substr(i, step.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += step.length;
    }
    return out;
}

struct SchemeInfo {
    std::string_view name;
    std::optional<std::uint16_t> port;
};

constexpr std::array<SchemeInfo, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_special_scheme(std::string_view scheme) {
    for (const auto& s : kSpecialSchemes) {
        if (s.name == scheme) return true;
    }
    return false;
}

bool is_forbidden_host_char(char c) {
    static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return kForbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_char(char c) {
    return is_forbidden_host_char(c) || byte(c) <= 0x1F || c == '%' || c == 0x7F;
}

// Parses one dotted part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix).
// Values too large for any address saturate so that the caller's range checks still reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    unsigned radix = 10;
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
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

// Whether a domain's last label makes it an IPv4 address (all digits, or a hex number).
bool ends_in_a_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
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
    std::array<std::uint16_t, 8> pieces{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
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
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return fail();
                    ++p;
                }
                pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail();
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= in.size()) return fail();
        } else if (p < in.size()) {
            return fail();
        }
        pieces[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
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
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string hex;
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

Result<std::string> parse_opaque_host(std::string_view in) {
    for (char c : in) {
        if (is_forbidden_host_char(c)) return url_error("forbidden character in host");
    }
    std::string out;
    append_encoded(out, in, EncodeSet::kC0Control);
    return out;
}

// Parses the host of a URL; special schemes get domain and IPv4 handling, others an opaque host.
Result<std::string> parse_host(std::string_view in, bool special) {
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2) return url_error("invalid IPv6 address");
        return parse_ipv6(in.substr(1, in.size() - 2));
    }
    if (!special) return parse_opaque_host(in);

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

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
    return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// A URL broken into its components while it is being parsed.
struct Parts {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque;             // the path when opaque_path
    std::vector<std::string> path;  // the segments otherwise
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    [[nodiscard]] bool special() const { return is_special_scheme(scheme); }

    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
        if (!path.empty()) path.pop_back();
    }
};

}  // namespace

class UrlParser {
public:
    static Result<Url> parse(std::string_view raw, const Url* base);

private:
    enum class State {
        kSchemeStart,
        kScheme,
        kNoScheme,
        kSpecialRelativeOrAuthority,
        kPathOrAuthority,
        kRelative,
        kRelativeSlash,
        kSpecialAuthoritySlashes,
        kSpecialAuthorityIgnoreSlashes,
        kAuthority,
        kHost,
        kPort,
        kFile,
        kFileSlash,
        kFileHost,
        kPathStart,
        kPath,
        kOpaquePath,
        kQuery,
        kFragment,
    };

    static Parts split(const Url& url);
    static Url build(const Parts& parts);
    static Result<Parts> run(std::string_view in, const std::optional<Parts>& base);
};

Parts UrlParser::split(const Url& url) {
    Parts parts;
    parts.scheme = std::string(url.scheme());
    parts.username = std::string(url.username());
    parts.password = std::string(url.password());
    if (url.has_host()) parts.host = std::string(url.host());
    parts.port = url.port();
    parts.opaque_path = url.has_opaque_path();
    const std::string_view path = url.pathname();
    if (parts.opaque_path) {
        parts.opaque = std::string(path);
    } else if (!path.empty()) {
        // A hierarchical path always starts with '/'; each further '/' starts another segment.
        std::size_t begin = 1;
        while (true) {
            const std::size_t slash = path.find('/', begin);
            parts.path.emplace_back(
                path.substr(begin, slash == std::string_view::npos ? slash : slash - begin));
            if (slash == std::string_view::npos) break;
            begin = slash + 1;
        }
    }
    if (auto q = url.query()) parts.query = std::string(*q);
    if (auto f = url.fragment()) parts.fragment = std::string(*f);
    return parts;
}

Url UrlParser::build(const Parts& parts) {
    Url url;
    std::string& h = url.href_;
    const auto here = [&h] { return static_cast<std::uint32_t>(h.size()); };
    h = parts.scheme;
    url.scheme_end_ = here();
    h += ':';
    url.username_start_ = url.username_end_ = here();
    url.password_start_ = url.password_end_ = here();
    url.host_start_ = url.host_end_ = here();
    if (parts.host) {
        h += "//";
        url.username_start_ = url.username_end_ = here();
        url.password_start_ = url.password_end_ = here();
        if (!parts.username.empty() || !parts.password.empty()) {
            h += parts.username;
            url.username_end_ = here();
            url.password_start_ = url.password_end_ = here();
            if (!parts.password.empty()) {
                h += ':';
                url.password_start_ = here();
                h += parts.password;
                url.password_end_ = here();
            }
            h += '@';
        }
        url.host_start_ = here();
        h += *parts.host;
        url.host_end_ = here();
        url.has_empty_host_ = parts.host->empty();
        if (parts.port) h += ':' + std::to_string(*parts.port);
    }
    url.port_ = parts.port;
    url.opaque_path_ = parts.opaque_path;
    if (parts.opaque_path) {
        url.path_start_ = here();
        h += parts.opaque;
    } else {
        // Without a host, a path starting with an empty segment would read back as "//host".
        if (!parts.host && parts.path.size() > 1 && parts.path[0].empty()) h += "/.";
        url.path_start_ = here();
        for (const auto& segment : parts.path) {
            h += '/';
            h += segment;
        }
    }
    url.path_end_ = here();
    if (parts.query) {
        h += '?';
        url.query_start_ = here();
        h += *parts.query;
    }
    if (parts.fragment) {
        h += '#';
        url.fragment_start_ = here();
        h += *parts.fragment;
    }
    return url;
}

Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
    if (raw.size() >= std::numeric_limits<std::uint32_t>::max() / 4) return url_error("input too long");
    std::optional<Parts> base_parts;
    if (base != nullptr) base_parts = split(*base);
    auto parts = run(clean_input(raw), base_parts);
    if (!parts) return Error{parts.error()};
    return build(*parts);
}

Result<Parts> UrlParser::run(std::string_view in, const std::optional<Parts>& base) {
    Parts url;
    State state = State::kSchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const std::size_t n = in.size();

    for (std::size_t p = 0;; ++p) {
        const bool eof = p >= n;
        const char c = eof ? '\0' : in[p];
        const std::string_view remaining = p + 1 < n ? in.substr(p + 1) : std::string_view{};
        // A slash, or for special schemes a backslash, ends a path segment or authority.
        const bool slash = !eof && (c == '/' || (c == '\\' && url.special()));

        switch (state) {
            case State::kSchemeStart:
                if (is_alpha(c)) {
                    buffer += to_lower(c);
                    state = State::kScheme;
                } else {
                    state = State::kNoScheme;
                    --p;
                }
                break;

            case State::kScheme:
                if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer += to_lower(c);
                } else if (c == ':' && !eof) {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::kFile;
                    } else if (url.special() && base && base->scheme == url.scheme) {
                        state = State::kSpecialRelativeOrAuthority;
                    } else if (url.special()) {
                        state = State::kSpecialAuthoritySlashes;
                    } else if (!remaining.empty() && remaining[0] == '/') {
                        state = State::kPathOrAuthority;
                        ++p;
                    } else {
                        url.opaque_path = true;
                        state = State::kOpaquePath;
                    }
                } else {
                    // Not a scheme after all: start over, reading the input as a relative reference.
                    buffer.clear();
                    url.scheme.clear();
                    state = State::kNoScheme;
                    p = std::numeric_limits<std::size_t>::max();
                }
                break;

            case State::kNoScheme:
                if (!base || (base->opaque_path && (eof || c != '#'))) {
                    return url_error("relative URL without a base");
                }
                if (base->opaque_path) {
                    url.scheme = base->scheme;
                    url.opaque_path = true;
                    url.opaque = base->opaque;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::kFragment;
                } else {
                    state = base->scheme == "file" ? State::kFile : State::kRelative;
                    --p;
                }
                break;

            case State::kSpecialRelativeOrAuthority:
                if (c == '/' && !eof && !remaining.empty() && remaining[0] == '/') {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::kRelative;
                    --p;
                }
                break;

            case State::kPathOrAuthority:
                if (c == '/' && !eof) {
                    state = State::kAuthority;
                } else {
                    state = State::kPath;
                    --p;
                }
                break;

            case State::kRelative:
                url.scheme = base->scheme;
                if (!eof && (c == '/' || (c == '\\' && url.special()))) {
                    state = State::kRelativeSlash;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    if (!eof && c == '?') {
                        url.query = "";
                        state = State::kQuery;
                    } else if (!eof && c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    } else if (!eof) {
                        url.query.reset();
                        url.shorten_path();
                        state = State::kPath;
                        --p;
                    }
                }
                break;

            case State::kRelativeSlash:
                if (url.special() && slash) {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                } else if (!eof && c == '/') {
                    state = State::kAuthority;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::kPath;
                    --p;
                }
                break;

            case State::kSpecialAuthoritySlashes:
                if (!eof && c == '/' && !remaining.empty() && remaining[0] == '/') {
                    ++p;
                } else {
                    --p;
                }
                state = State::kSpecialAuthorityIgnoreSlashes;
                break;

            case State::kSpecialAuthorityIgnoreSlashes:
                if (eof || (c != '/' && c != '\\')) {
                    state = State::kAuthority;
                    --p;
                }
                break;

            case State::kAuthority:
                if (!eof && c == '@') {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username, b,
                                       EncodeSet::kUserinfo);
                    }
                    buffer.clear();
                } else if (eof || slash || c == '?' || c == '#') {
                    if (at_sign_seen && buffer.empty()) return url_error("credentials without a host");
                    p -= buffer.size() + 1;
                    buffer.clear();
                    state = State::kHost;
                } else {
                    buffer += c;
                }
                break;

            case State::kHost:
                if (!eof && c == ':' && !inside_brackets) {
                    if (buffer.empty()) return url_error("missing host");
                    auto host = parse_host(buffer, url.special());
                    if (!host) return Error{host.error()};
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::kPort;
                } else if (eof || slash || c == '?' || c == '#') {
                    --p;
                    if (url.special() && buffer.empty()) return url_error("missing host");
                    auto host = parse_host(buffer, url.special());
                    if (!host) return Error{host.error()};
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::kPathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += c;
                }
                break;

            case State::kPort:
                if (is_digit(c)) {
                    buffer += c;
                } else if (eof || slash || c == '?' || c == '#') {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535) return url_error("invalid port number");
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        if (Url::default_port(url.scheme) == value) {
                            url.port.reset();
                        } else {
                            url.port = value;
                        }
                        buffer.clear();
                    }
                    state = State::kPathStart;
                    --p;
                } else {
                    return url_error("invalid port number");
                }
                break;

            case State::kFile:
                url.scheme = "file";
                url.host = "";
                if (!eof && (c == '/' || c == '\\')) {
                    state = State::kFileSlash;
                } else if (base && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (!eof && c == '?') {
                        url.query = "";
                        state = State::kQuery;
                    } else if (!eof && c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    } else if (!eof) {
                        url.query.reset();
                        if (!starts_with_windows_drive_letter(in.substr(p))) {
                            url.shorten_path();
                        } else {
                            url.path.clear();
                        }
                        state = State::kPath;
                        --p;
                    }
                } else {
                    state = State::kPath;
                    --p;
                }
                break;

            case State::kFileSlash:
                if (!eof && (c == '/' || c == '\\')) {
                    state = State::kFileHost;
                } else {
                    if (base && base->scheme == "file") {
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(in.substr(std::min(p, n))) &&
                            !base->path.empty() && is_windows_drive_letter(base->path[0], true)) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::kPath;
                    --p;
                }
                break;

            case State::kFileHost:
                if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // "file://C:/x" names a drive, not a host: the letter becomes the first segment.
                        state = State::kPath;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::kPathStart;
                    } else {
                        auto host = parse_host(buffer, true);
                        if (!host) return Error{host.error()};
                        url.host = *host == "localhost" ? std::string() : std::move(*host);
                        buffer.clear();
                        state = State::kPathStart;
                    }
                } else {
                    buffer += c;
                }
                break;

            case State::kPathStart:
                if (url.special()) {
                    state = State::kPath;
                    if (!slash) --p;
                } else if (!eof && c == '?') {
                    url.query = "";
                    state = State::kQuery;
                } else if (!eof && c == '#') {
                    url.fragment = "";
                    state = State::kFragment;
                } else if (!eof) {
                    state = State::kPath;
                    if (c != '/') --p;
                }
                break;

            case State::kPath:
                if (eof || slash || c == '?' || c == '#') {
                    if (is_double_dot(buffer)) {
                        url.shorten_path();
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (!eof && c == '?') {
                        url.query = "";
                        state = State::kQuery;
                    } else if (!eof && c == '#') {
                        url.fragment = "";
                        state = State::kFragment;
                    }
                } else {
                    append_encoded(buffer, c, EncodeSet::kPath);
                }
                break;

            case State::kOpaquePath:
                if (!eof && c == '?') {
                    url.query = "";
                    state = State::kQuery;
                } else if (!eof && c == '#') {
                    url.fragment = "";
                    state = State::kFragment;
                } else if (!eof && c == ' ') {
                    // A space right before the query or fragment is encoded so it is not lost as
                    // trailing whitespace when the URL is parsed again.
                    const bool before_delimiter =
                        !remaining.empty() && (remaining[0] == '?' || remaining[0] == '#');
                    url.opaque += before_delimiter ? "%20" : " ";
                } else if (!eof) {
                    append_encoded(url.opaque, c, EncodeSet::kC0Control);
                }
                break;

            case State::kQuery:
                if (!eof && c == '#') {
                    url.fragment = "";
                    state = State::kFragment;
                } else if (!eof) {
                    append_encoded(*url.query, c,
                                   url.special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
                }
                break;

            case State::kFragment:
                if (!eof) append_encoded(*url.fragment, c, EncodeSet::kFragment);
                break;
        }
        // Stop once the end of input has been seen by a state that did not step back onto it.
        if (p == n) break;
    }
    return url;
}

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
    for (const auto& s : kSpecialSchemes) {
        if (s.name == scheme) return s.port;
    }
    return std::nullopt;
}

Result<Url> Url::parse(std::string_view input, const Url* base) { return UrlParser::parse(input, base); }

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const {
    return std::string_view(href_).substr(username_start_, username_end_ - username_start_);
}

std::string_view Url::password() const {
    return std::string_view(href_).substr(password_start_, password_end_ - password_start_);
}

std::string_view Url::host() const {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::pathname() const {
    return std::string_view(href_).substr(path_start_, path_end_ - path_start_);
}

std::optional<std::string_view> Url::query() const {
    if (!query_start_) return std::nullopt;
    const std::size_t end = fragment_start_ ? *fragment_start_ - 1 : href_.size();
    return std::string_view(href_).substr(*query_start_, end - *query_start_);
}

std::optional<std::string_view> Url::fragment() const {
    if (!fragment_start_) return std::nullopt;
    return std::string_view(href_).substr(*fragment_start_);
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

}  // namespace qs
