#include <gtest/gtest.h>

#include <algorithm>

#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"

namespace {

using rstest::Host;
using rstest::Probe;

// Ten points, IDs 1 to 10, Code = 10 * ID, Name "n<ID>".
class Open : public ::testing::Test {
protected:
    void SetUp() override {
        d = host.MakeTenPoints();
        ASSERT_NE(d, nullptr);
    }
    // Goes to the first record itself, so it may be called at any position, but leaves the
    // recordset at its end: a test that reads a field afterwards has to move again.
    static std::vector<long> Walk(CVrRecordset& r) {
        std::vector<long> out;
        for (r.MoveFirst(); !r.IsEOF(); r.MoveNext()) out.push_back(r.GetID());
        return out;
    }

    // Declared before host because members are initialised in declaration order and host is built
    // from it; destruction runs the other way, so host goes before its directory.
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

TEST_F(Open, RefusedDefinitions) {
    for (int type : {4, 6, 7, 8, 9, 32}) {
        Probe r(d);
        CVrQueryDef def;
        def.m_nType = CVrQueryDef::QueryType(type);
        EXPECT_FALSE(r.Create(def)) << type;
    }
    CVrQueryDef none;
    none.m_nOptions = 0;
    EXPECT_FALSE(Probe(d).Create(none));

    CKvtDatasetVectorPlus* table = host.Make("Table", CElemDatasetInfo::Tabular);
    CVrQueryDef geometry;
    EXPECT_FALSE(Probe(table).Create(geometry));
    geometry.m_nOptions = CVrQueryDef::Attribute;
    EXPECT_TRUE(Probe(table).Create(geometry));

    // Kept last because the shared dataset stays closed from here on.
    d->Close();
    EXPECT_FALSE(Probe(d).Create(CVrQueryDef()));
}

TEST_F(Open, GeneralQueryWithoutConditionTakesEveryLiveEntryInTableMode) {
    EXPECT_TRUE(d->SetIDByIndex(3, -1));  // a deleted record
    Probe r(d);
    ASSERT_TRUE(r.Create(CVrQueryDef()));
    EXPECT_EQ(r.CursorKind(), CKvtRecordsetPlus::kTableCursor);
    EXPECT_EQ(r.GetRecordCount(), 9);
    EXPECT_EQ(Walk(r), (std::vector<long>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
}

// The bitmap of an opening over every record is built from the index a word at a time: deletions at the
// edges of words, at the first and the last entry, and an index that ends inside a word.
TEST_F(Open, EveryLiveEntryAcrossWordsOfTheBitmap) {
    const long offset = d->GetGeoPosByIndex(0);
    for (long id = 11; id <= 150; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, offset));
    const std::vector<long> deleted = {0, 63, 64, 127, 128, 149};
    for (long p : deleted) EXPECT_TRUE(d->SetIDByIndex(p, -1));
    std::vector<long> live;
    for (long id = 1; id <= 150; ++id)
        if (std::find(deleted.begin(), deleted.end(), id - 1) == deleted.end()) live.push_back(id);
    Probe r(d);
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Geometry;
    ASSERT_TRUE(r.Create(def));
    EXPECT_EQ(r.GetRecordCount(), long(live.size()));
    EXPECT_EQ(Walk(r), live);
    r.MoveLast();
    EXPECT_EQ(r.GetID(), 149);
}

// Whatever the options, a filter selects the records: the bitmap holds the filtered ones (geometry only
// included), the cursor is a table cursor over all rows.
TEST_F(Open, FilterSelectsTheRecordsForEveryOption) {
    for (long options : {1L, 3L}) {
        Probe r(d);
        CVrQueryDef def;
        def.m_nOptions = options;
        // Code is ten times the ID, so the lower bound takes in ID 4 (40) and the strict upper
        // bound shuts out ID 7 (70).
        def.m_strFilter = "Code >= 40 AND Code < 70";
        ASSERT_TRUE(r.Create(def)) << options;
        EXPECT_EQ(r.CursorKind(), CKvtRecordsetPlus::kTableCursor) << options;
        EXPECT_EQ(r.GetRecordCount(), 3) << options;
        EXPECT_EQ(Walk(r), (std::vector<long>{4, 5, 6})) << options;
        EXPECT_EQ(r.GetFilter(), def.m_strFilter);
    }
    Probe attributes(d);
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Attribute;
    def.m_strFilter = "Code >= 40 AND Code < 70";
    ASSERT_TRUE(attributes.Create(def));
    EXPECT_EQ(attributes.GetRecordCount(), 3);
    EXPECT_EQ(Walk(attributes), (std::vector<long>{4, 5, 6}));
}

TEST_F(Open, AscendingOrderByIdIsDroppedOtherOrdersWalkTheCursor) {
    // Case, a table prefix and a missing direction make no difference: each of these is recognised
    // as the order a table cursor gives anyway.
    for (const char* order : {"ORDER BY VrID ASC", "order by points.vrid", "ORDER BY VrID"}) {
        Probe r(d);
        CVrQueryDef def;
        def.m_strSort = order;
        ASSERT_TRUE(r.Create(def)) << order;
        EXPECT_TRUE(r.GetQueryDef().m_strSort.IsEmpty()) << order;
        EXPECT_EQ(r.CursorKind(), CKvtRecordsetPlus::kTableCursor) << order;
    }
    Probe r(d);
    CVrQueryDef def;
    def.m_strSort = "ORDER BY VrID DESC";
    ASSERT_TRUE(r.Create(def));
    EXPECT_EQ(r.GetQueryDef().m_strSort, CString("ORDER BY VrID DESC"));
    EXPECT_EQ(r.CursorKind(), CKvtRecordsetPlus::kGeneralSqlCursor);
    EXPECT_EQ(Walk(r), (std::vector<long>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    std::vector<long> back;
    for (r.MoveLast(); !r.IsBOF(); r.MovePrev()) back.push_back(r.GetID());
    EXPECT_EQ(back, (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(Open, FieldListsAndCursorKinds) {
    CVrFieldInfos all;
    ASSERT_TRUE(d->GetFieldInfos(all, 0, CVrQueryDef::Primary));
    std::vector<CString> every;
    for (const CVrFieldInfo& f : all) every.push_back(f.m_strName);

    Probe full(d);
    CVrQueryDef def;
    def.m_strFields = every;
    ASSERT_TRUE(full.Create(def));
    EXPECT_EQ(full.CursorKind(), CKvtRecordsetPlus::kTableCursor);

    Probe some(d);
    def.m_strFields = {"Name"};
    ASSERT_TRUE(some.Create(def));
    EXPECT_EQ(some.CursorKind(), CKvtRecordsetPlus::kGeneralSqlCursor);
    EXPECT_EQ(some.GetFieldCount(), 2);  // Name and the ID it needs
    EXPECT_EQ(Walk(some).size(), 10u);
    // Walk left the recordset at its end, so the second record is reached from the start again.
    some.MoveFirst();
    some.MoveNext();
    COleVariant name;
    ASSERT_TRUE(some.GetFieldValue(CString("Name"), name));
    EXPECT_EQ(name.GetString(), CString("n2"));
}

TEST_F(Open, GroupingCountsOnceARecordThatSeveralRowsCarry) {
    CKvtDatasetVectorPlus* owners = host.Make("Owners", CElemDatasetInfo::Tabular);
    Host::AddUserFields(*owners);
    // Point 2 (Code 20) matches two owners and point 3 (Code 30) one, so the join yields three
    // rows for two records.
    for (int code : {20, 20, 30}) Host::Insert(*owners, nullptr, "o", code, 0);
    Probe r(d);
    CVrQueryDef def;
    def.m_joins.push_back({CVrJoinItem::InnerJoin, "[Owners]", "[Points].[Code] = [Owners].[Code]"});
    ASSERT_TRUE(r.Create(def));
    EXPECT_EQ(r.GetRecordCount(), 2);
    EXPECT_EQ(r.IDFieldName(), CString("Points.VrID"));
}

TEST_F(Open, IdListSkipsDuplicatesDeletedAndUnknownIds) {
    EXPECT_TRUE(d->SetIDByIndex(6, -1));
    for (long options : {1L, 3L}) {
        Probe r(d);
        CVrQueryDef def;
        def.m_nType = CVrQueryDef::IDs;
        def.m_nOptions = options;
        def.m_IDs = {3, 3, 500, 7, 0, -4, 9};
        ASSERT_TRUE(r.Create(def));
        EXPECT_EQ(r.GetRecordCount(), 2);
        EXPECT_EQ(r.CurrentPos(), 2);
        EXPECT_EQ(Walk(r), (std::vector<long>{3, 9}));
        EXPECT_TRUE(r.GetFilter().IsEmpty());
    }
    Probe attributes(d);
    CVrQueryDef def;
    def.m_nType = CVrQueryDef::IDs;
    def.m_nOptions = CVrQueryDef::Attribute;
    def.m_IDs = {3, 3, 500, 9};
    ASSERT_TRUE(attributes.Create(def));
    EXPECT_EQ(attributes.GetRecordCount(), 2);
    EXPECT_EQ(attributes.GetFilter(), CString(" VrID IN (3,3,500,9) "));
    EXPECT_EQ(Walk(attributes), (std::vector<long>{3, 9}));
}

TEST_F(Open, KeyFieldLookupInChunks) {
    for (int i = 11; i <= 300; ++i) {
        auto p = rstest::Point(i, i);
        Host::Insert(*d, p.get(), "k", 10 * i, 0);
    }
    // 250 values: three statements of 101, 100 and 49 values; every tenth value has no record.
    std::vector<long> codes;
    // Each tenth code is negative, such as -10 in place of 100, and matches nothing: 25 of 250
    // miss, 225 records are found, and the last is ID 249.
    for (long i = 1; i <= 250; ++i) codes.push_back(i % 10 == 0 ? -i : 10 * i);
    Probe r(d);
    ASSERT_TRUE(r.CreateWithIDs("Code", codes.data(), long(codes.size()), CVrQueryDef::Both, 0));
    EXPECT_EQ(r.GetRecordCount(), 225);
    std::vector<long> ids = Walk(r);
    ASSERT_EQ(ids.size(), 225u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 249);
    for (long id : ids) EXPECT_NE(id % 10, 0);

    // Field names are set in square brackets in the statement, so one containing a closing bracket
    // is refused, as is a name the dataset lacks.
    EXPECT_FALSE(Probe(d).CreateWithIDs("Co]de", codes.data(), 3, CVrQueryDef::Both, 0));
    EXPECT_FALSE(Probe(d).CreateWithIDs("NoSuchField", codes.data(), 3, CVrQueryDef::Both, 0));
}

TEST(OpenTin, CompanionReadsNodeColoursWhenTheVertexChildHasThem) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* tin = host.Make("Tin", CElemDatasetInfo::Tin);
    ASSERT_NE(tin, nullptr);
    Probe r(tin);
    ASSERT_TRUE(r.Create(CVrQueryDef()));
    ASSERT_NE(r.GetTinRecordset(), nullptr);
    EXPECT_EQ(r.GetTinRecordset()->GetOptions(), CVrQueryDef::Both);
    EXPECT_NE(r.GetTinRecordset()->GetNeedReadNodeColor(), 0u);

    // A vertex table of an older kind, without the colour column.
    host.Db().Execute("ALTER TABLE [Tin_TINVertex] DROP COLUMN VrPointColor", dbFailOnError);
    // The choice between Both and Geometry is made on opening, so a new recordset is created after
    // the column is gone.
    Probe plain(tin);
    ASSERT_TRUE(plain.Create(CVrQueryDef()));
    EXPECT_EQ(plain.GetTinRecordset()->GetOptions(), CVrQueryDef::Geometry);
    EXPECT_EQ(plain.GetTinRecordset()->GetNeedReadNodeColor(), 0u);
}

}  // namespace
