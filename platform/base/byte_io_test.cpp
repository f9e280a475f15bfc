// The little-endian fields of the stored layouts: byte order, and reads that stop at the end of the buffer.
#include "platform/base/byte_io.h"

#include <gtest/gtest.h>

namespace {

// Any type with these four members fits the Rect templates; this one keeps the test free of the
// engine's own rectangle.
struct Box {
    double left, top, right, bottom;
};

TEST(ByteIo, FieldsAreLittleEndianAndReadBackAsWritten) {
    std::vector<uint8_t> b;
    vrbase::ByteWriter w(b);
    w.I32(-2);
    w.U16(0x0102);
    w.F64(1.5);
    w.Text("ab");
    w.Rect(Box{1, 2, 3, 4});
    // The text takes 6 bytes, a 4-byte count and two letters, and the rectangle four doubles of 8,
    // which makes 52 in all.
    ASSERT_EQ(b.size(), 4u + 2 + 8 + 6 + 32);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 2, 1}));
    EXPECT_EQ(vrbase::LoadI32(b.data()), -2);

    vrbase::ByteReader r(b.data(), b.size());
    int32_t i = 0;
    uint16_t u = 0;
    double d = 0;
    std::string s;
    Box box{};
    ASSERT_TRUE(r.I32(i) && r.U16(u) && r.F64(d) && r.Text(s, 2) && r.Rect(box));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x0102);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(box.bottom, 4);
    EXPECT_EQ(r.Remaining(), 0u);

    uint8_t x[4];
    vrbase::StoreU32(x, 0xA1B2C3D4u);
    EXPECT_EQ(x[0], 0xD4);
    EXPECT_EQ(vrbase::LoadU32(x), 0xA1B2C3D4u);
}

// The buffer holds the tag "Vr", a text count of 3, the letters "xyz" and two spare bytes. Each
// block starts a new reader, because a failed one can't be used again.
TEST(ByteIo, AShortOrRefusedReadFailsEveryLaterRead) {
    const uint8_t bytes[] = {'V', 'r', 3, 0, 0, 0, 'x', 'y', 'z', 1, 2};
    {
        vrbase::ByteReader r(bytes, sizeof bytes);
        EXPECT_FALSE(r.Match("Vx", 2));
        uint8_t v;
        EXPECT_FALSE(r.U8(v));
        EXPECT_FALSE(r.Ok());
    }
    {
        vrbase::ByteReader r(bytes, sizeof bytes);
        std::string s;
        ASSERT_TRUE(r.Match("Vr", 2));
        EXPECT_FALSE(r.Text(s, 2));  // three bytes stored, at most two allowed
        // Skipping nothing would succeed on a good reader, so this failure comes from the sticky
        // state alone.
        EXPECT_FALSE(r.Skip(0));
    }
    {
        vrbase::ByteReader r(bytes, sizeof bytes);
        ASSERT_TRUE(r.Skip(9));
        uint32_t n;
        EXPECT_FALSE(r.U32(n));  // two bytes left
        // The failed read leaves the position where it was.
        EXPECT_EQ(r.Position(), 9u);
    }
    vrbase::ByteReader none(nullptr, 8);
    int32_t n;
    EXPECT_FALSE(none.I32(n));
}

}  // namespace
