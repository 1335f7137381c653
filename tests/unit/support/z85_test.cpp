/*
 * Checks z85_encode and z85_decode, which turn blocks of 4 bytes into 5 characters and back. A
 * block is read as one big-endian 32-bit number and written as five base-85 digits, highest first.
 * The tests go from a known pair through block limits and random data to the refusals: wrong
 * lengths, foreign characters and digit groups above 32 bits.
 */
#include "support/z85.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

// Takes ints because std::byte has no implicit conversion from a number, which would make the
// tables below long.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(Z85, ReferenceVectorBothWays) {
    const auto data = bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B});
    const auto encoded = z85_encode(data);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    EXPECT_EQ(*encoded, "HelloWorld");

    const auto decoded = z85_decode("HelloWorld");
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, data);
}

// 84 is the highest digit, '#', so {0, 0, 0, 84} gives "0000#". The last row shows that blocks are
// coded independently, and no bytes give an empty text, not an error.
TEST(Z85, BlockExtremes) {
    struct Case {
        std::vector<std::byte> data;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {bytes({0, 0, 0, 0}), "00000"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0"},
        {bytes({0, 0, 0, 84}), "0000#"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}), "%nSc000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto encoded = z85_encode(c.data);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        EXPECT_EQ(*encoded, c.text);
        const auto decoded = z85_decode(c.text);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(*decoded, c.data);
    }
}

TEST(Z85, RandomDataRoundTrips) {
    // The fixed seed repeats the same data, so a failure can be reproduced.
    std::mt19937 generator(20240611);
    // Draws int because the standard does not allow this distribution for byte-sized types.
    std::uniform_int_distribution<int> byte_value(0, 255);
    for (std::size_t size = 0; size <= 256; size += 4) {
        std::vector<std::byte> data(size);
        for (auto& b : data) b = static_cast<std::byte>(byte_value(generator));
        const auto encoded = z85_encode(data);
        ASSERT_TRUE(encoded.ok()) << encoded.error();
        // No padding or end mark is added: 256 bytes give 256 / 4 * 5 = 320 characters.
        ASSERT_EQ(encoded->size(), size / 4 * 5);
        const auto decoded = z85_decode(*encoded);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(*decoded, data) << "size " << size;
    }
}

TEST(Z85, EncodeRefusesLengthsThatAreNotWholeBlocks) {
    for (const std::size_t size : {1u, 2u, 3u, 5u, 17u}) {
        const std::vector<std::byte> data(size);
        const auto encoded = z85_encode(data);
        ASSERT_FALSE(encoded.ok()) << size;
        EXPECT_NE(encoded.error().find("multiple of 4"), std::string::npos) << encoded.error();
    }
}

TEST(Z85, DecodeRefusesBadText) {
    struct Case {
        std::string text;
        std::string reason_part;
    };
    // "Hello World" has 11 characters, so it fails on its length before its space matters.
    // Positions count characters from 0, also for a block, which is named by its first one.
    // "%nSc0" is 2^32 - 1, so "%nSc1" is the first value too large. The text with a NUL is given
    // its length, or it would end after "He".
    const std::vector<Case> cases = {
        {"Hell", "multiple of 5"},
        {"HelloWorl", "multiple of 5"},
        {"Hello World", "multiple of 5"},
        {"Hell\"", "invalid Z85 character at position 4"},
        {"HelloWo,ld", "invalid Z85 character at position 7"},
        {"Hell~", "invalid Z85 character at position 4"},
        {"Hell\xc3", "invalid Z85 character at position 4"},
        {std::string("He\0lo", 5), "invalid Z85 character at position 2"},
        {"%nSc1", "block at position 0 is larger than 32 bits"},
        {"00000#####", "block at position 5 is larger than 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = z85_decode(c.text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().find(c.reason_part), std::string::npos) << decoded.error();
    }
}

}  // namespace
}  // namespace qs
