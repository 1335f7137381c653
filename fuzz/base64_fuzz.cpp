// Base64 decoding of page byte payloads, checked against an encoder written here from RFC 4648. The
// program itself only ever decodes; pages encode.
#include <cstring>
#include <string>

#include "check.hpp"
#include "support/base64.hpp"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::byte* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t block = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            block = (block << 8) | (k < n ? std::to_integer<std::uint32_t>(data[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? kAlphabet[(block >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    const std::string encoded = encode(bytes, size);
    auto decoded = qs::base64_decode(encoded);
    QS_FUZZ_CHECK(decoded.ok());
    QS_FUZZ_CHECK(decoded->size() == size);
    QS_FUZZ_CHECK(size == 0 || std::memcmp(decoded->data(), data, size) == 0);

    const std::string_view text = qs::fuzz::as_text(data, size);
    auto accepted = qs::base64_decode(text);
    if (!accepted) return 0;
    QS_FUZZ_CHECK(size % 4 == 0);
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    QS_FUZZ_CHECK(accepted->size() == size / 4 * 3 - padding);
    // Encoding what was accepted gives the text back, except that the unused low bits of the last
    // character before the padding may have been set: RFC 4648 lets a decoder ignore them.
    const std::string canonical = encode(accepted->data(), accepted->size());
    QS_FUZZ_CHECK(canonical.size() == size);
    const std::size_t last = size - padding - 1;
    for (std::size_t i = 0; i < size; ++i) {
        if (padding != 0 && i == last) {
            const auto pad_bits = static_cast<std::size_t>((1u << (2 * padding)) - 1);
            QS_FUZZ_CHECK((kAlphabet.find(canonical[i]) & ~pad_bits) ==
                          (kAlphabet.find(text[i]) & ~pad_bits));
        } else {
            QS_FUZZ_CHECK(canonical[i] == text[i]);
        }
    }
    return 0;
}
