/*
 * Checks the rules that the engine's base classes keep for data sources, datasets, recordsets,
 * query definitions and the long array. The fakes stand in for a real engine: a FakeDataSource
 * owns the vectors added to it, and a FakeVector's live ids and index list are set by hand.
 * Pointers to datasets therefore last only as long as their data source and until the dataset is
 * deleted.
 */
#include <gtest/gtest.h>

#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/engine/long_array.h"
#include "platform/engine/testing/test_fakes.h"

namespace {

using vrtest::FakeDataSource;
using vrtest::FakeRecordset;
using vrtest::FakeVector;

// The two options together are 0x09 and notification adds the bit 0x10, giving 0x19; switching it
// off must leave the other bits alone. The two BeginTrans calls differ in both the read-only and
// the transacted option, so they don't show which of them decides.
TEST(DataSource, ChangeNotificationIsTheHostsSwitch) {
    FakeDataSource ds;
    ds.SetOptionsWord(CVrDataSource::kOptReadOnly | CVrDataSource::kOptProtected);
    ds.SetChangeNotification(true);
    EXPECT_EQ(ds.GetOptions(), 0x19u);
    EXPECT_TRUE(ds.GetChangeNotification());
    ds.SetChangeNotification(false);
    EXPECT_EQ(ds.GetOptions(), 0x09u);
    EXPECT_EQ(ds.IsReadOnly(), 1);
    EXPECT_EQ(ds.BeginTrans(), 0);
    ds.SetOptionsWord(CVrDataSource::kOptTransacted);
    EXPECT_EQ(ds.BeginTrans(), 1);
}

// A new data source is planar and unmodified, and reading its projection must not mark it. Only
// the set does, which is what gets the new projection saved.
TEST(DataSource, ProjectionGoesIntoTheRecordThatIsSaved) {
    FakeDataSource ds;
    EXPECT_EQ(ds.GetProjection()->GetType(), VrPJPlanar);
    EXPECT_EQ(ds.IsModified(), 0);
    ds.SetProjection(CVrPJCoordSys::Geographic(CVrPJGeoCoordSys()));
    EXPECT_EQ(ds.GetProjection()->GetType(), VrPJGeographic);
    EXPECT_EQ(ds.IsModified(), 1);
}

// Names are compared without case, so "ROADS" is refused as a duplicate of "Roads" and also
// deletes it. After that deletion the pointer a is dead and "Towns" has moved from position 1 to
// 0. Positions outside the list, 2 and -1 here, give null.
TEST(DataSource, DatasetListOwnsAndFindsWithoutCase) {
    FakeDataSource ds;
    CDatasetVector* a = ds.CreateDataset("Roads", 3, 0, CRect2D());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ds.CreateDataset("ROADS", 3, 0, CRect2D()), nullptr);
    ds.AddVector("Towns", 1);
    EXPECT_EQ(ds.GetDatasetCount(), 2);
    EXPECT_EQ(ds.GetDataset("roads"), a);
    EXPECT_EQ(ds.GetDatasetAt(0), a);
    EXPECT_EQ(ds.GetDatasetAt(2), nullptr);
    EXPECT_EQ(ds.GetDatasetAt(-1), nullptr);
    EXPECT_EQ(ds.DeleteDataset("ROADS"), 1);
    EXPECT_EQ(ds.GetDataset("Roads"), nullptr);
    EXPECT_EQ(ds.DeleteDataset("Roads"), 0);
    // A second entry for the same dataset would give it two owners, so Add returns 0 and the size
    // stays 1.
    CVrDatasets& list = ds.GetDatasets();
    EXPECT_EQ(list.Add(ds.GetDatasetAt(0)), 0);  // already listed: not twice
    EXPECT_EQ(list.GetSize(), 1);
}

// An event property finds its route dataset by name each time it is asked and so never returns a
// deleted one. The data source is held by pointer here so that it can be destroyed while p lives
// on.
TEST(EventProperty, RouteIsLookedUpAtEachUse) {
    auto ds = std::make_unique<FakeDataSource>();
    FakeVector* routes = ds->AddVector("Routes", 35);
    FakeVector* events = ds->AddVector("Events", 0);
    CVrEventProperty p;
    p.m_nEventType = CVrEventProperty::PointEvent;
    p.m_strRouteIDField = "RID";
    p.m_strRouteRouteIDField = "RouteID";
    EXPECT_EQ(events->AddEvent(p), 0);  // no route, no measure field
    p.SetRouteDataset(routes);
    EXPECT_EQ(events->AddEvent(p), 0);  // no measure field
    p.m_strMeasureField = "M";
    EXPECT_EQ(routes->AddEvent(p), 0);  // only attribute tables take events
    ASSERT_EQ(events->AddEvent(p), 1);
    EXPECT_EQ(events->IsEventTable(), 1);
    EXPECT_EQ(events->GetEventType(), CVrEventProperty::PointEvent);
    EXPECT_EQ(events->GetEventProperty().GetRouteDataset(), routes);

    // A route dataset that is gone is no route, and the event table is no event table.
    ASSERT_EQ(ds->DeleteDataset("Routes"), 1);
    EXPECT_EQ(events->GetEventProperty().GetRouteDataset(), nullptr);
    EXPECT_EQ(events->IsEventTable(), 0);
    // The stored property finds the new dataset by its name, in spite of the different case. Its
    // type is 3 and not 35, so the route is found but the table still doesn't count as an event
    // table.
    FakeVector* again = ds->AddVector("ROUTES", 3);
    EXPECT_EQ(events->GetEventProperty().GetRouteDataset(), again);
    EXPECT_EQ(events->IsEventTable(), 0);  // not a route of measured lines

    // Nor after the data source is gone.
    ds.reset();
    // Only p may be used from here on: events and again went with the data source.
    EXPECT_EQ(p.GetRouteDataset(), nullptr);
}

// The complement is taken against the ids that are live in the dataset, in both the id list form
// and the recordset form.
TEST(DatasetVector, IdComplements) {
    FakeDataSource ds;
    FakeVector* v = ds.AddVector("Wells", 1);
    v->m_live = {1, 2, 4, 7, 9};

    std::vector<uint32_t> out;
    // The input may be unsorted, may repeat an id and may name one that doesn't exist: taking 9,
    // 2, 2 and 100 from 1, 2, 4, 7, 9 leaves 1, 4, 7. An empty input leaves all five.
    ASSERT_EQ(v->GetIDComplementSet({9, 2, 2, 100}, out), 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 4, 7}));
    ASSERT_EQ(v->GetIDComplementSet({}, out), 1);
    EXPECT_EQ(out.size(), 5u);

    long some[] = {4, 1};
    CVrRecordset* rs = v->QueryWithIDs(some, 2, CVrQueryDef::Both, 0);
    ASSERT_NE(rs, nullptr);
    // The cast gives access to the fake's ids(). Without 4 and 1 the live ids are 2, 7 and 9, and
    // the new recordset takes over the query options of the one it came from.
    auto* rest = dynamic_cast<FakeRecordset*>(v->GetIDComplementSet(rs));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->ids(), (std::vector<long>{2, 7, 9}));
    EXPECT_EQ(rest->GetOptions(), CVrQueryDef::Both);
    // Both are handed out and owned by the dataset; the walks in between were released.
    EXPECT_EQ(v->GetRecordsets().GetSize(), 2);
    EXPECT_EQ(v->ReleaseRecordset(rest), 1);
    EXPECT_EQ(v->ReleaseRecordset(rest), 0);

    // A recordset of another dataset has no complement here.
    FakeVector* w = ds.AddVector("Other", 1);
    EXPECT_EQ(w->GetIDComplementSet(rs), nullptr);
    EXPECT_EQ(v->GetIDComplementSet(nullptr), nullptr);
}

// An index is found by its first key field only. "Owner" is also the second key of Idx_Both, which
// comes earlier in the list, yet Idx_Owner must be returned. The field name is matched without
// case, and a field that leads no index gives null.
TEST(DatasetVector, IndexByFirstKeyField) {
    FakeDataSource ds;
    FakeVector* v = ds.AddVector("Parcels", 5);
    v->indexes().push_back({"Parcels", "VrID_Index", 1, 1, {"VrID"}});
    v->indexes().push_back({"Parcels", "Idx_Both", 0, 0, {"Code", "Owner"}});
    v->indexes().push_back({"Parcels", "Idx_Owner", 0, 0, {"Owner"}});
    ASSERT_NE(v->GetIndexInfoByFieldName("owner"), nullptr);
    EXPECT_EQ(v->GetIndexInfoByFieldName("owner")->m_strName, "Idx_Owner");
    EXPECT_EQ(v->GetIndexInfoByFieldName("CODE")->m_strName, "Idx_Both");
    EXPECT_EQ(v->GetIndexInfoByFieldName("Area"), nullptr);
}

// Each row holds a dataset type, a geometry type it takes and one it refuses. Most types take
// their own number, but 139 takes 190 and 149 takes 1000, while the attribute table, type 0,
// refuses a point.
TEST(Recordset, GeometryTypesByDatasetType) {
    FakeDataSource ds;
    const struct {
        int32_t datasetType;
        int32_t accepted;
        int32_t refused;
    } cases[] = {
        {1, 1, 3},     {3, 3, 35},    {4, 3, 5},     {5, 5, 105},     {35, 35, 3},     {101, 101, 1},
        {103, 103, 3}, {105, 105, 5}, {137, 137, 1}, {139, 190, 109}, {149, 1000, -1}, {0, 0, 1},
    };
    for (const auto& c : cases) {
        // The type number in the name, as in D35, keeps the names distinct within the one data
        // source.
        FakeVector* v = ds.AddVector(CString("D") + CString(std::to_string(c.datasetType)), c.datasetType);
        FakeRecordset rs(v, {});
        int32_t t = c.accepted;
        EXPECT_EQ(rs.IsGeometryTypeValid(t), 1) << c.datasetType;
        t = c.refused;
        EXPECT_EQ(rs.IsGeometryTypeValid(t), 0) << c.datasetType;
        t = 0;  // no geometry: the caller decides
        EXPECT_EQ(rs.IsGeometryTypeValid(t), 1) << c.datasetType;
    }
}

// The rectangles are left, top, right, bottom with top above bottom, so a union takes the smaller
// left and bottom and the larger top and right. The last argument is 1 for the first record, which
// replaces the running values.
TEST(Recordset, UnionBounds) {
    CRect2D b;
    double lo = 0, hi = 0;
    CVrRecordset::UnionBounds(b, lo, hi, CRect2D(1, 5, 3, 2), -1, 4, 1);
    EXPECT_EQ(b, CRect2D(1, 5, 3, 2));
    // Left is min(1, -2) = -2, top max(5, 3) = 5, right max(3, 0) = 3 and bottom min(2, -1) = -1;
    // the range grows from -1..4 to -1..9.
    CVrRecordset::UnionBounds(b, lo, hi, CRect2D(-2, 3, 0, -1), 2, 9, 0);
    EXPECT_EQ(b, CRect2D(-2, 5, 3, -1));
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 9);
    // first restarts, whatever came before
    CVrRecordset::UnionBounds(b, lo, hi, CRect2D(7, 8, 9, 7), 0, 0, 1);
    EXPECT_EQ(b, CRect2D(7, 8, 9, 7));
    EXPECT_EQ(lo, 0);
    // A point record at the origin has all-zero bounds: it is a real record, not "no bounds".
    CVrRecordset::UnionBounds(b, lo, hi, CRect2D(0, 0, 0, 0), 0, 0, 0);
    EXPECT_EQ(b, CRect2D(0, 8, 9, 0));
    CVrRecordset::UnionBounds(b, lo, hi, CRect2D(0, 0, 0, 0), 0, 0, 1);
    // The running bounds are all zero too after a first record at the origin, and must still
    // count: the union with the point (5, 6) reaches back to 0. This is why the first record is
    // told by a flag and not by empty bounds.
    CVrRecordset::UnionBounds(b, lo, hi, CRect2D(5, 6, 5, 6), 0, 0, 0);
    EXPECT_EQ(b, CRect2D(0, 6, 5, 0));
}

// The ring is closed by repeating its first point, and the bounds are computed once the part is
// in.
CGeoRegion Square(double x0, double y0, double x1, double y1) {
    CGeoRegion r;
    r.AddPart({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    r.ComputeBounds();
    return r;
}

CGeoPoint Point(double x, double y) {
    CGeoPoint p;
    p.SetPoint(CPoint2D(x, y));
    return p;
}

// The relation is read from the record to the query: Contains asks whether the record contains the
// query geometry, Within whether it lies inside. The relation passed to the call counts, not the
// one in the definition.
TEST(Recordset, SpatialQueryOnElementGeometries) {
    FakeDataSource ds;
    FakeVector* v = ds.AddVector("Wells", 1);
    FakeRecordset rs(v, {});
    CVrQueryDef def;
    def.m_nType = static_cast<CVrQueryDef::QueryType>(VrSRContains);
    const CGeoRegion square = Square(0, 0, 10, 10);
    def.SetGeometry(&square);
    rs.SetQueryDef(def);
    const CElemGeometry* q = rs.GetQueryDef().GetGeometry();
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q, &square);  // the definition keeps its own copy

    // The record contains the query square: a bigger region does, a point does not.
    const CGeoRegion big = Square(-1, -1, 11, 11);
    const CGeoPoint inside = Point(5, 5), edge = Point(10, 5), away = Point(50, 50);
    EXPECT_EQ(rs.IsInSpatialQuery(q, &big, VrSRContains), 1);
    EXPECT_EQ(rs.IsInSpatialQuery(q, &inside, VrSRContains), 0);
    EXPECT_EQ(rs.IsInSpatialQuery(q, &inside, VrSRWithin), 1);
    // A point on the boundary, here (10, 5), touches the square but isn't within it.
    EXPECT_EQ(rs.IsInSpatialQuery(q, &edge, VrSRWithin), 0);
    EXPECT_EQ(rs.IsInSpatialQuery(q, &edge, VrSRTouches), 1);
    EXPECT_EQ(rs.IsInSpatialQuery(q, &away, VrSRDisjoint), 1);
    // An unknown relation or a missing geometry on either side gives 0, even for Disjoint, which
    // might seem true of nothing.
    EXPECT_EQ(rs.IsInSpatialQuery(q, &away, 9), 0);
    EXPECT_EQ(rs.IsInSpatialQuery(q, nullptr, VrSRDisjoint), 0);
    EXPECT_EQ(rs.IsInSpatialQuery(nullptr, &away, VrSRDisjoint), 0);

    // A geometry of no definition is tested all the same.
    const CGeoRegion other = Square(20, 20, 60, 60);
    EXPECT_EQ(rs.IsInSpatialQuery(&other, &away, VrSRWithin), 1);
    EXPECT_EQ(rs.IsInSpatialQuery(q, &away, VrSRWithin), 0);

    // A new definition with the same content at whatever address is prepared afresh.
    CVrQueryDef def2 = def;
    const CGeoRegion moved = Square(40, 40, 60, 60);
    def2.SetGeometry(&moved);
    rs.SetQueryDef(def2);
    // The same point was outside the first square and is inside this one, so a leftover of the old
    // prepared geometry would show as 0. The geometry is fetched again because q belonged to the
    // replaced definition.
    EXPECT_EQ(rs.IsInSpatialQuery(rs.GetQueryDef().GetGeometry(), &away, VrSRWithin), 1);
}

// The definition copies the geometry it is given, so p may go out of scope. Copies of the
// definition then point to the same geometry, and clearing it in one must not take it from the
// other.
TEST(QueryDef, CopiesShareAnImmutableGeometry) {
    CVrQueryDef def;
    EXPECT_FALSE(def.HasTime());
    EXPECT_EQ(def.GetGeometry(), nullptr);
    {
        CGeoPoint p = Point(1, 2);
        def.SetGeometry(&p);
    }
    const CVrQueryDef copy = def;
    ASSERT_NE(copy.GetGeometry(), nullptr);
    EXPECT_EQ(copy.GetGeometry(), def.GetGeometry());
    EXPECT_EQ(copy.GetGeometry()->GetBounds(), CRect2D(1, 2, 1, 2));
    def.SetGeometry(nullptr);
    EXPECT_EQ(def.GetGeometry(), nullptr);
    EXPECT_NE(copy.GetGeometry(), nullptr);
    def.m_time = COleDateTime(2020, 1, 2, 3, 4, 5);
    EXPECT_TRUE(def.HasTime());
}

// Removing position 1 from 5, -1, 7, 9 moves 7 into its place. Growing from 3 to 5 fills the new
// positions with 0, and position 5 is then the first one past the end.
TEST(LongArray, GrowsAndRemoves) {
    CVrLongArray a;
    for (long v : {5L, -1L, 7L, 9L}) a.Add(v);
    a.RemoveAt(1);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[1], 7);
    a.SetSize(5);
    EXPECT_EQ(a.GetAt(4), 0);
    EXPECT_THROW(a.GetAt(5), std::out_of_range);
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

}  // namespace
