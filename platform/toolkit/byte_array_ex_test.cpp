/*
 * Checks that texts written one after another read back in order, and that a cut or overstated
 * text is refused without moving the position.
 */
#include "platform/toolkit/byte_array_ex.h"

#include <gtest/gtest.h>

TEST(CVrByteArrayExTest, LengthPrefixedTextsRoundTrip) {
    CVrByteArrayEx a;
    EXPECT_EQ(a.Add(CString("link pw")), 0);
    // The first text took 4 prefix bytes and 7 of text, so this one starts at 11; being empty, it
    // takes 4 bytes and the next starts at 15.
    EXPECT_EQ(a.Add(CString("")), 11);
    EXPECT_EQ(a.Add(CString("中文")), 15);
    EXPECT_EQ(a.GetSize(), 25);
    EXPECT_EQ(a.GetAt(0), 7);  // little-endian count
    EXPECT_EQ(a.GetAt(1), 0);
    EXPECT_EQ(a.GetStringAt(0), "link pw");
    int pos = 0;
    CString t;
    std::vector<std::string> got;
    while (a.GetStringAt(pos, t)) got.push_back(t.str());
    EXPECT_EQ(got, (std::vector<std::string>{"link pw", "", "中文"}));
    EXPECT_EQ(pos, 25);
}

TEST(CVrByteArrayExTest, TextsThatRunPastTheEndAreRefused) {
    CVrByteArrayEx a;
    a.Add(CString("abcdef"));
    // The full record is 4 + 6 = 10 bytes, so 8 leaves four of the six letters.
    a.SetSize(8);  // cut inside the text
    int pos = 0;
    CString t = "x";
    EXPECT_FALSE(a.GetStringAt(pos, t));
    EXPECT_EQ(pos, 0);
    EXPECT_TRUE(t.IsEmpty());
    // Position 3 reads the bytes 0, 'a', 'b', 'c' as a huge count; 8 leaves no room for a prefix.
    for (int p : {-1, 3, 8, 100}) EXPECT_EQ(a.GetStringAt(p), "") << p;

    CVrByteArrayEx huge;
    const uint8_t prefix[] = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};  // claims 2 GB
    huge.Append(prefix, sizeof prefix);
    EXPECT_EQ(huge.GetStringAt(0), "");
}
