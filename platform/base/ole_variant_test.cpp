/*
 * Runs the variant conversions through a table of inputs and expected outcomes, then checks how a
 * variant owns its text and how COleCurrency parses the same kind of number text. The table calls
 * VariantChangeType directly with a separate source and destination, while the later tests use
 * COleVariant's members, where one object is often both. Failures matter as much as results here:
 * a conversion that fails must leave its destination as it was.
 */
#include "platform/base/ole_variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/exception.h"

namespace {

// One row of the conversion table. When result is not S_OK, expected is a placeholder that is not
// compared.
struct Conversion {
    COleVariant from;
    VARTYPE to;
    HRESULT result;
    COleVariant expected;
};

TEST(VariantChangeType, FixedCLocaleRules) {
    // DISP_E_TYPEMISMATCH is for text that does not parse, DISP_E_OVERFLOW for a number the target
    // cannot hold: "40000" parses but exceeds 32767, the VT_I2 limit. The text "nan" is therefore
    // a mismatch, while a double that is NaN overflows. A true VT_BOOL reads as -1 in VT_I4, not
    // 1. Currency keeps four decimals, so 12.34567 becomes 12.3457. A VT_DATE counts days, with
    // 36526 being 2000-01-01; 2958465.5 stays numeric text because its source is tagged as a
    // double, not a date.
    const Conversion cases[] = {
        {COleVariant("12"), VT_I4, S_OK, COleVariant(LONG(12))},
        {COleVariant(" -3.5 "), VT_R8, S_OK, COleVariant(-3.5)},
        {COleVariant("1e3"), VT_I2, S_OK, COleVariant(int16_t(1000))},
        {COleVariant("0x10"), VT_I4, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant("inf"), VT_R8, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant("nan"), VT_R8, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant("1,5"), VT_R8, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant(""), VT_I4, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant("40000"), VT_I2, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(2.5), VT_I4, S_OK, COleVariant(LONG(2))},  // ties to even
        {COleVariant(3.5), VT_I4, S_OK, COleVariant(LONG(4))},
        {COleVariant(-1.0), VT_UI1, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(LONG(5)), VT_BOOL, S_OK, COleVariant(LONG(1), VT_BOOL)},
        {COleVariant(LONG(1), VT_BOOL), VT_I4, S_OK, COleVariant(LONG(-1))},
        {COleVariant(LONG(0), VT_BOOL), VT_BSTR, S_OK, COleVariant("0")},
        {COleVariant("True"), VT_BOOL, S_OK, COleVariant(LONG(1), VT_BOOL)},
        {COleVariant(0.1), VT_BSTR, S_OK, COleVariant("0.1")},
        {COleVariant(1.0 / 3), VT_BSTR, S_OK, COleVariant("0.333333333333333")},
        {COleVariant(COleDateTime(2000, 1, 2, 3, 4, 5)), VT_BSTR, S_OK, COleVariant("2000-01-02 03:04:05")},
        {COleVariant("2000-01-02"), VT_DATE, S_OK, COleVariant(COleDateTime(2000, 1, 2, 0, 0, 0))},
        {COleVariant(COleCurrency(12, 5000)), VT_BSTR, S_OK, COleVariant("12.5")},
        {COleVariant("12.34567"), VT_CY, S_OK, COleVariant(COleCurrency(12, 3457))},
        {COleVariant(COleCurrency(2, 5000)), VT_I4, S_OK, COleVariant(LONG(2))},  // 2.5: ties to even
        {COleVariant(COleCurrency(-3, -5000)), VT_I2, S_OK, COleVariant(int16_t(-4))},
        {COleVariant(1e300), VT_R4, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(1e300), VT_CY, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(std::nan("")), VT_CY, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(std::nan("")), VT_I4, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(LONG(256)), VT_UI1, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(LONG(-32769)), VT_I2, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(3e9), VT_I4, DISP_E_OVERFLOW, COleVariant()},
        {COleVariant(3e6), VT_DATE, DISP_E_OVERFLOW, COleVariant()},  // after 9999-12-31
        {COleVariant(2958465.5), VT_BSTR, S_OK, COleVariant("2958465.5")},
        {COleVariant(COleDateTime(9999, 12, 31, 23, 59, 59)), VT_BSTR, S_OK,
         COleVariant("9999-12-31 23:59:59")},
        {COleVariant(" false "), VT_BOOL, S_OK, COleVariant(LONG(0), VT_BOOL)},
        {COleVariant("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant("0.5"), VT_BOOL, S_OK, COleVariant(LONG(1), VT_BOOL)},
        {COleVariant("36526"), VT_DATE, S_OK, COleVariant(COleDateTime(2000, 1, 1, 0, 0, 0))},
        {COleVariant("2000-13-01"), VT_DATE, DISP_E_TYPEMISMATCH, COleVariant()},
        {COleVariant(), VT_BSTR, S_OK, COleVariant("")},
        {COleVariant(), VT_I4, S_OK, COleVariant(LONG(0))},
        {COleVariant(static_cast<BYTE>(255)), VT_BSTR, S_OK, COleVariant("255")},
        {COleVariant(1e21), VT_BSTR, S_OK, COleVariant("1e+21")},
        {COleVariant(-0.0), VT_BSTR, S_OK, COleVariant("0")},
    };
    for (const Conversion& c : cases) {
        // A new destination for each row starts as VT_EMPTY, so finding that tag after a failure
        // shows that nothing was written to it.
        COleVariant out;
        HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
        EXPECT_EQ(hr, c.result) << "to " << c.to;
        if (hr == S_OK)
            EXPECT_TRUE(out == c.expected) << "to " << c.to;
        else
            EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

TEST(VariantChangeType, NullConvertsToNothingButNull) {
    COleVariant null;
    // Setting the tag is enough, because VT_NULL has no payload in the union.
    null.vt = VT_NULL;
    for (VARTYPE vt : {VT_I2, VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_DATE}) {
        COleVariant out;
        EXPECT_EQ(VariantChangeType(&out, &null, 0, vt), DISP_E_TYPEMISMATCH);
    }
    // Without a src argument the variant is both source and destination, so the throw must come
    // before the old value is given up.
    EXPECT_THROW(null.ChangeType(VT_I4), COleException);
    EXPECT_EQ(null.vt, VT_NULL);  // unchanged after a failed conversion
}

TEST(COleVariant, CopiesOwnTheirText) {
    COleVariant a("abc");
    COleVariant b = a;
    // If the copy shared its block with a, this assignment would change or free the text that b
    // reads next.
    a = "xyz";
    EXPECT_EQ(b.GetString(), "abc");
    COleVariant c = std::move(b);
    EXPECT_EQ(c.GetString(), "abc");
    // The moved-from variant must drop its tag, otherwise both destructors would free the same
    // string.
    EXPECT_EQ(b.vt, VT_EMPTY);
    // Converting to the type already held, in place, must not free the text before it has been
    // read.
    c.ChangeType(VT_BSTR);
    EXPECT_EQ(c.GetString(), "abc");
}

TEST(COleVariant, TextOverTextKeepsEveryByteOfTheNewText) {
    COleVariant v("short");
    v = "a text longer than the block it had";
    EXPECT_EQ(v.GetString(), "a text longer than the block it had");
    // The length counts the 35 bytes of text without a terminating zero.
    EXPECT_EQ(SysStringByteLen(v.bstrVal), 35u);
    v = "ab";
    EXPECT_EQ(v.GetString(), "ab");
    EXPECT_EQ(SysStringByteLen(v.bstrVal), 2u);
    v = "tail of itself";
    // Offset 8 skips "tail of ". The source points into the block being replaced, which
    // SysReAllocStringByteLen does not allow, so the assignment has to deal with the overlap
    // itself.
    v = v.bstrVal + 8;  // a part of its own text
    EXPECT_EQ(v.GetString(), "itself");
    // The cast selects the const char* overload. A null pointer gives an empty string that is
    // still tagged VT_BSTR, not an empty variant.
    v = static_cast<const char*>(nullptr);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(v.GetString(), "");
    // The union now holds the bits of a double, so the next assignment must look at the tag before
    // treating bstrVal as a block to reuse.
    v = 4.5;
    v = "after a number";
    EXPECT_EQ(v.GetString(), "after a number");
}

}  // namespace

namespace {

TEST(COleCurrencyTest, ParsesByTheVariantNumberRules) {
    struct {
        const char* text;
        bool ok;
        // 12.5 is 125000 units. 1e20 is a valid number, but times 10000 it exceeds 64 bits, so it
        // fails just as malformed text does.
        int64_t units;  // in 1/10000
    } cases[] = {{"12.5", true, 125000}, {" -0.0001 ", true, -1}, {"1e2", true, 1000000}, {"0x10", false, 0},
                 {"inf", false, 0},      {"", false, 0},          {"1e20", false, 0},     {"3,5", false, 0}};
    for (const auto& c : cases) {
        COleCurrency cy;
        EXPECT_EQ(cy.ParseCurrency(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(cy.m_cur.int64, c.units) << c.text;
        }
        // The status must agree with the returned answer, so a caller may test either one.
        EXPECT_EQ(cy.GetStatus(), c.ok ? COleCurrency::valid : COleCurrency::invalid);
    }
}

}  // namespace
