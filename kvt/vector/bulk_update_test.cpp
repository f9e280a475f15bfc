#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"

using vectest::Host;
using vectest::Rows;

namespace {

struct Fixture {
    Fixture() {
        d = host.Make("t", 0);
        EXPECT_NE(d, nullptr);
        const struct {
            const char* name;
            short type;
            long size;
        } fields[] = {{"B", dbBoolean, 1},   {"Y", dbByte, 1},   {"I", dbInteger, 2}, {"L", dbLong, 4},
                      {"C", dbCurrency, 8},  {"S", dbSingle, 4}, {"D", dbDouble, 8},  {"T", dbDate, 8},
                      {"X", dbText, 50},     {"M", dbMemo, 0},   {"G", dbGUID, 16},   {"N", dbBinary, 10},
                      {"O", dbLongBinary, 0}};
        for (const auto& f : fields)
            EXPECT_EQ(d->CreateField(CString(f.name), f.type, f.size, 0), 1) << f.name;
        for (int id = 1; id <= 12; ++id) {
            CString sql;
            sql.Format("INSERT INTO t ([%s], [%s]) VALUES (%d, 0)", kvtfmt::kIDField, kvtfmt::kUserIDField,
                       id);
            host.Db().Execute(sql);
        }
    }
    std::string Value(const char* field, int id) {
        CString sql;
        sql.Format("SELECT %s FROM t WHERE [%s] = %d", field, kvtfmt::kIDField, id);
        auto rows = Rows(host.Db(), sql);
        return rows.empty() ? "<none>" : rows[0][0];
    }
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

}  // namespace

TEST(VectorBulkUpdate, ValuesByFieldType) {
    Fixture fx;
    COleDateTime when(2024, 2, 29, 13, 5, 9);
    struct {
        const char* field;
        COleVariant value;
        int result;
        std::string stored;  // as read back as text; empty: not checked
    } cases[] = {
        {"B", COleVariant(int16_t(-1), VT_BOOL), 1, "-1"},
        {"B", COleVariant(LONG(1)), 1, "-1"},
        {"B", COleVariant(LONG(65536)), 1, "-1"},  // converted as a whole, not by its low bits
        {"B", COleVariant(LONG(0)), 1, "0"},
        {"Y", COleVariant(LONG(200)), 1, "200"},
        {"Y", COleVariant(LONG(300)), 0, ""},
        {"I", COleVariant("-123"), 1, "-123"},
        {"L", COleVariant(LONG(12)), 1, "12"},
        {"L", COleVariant("twelve"), 0, ""},
        {"C", COleVariant(COleCurrency(12, 3400)), 1, "12.34"},
        {"S", COleVariant(0.5), 1, "0.5"},
        {"D", COleVariant(0.1), 1, "0.1"},
        {"D", COleVariant(1e300), 1, "1e+300"},
        {"T", COleVariant(when), 1, ""},
        {"X", COleVariant("say \"hi\" 'there'"), 1, "say \"hi\" 'there'"},
        {"M", COleVariant(LONG(42)), 1, "42"},
        {"G", COleVariant("{00000000-0000-0000-0000-000000000001}"), 1, ""},
        {"N", COleVariant("x"), 0, ""},
        {"O", COleVariant("x"), 0, ""},
        {kvtfmt::kIDField, COleVariant(LONG(5)), 0, ""},
        {"vrid", COleVariant(LONG(5)), 0, ""},
        {"missing", COleVariant(LONG(5)), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(fx.d->UpdateField(c.field, c.value, "VrID > 10"), c.result);
        if (!c.stored.empty()) {
            EXPECT_EQ(fx.Value(c.field, 11), c.stored);
            EXPECT_EQ(fx.Value(c.field, 10), "NULL");  // outside the filter
        }
    }
    // The date is written as a date, not as text of a locale.
    auto dates = Rows(fx.host.Db(), "SELECT VrID FROM t WHERE T = #2024-02-29 13:05:09#");
    EXPECT_EQ(dates.size(), 2u);
    EXPECT_EQ(fx.Value(kvtfmt::kIDField, 12), "12");
}

TEST(VectorBulkUpdate, ExpressionsAndCopies) {
    Fixture fx;
    ASSERT_EQ(fx.d->UpdateFieldEx("L", "VrID * 2", ""), 1);
    EXPECT_EQ(fx.Value("L", 7), "14");
    ASSERT_EQ(fx.d->UpdateFieldEx("L", "0", "VrID = 7"), 1);
    EXPECT_EQ(fx.Value("L", 7), "0");
    EXPECT_EQ(fx.Value("L", 6), "12");
    EXPECT_EQ(fx.d->UpdateFieldEx(kvtfmt::kIDField, "VrID + 100", ""), 0);
    EXPECT_EQ(fx.d->UpdateFieldEx("L", "nosuch(", ""), 0);

    // Into a missing target: made like the source (caption included), then filled.
    CVrFieldInfo src;
    ASSERT_TRUE(fx.d->GetFieldInfo(CString("L"), src, CVrQueryDef::All));
    src.m_strCaption = "Length";
    ASSERT_EQ(fx.d->SetFieldInfo(CString("L"), src), 1);
    ASSERT_EQ(fx.d->CopyField("L", "L2"), 1);
    CVrFieldInfo made;
    ASSERT_TRUE(fx.d->GetFieldInfo(CString("L2"), made, CVrQueryDef::All));
    EXPECT_EQ(made.m_nType, dbLong);
    EXPECT_EQ(made.m_strCaption, "Length");
    EXPECT_EQ(fx.Value("L2", 6), "12");
    ASSERT_EQ(fx.d->CopyField(kvtfmt::kUserIDField, "L2"), 1);  // existing target: only the update
    EXPECT_EQ(fx.Value("L2", 6), "0");
    EXPECT_EQ(fx.d->CopyField("L", kvtfmt::kIDField), 0);
    EXPECT_EQ(fx.d->CopyField("nosuch", "L3"), 0);
}

TEST(VectorBulkUpdate, FieldNamesCannotReachPastTheirBrackets) {
    Fixture fx;
    // A source or field name holding a closing bracket would add assignments of its own, VrID's among them.
    ASSERT_EQ(fx.d->CreateField(CString("L2"), dbLong, 4, 0), 1);
    EXPECT_EQ(fx.d->CopyField("L], [VrID] = [VrID] + 100, [L2", "L2"), 0);
    EXPECT_EQ(fx.d->UpdateFieldEx("L] = 0, [VrID", "VrID + 100", ""), 0);
    EXPECT_EQ(fx.Value(kvtfmt::kIDField, 1), "1");
    EXPECT_EQ(Rows(fx.host.Db(), "SELECT VrID FROM t WHERE VrID > 100").size(), 0u);
}

TEST(VectorBulkUpdate, ClosedOrNotUpdatableDatasetIsRefused) {
    Fixture fx;
    fx.d->Close();
    EXPECT_EQ(fx.d->UpdateField("L", COleVariant(LONG(1)), ""), 0);
    EXPECT_EQ(fx.d->UpdateFieldEx("L", "1", ""), 0);
    EXPECT_EQ(fx.d->CopyField("L", "L2"), 0);
    ASSERT_TRUE(fx.d->Open());
    // The dataset is open again and "L" takes a long, so the 0 below comes from the update check
    // alone.
    ASSERT_EQ(fx.d->RegisterOption(0x20000), 1);
    EXPECT_EQ(fx.d->UpdateField("L", COleVariant(LONG(1)), ""), 0);
    EXPECT_EQ(fx.Value("L", 1), "NULL");
}
