// Z85 both ways. The input is tried as text to decode and as bytes to encode; each direction must undo
// the other wherever it accepts its input, and the length rules must hold exactly.
#include <cstring>
#include <span>

#include "check.hpp"
#include "support/z85.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = qs::fuzz::as_text(data, size);
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);

    if (auto decoded = qs::z85_decode(text)) {
        QS_FUZZ_CHECK(size % 5 == 0);
        QS_FUZZ_CHECK(decoded->size() == size / 5 * 4);
        // Each accepted block of five digits stands for one 32-bit value, written one way only.
        auto again = qs::z85_encode(*decoded);
        QS_FUZZ_CHECK(again.ok());
        QS_FUZZ_CHECK(*again == text);
    }

    auto encoded = qs::z85_encode(bytes);
    QS_FUZZ_CHECK(encoded.ok() == (size % 4 == 0));
    if (encoded) {
        QS_FUZZ_CHECK(encoded->size() == size / 4 * 5);
        auto back = qs::z85_decode(*encoded);
        QS_FUZZ_CHECK(back.ok());
        QS_FUZZ_CHECK(back->size() == size);
        QS_FUZZ_CHECK(size == 0 || std::memcmp(back->data(), data, size) == 0);
    }
    return 0;
}
