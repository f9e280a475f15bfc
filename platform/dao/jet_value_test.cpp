/*
 * Checks that the variant conversion which reuses its target agrees with the one that builds a new
 * variant. Each value and column type is converted once afresh and then into copies of variants
 * that already hold something, and type and content must match.
 */
#include "platform/dao/jet_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/dao/dao_types.h"

namespace {

// Takes the bytes up to the first zero byte, so a case cannot contain one.
JetValue Blob(const char* bytes) {
    JetValue v;
    v.kind = JetValue::Blob;
    v.s = bytes;
    return v;
}

// Reading into a variant that holds something already gives what a fresh conversion gives, for every kind
// and column type, whatever the variant held before (a text's block is let go or reused, never kept).
TEST(JetValue, ToVariantIntoAnswersAsAFreshConversion) {
    // A serial date with a quarter day, 06:00. It is used under dbDouble as well, where the column
    // type wins over the date mark.
    JetValue date = JetValue::FromDate(45000.25);
    const struct {
        JetValue value;
        short type;
    } cases[] = {
        {JetValue(), dbText},
        {JetValue(), dbLong},
        {JetValue::FromInt(42), dbLong},
        {JetValue::FromInt(int64_t(std::numeric_limits<int32_t>::max()) + 1), dbLong},
        {JetValue::FromInt(std::numeric_limits<int32_t>::min()), dbLong},
        {JetValue::FromInt(7), dbDouble},
        {JetValue::FromReal(2.5), dbDouble},
        {JetValue::FromReal(2.5), dbLong},
        {date, dbDouble},
        {date, dbDate},
        {JetValue::FromInt(-1), dbBoolean},
        {JetValue::FromInt(300), dbByte},
        {JetValue::FromInt(12), dbInteger},
        {JetValue::FromReal(1.25), dbSingle},
        {JetValue::FromReal(3.5), dbCurrency},
        {JetValue::FromInt(5), 0},
        {JetValue::FromReal(0.5), 0},
        {JetValue::FromText("alpha"), dbText},
        {JetValue::FromText(""), dbMemo},
        {Blob("\x01\x02"), dbLongBinary},
    };
    // The text is the one that owns a block to release or reuse; the others cover an empty target
    // and plain numbers.
    const COleVariant before[] = {COleVariant(), COleVariant("a text held before"),
                                  COleVariant(long(9), VT_I4), COleVariant(1.5)};
    for (const auto& c : cases) {
        const COleVariant fresh = JetToVariant(c.value, c.type);
        for (const COleVariant& held : before) {
            // A new copy for each run, so that no conversion starts from the result of the one
            // before.
            COleVariant out = held;
            JetToVariantInto(c.value, c.type, out);
            EXPECT_EQ(out.vt, fresh.vt) << "kind " << int(c.value.kind) << " type " << c.type;
            EXPECT_TRUE(out == fresh) << "kind " << int(c.value.kind) << " type " << c.type;
        }
    }
}

}  // namespace
