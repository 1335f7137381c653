/*
 * Converts bytes to base-85 text and back, one independent block at a time, with no padding: both
 * directions refuse a length that isn't whole blocks, and empty input gives empty output.
 */
#include "support/z85.hpp"

#include <array>
#include <cstdint>

namespace qs {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr int kNotZ85 = -1;

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    // Zero is the digit value of '0', so unused entries need a marker outside 0 to 84.
    for (int& entry : table) entry = kNotZ85;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> kDecode = make_decode_table();

}  // namespace

Result<std::string> z85_encode(std::span<const std::byte> data) {
    if (data.size() % 4 != 0) {
        return make_error("Z85 input length " + std::to_string(data.size()) + " is not a multiple of 4");
    }
    std::string text(data.size() / 4 * 5, '\0');
    std::size_t out = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t block = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // The first byte ends up highest: 00 00 00 55 (hex) gives 85.
            block = (block << 8) | std::to_integer<std::uint32_t>(data[i + k]);
        }
        // Remainders come out lowest digit first, so the five characters are filled from the
        // right: 85 becomes "00010".
        for (std::size_t k = 5; k-- > 0;) {
            text[out + k] = kAlphabet[block % 85];
            block /= 85;
        }
        out += 5;
    }
    return text;
}

Result<std::vector<std::byte>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) {
        return make_error("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
    }
    std::vector<std::byte> data(text.size() / 5 * 4);
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Five digits reach 85^5 - 1, more than 32 bits hold, so the block is summed in 64 bits.
        std::uint64_t block = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            // Where char is signed, a byte above 127 would be a negative index without the cast.
            const int digit = kDecode[static_cast<unsigned char>(text[i + k])];
            if (digit == kNotZ85) {
                return make_error("invalid Z85 character at position " + std::to_string(i + k));
            }
            block = block * 85 + static_cast<std::uint64_t>(digit);
        }
        // "#####" gets here; without this check the split below would drop its high bits and
        // return wrong bytes.
        if (block > 0xFFFFFFFFu) {
            return make_error("Z85 block at position " + std::to_string(i) + " is larger than 32 bits");
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // Shifts run 24, 16, 8, 0, restoring the encoder's byte order.
            data[out + k] = static_cast<std::byte>((block >> (8 * (3 - k))) & 0xFF);
        }
        out += 4;
    }
    return data;
}

}  // namespace qs
