/*
 * Builds PNG, BMP-in-ICO and ICO bytes in memory for the image tests. PNG pixels go through
 * libpng, and a finished PNG can then have its header rewritten to claim another size. The ICO
 * side is written by hand at fixed offsets, little-endian, with each image's bytes placed after
 * the directory. PNG numbers are big-endian, hence the separate put helper. The put helpers write
 * in place, so the buffer must already reach past the offset.
 */
#include "image_fixtures.hpp"

#include <stdexcept>

#include <png.h>

namespace qs::fixtures {
namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_u32_big(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes png_file(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // libpng's macro takes `image` and `size` by name and passes no buffer, so this pass only
    // measures.
    if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    // The second call sets `size` to the bytes written, so the buffer is cut to the file's real
    // length.
    out.resize(size);
    return out;
}

Bytes test_pattern(std::uint32_t width, std::uint32_t height) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            rgba.push_back(static_cast<std::uint8_t>(x));
            rgba.push_back(static_cast<std::uint8_t>(y));
            rgba.push_back(static_cast<std::uint8_t>(x + y));
            rgba.push_back(static_cast<std::uint8_t>(255 - x));
        }
    }
    return rgba;
}

Bytes with_declared_size(Bytes png, std::uint32_t width, std::uint32_t height) {
    // Signature (8), IHDR length (4) and type (4), then width and height; the checksum covers
    // type and data (17 bytes) and follows them.
    put_u32_big(png, 16, width);
    put_u32_big(png, 20, height);
    // Type (4) and data (13) start at byte 12, so the checksum sits at 12 + 17 = 29; `png` needs
    // at least 33 bytes.
    put_u32_big(png, 29, crc32(png.data() + 12, 17));
    return png;
}

Bytes bitmap_entry(const Bitmap& bitmap) {
    Bytes out(40, 0);
    put_u32(out, 0, 40);
    put_u32(out, 4, static_cast<std::uint32_t>(bitmap.width));
    // An ICO entry's height counts colour and mask rows together; it is doubled even when `mask`
    // is empty.
    put_u32(out, 8, static_cast<std::uint32_t>(bitmap.height * 2));
    put_u16(out, 12, 1);
    put_u16(out, 14, bitmap.bit_count);
    put_u32(out, 32, static_cast<std::uint32_t>(bitmap.palette.size()));
    for (std::uint32_t color : bitmap.palette) {
        append(out, {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                     static_cast<std::uint8_t>(color >> 16), 0});
    }
    const auto padded = [](Bytes row) {
        // Rows end on a 4-byte boundary: 5 bytes become (5 + 3) / 4 * 4 = 8, and 8 stay 8.
        row.resize((row.size() + 3) / 4 * 4, 0);
        return row;
    };
    for (auto row = bitmap.colors.rbegin(); row != bitmap.colors.rend(); ++row) append(out, padded(*row));
    for (auto row = bitmap.mask.rbegin(); row != bitmap.mask.rend(); ++row) append(out, padded(*row));
    return out;
}

Bytes ico_file(const std::vector<IcoImage>& images) {
    Bytes out(6 + 16 * images.size(), 0);
    put_u16(out, 2, 1);
    put_u16(out, 4, static_cast<std::uint16_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t at = 6 + 16 * i;
        out[at] = images[i].width;
        out[at + 1] = images[i].height;
        put_u16(out, at + 4, 1);
        put_u16(out, at + 6, images[i].bit_count);
        put_u32(out, at + 8, static_cast<std::uint32_t>(images[i].data.size()));
        // The size before the append is this image's offset: with two images the first starts at 6
        // + 32 = 38.
        put_u32(out, at + 12, static_cast<std::uint32_t>(out.size()));
        append(out, images[i].data);
    }
    return out;
}

}  // namespace qs::fixtures
