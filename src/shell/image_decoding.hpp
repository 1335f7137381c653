// Images from outside the program (PNG files, ICO files, raw RGBA) turned into 8-bit RGBA pixels,
// with their size checked before any pixel memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "manifest/rgba_image.hpp"
#include "support/result.hpp"

namespace qs {

struct ImageLimits {
    std::uint64_t max_side = 16384;                              // pixels, either way
    std::uint64_t max_decoded_bytes = std::uint64_t{256} << 20;  // 4 bytes a pixel
    // The most pixel bytes handed back to a page in one reply: each goes out as a JSON number, which
    // takes many times its own size on the way.
    std::uint64_t max_reply_bytes = std::uint64_t{16} << 20;
};

// Whether an image of `width` × `height` may be made: at least 1 × 1, within the limits.
Result<void> check_image_size(std::uint64_t width, std::uint64_t height, const ImageLimits& limits = {});

// A PNG or an ICO file (the largest of its images; PNG or BMP entries), told apart by its first bytes.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

Result<DecodedImage> decode_png(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});
Result<DecodedImage> decode_ico(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

}  // namespace qs
