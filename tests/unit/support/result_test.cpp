// Errors keep their kind on every way they are passed on.
#include "support/result.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qs {
namespace {

// Gives make_error no kind. The test below expects kInvalidArgument for 'x', so that is the kind a
// bare message gets.
Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return make_error(std::string("not a digit: ") + c);
    return c - '0';
}

Result<int> lookup(int key) {
    if (key > 5) return make_error(ErrorKind::kNotFound, "no entry " + std::to_string(key));
    return key * 10;
}

// Has two failure points with different kinds: 'x' stops at parse_digit, while '7' passes it and
// stops at lookup because 7 > 5. '3' gets through both: 3, then 30, then 31.
Result<int> digit_then_entry(char c) {
    QS_TRY_ASSIGN(digit, parse_digit(c));
    QS_TRY_ASSIGN(entry, lookup(digit));
    return entry + 1;
}

// Drops the int, so an error has to cross from Result<int> to Result<void> without losing its
// message or kind.
Result<void> check_entry(char c) {
    QS_TRY(digit_then_entry(c));
    return {};
}

TEST(Result, ErrorsPassOnWithTheirMessageAndKind) {
    struct Case {
        char input;
        const char* message;  // empty: no error
        ErrorKind kind;
    };
    const Case cases[] = {
        {'3', "", ErrorKind::kInvalidArgument},
        {'x', "not a digit: x", ErrorKind::kInvalidArgument},
        {'7', "no entry 7", ErrorKind::kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Result<int> value = digit_then_entry(c.input);
        const Result<void> checked = check_entry(c.input);
        // The kind in the row without an error is a filler and is not compared.
        if (*c.message == '\0') {
            ASSERT_TRUE(value);
            EXPECT_EQ(*value, 31);
            EXPECT_TRUE(checked);
            continue;
        }
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), c.message);
        EXPECT_EQ(value.error_kind(), c.kind);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.message);
        EXPECT_EQ(checked.error_kind(), c.kind);
    }
}

TEST(Result, AContextGoesBeforeTheMessageAndTheKindStays) {
    const Result<void> missing = make_error(ErrorKind::kEngineMissing, "no runtime");
    // Takes a failed Result and gives a bare Error, with a colon and a space between context and
    // message.
    const Error error = error_with_context("failed to create webview", missing);
    EXPECT_EQ(error.message, "failed to create webview: no runtime");
    EXPECT_EQ(error.kind, ErrorKind::kEngineMissing);
    // The original is left as it was.
    EXPECT_EQ(missing.error(), "no runtime");
}

}  // namespace
}  // namespace qs
