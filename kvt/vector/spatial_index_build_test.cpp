/*
 * Builds spatial indexes over small datasets whose record positions are known and checks the two
 * trees, the dirtiness answer and the computed bounds. A build packs the stored records into the
 * R-tree and empties the quad tree; records added later are counted in the quad tree until the
 * next build. The filter tests then query such an index by rectangle, ID list and region, with
 * expected IDs that can be worked out by hand from the fixture's point pattern.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/geo_region.h"

namespace {

using rstest::Host;

// The entries the R-tree answers for a rectangle, certain and maybe together.
std::vector<LONG> Entries(CKvtDatasetVectorPlus& d, const CRect2D& rect) {
    std::vector<LONG> certain, maybe;
    d.GetRTree().Query(rect, certain, maybe);
    certain.insert(certain.end(), maybe.begin(), maybe.end());
    // Sorted so that expected lists do not depend on the tree's order. The numbers are index
    // positions counted from 0, not record IDs: ID 1 is entry 0.
    std::sort(certain.begin(), certain.end());
    return certain;
}

// Uses up the recordset: it is released here and must not be touched by the caller again. A
// refused query, which is null, gives an empty list, so tests for refusal compare the pointer
// itself.
std::vector<long> Walk(CKvtDatasetVectorPlus& d, CVrRecordset* r) {
    std::vector<long> ids;
    if (!r) return ids;
    for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) ids.push_back(r->GetID());
    d.ReleaseRecordset(r);
    return ids;
}

// Point i stands at (i, 2i) with Code i % 3 and Value i, so ID 7 is at (7, 14) with Code 1. The
// bounds are set by hand as left, top, right, bottom to fit these points exactly.
struct Points {
    explicit Points(int count) {
        d = host.Make("Points", CElemDatasetInfo::Point);
        EXPECT_NE(d, nullptr);
        Host::AddUserFields(*d);
        for (int i = 1; i <= count; ++i) Host::Insert(*d, rstest::Point(i, 2 * i).get(), "p", i % 3, i);
        CRect2D bounds(1, 2 * count, count, 2);
        d->GetDatasetInfo().SetBounds(bounds);
    }
    // Adds records through a recordset, as a host does after the build.
    void AddNew(int count) {
        CVrQueryDef all;
        CVrRecordset* r = d->Query(all);
        ASSERT_NE(r, nullptr);
        // The points lie far outside the fixture's own, and each call starts at (5000, 5000)
        // again, so calls of 10 and 1 put two records on the same spot.
        for (int i = 0; i < count; ++i) {
            CGeoPoint p(CPoint2D(5000 + i, 5000));
            ASSERT_GE(r->AddNew(&p), 0);
            ASSERT_GT(r->Update(), 0);
        }
        d->ReleaseRecordset(r);
    }
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

// The using declaration makes the inherited function public, so that the test can call it without
// an object.
class SortedIDs : public CKvtRecordsetPlus {
public:
    using CKvtRecordsetPlus::FindSortedID;
};

}  // namespace

TEST(SpatialIndexBuild, LeavesOutDeletedEntriesAndEntriesWithoutARecord) {
    Points fx(5);
    EXPECT_TRUE(fx.d->DeleteIDandPos(2));
    // The entry at position 3 keeps its ID but loses its record offset. The deleted ID 2 was at
    // position 1, so of positions 0 to 4 the build keeps 0, 2 and 4, under their old numbers.
    EXPECT_TRUE(fx.d->SetGeoPosByIndex(3, -1));
    ASSERT_EQ(fx.d->BuildSpatialIndex(VrSpatialIndexInfo()), 1);
    EXPECT_EQ(Entries(*fx.d, CRect2D(-100, 100, 100, -100)), (std::vector<LONG>{0, 2, 4}));
    EXPECT_EQ(fx.d->GetQTreeManager().GetKeyNum(), 0);
    EXPECT_EQ(fx.d->GetDatasetInfo().GetIndexBounds(), fx.d->GetBounds());
    EXPECT_EQ(fx.d->GetQTreeManager().GetEntireBounds(), fx.d->GetBounds());

    // An empty dataset builds too: empty trees, a quad tree of depth 4.
    CKvtDatasetVectorPlus* empty = fx.host.Make("Lines", CElemDatasetInfo::Line);
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->BuildSpatialIndex(VrSpatialIndexInfo()), 1);
    EXPECT_EQ(empty->GetRTree().GetCount(), 0);
    // Node capacity is 5 for lines; point datasets get 10.
    EXPECT_EQ(empty->GetRTree().GetCapacity(), 5);
    EXPECT_EQ(empty->GetQTreeManager().GetLevel(), 4);

    fx.host.SetReadOnly(true);
    EXPECT_EQ(fx.d->BuildSpatialIndex(VrSpatialIndexInfo()), 0);
    EXPECT_EQ(fx.d->ComputeBounds(), 0);
}

// A child that cannot build (here a node dataset marked not updatable) makes its parent's build answer 0;
// the parent's own trees are built all the same.
TEST(SpatialIndexBuild, AChildThatDoesNotBuildFailsItsParentsBuild) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* net = host.Make("net", CElemDatasetInfo::Network);
    ASSERT_NE(net, nullptr);
    CKvtDatasetVectorPlus* nodes = net->GetNodeDataset();
    ASSERT_NE(nodes, nullptr);
    // The first build succeeds, so the later 0 can only come from the change made to the child.
    ASSERT_EQ(net->BuildSpatialIndex(VrSpatialIndexInfo()), 1);

    nodes->GetDatasetInfo().RegisterOption(CElemDatasetInfo::kOptNotUpdatable);
    ASSERT_EQ(nodes->CanUpdate(), 0);
    const CRect2D stale(7, 9, 8, 6);
    // A planted wrong value: the build replaces the index bounds only after the R-tree has been
    // created, so finding them corrected shows that the parent got that far.
    net->GetDatasetInfo().SetIndexBounds(stale);
    ASSERT_NE(net->GetBounds(), stale);
    EXPECT_EQ(net->BuildSpatialIndex(VrSpatialIndexInfo()), 0);
    EXPECT_EQ(net->GetDatasetInfo().GetIndexBounds(), net->GetBounds());
}

TEST(SpatialIndexBuild, DirtyPastOneTenthOfTheObjectsInTheQuadTree) {
    Points fx(90);
    ASSERT_EQ(fx.d->BuildSpatialIndex(VrSpatialIndexInfo()), 1);
    EXPECT_EQ(fx.d->IsSpatialIndexDirty(), 0);
    fx.AddNew(10);
    EXPECT_EQ(fx.d->GetObjectCount(), 100);
    EXPECT_EQ(fx.d->GetDirtyRecordCount(), 10);
    EXPECT_EQ(fx.d->IsSpatialIndexDirty(), 0);  // exactly one tenth
    fx.AddNew(1);
    // 11 of 101 objects are about 0.109, past the limit that 10 of 100 only reached.
    EXPECT_EQ(fx.d->IsSpatialIndexDirty(), 1);
    // The records of the quad tree are found before and after the build that empties it.
    const CRect2D added(4999, 5001, 5100, 4999);
    EXPECT_EQ(Walk(*fx.d, fx.d->QueryWithBounds(added, CVrQueryDef::Geometry, 0)).size(), 11u);
    ASSERT_EQ(fx.d->ReBuildSpatialIndex(0), 1);
    EXPECT_EQ(fx.d->IsSpatialIndexDirty(), 0);
    EXPECT_EQ(fx.d->GetRTree().GetCount(), 101);
    EXPECT_EQ(Walk(*fx.d, fx.d->QueryWithBounds(added, CVrQueryDef::Geometry, 0)).size(), 11u);

    fx.AddNew(20);
    fx.host.Reopen();
    // Listed again and never opened: the constructor's count, not dirty; once open, the stored quad tree's.
    CKvtDatasetVectorPlus* listed = fx.host.Get("Points");
    ASSERT_NE(listed, nullptr);
    EXPECT_FALSE(listed->IsOpen());
    EXPECT_EQ(listed->IsSpatialIndexDirty(), 0);
    ASSERT_TRUE(listed->Open());
    EXPECT_EQ(listed->GetDirtyRecordCount(), 20);
    EXPECT_EQ(listed->IsSpatialIndexDirty(), 1);
    listed->Close();
    // Closed again, the answer comes from the remembered count instead of the quad tree: 20 of 121
    // objects, about 0.165.
    EXPECT_EQ(listed->IsSpatialIndexDirty(), 1);
}

TEST(SpatialIndexBuild, ComputeBoundsTakesTheRecordsExtent) {
    Points fx(4);
    // Wider than the records on every side, so the result shows that the old bounds are replaced
    // and not merely extended.
    fx.d->GetDatasetInfo().SetBounds(CRect2D(-9, 9, 9, -9));
    ASSERT_EQ(fx.d->ComputeBounds(), 1);
    EXPECT_EQ(fx.d->GetBounds(), CRect2D(1, 8, 4, 2));
}

TEST(SpatialFilter, FindSortedID) {
    long ids[] = {2, 4, 9};
    const struct {
        long key;
        int at;
    } cases[] = {{4, 1}, {2, 0}, {9, 2}, {1, -1}, {10, -1}, {5, -1}, {3, -1}};
    // Both ends of the range are inclusive. The misses cover a key below the first, one above the
    // last and two in gaps; an upper end of -1 is an empty range.
    for (const auto& c : cases) EXPECT_EQ(SortedIDs::FindSortedID(ids, c.key, 0, 2), c.at) << c.key;
    EXPECT_EQ(SortedIDs::FindSortedID(ids, 4, 0, -1), -1);
    EXPECT_EQ(SortedIDs::FindSortedID(nullptr, 4, 0, 2), -1);
}

TEST(SpatialFilter, ConditionsOrderAndRefusedQueryGeometries) {
    Points fx(30);
    ASSERT_EQ(fx.d->BuildSpatialIndex(VrSpatialIndexInfo()), 1);
    // The sides fall between whole numbers, so no point lies on the left or right edge, and every
    // y, 60 at most, is within the height.
    const CRect2D window(5.5, 60, 20.5, 0);  // IDs 6 to 20

    CVrQueryDef bounds;
    bounds.m_nType = CVrQueryDef::Bounds;
    bounds.m_rcBounds = window;
    bounds.m_strFilter = "Code = 7";  // no row
    CVrRecordset* none = fx.d->Query(bounds);
    // A query that matches nothing still answers a recordset, an empty one; null is kept for
    // refused queries.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetRecordCount(), 0);
    EXPECT_TRUE(none->IsEOF());
    fx.d->ReleaseRecordset(none);

    // With an order the recordset walks in the statement's order, leaving out rows outside the rectangle.
    bounds.m_strFilter = "Code = 0";
    bounds.m_strSort = "ORDER BY [Value] DESC";
    EXPECT_EQ(Walk(*fx.d, fx.d->Query(bounds)), (std::vector<long>{18, 15, 12, 9, 6}));

    CVrQueryDef byIds;
    byIds.m_nType = CVrQueryDef::IDsAndBounds;
    byIds.m_rcBounds = window;
    // IDs 3 and 21 lie outside the rectangle, and the repeated 7 must come back once.
    byIds.m_IDs = {3, 6, 7, 7, 21};
    EXPECT_EQ(Walk(*fx.d, fx.d->Query(byIds)), (std::vector<long>{6, 7}));
    CVrQueryDef emptyList = byIds;
    // An empty ID list selects no record; it does not mean that the list is ignored.
    emptyList.m_IDs.clear();
    CVrRecordset* nothing = fx.d->Query(emptyList);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->GetRecordCount(), 0);
    fx.d->ReleaseRecordset(nothing);
    byIds.m_strFilter = "Code = 7";
    CVrRecordset* noIds = fx.d->Query(byIds);
    ASSERT_NE(noIds, nullptr);
    EXPECT_EQ(noIds->GetRecordCount(), 0);
    fx.d->ReleaseRecordset(noIds);

    auto square = std::make_unique<CGeoRegion>();
    square->AddPart({{5.5, 0}, {20.5, 0}, {20.5, 60}, {5.5, 60}});
    CVrQueryDef spatial;
    spatial.m_nType = CVrQueryDef::QueryType(VrSRWithin);
    spatial.SetGeometry(square.get());
    spatial.m_strFilter = "Code = 1";
    // The region covers the same IDs 6 to 20, of which these leave remainder 1 when divided by 3.
    EXPECT_EQ(Walk(*fx.d, fx.d->Query(spatial)), (std::vector<long>{7, 10, 13, 16, 19}));
    spatial.m_strFilter = "Code = 7";
    CVrRecordset* noSpatial = fx.d->Query(spatial);
    ASSERT_NE(noSpatial, nullptr);
    EXPECT_EQ(noSpatial->GetRecordCount(), 0);
    fx.d->ReleaseRecordset(noSpatial);

    // A missing, empty or unusable query geometry is refused; so is a relation type out of range.
    const long listed = fx.d->GetRecordsets().GetSize();
    spatial.m_strFilter = "";
    CVrQueryDef missing = spatial;
    missing.SetGeometry(nullptr);
    EXPECT_EQ(fx.d->Query(missing), nullptr);
    CGeoRegion hollow;
    spatial.SetGeometry(&hollow);
    EXPECT_EQ(fx.d->Query(spatial), nullptr);
    spatial.SetGeometry(square.get());
    spatial.m_nType = CVrQueryDef::QueryType(32);
    EXPECT_EQ(fx.d->Query(spatial), nullptr);
    EXPECT_EQ(fx.d->GetRecordsets().GetSize(), listed);
}
