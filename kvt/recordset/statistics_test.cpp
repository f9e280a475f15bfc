/*
 * Checks Statistic against figures worked out in plain arithmetic from the records' own values.
 * The first test crosses the six modes with recordsets chosen by filter, bounds and geometry. The
 * next three follow the temporary table through its life, mostly by comparing the number of tables
 * in the database before and after. The last two cover calls that must answer empty and a dataset
 * with record history, which brings its own host in place of the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kvt/recordset/testing/row_of_squares.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/toolkit/error_msg.h"

namespace {

using rstest::Probe;
using Statistics = rstest::RowOfSquares;

// Maximum, minimum, average, sum, standard deviation and variance (of a sample) of the values.
double Expected(const std::vector<double>& v, long mode) {
    // Needs two values or more, as the variance divides by one less than their count: 1, 2, 3 have
    // mean 2, squared distances adding up to 2 and a variance of 1. The infinities let the first
    // value replace both lo and hi.
    double sum = 0, lo = INFINITY, hi = -INFINITY;
    for (double x : v) sum += x, lo = std::min(lo, x), hi = std::max(hi, x);
    const double mean = sum / double(v.size());
    double squares = 0;
    for (double x : v) squares += (x - mean) * (x - mean);
    const double var = squares / double(v.size() - 1);
    switch (mode) {
        case 1:
            return hi;
        case 2:
            return lo;
        case 3:
            return mean;
        case 4:
            return sum;
        case 5:
            return std::sqrt(var);
        default:
            return var;
    }
}

double AsDouble(const VARIANT& v) {
    // The type of an aggregate depends on the function and the field, so the copy is brought to
    // VT_R8 before dblVal is read.
    COleVariant d(v);
    d.ChangeType(VT_R8);
    return d.dblVal;
}

size_t TableCount(CDaoDatabase& db) {
    return size_t(db.GetTableDefCount());
}

TEST_F(Statistics, EveryModeOverEveryKindOfRecordsetEqualsTheRecordsOwnValues) {
    std::vector<long> all, small;
    for (long id = 1; id <= kRecords; ++id) {
        all.push_back(id);
        if (CodeOf(id) < 8) small.push_back(id);
    }
    CVrQueryDef bounds = Def(CVrQueryDef::Bounds, CVrQueryDef::Both);
    bounds.m_rcBounds = Covering(3, 9);
    CVrQueryDef spatial = Def(CVrQueryDef::QueryType(12), CVrQueryDef::Both);  // within
    const CRect2D area = Covering(12, 15);
    // The definition is given a bare pointer; query keeps the geometry and, declared before cases,
    // outlives the recordsets opened from it.
    auto query = Square(area.left, area.bottom, area.right - area.left);
    spatial.SetGeometry(query.get());
    struct Case {
        const char* name;
        CVrQueryDef def;
        std::vector<long> ids;
    };
    // The first two ask for attributes only and can be answered by a statement on the dataset's
    // table; the other three bring geometry, which sends Statistic to a temporary copy.
    const std::vector<Case> cases = {
        {"attributes", Def(CVrQueryDef::General, CVrQueryDef::Attribute), all},
        {"attributes, filtered", Def(CVrQueryDef::General, CVrQueryDef::Attribute, "Code < 8"), small},
        {"geometry, filtered", Def(CVrQueryDef::General, CVrQueryDef::Both, "Code < 8"), small},
        {"bounds", bounds, {3, 4, 5, 6, 7, 8, 9}},
        {"within", spatial, {12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Probe> r = Open(c.def);
        ASSERT_EQ(r->GetRecordCount(), long(c.ids.size()));
        std::vector<double> codes, values;
        for (long id : c.ids) codes.push_back(double(CodeOf(id))), values.push_back(ValueOf(id));
        for (long mode = 1; mode <= 6; ++mode) {
            VARIANT code = r->Statistic("Code", mode);
            VARIANT value = r->Statistic("value", mode);
            EXPECT_NEAR(AsDouble(code), Expected(codes, mode), 1e-9) << mode;
            EXPECT_NEAR(AsDouble(value), Expected(values, mode), 1e-9) << mode;
        }
        for (long mode : {0L, 7L}) EXPECT_EQ(r->Statistic("Code", mode).vt, VT_EMPTY);
    }
}

TEST_F(Statistics, TheTemporaryTableLeavesTheRecordsetWhereItStoodAndGoesWithIt) {
    const size_t tables = TableCount(host.Db());
    CVrQueryDef def = Def(CVrQueryDef::Bounds, CVrQueryDef::Both);
    def.m_rcBounds = Covering(5, 8);
    std::unique_ptr<Probe> r = Open(def);
    ASSERT_TRUE(r->MoveFirst() && r->MoveNext() && r->MoveNext());
    ASSERT_EQ(r->GetID(), 7);
    // Filling the temporary table walks the recordset from its first record to its end; afterwards
    // the record it stood on, 7 of 5 to 8, has to be found again.
    EXPECT_EQ(AsDouble(r->Statistic("Code", 4)), double(CodeOf(5) + CodeOf(6) + CodeOf(7) + CodeOf(8)));
    EXPECT_EQ(TableCount(host.Db()), tables + 1);
    EXPECT_EQ(r->GetID(), 7);
    COleVariant code;
    // GetID alone does not show that the attribute row was found again too; the field's value
    // does.
    ASSERT_TRUE(r->GetFieldValue(CString("Code"), code));
    EXPECT_TRUE(code == COleVariant(LONG(CodeOf(7))));
    ASSERT_TRUE(r->MoveNext());
    EXPECT_EQ(r->GetID(), 8);

    r->Close();
    EXPECT_EQ(TableCount(host.Db()), tables);
    r = Open(def);
    EXPECT_EQ(AsDouble(r->Statistic("Code", 1)),
              double(std::max({CodeOf(5), CodeOf(6), CodeOf(7), CodeOf(8)})));
    r.reset();
    EXPECT_EQ(TableCount(host.Db()), tables);
    // A recordset the dataset handed out goes, with its table, when the dataset closes.
    CVrRecordset* handed = d->Query(def);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(AsDouble(handed->Statistic("Code", 2)),
              double(std::min({CodeOf(5), CodeOf(6), CodeOf(7), CodeOf(8)})));
    EXPECT_EQ(TableCount(host.Db()), tables + 1);
    d->Close();
    EXPECT_EQ(TableCount(host.Db()), tables);
}

TEST_F(Statistics, ASecondStatisticSeesTheEditsMadeSinceTheFirst) {
    CVrQueryDef def = Def(CVrQueryDef::Bounds, CVrQueryDef::Both);
    def.m_rcBounds = Covering(1, 4);
    std::unique_ptr<Probe> r = Open(def);
    double sum = double(CodeOf(1) + CodeOf(2) + CodeOf(3) + CodeOf(4));
    EXPECT_EQ(AsDouble(r->Statistic("Code", 4)), sum);

    ASSERT_TRUE(r->SeekID(2));
    ASSERT_TRUE(r->Edit());
    ASSERT_TRUE(r->SetFieldValue("Code", COleVariant(LONG(1000))));
    ASSERT_EQ(r->Update(), 2);
    sum += 1000 - CodeOf(2);
    // The writes moved the database's change count past the one kept with the table, so the copy
    // is dropped and taken anew; the old one would still give the first sum.
    EXPECT_EQ(AsDouble(r->Statistic("Code", 4)), sum);

    ASSERT_TRUE(r->SeekID(3));
    ASSERT_EQ(r->Delete(), 1);
    sum -= double(CodeOf(3));
    EXPECT_EQ(AsDouble(r->Statistic("Code", 4)), sum);
    // Nothing was written since the last call, so the same copy serves; the edit of record 2 is
    // still in it.
    EXPECT_EQ(AsDouble(r->Statistic("Code", 1)), 1000.0);
}

TEST_F(Statistics, TemporaryTablesTakeNoNameThatIsTaken) {
    // Tables of the names the next temporary tables would take, each holding one row.
    const int32_t tick = int32_t(GetTickCount());
    std::vector<CString> taken;
    // Statistic reads the clock later than this test does, hence a run of names: a start at tick +
    // 40 counts up past the taken ones to tick + 300.
    for (int32_t t = tick; t < tick + 300; ++t) {
        CString name;
        name.Format("Tmp%5d", t);
        CDaoTableDef user(&host.Db());
        user.Create(name);
        user.CreateField("Code", dbLong, 4, 0);
        user.Append();
        // The row marks the table, so one emptied or replaced on the way shows at the end.
        host.Db().Execute(CString("INSERT INTO [") + name + "] (Code) VALUES (12345)", dbFailOnError);
        taken.push_back(name);
    }
    const size_t tables = TableCount(host.Db());
    CVrQueryDef left = Def(CVrQueryDef::Bounds, CVrQueryDef::Both), right = left;
    left.m_rcBounds = Covering(1, 3);
    right.m_rcBounds = Covering(4, 6);
    std::unique_ptr<Probe> a = Open(left), b = Open(right);
    EXPECT_EQ(AsDouble(a->Statistic("Code", 4)), double(CodeOf(1) + CodeOf(2) + CodeOf(3)));
    EXPECT_EQ(AsDouble(b->Statistic("Code", 4)), double(CodeOf(4) + CodeOf(5) + CodeOf(6)));
    EXPECT_EQ(TableCount(host.Db()), tables + 2);
    a.reset();
    EXPECT_EQ(AsDouble(b->Statistic("Code", 2)), double(std::min({CodeOf(4), CodeOf(5), CodeOf(6)})));
    b.reset();
    EXPECT_EQ(TableCount(host.Db()), tables);
    for (const CString& name : taken)
        EXPECT_EQ(vectest::Rows(host.Db(), CString("SELECT Code FROM [") + name + "]"),
                  (std::vector<std::vector<std::string>>{{"12345"}}))
            << name.c_str();
}

TEST_F(Statistics, RecordsetsWithoutAttributesOrOpenStateAnswerEmpty) {
    std::unique_ptr<Probe> geometry = Open(Def(CVrQueryDef::General, CVrQueryDef::Geometry));
    VrGetErrorMsgObj()->Clear();
    EXPECT_EQ(geometry->Statistic("Code", 1).vt, VT_EMPTY);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13172);
    // Without this the code left by Statistic would pass for that of CopyField.
    VrGetErrorMsgObj()->Clear();
    EXPECT_EQ(geometry->CopyField("Code", "Value"), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13172);

    std::unique_ptr<Probe> closed = Open(CVrQueryDef());
    closed->Close();
    EXPECT_EQ(closed->Statistic("Code", 1).vt, VT_EMPTY);
    EXPECT_EQ(closed->CopyField("Code", "Value"), 0);
    // A name that would end its brackets early reaches no statement.
    std::unique_ptr<Probe> open = Open(Def(CVrQueryDef::General, CVrQueryDef::Attribute));
    // Mode 4 has an aggregate and the recordset is open with attributes, so it is the ']' in the
    // name that makes the answer empty.
    EXPECT_EQ(open->Statistic("Code]) FROM VrFieldInfo --", 4).vt, VT_EMPTY);
}

// The rows of a dataset with record history hold the retired versions too: a statistic counts the current
// ones, which are the recordset's records.
TEST(StatisticsOfHistory, CountOnlyTheCurrentVersions) {
    vrtest::TempDir dir;
    rstest::Host host(dir);
    CKvtDatasetVectorPlus* d = rstest::MakeHistory(host, CElemDatasetInfo::Point);
    ASSERT_NE(d, nullptr);
    CVrRecordset* r = d->Query(CVrQueryDef());
    ASSERT_NE(r, nullptr);
    // AddNew gets bare pointers that Update still reads, so the points are kept to the end of the
    // test.
    std::vector<std::unique_ptr<CGeoPoint>> points;
    for (long code : {10, 20, 30}) {
        points.push_back(rstest::Point(double(code), 0));
        ASSERT_GT(r->AddNew(points.back().get()), 0);
        ASSERT_TRUE(r->SetFieldValue("Code", COleVariant(LONG(code))));
        ASSERT_GT(r->Update(), 0);
    }
    ASSERT_TRUE(r->SeekID(1));
    ASSERT_TRUE(r->Edit());
    ASSERT_TRUE(r->SetFieldValue("Code", COleVariant(LONG(100))));
    ASSERT_EQ(r->Update(), 1);
    // Three added rows and the version that the edit retired.
    ASSERT_EQ(vectest::Rows(host.Db(), "SELECT VrID FROM Hist").size(), 4u);
    // Attributes alone would allow a direct statement, but the history sends both options to a
    // copy of the current records: 100 + 20 + 30 = 150, where the four rows together would give
    // 160.
    for (long options : {long(CVrQueryDef::Attribute), long(CVrQueryDef::Both)}) {
        CVrQueryDef def;
        def.m_nOptions = options;
        CVrRecordset* current = d->Query(def);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetRecordCount(), 3) << options;
        EXPECT_EQ(AsDouble(current->Statistic("Code", 4)), 150.0) << options;
    }
}

}  // namespace
