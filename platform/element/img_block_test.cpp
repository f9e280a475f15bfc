/*
 * Checks that pixel blocks keep each format's range and byte layout. Both tests build zero-filled
 * square blocks through one helper, then write by position and read back through the getters or
 * straight from the raw bytes.
 */
#include "platform/element/img_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The line length comes from LineBytes, so that Create finds it long enough for the width in the
// given format.
CGeoImgBlock Block(int32_t format, int side = 8) {
    tagImgBlockInfo info;
    info.nPixelFormat = format;
    info.nWidth = side;
    info.nHeight = side;
    info.nBytesPerLine = static_cast<int32_t>(CGeoImgBlock::LineBytes(format, side));
    CGeoImgBlock block;
    EXPECT_TRUE(block.Create(info));
    return block;
}

}  // namespace

TEST(ImgBlockPixels, ValuesAreStoredInThePixelsOwnTypeAndSaturated) {
    // The bit formats keep the low bits instead of saturating: 21 is 10101 in binary, and its low
    // four bits give 5.
    struct Case {
        int32_t format;
        double written, read;
    } cases[] = {
        {IPF_MONO, 3, 1},
        {IPF_FBIT, 21, 5},
        {IPF_BYTE, 300, 255},
        {IPF_BYTE, -4, 0},
        {IPF_TBYTE, -40000, -32768},
        {IPF_TBYTE, -2, -2},
        {IPF_RGB, -1, 0},
        {IPF_RGB, 1e9, 0xFFFFFF},
        {IPF_RGBA, -7, -7},
        {IPF_LONG, 1e12, 2147483647},
        {IPF_LONGLONG, -5e15, -5e15},
        {IPF_FLOAT, 0.1, double(0.1f)},
        {IPF_FLOAT, 1e300, double(std::numeric_limits<float>::max())},
        {IPF_DOUBLE, -1.25e-300, -1.25e-300},
    };
    for (const Case& c : cases) {
        CGeoImgBlock b = Block(c.format);
        b.SetValue(3, 5, c.written);
        EXPECT_EQ(b.GetValue(3, 5), c.read) << c.format << " " << c.written;
        // The left and upper neighbours must still be 0; a write that spills into them fails here.
        EXPECT_EQ(b.GetValue(2, 5), 0) << c.format;
        EXPECT_EQ(b.GetValue(3, 4), 0) << c.format;
    }
}

TEST(ImgBlockPixels, BitPixelsShareBytesFromTheHighBitAndOutsidePositionsAreIgnored) {
    CGeoImgBlock mono = Block(IPF_MONO, 16);
    mono.SetPixel(0, 0, 1);
    // Column 9 is the second pixel of byte 1, counted from the high bit, hence 0x40 below.
    mono.SetPixel(9, 0, 1);
    mono.SetPixel(9, 1, 1);
    mono.SetPixel(9, 1, 0);
    EXPECT_EQ(mono.GetPixels()[0], 0x80);
    EXPECT_EQ(mono.GetPixels()[1], 0x40);
    EXPECT_EQ(mono.GetPixels()[3], 0x00);
    CGeoImgBlock nibbles = Block(IPF_FBIT);
    nibbles.SetPixel(0, 0, 0xA);
    nibbles.SetPixel(1, 0, 0x3);
    EXPECT_EQ(nibbles.GetPixels()[0], 0xA3);
    CGeoImgBlock rgb = Block(IPF_RGB);
    rgb.SetPixel(1, 0, 0x123456);
    EXPECT_EQ(rgb.GetPixels()[3], 0x56);
    EXPECT_EQ(rgb.GetPixels()[5], 0x12);
    // Column 8 of row 0 must not run on into the bytes of row 1.
    for (auto [x, y] : {std::pair{8, 0}, {0, 8}, {-1, 0}, {0, -1}}) {
        rgb.SetPixel(x, y, 7);
        rgb.SetValue(x, y, 7);
        EXPECT_EQ(rgb.GetPixel(x, y), 0u);
        EXPECT_EQ(rgb.GetValue(x, y), 0);
    }
}
