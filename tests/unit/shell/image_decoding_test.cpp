// PNG and ICO decoding, with fixtures made in the test (image_fixtures.hpp).
#include "shell/image_decoding.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"

namespace qs {
namespace {

using namespace fixtures;

// A success becomes the text "decoded", so a file that should have been refused fails the
// comparison with a readable value.
std::string error_of(const Result<DecodedImage>& decoded) { return decoded ? "decoded" : decoded.error(); }

TEST(ImageDecoding, PngOfSeveralSizesComesBackPixelForPixel) {
    // Except for 1 × 1 the sides differ, so swapping width and height or using the wrong row
    // length would show.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {1, 17}, {64, 40}, {300, 5}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Bytes pixels = test_pattern(width, height);
        const auto decoded = decode_image(png_file(width, height, pixels));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, width);
        EXPECT_EQ(decoded->height, height);
        EXPECT_EQ(decoded->rgba, pixels);
    }
}

TEST(ImageDecoding, BrokenFilesAndHugeDeclaredSizesAreRefusedWithTheirReason) {
    const Bytes png = png_file(8, 8, test_pattern(8, 8));
    // Flips the lowest bit of one byte in a copy; an index past the end leaves the copy unchanged.
    const auto flipped = [&png](std::size_t at) {
        Bytes bytes = png;
        if (at < bytes.size()) bytes[at] ^= 0x01;
        return bytes;
    };
    // The last 12 bytes are the IEND chunk and the 4 before them the previous chunk's checksum, so
    // 20 from the end is still chunk data.
    const Bytes flipped_data =
        flipped(png.size() - 20);              // inside the image data: its checksum no longer fits
    // The width is stored big-endian in bytes 16 to 19, so this turns 8 into 65544. That is over
    // the side limit, yet the expected error is "corrupt": the header's checksum is judged before
    // its size.
    const Bytes flipped_header = flipped(17);  // the width, without the header checksum made right
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"empty", {}, "the data is not a PNG or ICO image"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "the data is not a PNG or ICO image"},
        {"signature only", Bytes(png.begin(), png.begin() + 8), "the PNG image is corrupt: "},
        {"cut in the header", Bytes(png.begin(), png.begin() + 20), "the PNG image is corrupt: "},
        {"cut in the data", Bytes(png.begin(), png.end() - 30), "the PNG image is corrupt: "},
        {"data checksum", flipped_data, "the PNG image is corrupt: "},
        {"header checksum", flipped_header, "the PNG image is corrupt: "},
        {"20000 a side", with_declared_size(png, 20000, 1),
         "an image of 20000 × 1 pixels is too large; at most 16384 pixels a side are allowed"},
        {"1 GiB of pixels", with_declared_size(png, 16384, 16384),
         "an image of 16384 × 16384 pixels is too large; at most 268435456 bytes of pixels are allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = error_of(decode_image(c.bytes));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        // These errors go on with libpng's own words. Only their presence is checked, so the test
        // does not depend on the wording.
        if (c.error.ends_with(": ")) {
            EXPECT_GT(error.size(), c.error.size()) << "libpng's reason is missing";
        }
    }
}

TEST(ImageDecoding, IcoPicksTheLargestEntryWhetherPngOrBitmap) {
    const Bytes big = test_pattern(48, 48);
    const Bitmap small{2, 2, 32, {}, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}, {}};
    // In both files the largest entry comes last, so a decoder that took the first one would fail.
    // Each format is the largest once.
    const auto png_largest =
        decode_image(ico_file({{2, 2, 32, bitmap_entry(small)}, {48, 48, 32, png_file(48, 48, big)}}));
    ASSERT_TRUE(png_largest) << png_largest.error();
    EXPECT_EQ(png_largest->width, 48u);
    EXPECT_EQ(png_largest->rgba, big);

    const auto bitmap_largest = decode_image(
        ico_file({{1, 1, 32, png_file(1, 1, test_pattern(1, 1))}, {2, 2, 32, bitmap_entry(small)}}));
    ASSERT_TRUE(bitmap_largest) << bitmap_largest.error();
    // BGRA rows, top row first after the bottom-up storage is turned round.
    EXPECT_EQ(bitmap_largest->rgba, (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
}

TEST(ImageDecoding, BitmapEntriesOfEachDepthTakeTransparencyFromAlphaOrMask) {
    // Masks: bit set = transparent; the left pixel of the top row and the right one of the bottom row.
    const std::vector<Bytes> mask = {{0x80}, {0x40}};
    // With 32 bits, the mask counts only when every alpha byte is 0: 0x80 then clears the top left
    // pixel and 0x40 the bottom right, whose colours are kept. Palette indices are read from the
    // high bits down: 0x12, 0x00 at 4 bits gives 1, 2, 0, and 0xA0 at 1 bit gives 1, 0, 1.
    const struct {
        const char* name;
        Bitmap bitmap;
        Bytes expected;
    } cases[] = {
        {"32-bit, own alpha (mask ignored)",
         {2, 2, 32, {}, {{1, 2, 3, 0x10, 4, 5, 6, 0x20}, {7, 8, 9, 0x30, 10, 11, 12, 0x40}}, mask},
         {3, 2, 1, 0x10, 6, 5, 4, 0x20, 9, 8, 7, 0x30, 12, 11, 10, 0x40}},
        {"32-bit without alpha, mask",
         {2, 2, 32, {}, {{1, 2, 3, 0, 4, 5, 6, 0}, {7, 8, 9, 0, 10, 11, 12, 0}}, mask},
         {3, 2, 1, 0, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 0}},
        {"24-bit, mask",
         {2, 2, 24, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, mask},
         {3, 2, 1, 0, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 0}},
        {"24-bit, no mask: opaque", {1, 1, 24, {}, {{1, 2, 3}}, {}}, {3, 2, 1, 255}},
        {"8-bit palette",
         {2, 1, 8, {0x112233, 0x445566}, {{1, 0}}, {{0x00}}},
         {0x44, 0x55, 0x66, 255, 0x11, 0x22, 0x33, 255}},
        {"4-bit palette",
         {3, 1, 4, {0x000000, 0xFF0000, 0x00FF00}, {{0x12, 0x00}}, {{0x20}}},
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0}},
        {"1-bit palette",
         {3, 1, 1, {0x000000, 0xFFFFFF}, {{0xA0}}, {{0x00}}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory entry says 0 × 0, yet the bitmap's own width is expected, so the size has
        // to come from the bitmap's header.
        const auto decoded = decode_image(ico_file({{0, 0, c.bitmap.bit_count, bitmap_entry(c.bitmap)}}));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(c.bitmap.width));
        // Also covers the height, which is not compared on its own: a wrong one would change the
        // number of bytes.
        EXPECT_EQ(decoded->rgba, c.expected);
    }
}

TEST(ImageDecoding, CorruptIcoFilesAreRefusedBeforeAnythingOutsideTheFileIsRead) {
    const Bitmap one{1, 1, 32, {}, {{1, 2, 3, 4}}, {}};
    // 66 bytes in all: 6 of file header, 16 of directory entry, 40 of bitmap header and 4 for the
    // single pixel. The offsets and lengths in the cases below rest on this layout.
    const Bytes good = ico_file({{1, 1, 32, bitmap_entry(one)}});
    // Overwrites one field in a copy of the good file, 4 bytes by default and 2 when `wide` is
    // false, so each case breaks a single value.
    const auto patched = [&good](std::size_t at, std::uint32_t value, bool wide = true) {
        Bytes bytes = good;
        if (wide) {
            put_u32(bytes, at, value);
        } else {
            put_u16(bytes, at, static_cast<std::uint16_t>(value));
        }
        return bytes;
    };
    const std::size_t entry = 6 + 16;  // where the bitmap starts
    // Some values would slip through 32-bit sums. Offset 4294967280 plus 44 wraps to 28, which
    // lies inside the 66 bytes, and a row of 2^30 pixels of 4 bytes wraps to 0. The length 45 is
    // the nearest miss: 22 + 45 = 67. A bitmap's stored height counts pixel rows and mask rows
    // together, so 2 means one row and an odd 3 is refused.
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 4),
         "the ICO file is corrupt: it is shorter than its header"},
        {"no images", patched(4, 0, false), "the ICO file is corrupt: it holds no image"},
        {"directory past the end", patched(4, 500, false),
         "the ICO file is corrupt: its directory reaches past the end of the file"},
        {"offset past the end", patched(6 + 12, 0xFFFFFFF0u),
         "the ICO file is corrupt: image 1 lies outside the file (offset 4294967280, 44 bytes, file of 66 "
         "bytes)"},
        {"length past the end", patched(6 + 8, 45),
         "the ICO file is corrupt: image 1 lies outside the file (offset 22, 45 bytes, file of 66 bytes)"},
        {"offset inside the directory", patched(6 + 12, 2),
         "the ICO file is corrupt: image 1 lies outside the file"},
        {"cut in the pixels", Bytes(good.begin(), good.end() - 1),
         "the ICO file is corrupt: image 1 lies outside"},
        {"header size too big", patched(entry, 400),
         "the ICO file is corrupt: a bitmap entry has a header size of 400"},
        {"pixels past the entry", patched(entry + 4, 2),
         "the ICO file is corrupt: a bitmap entry's pixels reach past its end"},
        {"odd height", patched(entry + 8, 3),
         "the ICO file is corrupt: a bitmap entry declares 1 × 3 pixels"},
        {"negative width", patched(entry + 4, 0xFFFFFFFFu),
         "the ICO file is corrupt: a bitmap entry declares -1 × 2 pixels"},
        {"huge width", patched(entry + 4, 1u << 30),
         "an image of 1073741824 × 1 pixels is too large; at most 16384 pixels a side are allowed"},
        {"16 bits a pixel", patched(entry + 14, 16, false),
         "bitmap entries of 16 bits a pixel are not supported"},
        {"compressed", patched(entry + 16, 1), "compressed bitmap entries in ICO files are not supported"},
        {"a cursor", patched(2, 2, false), "the data is not a PNG or ICO image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = error_of(decode_image(c.bytes));
        // Compares only the start, as some cases leave out the numbers that follow; an error
        // shorter than expected still fails.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
    // A palette index the palette does not have.
    const Bitmap short_palette{1, 1, 8, {0x000000}, {{5}}, {{0}}};
    // The pixel asks for colour 5 of a palette with one colour, so the index has to be checked
    // before the lookup, or it would read past the palette.
    EXPECT_EQ(error_of(decode_image(ico_file({{1, 1, 8, bitmap_entry(short_palette)}}))),
              "the ICO file is corrupt: a pixel names a colour the palette lacks");
}

}  // namespace
}  // namespace qs
