// Glob patterns matched against a whole label: `*` any run, `?` one byte, `[...]` a class
// (`[!...]` or `[^...]` negated, `a-z` ranges, `\` escapes). Case-sensitive, iterative.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace qs {

class GlobPattern {
public:
    // Fails on a malformed pattern (an unterminated class, a trailing escape, a reversed range).
    static Result<GlobPattern> compile(std::string_view pattern);
    [[nodiscard]] bool matches(std::string_view label) const noexcept;
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    enum class Op : std::uint8_t { kByte, kAnyByte, kAnyRun, kClass, kNegatedClass };
    // Every token but kAnyRun consumes exactly one byte of the label, which is what lets the
    // matcher backtrack to the last star only.
    struct Token {
        Op op;
        unsigned char byte;         // kByte
        std::uint32_t range_begin;  // kClass/kNegatedClass: index of the first pair in ranges_
        std::uint32_t range_count;
    };

    GlobPattern() = default;
    [[nodiscard]] bool class_matches(const Token& token, unsigned char c) const noexcept;

    std::string text_;
    // A pattern without wildcards is kept as its unescaped text and compared directly.
    std::string literal_text_;
    bool literal_ = false;
    std::vector<Token> tokens_;
    // Inclusive byte ranges of the classes, two bytes per range (a single byte is a range of one).
    std::string ranges_;
};

}  // namespace qs
