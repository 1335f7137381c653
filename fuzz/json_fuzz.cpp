// The depth-limited JSON reader that every page call goes through. Whatever it accepts stays within
// the depth limit, prints, and reads back as the same value.
#include <algorithm>

#include "check.hpp"
#include "support/json.hpp"

namespace {

std::size_t depth(const qs::Json& value) {
    std::size_t deepest = 0;
    if (value.is_array() || value.is_object()) {
        for (const auto& child : value) deepest = std::max(deepest, depth(child));
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks a small limit now and then, so the limit's edge is reached with short inputs.
    if (size == 0) return 0;
    const std::size_t limit = data[0] < 32 ? data[0] % 8 : qs::kMaxJsonDepth;
    const std::string_view text = qs::fuzz::as_text(data + 1, size - 1);

    auto value = qs::parse_json_limited(text, limit);
    if (!value) {
        QS_FUZZ_CHECK(!value.error().empty());
        return 0;
    }
    QS_FUZZ_CHECK(depth(*value) <= limit);
    const std::string printed = qs::dump_json(*value);
    auto again = qs::parse_json_limited(printed, limit);
    QS_FUZZ_CHECK(again.ok());
    QS_FUZZ_CHECK(*again == *value);
    QS_FUZZ_CHECK(qs::dump_json(*again) == printed);
    return 0;
}
