// Images as 8-bit RGBA pixels, for window, menu and tray icons.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qs {

// Rows top to bottom, pixels left to right, R, G, B, A per pixel, not premultiplied. The image only views
// its pixels: whoever hands one out keeps the bytes alive for as long as it may be used.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// An image that owns its pixels: rows top to bottom, R, G, B, A per pixel, not premultiplied.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    [[nodiscard]] RgbaImage view() const { return {width, height, rgba}; }
};

}  // namespace qs
