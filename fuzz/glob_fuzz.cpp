// Glob patterns: the first line of the input is the pattern, the rest the label. Besides not
// crashing, matching must agree with what a star and an escape mean.
#include <string>

#include "check.hpp"
#include "support/glob.hpp"

namespace {

using qs::GlobPattern;

GlobPattern must_compile(const std::string& pattern) {
    auto glob = GlobPattern::compile(pattern);
    QS_FUZZ_CHECK(glob.ok());
    return std::move(glob).value();
}

// A pattern that matches `label` byte for byte and nothing else.
std::string escaped(std::string_view label) {
    std::string pattern;
    for (const char c : label) {
        pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qs::fuzz::as_text(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view pattern = input.substr(0, newline);
    const std::string_view label =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    const std::string exact = escaped(label);
    const GlobPattern literal = must_compile(exact);
    QS_FUZZ_CHECK(literal.matches(label));
    QS_FUZZ_CHECK(!literal.matches(std::string(label) + "x"));
    QS_FUZZ_CHECK(must_compile("*" + exact + "*").matches("ab" + std::string(label) + "cd"));

    auto glob = GlobPattern::compile(pattern);
    if (!glob) return 0;
    QS_FUZZ_CHECK(glob->text() == pattern);
    const bool matched = glob->matches(label);
    // A star on either side can swallow what is added there, and a run of stars means one star.
    const std::string text(pattern);
    if (matched) {
        QS_FUZZ_CHECK(must_compile("*" + text).matches("zz" + std::string(label)));
        QS_FUZZ_CHECK(must_compile(text + "*").matches(std::string(label) + "zz"));
        QS_FUZZ_CHECK(must_compile("?" + text).matches("q" + std::string(label)));
    }
    QS_FUZZ_CHECK(must_compile("**" + text).matches(label) == must_compile("*" + text).matches(label));
    QS_FUZZ_CHECK(must_compile("\\" + std::string(1, '\x01') + text).matches("\x01" + std::string(label)) ==
                  matched);
    return 0;
}
