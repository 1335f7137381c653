/*
 * Turns URL text into a Url, which keeps one normalised string and the positions of its components
 * in it. Url::parse goes through UrlParser: the input is cleaned, an optional base is split into
 * Parts, a state machine reads the input into new Parts, and build writes these out while
 * recording the offsets. The accessors at the end cut their views out of that string, so a view
 * must not outlive the Url or a change to it. Percent-encoding happens while reading, so build
 * copies the components as they are.
 */
#include "support/url.hpp"

#include <array>
#include <limits>
#include <vector>

#include "support/url_chars.hpp"
#include "support/url_host.hpp"
#include "support/url_percent_encoding.hpp"

namespace qs {
namespace {

using url_detail::append_encoded;
using url_detail::byte;
using url_detail::EncodeSet;
using url_detail::iequals;
using url_detail::is_alpha;
using url_detail::is_c0_or_space;
using url_detail::is_digit;
using url_detail::parse_host;
using url_detail::to_lower;
using url_detail::url_error;

// Bytes taken by the UTF-8 sequence at `i`. A malformed sequence yields its maximal valid prefix
// (at least one byte) with `valid` false, so that each such prefix becomes one U+FFFD.
struct Utf8Step {
    // How far the caller must advance; never 0, so a loop over the input always makes progress.
    std::size_t length;
    bool valid;
};

// Reads the lead byte for the length and for the range allowed in the second byte, then checks the
// continuation bytes. E2 82 at the end of the input yields {2, false}, one replacement for both
// bytes; E2 followed by '(' yields {1, false}, so the '(' survives.
Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const unsigned char c = byte(s[i]);
    std::size_t len = 0;
    // Bounds for the second byte, narrowed for four lead bytes: E0 and F0 would otherwise admit
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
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
        // Stray continuation bytes, C0 and C1 (which could start only overlong forms) and anything
        // above F4.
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
    // Tabs and newlines are dropped wherever they stand, even inside the scheme or host, so
    // positions in the result need not match those in the raw input.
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

// A scheme with special parsing rules and its default port; "file" has none.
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

// The comparison is exact, so the scheme has to be in lower case, as the parser stores it.
bool is_special_scheme(std::string_view scheme) {
    for (const auto& s : kSpecialSchemes) {
        if (s.name == scheme) return true;
    }
    return false;
}

// Accepts "C:" and "C|". With normalized_only just the ':' form counts, which is the one the path
// state stores for a leading drive segment.
bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// The letter has to stand alone as a segment: "C:/x" and "C|" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// The percent-encoded spellings of a dot count too, in either case, so "%2E" cannot be used to
// keep a dot segment in the path.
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
    // Here too absent and empty differ: an empty query keeps its '?' in the output. The same goes
    // for the fragment and its '#'.
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    [[nodiscard]] bool special() const { return is_special_scheme(scheme); }

    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
        if (!path.empty()) path.pop_back();
    }
};

}  // namespace

// The steps behind Url::parse. Only `parse` is public; it ties the other three together and build
// fills in the fields of Url directly.
class UrlParser {
public:
    static Result<Url> parse(std::string_view raw, const Url* base);

private:
    // What the next byte is taken to be part of. Each state either consumes the byte or steps back
    // so that the next state reads it again.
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

// The reverse of build, used to take a base URL apart so that run can copy single components from
// it.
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
        // "/a/b" gives the segments "a" and "b", and "/" gives one empty segment, so that build
        // restores the same path. An empty path gives none.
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
    // Components that turn out to be missing keep an empty range at a valid position, so their
    // accessors return an empty view.
    url.username_start_ = url.username_end_ = here();
    url.password_start_ = url.password_end_ = here();
    url.host_start_ = url.host_end_ = here();
    if (parts.host) {
        h += "//";
        url.username_start_ = url.username_end_ = here();
        url.password_start_ = url.password_end_ = here();
        // The '@' is written only when there are credentials, and the ':' only for a non-empty
        // password; neither belongs to a recorded range.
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
        // Recorded after the "/." prefix, so pathname() leaves it out: "web:/.//x" has the path
        // "//x", and split gets back the same two segments.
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

// Splits the base into its own copies first, so the result keeps no tie to `base`, which may be
// null.
Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
    if (raw.size() >= std::numeric_limits<std::uint32_t>::max() / 4) return url_error("input too long");
    std::optional<Parts> base_parts;
    if (base != nullptr) base_parts = split(*base);
    auto parts = run(clean_input(raw), base_parts);
    if (!parts) return parts.forward_error();
    return build(*parts);
}

// Reads the input one byte at a time. The base is already split, and its fields are copied only in
// the states where the input has left those components out. An error ends the run at once, without
// partial results.
Result<Parts> UrlParser::run(std::string_view in, const std::optional<Parts>& base) {
    Parts url;
    State state = State::kSchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const std::size_t n = in.size();

    // Runs one pass beyond the last byte, with eof set, so that each state can finish what it has
    // buffered. A state hands its byte to the next one with --p, which the loop's ++p cancels; at
    // p == 0 the unsigned value wraps around and back to 0.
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
                    // The moved-from string has no specified content, so it is cleared before the
                    // next state uses it.
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    // "file" is special as well, so it must be tested before the general cases. A
                    // special scheme equal to that of the base may still be relative, as in
                    // "http:page".
                    if (url.scheme == "file") {
                        state = State::kFile;
                    } else if (url.special() && base && base->scheme == url.scheme) {
                        state = State::kSpecialRelativeOrAuthority;
                    } else if (url.special()) {
                        state = State::kSpecialAuthoritySlashes;
                    } else if (!remaining.empty() && remaining[0] == '/') {
                        state = State::kPathOrAuthority;
                        // Skips the '/' just seen in `remaining`; the next state then looks for a
                        // second one, which would start an authority.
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
                    // The largest value wraps to 0 in the loop's ++p, so "foo/bar", which fails as
                    // a scheme at its '/', is read again from the first byte.
                    p = std::numeric_limits<std::size_t>::max();
                }
                break;

            case State::kNoScheme:
                // An opaque path has no segments to resolve against, so with such a base only a
                // reference that starts with '#' is accepted.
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
                // Two slashes start a new authority even though the scheme matches the base;
                // anything else is resolved as a relative reference.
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
                // `slash` was worked out before the scheme was copied from the base, so the
                // backslash has to be tested again here.
                if (!eof && (c == '/' || (c == '\\' && url.special()))) {
                    state = State::kRelativeSlash;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    // An empty reference keeps the path and query of the base; '?' replaces the
                    // query and '#' keeps it. Other text drops the query and the last segment: "c"
                    // against "/a/b?q" gives "/a/c".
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
                // A second slash starts a new authority; otherwise the reference is an absolute
                // path, which keeps the host, port and credentials of the base but none of its
                // path.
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
                // Missing slashes are tolerated: whether or not both are there, the next state
                // skips any number of slashes and backslashes.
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
                    // An earlier '@' turned out to be part of the credentials, so it goes back in,
                    // encoded, ahead of the text that followed it. The last '@' before the host is
                    // the one that counts.
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // The first ':' separates username from password. Any later one is
                        // password text, and so is everything after a further '@'.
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
                // A ':' inside brackets belongs to an IPv6 address, as in "[::1]:80", and does not
                // start the port.
                if (!eof && c == ':' && !inside_brackets) {
                    if (buffer.empty()) return url_error("missing host");
                    auto host = parse_host(buffer, url.special());
                    if (!host) return host.forward_error();
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::kPort;
                } else if (eof || slash || c == '?' || c == '#') {
                    // Steps back so that the path state sees the delimiter, or the end of the
                    // input, again.
                    --p;
                    if (url.special() && buffer.empty()) return url_error("missing host");
                    auto host = parse_host(buffer, url.special());
                    if (!host) return host.forward_error();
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
                            // Checked after each digit, so the number cannot overflow: it is at
                            // most 655359 before it is refused.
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
                // A file URL has a host from the start, if only an empty one, so it is written
                // with "//".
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
                        // A drive letter in the reference replaces the whole base path; other text
                        // replaces only its last segment.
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
                    // The buffer is kept on purpose here: the path state finds the letter in it
                    // and stores it as a segment.
                    if (is_windows_drive_letter(buffer)) {
                        // "file://C:/x" names a drive, not a host: the letter becomes the first segment.
                        state = State::kPath;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::kPathStart;
                    } else {
                        auto host = parse_host(buffer, true);
                        if (!host) return host.forward_error();
                        // "localhost" is the same as no host in a file URL, so both are stored as
                        // the empty one.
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
                    // The buffer holds one whole segment at this point. ".." removes the one
                    // before it, so "/a/b/../c" becomes "/a/c".
                    if (is_double_dot(buffer)) {
                        url.shorten_path();
                        // When the path ends in a dot segment, an empty segment keeps the trailing
                        // slash: "/a/b/.." becomes "/a/", and "/a/b/." becomes "/a/b/".
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        // Just the first segment can be a drive; "C|" is stored as "C:", the form
                        // that shorten_path and the base checks look for.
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
                    // This path is never split into segments, so dots and slashes in it have no
                    // special meaning.
                    append_encoded(url.opaque, c, EncodeSet::kC0Control);
                }
                break;

            case State::kQuery:
                if (!eof && c == '#') {
                    url.fragment = "";
                    state = State::kFragment;
                } else if (!eof) {
                    // `query` always has a value here, since each transition into this state sets
                    // it first; `fragment` follows the same rule below.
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

// nullopt both for "file" and for a scheme that is not in the table, so it does not tell whether a
// scheme is special.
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

// nullopt when there was no '?', an empty view when nothing followed it.
std::optional<std::string_view> Url::query() const {
    if (!query_start_) return std::nullopt;
    // The fragment starts after its '#', so the query ends one byte earlier; without a fragment it
    // runs to the end of the string.
    const std::size_t end = fragment_start_ ? *fragment_start_ - 1 : href_.size();
    return std::string_view(href_).substr(*query_start_, end - *query_start_);
}

std::optional<std::string_view> Url::fragment() const {
    if (!fragment_start_) return std::nullopt;
    return std::string_view(href_).substr(*fragment_start_);
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

}  // namespace qs
