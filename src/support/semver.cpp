/*
 * Parses, prints and orders semantic versions. SemVer::parse cuts the text into core, pre-release
 * and build parts, then hands the pieces to parse_number and parse_identifiers, whose errors it
 * passes on unchanged. Both refuse leading zeros in numbers, with build metadata exempt. The
 * comparison depends on that rule, because compare_identifiers ranks numeric identifiers by their
 * length first. Code that fills a SemVer without going through parse has to keep the rule itself.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace qs {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// False for an empty identifier, for which all_of alone would answer true.
bool is_numeric(std::string_view identifier) {
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// Shows one byte of the input in an error message without putting control or non-ASCII bytes into it.
std::string describe_char(char c) {
    // The cast comes before the shift because char may be signed: the byte 0xE9 would otherwise be
    // negative and index kHex out of range. With it, the message reads "byte 0xE9".
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return std::string{'\'', c, '\''};
    constexpr char kHex[] = "0123456789ABCDEF";
    return std::string{"byte 0x"} + kHex[byte >> 4] + kHex[byte & 0xf];
}

// Checks every character before converting, so the arithmetic below sees digits alone. `what`
// names the number in the error messages.
Result<std::uint64_t> parse_number(std::string_view text, const char* what) {
    if (text.empty()) return make_error(std::string{"empty "} + what + " version");
    for (const char c : text) {
        if (!is_digit(c)) {
            return make_error("invalid character " + describe_char(c) + " in " + what + " version");
        }
    }
    // A lone "0" is valid; "01" is not.
    if (text.size() > 1 && text.front() == '0') {
        return make_error(std::string{what} + " version has a leading zero");
    }
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value at 1844674407370955161, a next digit
        // of 5 passes and gives exactly 2^64 - 1, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10) {
            return make_error(std::string{what} + " version is larger than 2^64 - 1");
        }
        value = value * 10 + digit;
    }
    return value;
}

// Splits `text` at '.' into identifiers; `what` names the part in error messages.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, const char* what,
                                                   bool numeric_rules) {
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    // The last identifier is the one with no dot after it. An empty text, a doubled dot and a
    // trailing dot each produce an empty identifier, which is an error.
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view identifier =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (identifier.empty()) return make_error(std::string{"empty "} + what + " identifier");
        for (const char c : identifier) {
            if (!is_identifier_char(c)) {
                return make_error("invalid character " + describe_char(c) + " in " + what + " identifier");
            }
        }
        // Applies to identifiers made of digits alone: with numeric_rules "01" is refused but
        // "0a1" is accepted. Without them, as for build metadata, "001" is fine.
        if (numeric_rules && identifier.size() > 1 && identifier.front() == '0' && is_numeric(identifier)) {
            return make_error(std::string{"numeric "} + what + " identifier has a leading zero");
        }
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return identifiers;
}

// Numeric identifiers compare by value. Valid ones have no leading zeros, so the shorter digit string is
// the smaller number; this also keeps identifiers beyond 64 bits exact.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // "9" sorts before "10" because it is shorter; a plain text comparison would put it after.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with letters or hyphens, whatever its value.
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    if (text.empty()) return make_error("empty version text");

    // The build part starts at the first '+'; the pre-release part at the first '-' before it. The
    // core cannot contain either, so the first '-' or '+' ends it.
    const std::size_t plus = text.find('+');
    // When there is no '+', `plus` is npos and substr takes the whole text; the same holds for
    // `dash` below. In "1.2.3-a-b+c-d" the core is "1.2.3", the pre-release "a-b" and the build
    // "c-d".
    const std::string_view before_build = text.substr(0, plus);
    const std::size_t dash = before_build.find('-');
    const std::string_view core = before_build.substr(0, dash);

    SemVer version;
    const std::size_t first_dot = core.find('.');
    const std::size_t second_dot =
        first_dot == std::string_view::npos ? first_dot : core.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || core.find('.', second_dot + 1) != std::string_view::npos) {
        return make_error("expected three dot-separated numbers major.minor.patch");
    }
    QS_TRY_ASSIGN(major, parse_number(core.substr(0, first_dot), "major"));
    QS_TRY_ASSIGN(minor, parse_number(core.substr(first_dot + 1, second_dot - first_dot - 1), "minor"));
    QS_TRY_ASSIGN(patch, parse_number(core.substr(second_dot + 1), "patch"));
    version.major = major;
    version.minor = minor;
    version.patch = patch;

    // A dash with nothing after it, as in "1.2.3-", is an error, since parse_identifiers refuses
    // the empty text.
    if (dash != std::string_view::npos) {
        QS_TRY_ASSIGN(pre_release, parse_identifiers(before_build.substr(dash + 1), "pre-release", true));
        version.pre_release = std::move(pre_release);
    }
    if (plus != std::string_view::npos) {
        QS_TRY_ASSIGN(build, parse_identifiers(text.substr(plus + 1), "build metadata", false));
        version.build = std::move(build);
    }
    return version;
}

// Gives back the exact text for a version that came from parse, because leading zeros never got
// in.
std::string SemVer::to_string() const {
    std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    // The separator goes before the first identifier and '.' before the others, so an empty list
    // adds nothing.
    const auto append = [&text](char separator, const std::vector<std::string>& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            text += i == 0 ? separator : '.';
            text += identifiers[i];
        }
    };
    append('-', pre_release);
    append('+', build);
    return text;
}

// Compares from the most to the least significant part and stops at the first difference:
// 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
    if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
    if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
    // A release ranks above every pre-release of the same version.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // false orders before true, so the side without a pre-release is the greater; two releases
        // are equal.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); std::is_neq(c)) return c;
    }
    // With all shared identifiers equal, the longer list ranks higher.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace qs
