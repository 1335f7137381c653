/*
 * Feeds JSON text to parse_json_limited and checks the value or the error that comes back, then
 * checks how dump_json prints values. The depth limit is tested at its edge, far beyond it and
 * with brackets hidden in strings. Refused input must give a short, single-line message that
 * repeats none of the bad bytes. The remaining tests cover NUL bytes, Unicode, number kinds and
 * the output format.
 */
#include "support/json.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qs {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A depth of 2 gives "[[]]". This has no spaces, so a compact dump of the parsed value must equal
// the input.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, NestingUpToTheLimitParses) {
    for (const std::size_t depth : {std::size_t{1}, kMaxJsonDepth - 1, kMaxJsonDepth}) {
        const auto parsed = parse_json_limited(nested_arrays(depth));
        ASSERT_TRUE(parsed.ok()) << depth << ": " << parsed.error();
        EXPECT_EQ(dump_json(*parsed), nested_arrays(depth));
    }
    // Objects and arrays count alike.
    std::string mixed;
    // Each round opens two levels, an object and an array, so half the limit in rounds lands
    // exactly on it: 64 * 2 = 128. The scalar in the middle adds no level.
    for (std::size_t i = 0; i < kMaxJsonDepth / 2; ++i) mixed += "{\"k\":[";
    mixed += "1";
    for (std::size_t i = 0; i < kMaxJsonDepth / 2; ++i) mixed += "]}";
    EXPECT_TRUE(parse_json_limited(mixed).ok());
}

TEST(Json, NestingOverTheLimitIsRefusedWithoutParsing) {
    const auto over = parse_json_limited(nested_arrays(kMaxJsonDepth + 1));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "JSON nesting deeper than 128 levels");

    // Deep enough that building and printing the value would exhaust the stack.
    const auto far_over = parse_json_limited(std::string(1'000'000, '[') + std::string(1'000'000, ']'));
    ASSERT_FALSE(far_over.ok());
    EXPECT_EQ(far_over.error(), "JSON nesting deeper than 128 levels");

    // The two objects use up the limit of 2 and the array is the third level. With the array
    // replaced by 1 the same text fits, and a limit of 0 still admits a bare scalar.
    const auto custom = parse_json_limited(R"({"a":{"b":[1]}})", 2);
    ASSERT_FALSE(custom.ok());
    EXPECT_EQ(custom.error(), "JSON nesting deeper than 2 levels");
    EXPECT_TRUE(parse_json_limited(R"({"a":{"b":1}})", 2).ok());
    EXPECT_TRUE(parse_json_limited("\"no nesting\"", 0).ok());
}

TEST(Json, BracketsInsideStringsDoNotCount) {
    const std::string brackets(kMaxJsonDepth * 4, '[');
    // The escaped quote must not end the string, or the "[{" after it would count as two more
    // levels and break the limit of 1. The value of "more" is the opposite trap: its backslash is
    // itself escaped, so the quote that follows does close the string.
    const std::string text = R"({"text":")" + brackets + R"(\"[{","more":"\\"})";
    const auto parsed = parse_json_limited(text, 1);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ((*parsed)["text"], brackets + "\"[{");
    EXPECT_EQ((*parsed)["more"], "\\");
}

TEST(Json, InvalidTextGetsAClearOneLineError) {
    struct Case {
        std::string text;
        std::string reason_part;
    };
    const std::vector<Case> cases = {
        {"", "unexpected end of input"},
        {"[1,2", "unexpected end of input"},
        {"[1] x", "expected end of input"},
        {"{\"a\":1} {}", "expected end of input"},
        {"{\"a\":1,}", "unexpected '}'"},
        {"\"unterminated", "missing closing quote"},
        {"\"\xff\"", "ill-formed UTF-8"},
        {"\"\xc3\"", "ill-formed UTF-8"},
        {"\"\xed\xa0\x80\"", "ill-formed UTF-8"},  // a surrogate encoded directly as UTF-8
        {"\"\xc0\xaf\"", "ill-formed UTF-8"},      // overlong form of '/'
        {R"("\ud800")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {R"("\ud800\u0041")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {R"("\udc00")", "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        {R"("\x41")", "forbidden character after backslash"},
        {"1e400", "number too large"},
        {"// comment\n1", "invalid literal"},
        {"NaN", "invalid literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_json_limited(c.text);
        // The streamed dump is evaluated only when the assertion fails, which is when a value
        // exists to print.
        ASSERT_FALSE(parsed.ok()) << dump_json(*parsed);
        EXPECT_THAT(parsed.error(), HasSubstr(c.reason_part));
        EXPECT_THAT(parsed.error(), ::testing::StartsWith("invalid JSON: "));
        EXPECT_THAT(parsed.error(), Not(HasSubstr("\n")));
        // The error does not echo the input's bytes back, so it is always valid UTF-8 of its own.
        EXPECT_THAT(parsed.error(), Not(HasSubstr("\xff")));
        EXPECT_THAT(parsed.error(), Not(HasSubstr("last read")));
    }
}

TEST(Json, ARawNulAnywhereIsRefusedNotTakenForTheEnd) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of each literal. Built from a plain character pointer,
    // the strings would end at their first NUL and the test would lose its point.
    const std::string texts[] = {
        "{\"a\":1}\0{\"b\":2}"s,  // the reader alone would stop at the NUL and parse {"a":1}
        "{\"a\":1}\0"s,          "\0"s, "[1,\0 2]"s, "\"x\0y\""s,
    };
    for (const std::string& text : texts) {
        // Dumping the text as a JSON string makes the NUL visible in the trace as an escape.
        SCOPED_TRACE(dump_json(text));
        const auto parsed = parse_json_limited(text);
        ASSERT_FALSE(parsed.ok()) << dump_json(*parsed);
        EXPECT_THAT(parsed.error(), ::testing::StartsWith("invalid JSON: a raw NUL character at byte "));
    }
    // Written as an escape, NUL is an ordinary character of a string.
    const auto escaped = parse_json_limited(R"(["a\u0000b"])");
    ASSERT_TRUE(escaped.ok()) << escaped.error();
    EXPECT_EQ((*escaped)[0].get<std::string>(), "a\0b"s);
}

TEST(Json, ErrorStaysShortWhenTheBadTokenIsHuge) {
    // A quote followed by a million letters and no closing quote makes the whole input one bad
    // token. A message that quoted it would be as long as the input.
    std::string huge_unterminated(1'000'001, 'a');
    huge_unterminated.front() = '"';
    const auto parsed = parse_json_limited(huge_unterminated);
    ASSERT_FALSE(parsed.ok());
    EXPECT_LT(parsed.error().size(), 200u) << parsed.error().substr(0, 300);

    // A 1 followed by 400,000 zeros is valid number syntax but far beyond the range of a double.
    std::string huge_digits(400'001, '0');
    huge_digits.front() = '1';
    const auto huge_number = parse_json_limited(huge_digits);
    ASSERT_FALSE(huge_number.ok());
    EXPECT_LT(huge_number.error().size(), 200u) << huge_number.error().substr(0, 300);
}

TEST(Json, ValidUnicodeAndLargeStringsParse) {
    const auto pair = parse_json_limited(R"(["\ud83d\ude00", "é€😀", "\u0000"])");
    ASSERT_TRUE(pair.ok()) << pair.error();
    // The surrogate pair joins into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // which takes these four bytes in UTF-8.
    EXPECT_EQ((*pair)[0], "\xf0\x9f\x98\x80");
    EXPECT_EQ((*pair)[1], "é€😀");
    EXPECT_EQ((*pair)[2], std::string(1, '\0'));

    const std::string big(16u << 20, 'x');
    const auto parsed = parse_json_limited("\"" + big + "\"");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_TRUE(parsed->is_string());
    // Comparing sizes through a reference avoids a copy, and a failure prints two numbers instead
    // of 16 MiB of text.
    EXPECT_EQ(parsed->get_ref<const std::string&>().size(), big.size());
}

TEST(Json, NumbersKeepTheirKind) {
    const auto parsed = parse_json_limited(R"([-1, 18446744073709551615, 1.5])");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // is_number_integer() is also true for unsigned values, so the second check is what shows that
    // -1 was stored as signed.
    EXPECT_TRUE((*parsed)[0].is_number_integer() && !(*parsed)[0].is_number_unsigned());
    EXPECT_TRUE((*parsed)[1].is_number_unsigned());
    // This is 2^64 - 1, the largest 64-bit value. A signed integer cannot hold it and a double
    // would round it to 2^64.
    EXPECT_EQ((*parsed)[1].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE((*parsed)[2].is_number_float());
}

TEST(Json, DumpIsCompactAndReplacesInvalidUtf8) {
    // The keys are given as b, then a, and come out as a, then b, so the output does not follow
    // insertion order.
    const Json value = {{"b", {1, 2}}, {"a", "é"}};
    EXPECT_EQ(dump_json(value), R"({"a":"é","b":[1,2]})");

    // Strings made inside the program can hold anything; printing them must not throw.
    const Json bad = std::string("ok\xff");
    // The stray byte is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(dump_json(bad), "\"ok\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace qs
