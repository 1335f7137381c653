// Image files made in the test, byte by byte, so that each case shows the one fault it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qs::fixtures {

using Bytes = std::vector<std::uint8_t>;

// A PNG file of `width` × `height` RGBA pixels, written by libpng.
Bytes png_file(std::uint32_t width, std::uint32_t height, const Bytes& rgba);
// The pixels the fixtures use: pixel (x, y) is (x, y, x + y, 255 - x) in the low 8 bits.
Bytes test_pattern(std::uint32_t width, std::uint32_t height);
// `png` with its header claiming `width` × `height` (the header's checksum made right again).
Bytes with_declared_size(Bytes png, std::uint32_t width, std::uint32_t height);

// A BMP entry of an ICO file: header, palette, colour rows and mask rows, both bottom up. Rows are
// given top down; `colors` holds a row's bytes as stored (BGRA, BGR or palette indices, packed).
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bit_count = 32;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::vector<Bytes> colors;           // one per row, without padding
    std::vector<Bytes> mask;             // one per row, without padding; none: no mask at all
};
Bytes bitmap_entry(const Bitmap& bitmap);

struct IcoImage {
    std::uint8_t width = 0;  // as the directory says it (0 is 256)
    std::uint8_t height = 0;
    std::uint16_t bit_count = 32;
    Bytes data;
};
// An ICO file with the images in that order.
Bytes ico_file(const std::vector<IcoImage>& images);

void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value);

}  // namespace qs::fixtures
