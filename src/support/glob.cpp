/*
 * Compiles a glob into a flat token list and runs it over a label byte by byte, without recursion.
 * Compiling scans the pattern once, puts class ranges in one side array that the tokens index, and
 * reduces a pattern without wildcards to plain text. Matching then compares that text or walks the
 * tokens, testing bracket classes against their slice of the array. All of it works on bytes, so a
 * two-byte UTF-8 character needs two `?`.
 */
#include "support/glob.hpp"

#include <cstddef>
#include <limits>

namespace qs {
namespace {

// `at` is a zero-based offset into the pattern as written, escapes included.
Error malformed(std::string_view pattern, std::string_view what, std::size_t at) {
    return make_error("malformed glob pattern \"" + std::string(pattern) + "\": " + std::string(what) +
                      " at byte " + std::to_string(at));
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    // Tokens index ranges with 32 bits, and each range uses up at least one pattern byte, so this
    // limit keeps those indices and counts from wrapping.
    if (pattern.size() > std::numeric_limits<std::uint32_t>::max()) {
        return make_error("glob pattern too long");
    }
    GlobPattern glob;
    glob.text_ = std::string(pattern);
    // Escaped wildcards leave this true: `a\*` ends up as the literal text `a*`.
    bool only_bytes = true;

    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '*') {
            // A run of stars means the same as one star.
            if (glob.tokens_.empty() || glob.tokens_.back().op != Op::kAnyRun) {
                glob.tokens_.push_back({Op::kAnyRun, 0, 0, 0});
            }
            only_bytes = false;
            ++i;
        } else if (c == '?') {
            glob.tokens_.push_back({Op::kAnyByte, 0, 0, 0});
            only_bytes = false;
            ++i;
        } else if (c == '\\') {
            if (i + 1 == pattern.size()) return malformed(pattern, "trailing escape", i);
            glob.tokens_.push_back({Op::kByte, static_cast<unsigned char>(pattern[i + 1]), 0, 0});
            i += 2;
        } else if (c == '[') {
            const std::size_t open = i;
            ++i;
            Op op = Op::kClass;
            if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
                op = Op::kNegatedClass;
                ++i;
            }
            // Counted in pairs, not bytes: after `[a-z0]` the array holds a, z, 0, 0, so the next
            // class begins at 2.
            const auto range_begin = static_cast<std::uint32_t>(glob.ranges_.size() / 2);
            bool first = true;
            bool closed = false;
            // Reads one class member byte (escaped or plain) at `i`; false at the end of the pattern.
            auto read_member = [&](unsigned char& out) -> bool {
                if (i < pattern.size() && pattern[i] == '\\') ++i;
                if (i >= pattern.size()) return false;
                out = static_cast<unsigned char>(pattern[i]);
                ++i;
                return true;
            };
            while (i < pattern.size()) {
                // A "]" right after the opening bracket is a member, not the end of the class.
                if (pattern[i] == ']' && !first) {
                    closed = true;
                    ++i;
                    break;
                }
                // Cleared by the first member, so `[]a]` matches `]` or `a`, while `[]` is
                // unterminated.
                first = false;
                unsigned char lo = 0;
                // Running out of pattern leaves `closed` false, and the check after the loop
                // reports the error.
                if (!read_member(lo)) break;
                unsigned char hi = lo;
                // "a-z" is a range; a "-" before the closing bracket is a plain member.
                if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                    const std::size_t dash = i;
                    ++i;
                    if (!read_member(hi)) break;
                    if (hi < lo) return malformed(pattern, "reversed range in character class", dash);
                }
                glob.ranges_.push_back(static_cast<char>(lo));
                glob.ranges_.push_back(static_cast<char>(hi));
            }
            if (!closed) return malformed(pattern, "unterminated character class", open);
            const auto range_count = static_cast<std::uint32_t>(glob.ranges_.size() / 2) - range_begin;
            glob.tokens_.push_back({op, 0, range_begin, range_count});
            only_bytes = false;
        } else {
            glob.tokens_.push_back({Op::kByte, static_cast<unsigned char>(c), 0, 0});
            ++i;
        }
    }

    // The empty pattern also comes here, and so matches only the empty label.
    if (only_bytes) {
        glob.literal_ = true;
        glob.literal_text_.reserve(glob.tokens_.size());
        for (const Token& token : glob.tokens_) glob.literal_text_.push_back(static_cast<char>(token.byte));
        glob.tokens_.clear();
    }
    return glob;
}

bool GlobPattern::class_matches(const Token& token, unsigned char c) const noexcept {
    bool in_class = false;
    for (std::uint32_t r = token.range_begin; r < token.range_begin + token.range_count; ++r) {
        // Widening before the multiplication keeps the doubled index from wrapping at 32 bits.
        // Comparing as unsigned gives bytes above 0x7F the same order that compile() checked.
        const auto lo = static_cast<unsigned char>(ranges_[std::size_t{2} * r]);
        const auto hi = static_cast<unsigned char>(ranges_[std::size_t{2} * r + 1]);
        if (lo <= c && c <= hi) {
            in_class = true;
            break;
        }
    }
    return token.op == Op::kClass ? in_class : !in_class;
}

bool GlobPattern::matches(std::string_view label) const noexcept {
    if (literal_) return label == literal_text_;

    // Classic star backtracking: remember the last star and the label position it started at;
    // on a mismatch let that star swallow one more byte. Earlier stars never need revisiting
    // because every other token consumes exactly one byte.
    constexpr std::size_t kNoStar = std::numeric_limits<std::size_t>::max();
    const std::size_t count = tokens_.size();
    std::size_t t = 0;
    std::size_t s = 0;
    std::size_t resume_token = kNoStar;
    std::size_t resume_label = 0;
    // Example: `a*bc` on `abbc`. The star is noted at label position 1; `b` matches there, but `c`
    // fails at 2. The star then swallows one byte, and `bc` matches from 2.
    while (s < label.size()) {
        if (t < count) {
            const Token& token = tokens_[t];
            const auto c = static_cast<unsigned char>(label[s]);
            bool consumed = false;
            switch (token.op) {
                case Op::kAnyRun:
                    // The star starts by matching nothing: the token index moves past it while the
                    // label position stays.
                    resume_token = ++t;
                    resume_label = s;
                    continue;
                case Op::kByte:
                    consumed = token.byte == c;
                    break;
                case Op::kAnyByte:
                    consumed = true;
                    break;
                case Op::kClass:
                case Op::kNegatedClass:
                    consumed = class_matches(token, c);
                    break;
            }
            if (consumed) {
                ++t;
                ++s;
                continue;
            }
        }
        // Reached on a mismatch, and also when the tokens run out before the label does.
        if (resume_token == kNoStar) return false;
        t = resume_token;
        s = ++resume_label;
    }
    while (t < count && tokens_[t].op == Op::kAnyRun) ++t;
    // The label is used up, so any token left other than a star lacks the byte it needs.
    return t == count;
}

}  // namespace qs
