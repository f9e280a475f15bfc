#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"

using vectest::Host;
using vectest::Rows;

namespace {

// Members are initialised in this order: the host needs the directory, and the dataset needs the
// host. Make can answer null, so each test asserts d before using it.
struct Fixture {
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = host.Make("t", 0);
};

// Puts the names between apostrophes as they are, so it suits only names without an apostrophe.
size_t RowCount(Host& host, const char* table, const char* field) {
    return Rows(host.Db(), CString("SELECT VrID FROM VrFieldInfo WHERE VrTableName = '") + table +
                               "' AND VrFieldName = '" + field + "'")
        .size();
}

}  // namespace

TEST(VectorFieldRows, InsertReadAndCaptions) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    CVrFieldInfo f;
    f.m_strName = "A";
    // Both kinds of quote are used, so the caption must come back exactly through the SQL literal.
    f.m_strCaption = "it's \"A\"";
    f.m_strDomain = "d";
    f.m_bUpdatable = 0;
    ASSERT_EQ(fx.d->InsertField(f), 1);
    CVrFieldInfo read;
    ASSERT_EQ(fx.d->GetFieldInfo(CString("t"), CString("A"), read), 1);
    EXPECT_EQ(read.m_strCaption, "it's \"A\"");
    EXPECT_EQ(read.m_strFormat, "######.#####");  // the column default
    EXPECT_EQ(read.m_strDomain, "d");
    EXPECT_EQ(read.m_bUpdatable, 0);

    // Inserting again brings the one row up to date.
    f.m_strFormat = "0.00";
    ASSERT_EQ(fx.d->InsertField(f), 1);
    // The three-string form changes caption and domain of the row that the other overload wrote;
    // the count below shows that both found the same key.
    ASSERT_EQ(fx.d->InsertField(CString("t"), CString("A"), CString("again")), 1);
    EXPECT_EQ(RowCount(fx.host, "t", "A"), 1u);
    CString caption;
    ASSERT_EQ(fx.d->GetFieldCaption("t", "A", caption), 1);
    EXPECT_EQ(caption, "again");
    ASSERT_EQ(fx.d->SetFieldCaption(CString("t"), CString("A"), CString("O'Neil")), 1);
    ASSERT_EQ(fx.d->GetFieldCaption("t", "A", caption), 1);
    EXPECT_EQ(caption, "O'Neil");

    // An empty caption reads as the field name; a missing row answers 0 and changes nothing.
    ASSERT_EQ(fx.d->InsertField(CString("t"), CString("B"), CString("")), 1);
    CVrFieldInfo b;
    ASSERT_EQ(fx.d->GetFieldInfo(CString("t"), CString("B"), b), 1);
    EXPECT_EQ(b.m_strCaption, "B");
    // Filled beforehand, so that an overwrite by the failed read would show.
    CVrFieldInfo none;
    none.m_strCaption = "kept";
    EXPECT_EQ(fx.d->GetFieldInfo(CString("t"), CString("Z"), none), 0);
    EXPECT_EQ(none.m_strCaption, "kept");
    EXPECT_EQ(fx.d->GetFieldCaption("t", "Z", caption), 0);
    EXPECT_EQ(caption, "Z");

    EXPECT_EQ(fx.d->DeleteField(CString("t"), CString("Z")), 1);  // no row: still ran
    EXPECT_EQ(fx.d->DeleteField(CString("t"), CString("A")), 1);
    EXPECT_EQ(RowCount(fx.host, "t", "A"), 0u);
}

TEST(VectorFieldRows, InjectionInNamesStaysInsideLiterals) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    const char* names[] = {"x') OR ('1'='1", "a'; DELETE FROM VrFieldInfo; --", "q\"\"", "'"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        ASSERT_EQ(fx.d->InsertField(CString("t"), CString(n), CString(n)), 1);
        CString caption;
        ASSERT_EQ(fx.d->GetFieldCaption("t", n, caption), 1);
        EXPECT_EQ(caption, n);
    }
    ASSERT_EQ(fx.d->DeleteField(CString("t"), CString(names[0])), 1);
    EXPECT_EQ(RowCount(fx.host, "t", kvtfmt::kIDField), 1u);  // the system rows are untouched
    EXPECT_EQ(Rows(fx.host.Db(), "SELECT VrID FROM VrFieldInfo").size(), 2u + 3u);
}

TEST(VectorFieldRows, SignsMoveBelowFiftyAndShareAbove) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    for (const char* n : {"A", "B"}) ASSERT_EQ(fx.d->CreateField(CString(n), dbLong, 4, 0), 1);
    auto sign = [](int s) { return CDatasetVector::FieldSign(s); };
    ASSERT_EQ(fx.d->SetFieldSign("A", sign(2)), 1);
    EXPECT_EQ(fx.d->GetFieldNameBySign(sign(2)), "A");
    ASSERT_EQ(fx.d->SetFieldSign("B", sign(2)), 1);
    EXPECT_EQ(fx.d->GetFieldNameBySign(sign(2)), "B");
    // Read from the table itself, because GetFieldNameBySign names one holder and could not show
    // that A was set back to 0.
    auto signs = Rows(fx.host.Db(),
                      "SELECT VrFieldName, VrFieldSign FROM VrFieldInfo WHERE VrTableName = 't' "
                      "AND VrFieldName IN ('A','B') ORDER BY VrFieldName");
    EXPECT_EQ(signs, (std::vector<std::vector<std::string>>{{"A", "0"}, {"B", "2"}}));

    ASSERT_EQ(fx.d->SetFieldSign("A", sign(60)), 1);
    ASSERT_EQ(fx.d->SetFieldSign("B", sign(60)), 1);
    // Asking by sign would name just one field, so the shared sign is counted in the rows.
    EXPECT_EQ(Rows(fx.host.Db(), "SELECT VrID FROM VrFieldInfo WHERE VrFieldSign = 60").size(), 2u);

    // A field without a row is refused before the holder loses the sign.
    ASSERT_EQ(fx.d->SetFieldSign("A", sign(3)), 1);
    EXPECT_EQ(fx.d->SetFieldSign("nope", sign(3)), 0);
    EXPECT_EQ(fx.d->GetFieldNameBySign(sign(3)), "A");
    EXPECT_EQ(fx.d->GetFieldNameBySign(sign(4)), "");
}

TEST(VectorFieldRows, ChildWithoutDataSourceUsesItsParents) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* tin = host.Make("tin", 139);
    ASSERT_NE(tin, nullptr);
    EXPECT_EQ(RowCount(host, "tin_TINVertex", kvtfmt::kPointColorField), 1u);
    CKvtDatasetVectorPlus orphan;
    CString caption;
    EXPECT_EQ(orphan.GetFieldCaption("tin_TINVertex", kvtfmt::kConjointPointsField, caption), 0);
    orphan.SetParentDataset(tin);
    EXPECT_EQ(orphan.GetFieldCaption("tin_TINVertex", kvtfmt::kConjointPointsField, caption), 1);
    EXPECT_EQ(caption, kvtfmt::kConjointPointsField);
}
