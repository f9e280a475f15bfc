#include <gtest/gtest.h>

#include "kvt/recordset/recordset_test_host.h"

namespace {

class Probe : public CKvtRecordsetPlus {
public:
    using CKvtRecordsetPlus::ChangeVariantType;
};

TEST(RecordsetFieldCopy, ChangeVariantTypeFitsValuesToFieldTypes) {
    struct Case {
        COleVariant in;
        short fieldType;
        int converted;
        COleVariant out;  // the value afterwards
    };
    const Case cases[] = {
        {COleVariant(LONG(12)), dbText, 1, COleVariant("12")},
        {COleVariant(2.5), dbMemo, 1, COleVariant("2.5")},
        {COleVariant("42"), dbLong, 1, COleVariant(LONG(42))},
        {COleVariant("4x2"), dbLong, 0, COleVariant("4x2")},
        {COleVariant(7.75), dbLong, 1, COleVariant(LONG(8))},
        {COleVariant(LONG(3)), dbDouble, 1, COleVariant(3.0)},
        {COleVariant(LONG(300)), dbByte, 0, COleVariant(LONG(300))},
        {COleVariant(LONG(1)), dbBoolean, 1, COleVariant(int16_t(-1), VT_BOOL)},
        {COleVariant(LONG(5)), dbLongBinary, 0, COleVariant(LONG(5))},
        {COleVariant(LONG(5)), dbBinary, 0, COleVariant(LONG(5))},
        {COleVariant(LONG(5)), 13, 0, COleVariant(LONG(5))},
    };
    for (const Case& c : cases) {
        COleVariant v = c.in;
        EXPECT_EQ(Probe::ChangeVariantType(v, c.fieldType), c.converted) << c.fieldType;
        EXPECT_EQ(v.vt, c.out.vt) << c.fieldType;
        EXPECT_TRUE(v == c.out) << c.fieldType;
    }
}

}  // namespace
