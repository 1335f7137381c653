/*
 * Builds icons and menu bitmaps from RGBA pixels, which the system wants in BGRA order. Both
 * scaled paths go through scale_premultiplied, which averages in premultiplied colour. A menu
 * bitmap keeps that form, while the sized make_icon divides the alpha out again, centres the
 * result in a transparent square and hands it to the unscaled make_icon. The caller owns the
 * handle it gets and must destroy it.
 */
#include "platform/win32/icons.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/windows_error_text.hpp"

namespace qs::win32 {

namespace {

// Scales the image to `width` x `height` into `out` (BGRA, premultiplied alpha, rows top to
// bottom): each target pixel averages the source pixels it covers.
void scale_premultiplied(const RgbaImage& image, int width, int height, std::uint8_t* out) {
    const std::size_t source_width = image.width;
    for (int y = 0; y < height; ++y) {
        // The source rows for target row y run from y0 up to but not including y1. Scaling 5 rows
        // to 2 gives rows 0-1 and 2-4, with no gap or overlap. When scaling up, both quotients can
        // be equal, and the max keeps one row in the span, so count below is never zero.
        const auto y0 = static_cast<std::size_t>(y) * image.height / static_cast<std::size_t>(height);
        const auto y1 = std::max(
            y0 + 1, static_cast<std::size_t>(y + 1) * image.height / static_cast<std::size_t>(height));
        for (int x = 0; x < width; ++x) {
            const auto x0 = static_cast<std::size_t>(x) * image.width / static_cast<std::size_t>(width);
            const auto x1 = std::max(
                x0 + 1, static_cast<std::size_t>(x + 1) * image.width / static_cast<std::size_t>(width));
            // Colours are weighted by alpha, so the hidden colour of a transparent pixel doesn't
            // bleed into its neighbours. One pixel adds up to 255 * 255 = 65025, which would
            // overflow 32 bits from 66052 pixels on.
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::size_t sy = y0; sy < y1; ++sy) {
                for (std::size_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &image.rgba[(sy * source_width + sx) * 4];
                    const std::uint64_t alpha = p[3];
                    sum[0] += p[2] * alpha;  // B, premultiplied
                    sum[1] += p[1] * alpha;
                    sum[2] += p[0] * alpha;
                    sum[3] += alpha;
                }
            }
            const std::uint64_t count = (y1 - y0) * (x1 - x0);
            std::uint8_t* pixel = out + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                         static_cast<std::size_t>(x)) *
                                            4;
            // Dividing by count averages, and dividing by 255 undoes the scale of the alpha
            // weight; count * 127 rounds to nearest. One pixel of colour 200 and alpha 128 gives
            // (25600 + 127) / 255 = 100.
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<std::uint8_t>((sum[c] + count * 127) / (count * 255));
            pixel[3] = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
        }
    }
}

}  // namespace

// The colour plane in BGRA order, plus the AND mask that Windows still wants, one bit per pixel in
// rows of whole 16-bit words, set where the pixel is transparent.
Result<HICON> make_icon(const RgbaImage& image) {
    const std::size_t width = image.width;
    const std::size_t height = image.height;
    std::vector<std::uint8_t> bgra(image.rgba.size());
    // Bytes in a mask row, rounded up to whole words: 16 pixels take 2 bytes, 17 take 4.
    const std::size_t mask_stride = (width + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(mask_stride * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t at = (y * width + x) * 4;
            bgra[at + 0] = image.rgba[at + 2];
            bgra[at + 1] = image.rgba[at + 1];
            bgra[at + 2] = image.rgba[at + 0];
            bgra[at + 3] = image.rgba[at + 3];
            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1 of the
            // row.
            if (image.rgba[at + 3] == 0)
                mask[y * mask_stride + x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
        }
    }
    HICON icon = ::CreateIcon(::GetModuleHandleW(nullptr), static_cast<int>(width), static_cast<int>(height),
                              1, 32, mask.data(), bgra.data());
    if (icon == nullptr) return make_error(ErrorKind::kPlatform, windows_error_text(::GetLastError()));
    return icon;
}

Result<HICON> make_icon(const RgbaImage& image, int size) {
    if (image.width == 0 || image.height == 0 || size <= 0)
        return make_error(ErrorKind::kInvalidArgument, "an icon needs pixels and a size");
    // An image that already fits skips the scaling, and with it the rounding of premultiplying and
    // dividing back.
    if (image.width == static_cast<std::uint32_t>(size) && image.height == static_cast<std::uint32_t>(size))
        return make_icon(image);
    // Scaled into the square keeping its proportions, in premultiplied colour; the icon wants
    // straight alpha again.
    const auto side = static_cast<std::size_t>(size);
    // The longer side becomes size: 200 x 100 at size 32 gives 32 x 16, placed at left 0, top 8. A
    // very thin image could round to 0 pixels on its short side, hence the minimum of 1.
    const double scale = static_cast<double>(size) / static_cast<double>(std::max(image.width, image.height));
    const int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.width) * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.height) * scale)));
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    scale_premultiplied(image, width, height, bgra.data());
    std::vector<std::uint8_t> rgba(side * side * 4, 0);
    const std::size_t left = (side - static_cast<std::size_t>(width)) / 2;
    const std::size_t top = (side - static_cast<std::size_t>(height)) / 2;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::uint8_t* from = &bgra[(y * static_cast<std::size_t>(width) + x) * 4];
            std::uint8_t* to = &rgba[((top + y) * side + left + x) * 4];
            const unsigned alpha = from[3];
            // Skipping leaves the zeros already there, and avoids a division by zero below.
            if (alpha == 0) continue;
            for (int c = 0; c < 3; ++c)
                to[2 - c] = static_cast<std::uint8_t>(std::min(255U, (from[c] * 255U + alpha / 2) / alpha));
            to[3] = from[3];
        }
    }
    return make_icon(RgbaImage{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), rgba});
}

HBITMAP make_menu_bitmap(const RgbaImage& image, int largest) {
    if (image.width == 0 || image.height == 0 || largest <= 0) return nullptr;
    // Scaled down by area: each target pixel averages the source pixels it covers, premultiplied.
    const double scale = std::min(
        1.0, static_cast<double>(largest) / static_cast<double>(std::max(image.width, image.height)));
    // The scale is capped at 1, so a small image keeps its size: with largest 16, 64 x 32 becomes
    // 16 x 8, but 12 x 12 stays. Even then the pixels pass through the scaler, which premultiplies
    // them.
    const int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.width) * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.height) * scale)));

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height puts the first row at the top, the order in which scale_premultiplied
    // writes. At 32 bits a pixel the rows need no padding, so its tightly packed output fits.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return bitmap;
    scale_premultiplied(image, width, height, static_cast<std::uint8_t*>(bits));
    return bitmap;
}

}  // namespace qs::win32
