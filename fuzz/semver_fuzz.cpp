// Semantic versions: up to three lines, each a version text. An accepted text is written back exactly
// as given (the grammar has one spelling per version), and precedence is a total order.
#include <compare>
#include <optional>
#include <vector>

#include "check.hpp"
#include "support/semver.hpp"

namespace {

using qs::SemVer;

std::strong_ordering flip(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = qs::fuzz::as_text(data, size);
    std::vector<SemVer> versions;
    for (int line = 0; line < 3; ++line) {
        const std::size_t newline = input.find('\n');
        const std::string_view text = input.substr(0, newline);
        if (auto version = SemVer::parse(text)) {
            QS_FUZZ_CHECK(version->to_string() == text);
            auto again = SemVer::parse(version->to_string());
            QS_FUZZ_CHECK(again.ok());
            QS_FUZZ_CHECK(*again == *version);
            QS_FUZZ_CHECK(again->build == version->build);
            versions.push_back(std::move(version).value());
        }
        if (newline == std::string_view::npos) break;
        input.remove_prefix(newline + 1);
    }
    for (const SemVer& a : versions) {
        QS_FUZZ_CHECK((a <=> a) == 0);
        for (const SemVer& b : versions) {
            QS_FUZZ_CHECK((a <=> b) == flip(b <=> a));
            QS_FUZZ_CHECK((a == b) == ((a <=> b) == 0));
            for (const SemVer& c : versions) {
                if (a < b && b < c) QS_FUZZ_CHECK(a < c);
                if (a == b && b == c) QS_FUZZ_CHECK(a == c);
            }
        }
    }
    return 0;
}
