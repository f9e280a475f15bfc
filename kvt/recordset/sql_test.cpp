/*
 * Pins the text of the SELECT that a recordset builds from a query definition. Each test fills a
 * definition and passes it to Build, which defines a probe recordset on a dataset and returns what
 * BuildSql makes of it. The comparison is exact, doubled blanks and letter case included, so a
 * change of spacing breaks these strings even where the SQL means the same.
 */
#include <gtest/gtest.h>

#include "kvt/format/system_fields.h"
#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"

namespace {

using rstest::Host;
using rstest::Probe;

class Sql : public ::testing::Test {
protected:
    void SetUp() override {
        lakes = host.Make("Lakes", CElemDatasetInfo::Region);
        points = host.Make("Wells", CElemDatasetInfo::Point);
        lines = host.Make("Rivers", CElemDatasetInfo::Line);
        ASSERT_TRUE(lakes && points && lines);
    }
    static CString Build(CKvtDatasetVectorPlus* d, const CVrQueryDef& def) {
        Probe r(d);
        r.Define(def);
        return r.BuildSql(def);
    }

    // Declared before host, which is constructed from it; destruction runs backwards, so the host
    // goes first.
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus *lakes = nullptr, *points = nullptr, *lines = nullptr;
};

// With options 3 or 1 the ID and the measures of the dataset's kind are added: area and perimeter
// for a region, length for a line, none for a point. A column counts as present when named with
// its table, in another case, between blanks or through a star: Lakes.VrArea in the second case
// leaves VrID and VrPerimeter to add.
TEST_F(Sql, ColumnsReadingGeometryNeedsAreAdded) {
    const struct {
        const char* label;
        CKvtDatasetVectorPlus* dataset;
        std::vector<CString> fields;
        long options;
        const char* want;
    } cases[] = {
        {"all", lakes, {}, 3, "SELECT *  FROM [Lakes]"},
        {"region",
         lakes,
         {"Name", "Lakes.VrArea"},
         3,
         "SELECT Name,Lakes.VrArea,[Lakes].[VrID],[Lakes].[VrPerimeter]  FROM [Lakes]"},
        {"table star", lakes, {"Name", "Lakes.*"}, 3, "SELECT Name,Lakes.*  FROM [Lakes]"},
        {"id any case, blanks kept",
         lakes,
         {" vrid ", kvtfmt::kPerimeterField, "VRAREA"},
         3,
         "SELECT  vrid ,VrPerimeter,VRAREA  FROM [Lakes]"},
        {"no geometry", lakes, {"Name"}, 2, "SELECT Name  FROM [Lakes]"},
        {"point", points, {"Name"}, 3, "SELECT Name,[Wells].[VrID]  FROM [Wells]"},
        {"line", lines, {"Name"}, 1, "SELECT Name,[Rivers].[VrID],[Rivers].[VrLength]  FROM [Rivers]"},
    };
    for (const auto& c : cases) {
        CVrQueryDef def;
        def.m_strFields = c.fields;
        def.m_nOptions = c.options;
        EXPECT_EQ(Build(c.dataset, def), CString(c.want)) << c.label;
    }
}

// Bounds and IDs drop GROUP BY and keep the order; IDsAndBounds drops both, and type 12 drops the
// order. Bounds without an order falls back to the ID.
TEST_F(Sql, TailFollowsTheQueryType) {
    const struct {
        CVrQueryDef::QueryType type;
        const char* group;
        const char* order;
        const char* want;
    } cases[] = {
        {CVrQueryDef::General, "GROUP BY Kind", "ORDER BY Kind",
         "SELECT *  FROM [Lakes] GROUP BY Kind ORDER BY Kind"},
        {CVrQueryDef::Bounds, "", "", "SELECT *  FROM [Lakes] ORDER BY [Lakes].[VrID]"},
        {CVrQueryDef::Bounds, "GROUP BY Kind", "ORDER BY Name", "SELECT *  FROM [Lakes] ORDER BY Name"},
        {CVrQueryDef::IDs, "GROUP BY Kind", "ORDER BY Name", "SELECT *  FROM [Lakes] ORDER BY Name"},
        {CVrQueryDef::IDsAndBounds, "GROUP BY Kind", "ORDER BY Name", "SELECT *  FROM [Lakes]"},
        {CVrQueryDef::QueryType(12), "", "ORDER BY Name", "SELECT *  FROM [Lakes]"},
    };
    for (const auto& c : cases) {
        CVrQueryDef def;
        def.m_nType = c.type;
        def.m_strGroupBy = c.group;
        def.m_strSort = c.order;
        EXPECT_EQ(Build(lakes, def), CString(c.want)) << int(c.type);
    }
}

TEST_F(Sql, JoinsWrapOneAnother) {
    CVrQueryDef def;
    def.m_joins.push_back({CVrJoinItem::LeftOuterJoin, "Owners", "Lakes.OwnerID = Owners.ID"});
    EXPECT_EQ(Build(lakes, def),
              CString("SELECT *  FROM ([Lakes] LEFT OUTER JOIN Owners ON Lakes.OwnerID = Owners.ID )"));
    // The second join takes the whole bracketed first join as its left side, so the brackets pile
    // up in front of the dataset's table.
    def.m_joins.push_back({CVrJoinItem::InnerJoin, "Kinds", "C"});
    EXPECT_EQ(Build(lakes, def), CString("SELECT *  FROM (([Lakes] LEFT OUTER JOIN Owners ON Lakes.OwnerID = "
                                         "Owners.ID ) INNER JOIN Kinds ON C )"));
    CVrQueryDef bad;
    // With a join type of 7 nothing follows FROM, not even the dataset's own table.
    bad.m_joins.push_back({7, "Owners", "C"});
    EXPECT_EQ(Build(lakes, bad), CString("SELECT *  FROM "));
}

TEST_F(Sql, FilterTimeAndSequenceState) {
    CKvtDatasetVectorPlus* seq = host.Make("Hist", CElemDatasetInfo::Point, 8);
    ASSERT_NE(seq, nullptr);
    CVrQueryDef def;
    EXPECT_EQ(Build(seq, def), CString("SELECT *  FROM [Hist] Where VrSequenceState = true "));
    // A filter narrows the current versions; an OR in it stays inside its brackets.
    def.m_strFilter = "Kind = 2 OR Kind = 3";
    // AND binds tighter than OR: without the brackets a retired version with Kind 2 would pass.
    EXPECT_EQ(Build(seq, def),
              CString("SELECT *  FROM [Hist] WHERE (Kind = 2 OR Kind = 3) AND VrSequenceState = true"));

    // A version is valid from its start up to, not including, its end.
    CVrQueryDef timed;
    timed.m_time = COleDateTime(2020, 5, 17, 8, 30, 0);
    const CString d = timed.m_time.Format();
    const CString window = "(VrSequenceStart <= #" + d + "# AND VrSequenceEnd > #" + d + "#)";
    EXPECT_EQ(Build(seq, timed), "SELECT *  FROM [Hist]WHERE " + window);
    timed.m_strFilter = "Kind = 2";
    EXPECT_EQ(Build(seq, timed), "SELECT *  FROM [Hist] WHERE (Kind = 2) AND " + window);
    // The window comes from the time in the definition, not from the dataset: Lakes gets it too.
    // In Hist it takes the place of the state condition.
    EXPECT_EQ(Build(lakes, timed), "SELECT *  FROM [Lakes] WHERE (Kind = 2) AND " + window);
}

}  // namespace
