/*
 * Decodes four characters at a time through a table built at compile time, gathering 24 bits and
 * emitting up to three bytes. The first bad character ends the call with an error and drops what
 * was decoded.
 */
#include "support/base64.hpp"

#include <array>
#include <cstdint>

namespace qs {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    // '=' keeps -1 too, so padding is refused except where the decoder allows it.
    for (auto& v : table) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto kTable = make_table();

}  // namespace

Result<std::vector<std::byte>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return make_error("base64 text length is not a multiple of 4");
    std::size_t padding = 0;
    // Non-empty text has at least four characters here, so size() - 2 stays in range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::byte> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t block = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            std::int8_t v = kTable[static_cast<unsigned char>(c)];
            // "QQ==" has padding 2: positions 2 and 3 count as zero, the block is 0x410000, and
            // one byte, 0x41, comes out.
            if (c == '=' && last && j >= 4 - padding) v = 0;
            if (v < 0) return make_error("invalid base64 character");
            block = (block << 6) | static_cast<std::uint32_t>(v);
        }
        const std::size_t bytes = last ? 3 - padding : 3;
        for (std::size_t j = 0; j < bytes; ++j)
            out.push_back(static_cast<std::byte>((block >> (16 - 8 * j)) & 0xFF));
    }
    return out;
}

}  // namespace qs
