/*
 * Runs one variant of each listed type through the text conversion and compares the exact result,
 * then checks that Null and a byte array give empty text.
 */
#include "platform/toolkit/crack.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CVrCrackTest, TextOfEachVariantType) {
    // The currency is 12 units and 5000 ten-thousandths, hence 12.5. The second date is at
    // midnight, so its time part is dropped.
    struct {
        COleVariant v;
        const char* text;
    } cases[] = {
        {COleVariant(), ""},
        {COleVariant(static_cast<BYTE>(200)), "200"},
        {COleVariant(static_cast<int16_t>(-7)), "-7"},
        {COleVariant(static_cast<LONG>(2147483647)), "2147483647"},
        {COleVariant(1.5f), "1.5"},
        {COleVariant(0.1), "0.1"},
        {COleVariant(-2.5e20), "-2.5e+20"},
        {COleVariant(static_cast<LONG>(1), VT_BOOL), "-1"},
        {COleVariant(COleCurrency(12, 5000)), "12.5"},
        {COleVariant(COleDateTime(2024, 2, 29, 13, 5, 9)), "2024-02-29 13:05:09"},
        {COleVariant(COleDateTime(2024, 2, 29, 0, 0, 0)), "2024-02-29"},
        {COleVariant("it's"), "it's"},
    };
    for (const auto& c : cases) EXPECT_EQ(CVrCrack::strVARIANT(c.v), c.text) << c.text;

    // The default constructor gives an empty variant, so the Null type is set by hand.
    COleVariant null;
    null.vt = VT_NULL;
    EXPECT_EQ(CVrCrack::strVARIANT(null), "");
    std::vector<uint8_t> bytes = {1, 2};
    EXPECT_EQ(CVrCrack::strVARIANT(COleVariant(std::span<const uint8_t>(bytes))), "");
}
