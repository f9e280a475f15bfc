/*
 * Checks what a recordset's field calls answer over a small point dataset with two records. The
 * fixture builds the dataset anew for each test, and its Open hands out a recordset moved to the
 * first record, so a test can read at once. Expected values rest on the rows inserted in SetUp,
 * with the codes 7 and 8. The tests go from plain reads to reopening on other columns, refused
 * names and numbers, a recordset without attributes, and the field descriptions with and without a
 * join.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "kvt/format/store_names.h"
#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/toolkit/error_msg.h"

namespace {

using rstest::Host;
using rstest::Probe;

// GoogleTest constructs the fixture again for every test, so captions, extra tables and rows made
// in one test do not reach another.
class Values : public ::testing::Test {
protected:
    void SetUp() override {
        d = host.Make("Points", CElemDatasetInfo::Point);
        ASSERT_NE(d, nullptr);
        Host::AddUserFields(*d);
        auto p = rstest::Point(1, 2);
        // The accents and the apostrophe in the name would show a mistake in encoding or quoting
        // on the way in or out.
        Host::Insert(*d, p.get(), "Ünïcode's", 7, 0);
        // Jet takes no infinity, but a file may hold one.
        ASSERT_EQ(
            sqlite3_exec(host.Db().GetHandle(), "UPDATE Points SET Value = 9e999", nullptr, nullptr, nullptr),
            SQLITE_OK);
        // Inserted after the UPDATE, which has no WHERE and would otherwise overwrite this
        // record's -2.5 as well. 9e999 is beyond the range of a double, so SQLite stores it as
        // infinity.
        Host::Insert(*d, p.get(), "x", 8, -2.5);
    }
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    std::unique_ptr<Probe> Open(long options = CVrQueryDef::Both) {
        auto r = std::make_unique<Probe>(d);
        CVrQueryDef def;
        def.m_nOptions = options;
        EXPECT_TRUE(r->Create(def));
        r->MoveFirst();
        return r;
    }

    // The order of these members matters: the host is built on the directory, and being declared
    // later it is destroyed first, while the directory still exists.
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

TEST_F(Values, ReadByNumberAndByNameAlike) {
    auto r = Open();
    CVrFieldInfo info;
    ASSERT_TRUE(r->GetFieldInfo(CString("value"), info, CVrQueryDef::All));
    CVrFieldInfos infos;
    ASSERT_TRUE(r->GetFieldInfos(infos, CVrQueryDef::Primary));
    // Equal sizes are what allow a position found in this list to be used below as a field number
    // of the recordset.
    ASSERT_EQ(long(infos.GetSize()), r->GetFieldCount());
    const int value = infos.Find("Value"), name = infos.Find("Name"), id = infos.Find(kvtfmt::kIDField);
    ASSERT_GE(value, 0);

    COleVariant byNumber, byName;
    ASSERT_TRUE(r->GetFieldValue(long(value), byNumber));
    ASSERT_TRUE(r->GetFieldValue(CString("VALUE"), byName));
    EXPECT_EQ(byNumber.vt, VT_R8);
    // Infinity equals itself, so an exact comparison is enough.
    EXPECT_EQ(byNumber.dblVal, std::numeric_limits<double>::infinity());
    EXPECT_EQ(byName.dblVal, byNumber.dblVal);

    COleVariant text, vrid;
    ASSERT_TRUE(r->GetFieldValue(long(name), text));
    EXPECT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(text.GetString(), CString("Ünïcode's"));
    ASSERT_TRUE(r->GetFieldValue(CString("vrid"), vrid));
    EXPECT_EQ(vrid.lVal, 1);
    ASSERT_TRUE(r->GetFieldValue(long(id), vrid));
    EXPECT_EQ(vrid.lVal, 1);

    // After the move the same calls must answer from the second record; a remembered name fixes
    // only the column, not the value.
    r->MoveNext();
    ASSERT_TRUE(r->GetFieldValue(CString("Name"), text));
    EXPECT_EQ(text.GetString(), CString("x"));
}

TEST_F(Values, NamesFollowTheColumnsOfEachOpen) {
    auto r = Open();
    COleVariant v;
    // These reads make the recordset remember both names with their present positions, which the
    // second Create has to drop.
    ASSERT_TRUE(r->GetFieldValue(CString("Value"), v));
    EXPECT_EQ(v.vt, VT_R8);
    ASSERT_TRUE(r->GetFieldValue(CString("Code"), v));
    EXPECT_EQ(v.lVal, 7);
    // Opened again on fewer columns, in another order: the same names reach their new columns.
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Both;
    def.m_strFields = {"Code", kvtfmt::kIDField};
    ASSERT_TRUE(r->Create(def));
    ASSERT_TRUE(r->MoveFirst());
    ASSERT_TRUE(r->GetFieldValue(CString("Code"), v));
    EXPECT_EQ(v.lVal, 7);
    // Value was found in the first open, so this also fails if its old position is still used.
    EXPECT_FALSE(r->GetFieldValue(CString("Value"), v));
}

TEST_F(Values, UnknownFieldsAndNumbersAnswerZeroWithTheDatabaseError) {
    auto r = Open();
    COleVariant v;
    // Cleared first, so that the code checked below can only come from this read. 3265 is DAO's
    // number for an item not found in the collection.
    VrGetErrorMsgObj()->Clear();
    EXPECT_EQ(r->GetFieldValue(CString("NoSuchField"), v), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 3265);
    // With n columns the valid numbers are 0 to n - 1, so the count itself is the first one past
    // the end. Reading leaves the refusal to the cursor, while GetFieldInfo checks the range
    // itself.
    EXPECT_EQ(r->GetFieldValue(r->GetFieldCount(), v), 0);
    EXPECT_EQ(r->GetFieldValue(-1L, v), 0);
    CVrFieldInfo info;
    EXPECT_EQ(r->GetFieldInfo(r->GetFieldCount(), info, CVrQueryDef::All), 0);
    EXPECT_EQ(r->GetFieldInfo(-1L, info, CVrQueryDef::All), 0);
    EXPECT_EQ(r->GetFieldInfo(CString("NoSuchField"), info, CVrQueryDef::All), 0);
    EXPECT_EQ(r->SetFieldValue(CString("NoSuchField"), COleVariant(1L)), 0);
    // Outside an edit the cursor refuses every value.
    EXPECT_EQ(r->SetFieldValue(CString("Code"), COleVariant(1L)), 0);
    EXPECT_EQ(r->SetFieldValue(CString("Code"), CString("1")), 0);
}

TEST_F(Values, RecordsetWithoutAttributes) {
    auto r = Open(CVrQueryDef::Geometry);
    COleVariant v;
    EXPECT_EQ(r->GetFieldValue(0L, v), 0);
    EXPECT_EQ(r->GetFieldValue(CString("Code"), v), 0);
    // Clearing by number counts as done when there are no attributes; clearing by name is refused.
    EXPECT_EQ(r->SetFieldValueNull(0L), 1);
    EXPECT_EQ(r->SetFieldValueNull(CString("Code")), 0);
    EXPECT_EQ(r->SetFieldValue(0L, COleVariant(1L)), 0);
    CVrFieldInfo info;
    EXPECT_EQ(r->GetFieldInfo(0L, info, CVrQueryDef::All), 0);
}

TEST_F(Values, DescriptionsCarryTheFieldRows) {
    ASSERT_TRUE(d->SetFieldCaption(d->GetTableName(), "Code", "Code caption"));
    auto r = Open();
    CVrFieldInfo all, primary;
    // Primary is asked for, yet the caption is expected: GetFieldInfo answers from the recordset's
    // kept list and takes no notice of the level.
    ASSERT_TRUE(r->GetFieldInfo(CString("code"), all, CVrQueryDef::Primary));
    EXPECT_EQ(all.m_strCaption, CString("Code caption"));
    EXPECT_EQ(all.m_nType, dbLong);
    CVrFieldInfos infos;
    // GetFieldInfos does follow the level. At Primary it asks the cursor alone, so the caption set
    // above must be missing.
    ASSERT_TRUE(r->GetFieldInfos(infos, CVrQueryDef::Primary));
    EXPECT_TRUE(infos.GetFieldInfo("Code")->m_strCaption.IsEmpty());
}

// The field descriptions of a joined query: each "table.field" takes the row of its own table, a field of
// the dataset its row, as reading each field's row alone would give.
TEST_F(Values, JoinedFieldsTakeTheRowsOfTheirOwnTables) {
    CKvtDatasetVectorPlus* owners = host.Make("Owners", CElemDatasetInfo::Tabular);
    ASSERT_NE(owners, nullptr);
    Host::AddUserFields(*owners);
    Host::Insert(*owners, nullptr, "o", 7, 0);
    ASSERT_TRUE(d->SetFieldCaption(d->GetTableName(), "Code", "Points code"));
    // The caption is set under "code" while the column is "Code", so the row must be found without
    // regard to case.
    ASSERT_TRUE(owners->SetFieldCaption(owners->GetTableName(), "code", "Owners code"));
    ASSERT_TRUE(owners->InsertField(owners->GetTableName(), "Name", ""));
    for (bool joined : {false, true}) {
        SCOPED_TRACE(joined);
        Probe r(d);
        CVrQueryDef def;
        // The join pairs Code 7 of both tables. Only the descriptions are checked, so no record is
        // visited.
        if (joined)
            def.m_joins.push_back({CVrJoinItem::InnerJoin, "[Owners]", "[Points].[Code] = [Owners].[Code]"});
        ASSERT_TRUE(r.Create(def));
        CVrFieldInfos infos, primary;
        ASSERT_TRUE(r.GetFieldInfos(infos, CVrQueryDef::All));
        ASSERT_TRUE(r.GetFieldInfos(primary, CVrQueryDef::Primary));
        ASSERT_EQ(infos.GetSize(), r.GetFieldCount());
        ASSERT_EQ(primary.GetSize(), infos.GetSize());
        int qualified = 0;
        for (int i = 0; i < infos.GetSize(); ++i) {
            const CVrFieldInfo& got = infos.GetAt(i);
            SCOPED_TRACE(got.m_strName.str());
            // The expected description is built separately: the cursor's primary facts first, then
            // the field's own row laid over them.
            CVrFieldInfo alone = primary.GetAt(i);
            CString table = d->GetTableName(), field = got.m_strName;
            if (const int dot = got.m_strName.Find('.'); dot > 0) {
                table = got.m_strName.Left(dot);
                field = got.m_strName.Mid(dot + 1);
                ++qualified;
            }
            d->GetFieldInfo(table, field, alone);
            EXPECT_EQ(got.m_strCaption, alone.m_strCaption);
            EXPECT_EQ(got.m_strFormat, alone.m_strFormat);
            EXPECT_EQ(got.m_strDomain, alone.m_strDomain);
            EXPECT_EQ(got.m_bUpdatable, alone.m_bUpdatable);
        }
        if (!joined) {
            EXPECT_EQ(infos.GetFieldInfo("Code")->m_strCaption, CString("Points code"));
            continue;
        }
        // Without this the joined pass could succeed with no "table.field" name met at all, and
        // the splitting would go untested.
        EXPECT_GT(qualified, 0);
        ASSERT_NE(infos.GetFieldInfo("Points.Code"), nullptr);
        EXPECT_EQ(infos.GetFieldInfo("Points.Code")->m_strCaption, CString("Points code"));
        EXPECT_EQ(infos.GetFieldInfo("Owners.Code")->m_strCaption, CString("Owners code"));
        // No caption was set for this field; the row made by InsertField is expected to answer
        // with the field's name.
        EXPECT_EQ(infos.GetFieldInfo("Owners.Name")->m_strCaption, CString("Name"));
    }
}

}  // namespace
