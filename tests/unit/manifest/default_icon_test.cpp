/*
 * Checks the icon built into the program and the icon files under the resources folder against one
 * another. Files are read whole into memory, the ICO and ICNS containers are walked field by field
 * with the little- and big-endian readers, and the PNG streams are decoded through libpng. The
 * group PNGs are the common reference: the built-in icon must match one of them pixel for pixel,
 * and the ICO must hold them byte for byte. The helpers return an empty result when they cannot
 * open or decode a file, so the tests assert on sizes before they index.
 */
#include "manifest/default_icon.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

namespace qs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// QS_TEST_DATA_DIR must expand to a string literal, because it is joined to the next literal at
// compile time.
const std::string kResources = QS_TEST_DATA_DIR "/../../resources";

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An EXPECT because ASSERT macros cannot be used in a function that returns a value; the test
    // goes on with no bytes.
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Low byte first, so 20 00 in hex gives 32. Reading past the end throws from at() and fails the
// test.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8U); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16U); }
// High byte first, so 00 00 01 00 gives 256. Each byte is widened before its shift, since a
// promoted int could overflow at 24 bits.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24U) | (std::uint32_t{b.at(at + 1)} << 16U) |
           (std::uint32_t{b.at(at + 2)} << 8U) | b.at(at + 3);
}

struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    Bytes rgba;  // empty when libpng could not decode the stream
};

// The header fields are taken as stored in the file; the pixels come from libpng, which also checks the
// stream (signature, chunk CRCs, compressed data) as it decodes.
Png decode_png(const Bytes& file) {
    Png png;
    // 33 bytes are the 8-byte signature and a whole IHDR chunk: 4 of length, 4 of type, 13 of data
    // and 4 of CRC. The type therefore starts at 12 and the width at 16.
    if (file.size() < 33 || !std::equal(file.begin() + 12, file.begin() + 16, "IHDR")) return png;
    png.width = be32(file, 16);
    png.height = be32(file, 20);
    png.bit_depth = file[24];
    png.colour_type = file[25];

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return png;
    // Asks libpng to convert to 8-bit RGBA whatever the file stores. It must be set before
    // PNG_IMAGE_SIZE, which depends on the format: 32 by 32 gives 4096 bytes.
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0) png.rgba = std::move(pixels);
    png_image_free(&image);
    return png;
}

TEST(DefaultIcon, IsTheGroupImageAt32PixelsEveryPixelOpaque) {
    const RgbaImage icon = default_window_icon();
    ASSERT_EQ(icon.width, 32U);
    ASSERT_EQ(icon.height, 32U);
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // A view of the one constant table, never a fresh copy.
    EXPECT_EQ(default_window_icon().rgba.data(), icon.rgba.data());

    const Png png = decode_png(read_file(kResources + "/icon-group/32.png"));
    ASSERT_EQ(png.rgba.size(), 4096U) << "32.png did not decode";
    for (std::size_t i = 0; i < 4096; i += 4) {
        // A row is 32 * 4 = 128 bytes, so i = 132 is pixel (1, 1).
        const std::size_t x = i / 4 % 32, y = i / 128;
        for (std::size_t c = 0; c < 4; ++c) {
            ASSERT_EQ(int{icon.rgba[i + c]}, int{png.rgba[i + c]})
                << "pixel (" << x << ", " << y << ") channel " << c;
        }
        ASSERT_EQ(int{icon.rgba[i + 3]}, 255) << "pixel (" << x << ", " << y << ") is not opaque";
    }
}

TEST(IconFiles, EveryPngIsEightBitRgbaAtItsSize) {
    const struct {
        const char* path;
        std::uint32_t side;
    } cases[] = {
        {"icon-group/32.png", 32}, {"icon-group/16.png", 16},  {"icon-group/24.png", 24},
        {"icon-group/48.png", 48}, {"icon-group/64.png", 64},  {"icon-group/256.png", 256},
        {"icons/32x32.png", 32},   {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Png png = decode_png(read_file(kResources + "/" + c.path));
        EXPECT_EQ(png.bit_depth, 8);
        // Checked on the stored header, because the decoded pixels are RGBA even for a palette
        // file.
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(png.width, c.side);
        EXPECT_EQ(png.height, c.side);
        EXPECT_EQ(png.rgba.size(), std::size_t{c.side} * c.side * 4) << "did not decode";
    }
}

TEST(IconFiles, IcoHoldsTheGroupPngsInGroupOrder) {
    const Bytes ico = read_file(kResources + "/icons/icon.ico");
    // A 6-byte header and six 16-byte directory entries, 102 bytes in all, so the fixed offsets
    // below stay in range.
    ASSERT_GE(ico.size(), 6U + 6 * 16);
    EXPECT_EQ(le16(ico, 0), 0U);  // reserved
    EXPECT_EQ(le16(ico, 2), 1U);  // icon, not cursor
    ASSERT_EQ(le16(ico, 4), 6U);

    const char* names[] = {"32", "16", "24", "48", "64", "256"};
    const std::uint8_t recorded_sides[] = {32, 16, 24, 48, 64, 0};  // 256 is written as 0
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(int{ico[entry]}, int{recorded_sides[i]});
        EXPECT_EQ(int{ico[entry + 1]}, int{recorded_sides[i]});
        EXPECT_EQ(int{ico[entry + 2]}, 0);  // no palette
        EXPECT_EQ(le16(ico, entry + 4), 1U);
        EXPECT_EQ(le16(ico, entry + 6), 32U);
        const std::size_t size = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        // Must hold before the iterators below are formed from these two numbers.
        ASSERT_LE(offset + size, ico.size());
        const Bytes png = read_file(kResources + "/icon-group/" + names[i] + ".png");
        EXPECT_TRUE(Bytes(ico.begin() + offset, ico.begin() + offset + size) == png)
            << "entry bytes differ from the group PNG";
    }
}

TEST(IconFiles, IcnsEntriesTileTheFileAndDecodeAtTheirSizes) {
    const std::map<std::string, std::uint32_t> sides = {
        {"icp4", 16},  {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256},
        {"ic09", 512}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
    };
    const Bytes icns = read_file(kResources + "/icons/icon.icns");
    ASSERT_GE(icns.size(), 8U);
    EXPECT_TRUE(std::equal(icns.begin(), icns.begin() + 4, "icns"));
    // The stored length counts the 8-byte file header too.
    ASSERT_EQ(be32(icns, 4), icns.size());

    std::size_t at = 8, entries = 0;
    while (at < icns.size()) {
        ASSERT_LE(at + 8, icns.size());
        const std::string type(icns.begin() + at, icns.begin() + at + 4);
        const std::size_t length = be32(icns, at + 4);
        SCOPED_TRACE(type);
        // An entry's length includes its own 8-byte header; a length of 0 would keep the loop at
        // the same place for ever.
        ASSERT_GE(length, 8U);
        ASSERT_LE(at + length, icns.size());
        ASSERT_TRUE(sides.contains(type)) << "unexpected entry type";
        const Png png = decode_png(Bytes(icns.begin() + at + 8, icns.begin() + at + length));
        EXPECT_EQ(png.width, sides.at(type));
        EXPECT_EQ(png.height, sides.at(type));
        EXPECT_FALSE(png.rgba.empty()) << "did not decode";
        at += length;
        ++entries;
    }
    EXPECT_EQ(entries, sides.size());
}

}  // namespace
}  // namespace qs
