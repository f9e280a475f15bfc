/*
 * Runs small Jet queries on the fixture's connection and checks arithmetic, conversions, rounding,
 * dates and text-to-number reading at the edges of their types. The first test expects an error
 * number from each statement, the second compares the type and the value of each result, and the
 * last covers aggregates over typed columns.
 */
#include "platform/dao/jet_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/dao/testing/dao_test_fixture.h"

using daotest::ErrorOf;
using daotest::Value;

namespace {

constexpr long kOverflow = 6;  // the expression service's error, not the field write's
// Expected where the operands fit but no real result exists: (-8) ^ 0.5 asks for the root of a
// negative number.
constexpr long kInvalidCall = 5;
constexpr long kDivisionByZero = 11;

using JetFunctionsTest = daotest::DaoTest;

TEST_F(JetFunctionsTest, IntegerResultsOutOfRangeAreOverflows) {
    // 1e308 * 10 is an infinity of SQLite's arithmetic, which Jet never has.
    const struct {
        const char* sql;
        long error;
    } cases[] = {
        {"SELECT 2200 ^ 2200 \\ 2", kOverflow},     {"SELECT 2200 ^ 2200", kOverflow},
        {"SELECT (-8) ^ 0.5", kInvalidCall},        {"SELECT 3000000000 \\ 2", kOverflow},
        {"SELECT 7 \\ 3000000000", kOverflow},      {"SELECT (-2147483647 - 1) \\ -1", kOverflow},
        {"SELECT 1e308 * 10 \\ 2", kOverflow},      {"SELECT 2 \\ (1e308 * -10)", kOverflow},
        {"SELECT 3000000000 Mod 7", kOverflow},     {"SELECT (1e308 * 10) Mod 7", kOverflow},
        {"SELECT 7 \\ 0", kDivisionByZero},         {"SELECT 7 Mod 0.4", kDivisionByZero},
        {"SELECT CLng(3000000000)", kOverflow},     {"SELECT CLng(1e308 * 10)", kOverflow},
        {"SELECT CInt(40000)", kOverflow},          {"SELECT CByte(-1)", kOverflow},
        {"SELECT CCur(1e300)", kOverflow},          {"SELECT CDate(1e10)", kOverflow},
        {"SELECT Int(1e308 * 10)", kOverflow},      {"SELECT Fix(1e308 * -10)", kOverflow},
        {"SELECT Round(1e308 * 10, 2)", kOverflow}, {"SELECT Year(1e10)", kOverflow},
        {"SELECT Month(-1e10)", kOverflow},         {"SELECT Second(1e308 * 10)", kOverflow},
        {"SELECT Val('1e999')", kOverflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ErrorOf([&] { Value(db, c.sql); }), c.error);
    }
}

TEST_F(JetFunctionsTest, IntegerResultsInRangeKeepJetsRounding) {
    const struct {
        const char* sql;
        COleVariant expected;
    } cases[] = {
        {"SELECT (-2147483647 - 1) \\ 1", COleVariant(LONG(INT32_MIN))},
        {"SELECT 2147483647.4 \\ 1", COleVariant(LONG(INT32_MAX))},
        {"SELECT 2147483647 Mod 10", COleVariant(LONG(7))},
        {"SELECT -7 Mod 2", COleVariant(LONG(-1))},
        {"SELECT 7.5 \\ 2", COleVariant(LONG(4))},
        {"SELECT 6.5 \\ 1", COleVariant(LONG(6))},
        {"SELECT 2 ^ 10", COleVariant(1024.0)},
        {"SELECT Round(1e300, 15)", COleVariant(1e300)},
        {"SELECT Round(2.5)", COleVariant(2.0)},
        {"SELECT Round(1.25, 1)", COleVariant(1.2)},
        {"SELECT Int(-1e300)", COleVariant(-1e300)},
        {"SELECT Year(#2009-06-30#)", COleVariant(LONG(2009))},
        {"SELECT Val('12abc')", COleVariant(12.0)},
        {"SELECT Val(' 1 2.5e1x')", COleVariant(125.0)},
        {"SELECT Val('.5')", COleVariant(0.5)},
        {"SELECT Val('1e')", COleVariant(1.0)},
        {"SELECT Val('1e-999')", COleVariant(0.0)},
        {"SELECT Val('inf')", COleVariant(0.0)},
        {"SELECT Val('nan')", COleVariant(0.0)},
        {"SELECT Val('0x10')", COleVariant(0.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        COleVariant got = Value(db, c.sql);
        // Checked apart from the value, so a Double in place of a LONG shows up as a type
        // mismatch.
        EXPECT_EQ(got.vt, c.expected.vt);
        EXPECT_TRUE(got == c.expected);
    }
}

TEST_F(JetFunctionsTest, ValuesTheirColumnTypeCannotHoldComeAsDoubles) {
    db.Execute("CREATE TABLE M (c CURRENCY, b BYTE, i SHORT)");
    db.Execute("INSERT INTO M VALUES (900000000000000, 7, -7)");
    db.Execute("INSERT INTO M VALUES (900000000000000, 7, -7)");
    // Each row fits CURRENCY, which ends near 922337203685477, but their sum of 1800000000000000
    // does not.
    EXPECT_TRUE(Value(db, "SELECT Sum(c) FROM M") == COleVariant(1.8e15));
    EXPECT_TRUE(Value(db, "SELECT Max(b) FROM M") == COleVariant(BYTE(7)));
    EXPECT_TRUE(Value(db, "SELECT Min(i) FROM M") == COleVariant(int16_t(-7)));
    // A damaged file: values written past the layer.
    ASSERT_EQ(sqlite3_exec(db.GetHandle(), "UPDATE M SET b = 1e10, i = -70000", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // 1e10 is above the BYTE limit of 255 and -70000 below the SHORT limit of -32768; both still
    // read back unchanged.
    EXPECT_TRUE(Value(db, "SELECT Max(b) FROM M") == COleVariant(1e10));
    EXPECT_TRUE(Value(db, "SELECT Min(i) FROM M") == COleVariant(-70000.0));
}

}  // namespace
