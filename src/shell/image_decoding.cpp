/*
 * Decodes PNG and ICO bytes into RGBA rows, top row first and without padding. decode_image()
 * picks the decoder by the leading bytes; the ICO path reads the directory, keeps one entry and
 * passes its data to the PNG or the bitmap decoder. Both of those take the size from the image
 * data itself and put it through check_image_size() before they allocate pixels. The functions
 * share no mutable state, and malformed input comes back as an error Result.
 */
#include "shell/image_decoding.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <png.h>

namespace qs {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

bool starts_with_ico_header(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0;
}

// Reads little-endian: 0x34 0x12 gives 0x1234. The caller must have checked that `at + 1` lies
// inside the span; u32() and i32() need `at + 3`.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::int32_t i32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(u32(bytes, at));
}

Error corrupt_ico(const std::string& why) { return make_error("the ICO file is corrupt: " + why); }

// One entry of an ICO file's directory.
struct IcoEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bit_count = 0;
    std::span<const std::uint8_t> data;
};

// A BMP entry of an ICO file: a BITMAPINFOHEADER, a palette for up to 8 bits a pixel, the colour
// rows and the 1-bit transparency (AND) mask, both bottom up with rows padded to 4 bytes.
Result<DecodedImage> decode_ico_bitmap(std::span<const std::uint8_t> data, const ImageLimits& limits) {
    if (data.size() < 40) return corrupt_ico("a bitmap entry is shorter than its header");
    const std::uint32_t header_size = u32(data, 0);
    // A header longer than 40 bytes is accepted; the palette then starts where that header ends.
    if (header_size < 40 || header_size > data.size())
        return corrupt_ico("a bitmap entry has a header size of " + std::to_string(header_size));
    const std::int32_t width = i32(data, 4);
    const std::int32_t double_height = i32(data, 8);  // colour rows and mask rows
    const std::uint16_t bit_count = u16(data, 14);
    const std::uint32_t compression = u32(data, 16);
    const std::uint32_t colors_used = u32(data, 32);
    // The height counts colour and mask rows together: 32 × 64 here is a 32 × 32 image. An odd
    // height cannot be halved, and a negative one is refused too.
    if (width <= 0 || double_height <= 0 || double_height % 2 != 0)
        return corrupt_ico("a bitmap entry declares " + std::to_string(width) + " × " +
                           std::to_string(double_height) + " pixels");
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(double_height) / 2;
    QS_TRY(check_image_size(w, h, limits));
    if (compression != 0) return make_error("compressed bitmap entries in ICO files are not supported");
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32)
        return make_error("bitmap entries of " + std::to_string(bit_count) +
                          " bits a pixel are not supported");

    std::uint64_t palette_size = 0;
    if (bit_count <= 8) {
        const std::uint64_t most = std::uint64_t{1} << bit_count;
        if (colors_used > most)
            return corrupt_ico("a bitmap entry's palette is larger than its pixels allow");
        palette_size = colors_used == 0 ? most : colors_used;
    }
    const std::uint64_t palette_at = header_size;
    // Rounds a row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, so 12 bytes of which 9 are used.
    const std::uint64_t color_stride = (w * bit_count + 31) / 32 * 4;
    const std::uint64_t mask_stride = (w + 31) / 32 * 4;
    const std::uint64_t colors_at = palette_at + palette_size * 4;
    const std::uint64_t mask_at = colors_at + color_stride * h;
    // Covers the palette as well, which lies before the colours. A header that declares a large
    // size over too few bytes fails here, before the pixel buffer is allocated.
    if (mask_at > data.size()) return corrupt_ico("a bitmap entry's pixels reach past its end");
    // A missing or cut-off mask is not an error; the alpha from the colour pass then stands.
    const bool has_mask = mask_at + mask_stride * h <= data.size();

    DecodedImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.rgba.resize(w * h * 4);
    bool any_alpha = false;
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint64_t row = h - 1 - y;  // stored bottom up
        const std::uint8_t* colors = data.data() + colors_at + row * color_stride;
        std::uint8_t* out = image.rgba.data() + y * w * 4;
        for (std::uint64_t x = 0; x < w; ++x, out += 4) {
            if (bit_count == 32) {
                const std::uint8_t* p = colors + x * 4;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = p[3];
                any_alpha = any_alpha || p[3] != 0;
            } else if (bit_count == 24) {
                const std::uint8_t* p = colors + x * 3;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = 255;
            } else {
                const std::uint64_t bit = x * bit_count;
                // Pixels fill a byte from its high bits. At 4 bits a pixel, x = 3 starts at bit
                // 12, so it is in byte 1 with shift 8 - 4 - 4 = 0, the low half.
                const unsigned shift = 8 - bit_count - static_cast<unsigned>(bit % 8);
                const unsigned index = (colors[bit / 8] >> shift) & ((1u << bit_count) - 1);
                // Happens when `colors_used` is short: with 10 colours at 4 bits, index 12 would
                // read beyond the palette into the pixel rows.
                if (index >= palette_size) return corrupt_ico("a pixel names a colour the palette lacks");
                const std::uint8_t* entry = data.data() + palette_at + std::size_t{index} * 4;
                out[0] = entry[2];
                out[1] = entry[1];
                out[2] = entry[0];
                out[3] = 255;
            }
        }
    }
    // The mask decides transparency where the colours carry no alpha of their own: all but 32-bit
    // entries, and 32-bit ones whose alpha is zero throughout (drawn for systems without alpha).
    if (has_mask && !(bit_count == 32 && any_alpha)) {
        for (std::uint64_t y = 0; y < h; ++y) {
            const std::uint8_t* mask = data.data() + mask_at + (h - 1 - y) * mask_stride;
            std::uint8_t* out = image.rgba.data() + y * w * 4;
            for (std::uint64_t x = 0; x < w; ++x) {
                // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted by 7 - 2 = 5.
                const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
                out[x * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return image;
}

}  // namespace

// A value equal to its limit passes. Under the default limits 8192 × 8192 needs exactly 256 MiB
// and is allowed, while 16384 × 16384 passes the side test but needs 1 GiB and is refused.
Result<void> check_image_size(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
    const std::string size = std::to_string(width) + " × " + std::to_string(height);
    if (width == 0 || height == 0) return make_error("an image of " + size + " pixels has no pixels");
    if (width > limits.max_side || height > limits.max_side) {
        return make_error("an image of " + size + " pixels is too large; at most " +
                          std::to_string(limits.max_side) + " pixels a side are allowed");
    }
    // Both sides are within max_side, so the product cannot overflow.
    if (width * height * 4 > limits.max_decoded_bytes) {
        return make_error("an image of " + size + " pixels is too large; at most " +
                          std::to_string(limits.max_decoded_bytes) + " bytes of pixels are allowed");
    }
    return {};
}

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
    if (starts_with_png_signature(bytes)) return decode_png(bytes, limits);
    if (starts_with_ico_header(bytes)) return decode_ico(bytes, limits);
    return make_error("the data is not a PNG or ICO image");
}

// Works in two steps: the begin call parses the header, which gives the size to check, and the
// finish call decodes into the buffer. libpng reads from `bytes` in both, so the data must stay
// alive until the end.
Result<DecodedImage> decode_png(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // The simplified reader keeps libpng's errors inside libpng and reports them in `message`.
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        std::string why = png.message;
        png_image_free(&png);
        return make_error("the PNG image is corrupt: " + why);
    }
    if (auto fits = check_image_size(png.width, png.height, limits); !fits) {
        // An early exit must free what the begin call allocated; png_image_finish_read() cleans up
        // by itself once it runs.
        png_image_free(&png);
        return fits.forward_error();
    }
    // Must come before PNG_IMAGE_SIZE, which computes from the format, here 4 bytes a pixel. It
    // also makes libpng convert grey and palette images to RGBA.
    png.format = PNG_FORMAT_RGBA;
    DecodedImage image;
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
        std::string why = png.message;
        png_image_free(&png);
        return make_error("the PNG image is corrupt: " + why);
    }
    return image;
}

Result<DecodedImage> decode_ico(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
    if (bytes.size() < 6) return corrupt_ico("it is shorter than its header");
    if (u16(bytes, 0) != 0 || u16(bytes, 2) != 1) return corrupt_ico("its header is not an icon's");
    const std::uint16_t count = u16(bytes, 4);
    if (count == 0) return corrupt_ico("it holds no image");
    const std::uint64_t directory_end = 6 + std::uint64_t{16} * count;
    if (directory_end > bytes.size()) return corrupt_ico("its directory reaches past the end of the file");

    std::optional<IcoEntry> best;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + std::size_t{16} * i;
        IcoEntry entry;
        // One byte cannot hold 256, so 0 stands for it.
        entry.width = bytes[at] == 0 ? 256 : bytes[at];
        entry.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        entry.bit_count = u16(bytes, at + 6);
        const std::uint64_t length = u32(bytes, at + 8);
        const std::uint64_t offset = u32(bytes, at + 12);
        // Every entry is checked, so a bad one fails the file even if another would have been
        // chosen. With 3 entries the directory ends at 6 + 48 = 54, and no image may start before
        // that. The sum is 64-bit, since two 32-bit fields could wrap.
        if (length == 0 || offset < directory_end || offset + length > bytes.size()) {
            return corrupt_ico("image " + std::to_string(i + 1) + " lies outside the file (offset " +
                               std::to_string(offset) + ", " + std::to_string(length) + " bytes, file of " +
                               std::to_string(bytes.size()) + " bytes)");
        }
        entry.data = bytes.subspan(offset, length);
        const auto area = [](const IcoEntry& e) { return std::uint64_t{e.width} * e.height; };
        // Area decides first, then bit depth, and the earlier entry wins a full tie: 48 × 48 at 4
        // bits beats 32 × 32 at 32 bits.
        if (!best || area(entry) > area(*best) ||
            (area(entry) == area(*best) && entry.bit_count > best->bit_count))
            best = entry;
    }
    // The directory's size served for the choice alone; the decoder reads the size it uses from
    // the entry's data.
    if (starts_with_png_signature(best->data)) return decode_png(best->data, limits);
    return decode_ico_bitmap(best->data, limits);
}

}  // namespace qs
