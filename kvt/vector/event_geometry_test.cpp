// Event tables placed on their routes: every event's geometry against the point or sub-line worked out
// here from the route, the events that cannot be placed, a measure edited through a recordset, and the
// geometry after a reopen.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "kvt/format/store_names.h"
#include "kvt/recordset/testing/recordset_test_host.h"

namespace {

using rstest::Host;

struct Route {
    long id;
    std::vector<std::vector<CPointM>> parts;
};

// Straight, bent, two parts, falling measures, and one without points.
const std::vector<Route>& Routes() {
    static const std::vector<Route> routes = {
        {7, {{{0, 0, 0}, {10, 0, 10}}}},
        {9, {{{0, 0, 0}, {10, 0, 10}, {10, 10, 20}}}},
        {11, {{{0, 20, 0}, {10, 20, 10}}, {{20, 20, 10}, {30, 20, 20}}}},
        {13, {{{0, 30, 100}, {10, 30, 0}}}},
        {15, {}},
    };
    return routes;
}

// The point at measure m by linear interpolation along the first segment that holds m.
std::optional<CPoint2D> PointAt(long route, double m) {
    for (const Route& r : Routes()) {
        if (r.id != route) continue;
        for (const auto& part : r.parts)
            for (size_t i = 0; i + 1 < part.size(); ++i) {
                const CPointM& a = part[i];
                const CPointM& b = part[i + 1];
                if (m < std::min(a.m, b.m) || m > std::max(a.m, b.m)) continue;
                const double t = (m - a.m) / (b.m - a.m);
                return CPoint2D(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
            }
    }
    return std::nullopt;
}

class EventGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        routes = host.Make("Routes", CElemDatasetInfo::LineM);
        ASSERT_NE(routes, nullptr);
        Host::AddUserFields(*routes);
        for (const Route& r : Routes()) {
            CGeoLineM line;
            for (const auto& part : r.parts) line.AddPart(part);
            Host::Insert(*routes, &line, "r", r.id, 0);
        }
        ASSERT_TRUE(routes->ComputeBounds());
    }

    // An event table with the fields of its kind; rows are added with AddRow.
    CKvtDatasetVectorPlus* MakeEvents(const CString& name, int kind) {
        CKvtDatasetVectorPlus* d = host.Make(name, CElemDatasetInfo::Tabular);
        EXPECT_NE(d, nullptr);
        EXPECT_TRUE(d->CreateField("RID", dbLong, 4, 0));
        EXPECT_TRUE(d->CreateField("M", dbDouble, 8, 0));
        EXPECT_TRUE(d->CreateField("M2", dbDouble, 8, 0));
        EXPECT_TRUE(d->CreateField("Off", dbDouble, 8, 0));
        EXPECT_TRUE(d->AddEvent(Settings(kind)));
        return d;
    }
    // Events on Routes: route ID in RID, measure (or from-measure) M, to-measure M2, offset Off.
    CVrEventProperty Settings(int kind) {
        CVrEventProperty ev;
        ev.m_nEventType = kind;
        ev.SetRouteDataset(&host, "Routes");
        ev.m_strRouteIDField = "RID";
        ev.m_strRouteRouteIDField = "Code";
        ev.m_strMeasureField = "M";
        ev.m_strOffsetField = "Off";
        ev.m_strFromMeasureField = "M";
        ev.m_strToMeasureField = "M2";
        return ev;
    }
    // A row of VrID id; NaN stands for null.
    static void AddRow(CKvtDatasetVectorPlus& d, long id, long route, double m, double m2 = NAN,
                       double off = 0) {
        CDaoRecordset rows(d.GetDatabase());
        rows.Open(dbOpenTable, d.GetTableName());
        rows.AddNew();
        rows.SetFieldValue(kvtfmt::kIDField, COleVariant(id));
        rows.SetFieldValue("RID", COleVariant(route));
        for (auto [field, v] : {std::pair{"M", m}, std::pair{"M2", m2}, std::pair{"Off", off}})
            if (!std::isnan(v)) rows.SetFieldValue(field, COleVariant(v));
        rows.Update();
        rows.Close();
        CElemDatasetInfo& info = d.GetDatasetInfo();
        info.SetElementCount(info.GetElementCount() + 1);
        info.SetNextID(int32_t(std::max<long>(info.GetNextID(), id + 1)));
    }

    // The event's geometry as a recordset reads it, or null.
    static std::unique_ptr<CElemGeometry> Read(CKvtDatasetVectorPlus& d, long id) {
        CVrQueryDef def;
        def.m_strFilter.Format("VrID = %ld", id);
        CVrRecordset* rs = d.Query(def);
        if (!rs) return nullptr;
        CElemGeometry* g = nullptr;
        if (!rs->IsEOF() && !rs->GetGeometry(g)) g = nullptr;
        d.ReleaseRecordset(rs);
        return std::unique_ptr<CElemGeometry>(g);
    }
    static void ExpectPoint(CKvtDatasetVectorPlus& d, long id, const std::optional<CPoint2D>& want) {
        SCOPED_TRACE("event " + std::to_string(id));
        std::unique_ptr<CElemGeometry> g = Read(d, id);
        if (!want) {
            EXPECT_EQ(g, nullptr);
            return;
        }
        auto* p = dynamic_cast<CGeoPoint*>(g.get());
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->GetPoint().x, want->x, 1e-9);
        EXPECT_NEAR(p->GetPoint().y, want->y, 1e-9);
    }
    // want: the parts of the sub-line as x, y; empty for none.
    static void ExpectLine(CKvtDatasetVectorPlus& d, long id,
                           const std::vector<std::vector<CPoint2D>>& want) {
        SCOPED_TRACE("event " + std::to_string(id));
        std::unique_ptr<CElemGeometry> g = Read(d, id);
        if (want.empty()) {
            EXPECT_EQ(g, nullptr);
            return;
        }
        auto* l = dynamic_cast<CGeoLineM*>(g.get());
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->GetPartCount(), int32_t(want.size()));
        size_t k = 0;
        for (size_t part = 0; part < want.size(); ++part) {
            ASSERT_EQ(l->GetPartCounts()[part], int32_t(want[part].size()));
            for (const CPoint2D& p : want[part]) {
                EXPECT_NEAR(l->GetPoints()[k].x, p.x, 1e-9);
                EXPECT_NEAR(l->GetPoints()[k].y, p.y, 1e-9);
                ++k;
            }
        }
    }
    std::string UserIDs(const CString& table) {
        std::string out;
        for (const auto& row : vectest::Rows(host.Db(), "SELECT VrUserID FROM [" + table + "] ORDER BY VrID"))
            out += row[0] + " ";
        return out;
    }
    // Sets field of event id through a recordset in edit mode.
    static void Edit(CKvtDatasetVectorPlus& d, long id, const CString& field, double value) {
        CVrQueryDef def;
        def.m_strFilter.Format("VrID = %ld", id);
        CVrRecordset* rs = d.Query(def);
        ASSERT_NE(rs, nullptr);
        ASSERT_FALSE(rs->IsEOF());
        long index = -1;
        for (long i = 0; i < rs->GetFieldCount(); ++i) {
            CVrFieldInfo info;
            if (rs->GetFieldInfo(i, info, CVrQueryDef::Primary) && info.m_strName.CompareNoCase(field) == 0)
                index = i;
        }
        ASSERT_GE(index, 0);
        ASSERT_TRUE(rs->Edit());
        ASSERT_TRUE(rs->SetFieldValue(index, COleVariant(value)));
        ASSERT_TRUE(rs->Update());
        d.ReleaseRecordset(rs);
    }
    void AddEventAgain(const CString& name, int kind) {
        CKvtDatasetVectorPlus* d = host.Get(name);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->AddEvent(Settings(kind)));
    }

    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* routes = nullptr;
};

TEST_F(EventGeometry, PointEventsFollowTheirRoutesAndTheirMeasures) {
    CKvtDatasetVectorPlus* d = MakeEvents("Stops", CVrEventProperty::PointEvent);
    struct Case {
        long id, route;
        double m, off;
    };
    const std::vector<Case> cases = {{1, 7, 0, 0},   {2, 7, 10, 0},  {3, 9, 15, 0}, {4, 13, 25, 0},
                                     {5, 11, 15, 0}, {6, 7, 11, 0},  {7, 99, 5, 0}, {8, 7, NAN, 0},
                                     {9, 9, 5, 1},   {10, 15, 0, 0}, {12, 7, 5, 0}, {11, 7, -0.001, 0}};
    for (const Case& c : cases) AddRow(*d, c.id, c.route, c.m, NAN, c.off);
    ASSERT_EQ(d->BuildEventGeometry(), 1);
    // Routes 7, 9, 11, 13 and 15, each fetched once; route 99 is no route and not visited.
    EXPECT_EQ(d->GetEventRouteQueryCount(), 5);
    EXPECT_EQ(d->GetUnlocatedEventCount(), 5);
    EXPECT_EQ(d->GetIndexCount(), 12);

    auto expectAll = [&] {
        for (const Case& c : cases) {
            std::optional<CPoint2D> want = std::isnan(c.m) ? std::nullopt : PointAt(c.route, c.m);
            if (c.id == 9) want = CPoint2D(5, -1);  // 1 to the right of the route's direction
            ExpectPoint(*d, c.id, want);
        }
    };
    expectAll();
    EXPECT_EQ(UserIDs("Stops"), "0 0 0 0 0 -1 -1 -1 0 -1 -1 0 ");

    // A measure moved along the route moves the point in place; one off the route removes it.
    const LONGLONG length = d->GetGeometryFile()->GetLength();
    Edit(*d, 3, "M", 5);
    ExpectPoint(*d, 3, CPoint2D(5, 0));
    EXPECT_EQ(d->GetGeometryFile()->GetLength(), length);
    Edit(*d, 12, "m", 40);
    ExpectPoint(*d, 12, std::nullopt);
    EXPECT_EQ(d->GetIDByIndex(11), -1);
    EXPECT_EQ(d->GetGeoPosByIndex(11), -1);
    // An event without geometry is not among a recordset's records: the host asks for it directly.
    CString m("M");
    EXPECT_EQ(d->BuildSingleEventGetmetry(12, 41, m), 1);
    EXPECT_EQ(d->GetIDByIndex(11), -1);
    // An event placed for the first time gets a record and an entry.
    EXPECT_EQ(d->BuildSingleEventGetmetry(6, 2.5, m), 1);
    ExpectPoint(*d, 6, CPoint2D(2.5, 0));
    EXPECT_EQ(d->BuildSingleEventGetmetry(99, 2.5, m), 0);  // no such event
    // A field that is no measure leaves the geometry alone until the next build.
    Edit(*d, 1, "Off", 3);
    ExpectPoint(*d, 1, CPoint2D(0, 0));

    // A bounded search finds the moved point at its new place only.
    CVrRecordset* near = d->QueryWithBounds(CRect2D(4.5, -0.5, 5.5, 0.5), CVrQueryDef::Both, 0);
    ASSERT_NE(near, nullptr);
    std::vector<long> found;
    for (near->MoveFirst(); !near->IsEOF(); near->MoveNext()) found.push_back(near->GetID());
    d->ReleaseRecordset(near);
    EXPECT_EQ(found, std::vector<long>({3}));

    host.Reopen();
    AddEventAgain("Stops", CVrEventProperty::PointEvent);
    d = host.Get("Stops");
    ASSERT_TRUE(d->Open());
    ExpectPoint(*d, 3, CPoint2D(5, 0));
    ExpectPoint(*d, 6, CPoint2D(2.5, 0));
    ExpectPoint(*d, 12, std::nullopt);
    for (long id : {1, 2, 4, 5})
        ExpectPoint(*d, id, PointAt(cases[size_t(id - 1)].route, cases[size_t(id - 1)].m));
    ExpectPoint(*d, 9, CPoint2D(5, -1));
}

TEST_F(EventGeometry, LineEventsAreTheRoutePartsBetweenTheirMeasures) {
    CKvtDatasetVectorPlus* d = MakeEvents("Spans", CVrEventProperty::LineEvent);
    AddRow(*d, 1, 7, 2, 6);
    AddRow(*d, 2, 9, 5, 8);
    AddRow(*d, 3, 13, 20, 80);
    AddRow(*d, 4, 11, 5, 15);
    AddRow(*d, 5, 7, 6, 2);     // falling measures: against the route's direction
    AddRow(*d, 6, 7, 5, 12);    // reaches past the route: cut at its end
    AddRow(*d, 7, 7, 0, 10);    // the whole route
    AddRow(*d, 9, 15, 0, 1);    // a route without points
    AddRow(*d, 10, 9, 5, NAN);  // no end
    ASSERT_EQ(d->BuildEventGeometry(), 1);
    EXPECT_EQ(d->GetUnlocatedEventCount(), 2);
    EXPECT_EQ(d->GetIndexCount(), 9);  // the rows; 10, the last, is not located
    EXPECT_EQ(d->GetIDByIndex(7), -1);
    EXPECT_EQ(d->GetBounds(), routes->GetBounds());

    const std::vector<std::vector<std::vector<CPoint2D>>> want = {
        {{{2, 0}, {6, 0}}},
        {{{5, 0}, {8, 0}}},
        {{{2, 30}, {8, 30}}},  // in the route's direction
        {{{5, 20}, {10, 20}}, {{20, 20}, {25, 20}}},
        {{{6, 0}, {2, 0}}},
        {{{5, 0}, {10, 0}}},
        {{{0, 0}, {10, 0}}},
    };
    for (size_t i = 0; i < want.size(); ++i) ExpectLine(*d, long(i + 1), want[i]);
    ExpectLine(*d, 9, {});
    ExpectLine(*d, 10, {});
    EXPECT_EQ(vectest::Rows(host.Db(), "SELECT VrUserID, VrLength FROM Spans WHERE VrID <= 4 ORDER BY VrID"),
              (std::vector<std::vector<std::string>>{{"0", "4"}, {"0", "3"}, {"0", "6"}, {"0", "10"}}));

    // A longer cut line moves to the end of Geometry and leaves the old record flagged.
    const long before = d->GetGeoPosByIndex(1);
    Edit(*d, 2, "M2", 15);
    ExpectLine(*d, 2, {{{5, 0}, {10, 0}, {10, 5}}});
    const long after = d->GetGeoPosByIndex(1);
    EXPECT_GT(after, before);
    CElemRecordHeader old;
    CVrssFile* g = d->GetGeometryFile();
    ASSERT_GE(g->Seek(before, CVrssFile::begin), 0);
    uint8_t bytes[16];
    ASSERT_EQ(g->Read(bytes, 16), 16u);
    ASSERT_TRUE(old.ReadHeader(bytes, uint64_t(g->GetLength() - before - 16)));
    EXPECT_TRUE(old.m_nFlags & 0x01);
    // A shorter one stays in place; one off the route is removed.
    Edit(*d, 2, "M", 6);
    EXPECT_EQ(d->GetGeoPosByIndex(1), after);
    ExpectLine(*d, 2, {{{6, 0}, {10, 0}, {10, 5}}});
    Edit(*d, 1, "M", 20);
    ExpectLine(*d, 1, {{{10, 0}, {6, 0}}});
    Edit(*d, 1, "M2", 30);
    ExpectLine(*d, 1, {});
    CString to("M2");
    EXPECT_EQ(d->BuildSingleEventGetmetry(42, 1, to), 1);  // no such event: nothing to do

    host.Reopen();
    AddEventAgain("Spans", CVrEventProperty::LineEvent);
    d = host.Get("Spans");
    ASSERT_TRUE(d->Open());
    ExpectLine(*d, 2, {{{6, 0}, {10, 0}, {10, 5}}});
    ExpectLine(*d, 1, {});
    for (size_t i = 2; i < want.size(); ++i) ExpectLine(*d, long(i + 1), want[i]);
}

TEST_F(EventGeometry, RefusesRoutesThatAreNoMeasuredLines) {
    CKvtDatasetVectorPlus* lines = host.Make("Plain", CElemDatasetInfo::Line);
    ASSERT_NE(lines, nullptr);
    CKvtDatasetVectorPlus* d = MakeEvents("Stops", CVrEventProperty::PointEvent);
    AddRow(*d, 1, 7, 1);
    CVrEventProperty ev = d->GetEventProperty();
    ev.SetRouteDataset(&host, "Plain");
    ASSERT_TRUE(d->AddEvent(ev));
    EXPECT_EQ(d->BuildEventGeometry(), 0);
    EXPECT_EQ(d->GetGeometryFile(), nullptr);
    CString m("M");
    EXPECT_EQ(d->BuildSingleEventGetmetry(1, 1, m), 0);
    EXPECT_EQ(d->DeleteEvent(), 0);
    EXPECT_EQ(d->SaveEvent(), 0);
}

}  // namespace
