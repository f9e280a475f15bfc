/*
 * Checks the object count, extremes and aggregates of a vector dataset against figures worked out
 * independently in C++. Fixture creates a dataset in a temporary store and inserts rows by SQL
 * straight into its table. The same rows pass through Present and Compute to give the expected
 * figures, which CheckNumeric compares with the dataset's answers. The tests cover mixed values
 * with nulls, an empty table, and a table holding retired record versions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/base/cstring.h"
#include "platform/base/ole_datetime.h"
#include "platform/dao/jet_lexer.h"

using vectest::Host;

namespace {

// One row's values; a field left empty is NULL.
struct Row {
    std::optional<int> l;
    std::optional<double> d;
    std::optional<double> t;  // an OLE date
    std::optional<std::string> x;
};

// Builds the same 40 rows on each call. The null patterns have different periods (7, 5, 6 and 4),
// so nulls fall on different rows in different columns.
std::vector<Row> SampleRows() {
    std::vector<Row> rows;
    const char* words[] = {"delta", "Echo", "alpha", "bravo o'neil", "Charlie"};
    for (int i = 0; i < 40; ++i) {
        Row r;
        // Gives values from -50 to 50, so both signs occur: row 1 gets 37 - 50 = -13, and row 3 is
        // null.
        if (i % 7 != 3) r.l = (i * 37) % 101 - 50;
        // Eighths are exact in binary, so the values survive the trip through SQL text: row 2 gets
        // 9 / 8 - 4.25 = -3.125.
        if (i % 5 != 1) r.d = std::ldexp(double((i * 53) % 97), -3) - 4.25;
        // The quarter day is 06:00:00, a whole second, so the date literal loses nothing.
        if (i % 6 != 2) r.t = 45000.0 + (i * 11) % 31 + 0.25;
        if (i % 4 != 0) r.x = words[i % 5];
        rows.push_back(r);
    }
    return rows;
}

// Formats a value as Jet SQL: NULL when absent, a date between # signs, and otherwise 17
// significant digits, enough to restore a double exactly.
CString Literal(const std::optional<double>& v, bool date) {
    if (!v) return "NULL";
    CString s;
    if (date)
        s = "#" + COleDateTime(*v).Format("%Y-%m-%d %H:%M:%S") + "#";
    else
        s.Format("%.17g", *v);
    return s;
}

struct Fixture {
    explicit Fixture(long options = 0) {
        d = host.Make("t", 0, options);
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(d->CreateField(CString("L"), dbLong, 4, 0), 1);
        EXPECT_EQ(d->CreateField(CString("D"), dbDouble, 8, 0), 1);
        EXPECT_EQ(d->CreateField(CString("T"), dbDate, 8, 0), 1);
        EXPECT_EQ(d->CreateField(CString("X"), dbText, 50, 0), 1);
        EXPECT_EQ(d->CreateField(CString("B"), dbBoolean, 1, 0), 1);
        EXPECT_EQ(d->CreateField(CString("Two words"), dbLong, 4, 0), 1);
    }
    // Puts the row in through the database, not the dataset. The extra field and value must be
    // given together, and the value goes into the statement unquoted, as SQL.
    void Insert(int id, const Row& r, const char* extraField = nullptr, const char* extraValue = nullptr) {
        CString sql;
        sql.Format("INSERT INTO t ([%s], [%s], L, D, T, X, [Two words]%s%s) VALUES (%d, 0, ",
                   kvtfmt::kIDField, kvtfmt::kUserIDField, extraField ? ", " : "",
                   extraField ? extraField : "", id);
        CString l = "NULL";
        if (r.l) l.Format("%d", *r.l);
        // The L value is written twice, the second time to [Two words], so both fields share their
        // expected figures.
        sql += l + ", " + Literal(r.d, false) + ", " + Literal(r.t, true) + ", " +
               (r.x ? JetQuoteText(CString(r.x->c_str())) : CString("NULL")) + ", " + l;
        if (extraField) sql += CString(", ") + extraValue;
        sql += ")";
        host.Db().Execute(sql, dbFailOnError);
    }
    // The directory is declared before the host so that it exists when the host creates its files
    // and outlives the host, which closes them.
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

// Aggregates computed here from the values, with Jet's sample rules for the spread.
struct Expected {
    double max, min, avg, sum, stdev, var;
};
// Needs at least two values, because the variance divides by n - 1: for 1, 2, 3 the mean is 2 and
// the variance (1 + 0 + 1) / 2 = 1.
Expected Compute(const std::vector<double>& v) {
    Expected e{};
    e.max = *std::max_element(v.begin(), v.end());
    e.min = *std::min_element(v.begin(), v.end());
    for (double x : v) e.sum += x;
    e.avg = e.sum / double(v.size());
    double sq = 0;
    for (double x : v) sq += (x - e.avg) * (x - e.avg);
    e.var = sq / double(v.size() - 1);
    e.stdev = std::sqrt(e.var);
    return e;
}

double AsDouble(VARIANT v) {
    VARIANT d;
    EXPECT_EQ(VariantChangeType(&d, &v, 0, VT_R8), S_OK) << "vt " << v.vt;
    VariantClear(&v);
    return d.dblVal;
}

// Drops the absent values, since SQL aggregates skip nulls.
template <class F>
std::vector<double> Present(const std::vector<Row>& rows, F value) {
    std::vector<double> out;
    for (const Row& r : rows)
        if (auto v = value(r)) out.push_back(double(*v));
    return out;
}

void CheckNumeric(CKvtDatasetVectorPlus& d, const char* field, const std::vector<double>& values) {
    SCOPED_TRACE(field);
    Expected e = Compute(values);
    // The order must follow Statistic's modes 1 to 6. The tolerance below grows with the size of
    // the figure: about 1e-9 near zero, about 4.5e-5 at 45000.
    const double want[] = {e.max, e.min, e.avg, e.sum, e.stdev, e.var};
    for (long mode = 1; mode <= 6; ++mode)
        EXPECT_NEAR(AsDouble(d.Statistic(field, mode)), want[mode - 1],
                    1e-9 * (1 + std::fabs(want[mode - 1])))
            << "mode " << mode;
    double lo = 0, hi = 0;
    EXPECT_EQ(d.CalculateExtremum(field, lo, hi), 1);
    EXPECT_DOUBLE_EQ(lo, e.min);
    EXPECT_DOUBLE_EQ(hi, e.max);
}

}  // namespace

TEST(VectorStatistics, AggregatesOfEachFieldTypeMatchTheValues) {
    Fixture fx;
    const std::vector<Row> rows = SampleRows();
    for (size_t i = 0; i < rows.size(); ++i) fx.Insert(int(i) + 1, rows[i]);

    CheckNumeric(*fx.d, "L", Present(rows, [](const Row& r) { return r.l; }));
    CheckNumeric(*fx.d, "D", Present(rows, [](const Row& r) { return r.d; }));
    CheckNumeric(*fx.d, "T", Present(rows, [](const Row& r) { return r.t; }));
    // Bracketed names: a blank in the name is no obstacle to either operation.
    CheckNumeric(*fx.d, "Two words", Present(rows, [](const Row& r) { return r.l; }));

    // The dates' extremes keep their type; text compares without case, as Jet does.
    VARIANT latest = fx.d->Statistic("T", 1);
    EXPECT_EQ(latest.vt, VT_DATE);
    VariantClear(&latest);
    // The words tell the two orders apart: by byte value the greatest would be "delta" and the
    // least "Charlie".
    VARIANT most = fx.d->Statistic("X", 1), least = fx.d->Statistic("X", 2);
    ASSERT_EQ(most.vt, VT_BSTR);
    ASSERT_EQ(least.vt, VT_BSTR);
    EXPECT_STREQ(most.bstrVal, "Echo");
    EXPECT_STREQ(least.bstrVal, "alpha");
    VariantClear(&most);
    VariantClear(&least);

    // The odd starting values show that a refused call leaves both outputs untouched.
    double lo = 7, hi = 8;
    EXPECT_EQ(fx.d->CalculateExtremum("X", lo, hi), 0);
    EXPECT_EQ(fx.d->CalculateExtremum("B", lo, hi), 0);
    EXPECT_EQ(fx.d->CalculateExtremum("Missing", lo, hi), 0);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 8);
    for (long mode : {0L, 7L, -1L}) EXPECT_EQ(fx.d->Statistic("L", mode).vt, VT_EMPTY) << mode;
    EXPECT_EQ(fx.d->Statistic("Missing", 1).vt, VT_EMPTY);
    // The closing bracket makes Statistic answer before it builds a query.
    EXPECT_EQ(fx.d->Statistic("L] FROM t; --", 1).vt, VT_EMPTY);

    fx.d->Close();
    EXPECT_EQ(fx.d->Statistic("L", 4).vt, VT_EMPTY);
    EXPECT_EQ(fx.d->CalculateExtremum("L", lo, hi), 1);  // it opens the dataset itself
    EXPECT_TRUE(fx.d->IsOpen());
}

TEST(VectorStatistics, EmptyTableAnswersNull) {
    Fixture fx;
    for (const char* field : {"L", "D", "T", "X"})
        for (long mode = 1; mode <= 6; ++mode) {
            // Average, sum and spread are left out for the text field.
            if (std::string(field) == "X" && mode >= 3) continue;
            EXPECT_EQ(fx.d->Statistic(field, mode).vt, VT_NULL) << field << " " << mode;
        }
    double lo = 3, hi = 4;
    // The extremes come back as null, which does not convert to a double, so the call answers 0
    // and keeps lo and hi.
    EXPECT_EQ(fx.d->CalculateExtremum("D", lo, hi), 0);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4);
}

TEST(VectorStatistics, RecordHistoryCountsCurrentVersionsOnly) {
    Fixture fx(8);
    CVrFieldInfo state;
    // Insert names this column, so it is added when the new dataset does not have it.
    if (!fx.d->GetFieldInfo(CString(kvtfmt::kSeqState), state, CVrQueryDef::Primary))
        fx.d->GetTableDef()->CreateField(kvtfmt::kSeqState, dbBoolean, 1, 0);
    // Ten current rows with L = 1..10, four retired versions with far larger values.
    for (int id = 1; id <= 14; ++id) {
        Row r;
        // Retired rows get 11000 to 14000, so a single one let through would upset the maximum of
        // 10 and the sum of 55.
        r.l = id <= 10 ? id : 1000 * id;
        r.d = double(*r.l);
        fx.Insert(id, r, kvtfmt::kSeqState, id <= 10 ? "TRUE" : "FALSE");
    }
    EXPECT_EQ(fx.d->GetObjectCount(), 10);
    EXPECT_DOUBLE_EQ(AsDouble(fx.d->Statistic("L", 1)), 10);
    EXPECT_DOUBLE_EQ(AsDouble(fx.d->Statistic("L", 4)), 55);
    double lo = 0, hi = 0;
    EXPECT_EQ(fx.d->CalculateExtremum("D", lo, hi), 1);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10);

    // Without record history the count is the dataset's element count, whatever the table holds.
    Fixture plain;
    for (int id = 1; id <= 3; ++id) plain.Insert(id, Row{});
    EXPECT_EQ(plain.d->GetObjectCount(), plain.d->GetDatasetInfo().GetElementCount());
}
