// Semantic versions (major.minor.patch[-pre.release][+build.metadata]).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace qs {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // identifiers between "-" and "+"
    std::vector<std::string> build;        // identifiers after "+"

    static Result<SemVer> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;

    // Precedence order: build metadata is ignored, a pre-release sorts before its release.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    // Precedence equality (build metadata ignored).
    friend bool operator==(const SemVer& a, const SemVer& b) { return std::is_eq(a <=> b); }
};

}  // namespace qs
