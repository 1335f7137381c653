#include "support/json.hpp"

#include <string>

namespace qs {
namespace {

// Finds nesting deeper than `max_depth` without building anything. Brackets inside strings do not
// count; the scan need not judge the syntax, which the parser does afterwards.
bool nesting_exceeds(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > max_depth) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

// The library's messages start with an exception tag and may quote the offending token, which can
// be megabytes long or hold the invalid bytes themselves; neither belongs in an error reply.
std::string describe_json_error(const Json::exception& error) {
    std::string text = error.what();
    if (const std::size_t tag_end = text.find("] ");
        text.starts_with("[json.exception.") && tag_end != std::string::npos) {
        text.erase(0, tag_end + 2);
    }
    if (text.starts_with("number overflow parsing '")) return "invalid JSON: number too large for a double";
    constexpr std::string_view kLastRead = "; last read: '";
    if (const std::size_t quoted = text.find(kLastRead); quoted != std::string::npos) {
        constexpr std::string_view kExpected = "'; expected ";
        const std::size_t expected = text.rfind(kExpected);
        if (expected != std::string::npos && expected >= quoted + kLastRead.size() - 1) {
            text.erase(quoted, expected + 1 - quoted);
        } else {
            text.erase(quoted);
        }
    }
    return "invalid JSON: " + text;
}

}  // namespace

Result<Json> parse_json_limited(std::string_view text, std::size_t max_depth) {
    // The library's reader takes a NUL byte for the end of the input and ignores what follows it, so
    // text after one would pass unread. JSON has no place for a raw NUL (inside a string it is
    // written \u0000), so any is refused.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return make_error("invalid JSON: a raw NUL character at byte " + std::to_string(nul) +
                          "; inside a string it is written \\u0000");
    }
    if (nesting_exceeds(text, max_depth)) {
        return make_error("JSON nesting deeper than " + std::to_string(max_depth) + " levels");
    }
    try {
        return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const Json::exception& error) {
        return make_error(describe_json_error(error));
    }
}

std::string dump_json(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace qs
