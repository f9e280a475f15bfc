/*
 * Tests the relations on small WKT figures laid around a square from 0 to 10, whose answers can be
 * worked out by hand. Many checks go through a helper that parses both texts, prepares the query
 * and tests the record, with the record named before the query, as the relation reads. Other tests
 * walk the whole range of types to pin the numbering, the bounds rule, empty input and mending.
 * The last keeps one prepared object for many records and then prepares it anew.
 */
#include "platform/engine/spatial_relation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

constexpr const char* kSquare = "POLYGON((0 0,10 0,10 10,0 10,0 0))";
// The hole's ring belongs to the boundary and its inside to the exterior, so POINT(4 5) touches
// this figure while POINT(5 5) is disjoint from it though within its bounds.
constexpr const char* kHoled = "POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))";
constexpr const char* kHole = "POLYGON((4 4,6 4,6 6,4 6,4 4))";
// Shares the single point (10 10) with the square, a contact of dimension 0, so it touches but not
// along a line.
constexpr const char* kCornerTouch = "POLYGON((10 10,12 10,12 12,10 12,10 10))";
// Shares the whole side x = 10, a contact of dimension 1 that matches the third pattern of the
// line-touch relation.
constexpr const char* kEdgeTouch = "POLYGON((10 0,20 0,20 10,10 10,10 0))";
constexpr const char* kOverlap = "POLYGON((5 5,15 5,15 15,5 15,5 5))";
constexpr const char* kInner = "POLYGON((1 1,2 1,2 2,1 2,1 1))";
// Lies in the square but shares parts of two sides, so it is within and yet not within properly.
constexpr const char* kInnerOnEdge = "POLYGON((0 0,5 0,5 5,0 5,0 0))";
// Runs along the bottom side without entering the interior: covered by the square and on its
// boundary, but not within it.
constexpr const char* kAlongEdge = "LINESTRING(0 0,10 0)";
constexpr const char* kThrough = "LINESTRING(-5 5,15 5)";
// Ends on the far side at (10 5), so its own boundary meets the square's. A line and an area
// cannot overlap, though, so the overlap relations stay false.
constexpr const char* kIntoEdge = "LINESTRING(-5 5,10 5)";
// Only the second part lies in the square. The bounds run from 1 to 30 and meet the square's, so
// the answer is left to GEOS.
constexpr const char* kPartsInOut = "MULTILINESTRING((20 20,30 30),(1 1,2 2))";
constexpr const char* kPartsAway = "MULTILINESTRING((20 20,30 30),(40 40,50 50))";
// Reaches 1 beyond the hole on each side. Its part over the hole lies outside kHoled and the band
// around that inside, so the two overlap with no boundary in common.
constexpr const char* kAcrossTheHole = "POLYGON((3 3,7 3,7 7,3 7,3 3))";  // its boundary inside kHoled
constexpr const char* kLineSharingAnEnd = "LINESTRING(0 0,6 0)";
// Shares the stretch from 4 to 6 on the x axis with kLineSharingAnEnd and also the end point (0
// 0), so the lines overlap and their boundaries meet.
constexpr const char* kLoopBack = "LINESTRING(4 0,10 0,10 5,0 5,0 0)";  // ends where kLineSharingAnEnd starts
// Runs up x = 11 and back along y = 11, 1 clear of the square, while its bounds of -5 to 11
// contain the square.
constexpr const char* kAround = "LINESTRING(11 -5,11 11,-5 11)";  // bounds meet the square, the line does not

struct Case {
    int relation;
    const char* record;
    const char* query;
    bool expected;
};

// "record <relation> query" for hand-made figures around the 10 x 10 square.
const Case kCases[] = {
    {VrSRIntersects, "POINT(10 5)", kSquare, true},
    {VrSRIntersects, "POINT(5 5)", kHoled, false},
    {VrSRIntersects, "POINT(4 5)", kHoled, true},
    {VrSRIntersects, kCornerTouch, kSquare, true},
    {VrSRIntersects, kPartsInOut, kSquare, true},
    {VrSRIntersects, kAround, kSquare, false},

    {VrSRContains, "POLYGON((-1 -1,11 -1,11 11,-1 11,-1 -1))", kSquare, true},
    {VrSRContains, kSquare, kSquare, true},
    {VrSRContains, kHoled, "POINT(5 5)", false},
    {VrSRContains, kHoled, "POINT(2 2)", true},
    {VrSRContains, kSquare, "POINT(10 5)", false},

    {VrSRWithin, "POINT(5 5)", kSquare, true},
    {VrSRWithin, "POINT(10 5)", kSquare, false},
    {VrSRWithin, "POINT(5 5)", kHoled, false},
    {VrSRWithin, kAlongEdge, kSquare, false},
    {VrSRWithin, kInnerOnEdge, kSquare, true},

    {VrSRTouches, "POINT(10 5)", kSquare, true},
    {VrSRTouches, kCornerTouch, kSquare, true},
    {VrSRTouches, "POINT(5 5)", kSquare, false},
    {VrSRTouches, "POINT(4 5)", kHoled, true},
    {VrSRTouches, kHole, kHoled, true},
    {VrSRTouches, kOverlap, kSquare, false},

    {VrSRCrosses, "LINESTRING(-5 5,5 5)", kSquare, true},
    {VrSRCrosses, "LINESTRING(1 1,9 9)", kSquare, false},
    {VrSRCrosses, "MULTILINESTRING((20 20,30 30),(-1 5,1 5))", kSquare, true},
    {VrSRCrosses, kAlongEdge, kSquare, false},
    {VrSRCrosses, "LINESTRING(5 -5,5 15)", "LINESTRING(-5 5,15 5)", true},

    {VrSROverlaps, kOverlap, kSquare, true},
    {VrSROverlaps, kInner, kSquare, false},
    {VrSROverlaps, kCornerTouch, kSquare, false},
    {VrSROverlaps, "LINESTRING(5 -5,5 15)", "LINESTRING(-5 5,15 5)", false},  // lines that only cross
    {VrSROverlaps, kThrough, kSquare, false},                                 // a line and an area
    {VrSROverlaps, kAcrossTheHole, kHoled, true},
    {VrSROverlaps, "LINESTRING(0 0,6 0)", "LINESTRING(4 0,10 0)", true},

    {VrSREquals, "POLYGON((10 10,0 10,0 0,10 0,10 10))", kSquare, true},
    {VrSREquals, kHoled, kSquare, false},
    {VrSREquals, "MULTIPOINT((1 1),(1 1))", "POINT(1 1)", true},

    {VrSRCovers, kSquare, "POINT(10 5)", true},
    {VrSRCovers, kSquare, "POINT(11 5)", false},
    {VrSRCovers, kHoled, "POINT(5 5)", false},
    {VrSRCovers, kHoled, "POINT(4 5)", true},

    {VrSRCoveredBy, "POINT(10 5)", kSquare, true},
    {VrSRCoveredBy, kAlongEdge, kSquare, true},
    {VrSRCoveredBy, kIntoEdge, kSquare, false},
    {VrSRCoveredBy, "POINT(5 5)", kHoled, false},

    {VrSRContainsProperly, kSquare, "POINT(10 5)", false},
    {VrSRContainsProperly, kSquare, "POINT(5 5)", true},
    {VrSRContainsProperly, kSquare, kSquare, false},
    {VrSRContainsProperly, kSquare, kInner, true},

    {VrSRWithinProperly, "POINT(5 5)", kSquare, true},
    {VrSRWithinProperly, kAlongEdge, kSquare, false},
    {VrSRWithinProperly, kInnerOnEdge, kSquare, false},
    {VrSRWithinProperly, kInner, kSquare, true},
    {VrSRWithinProperly, "POINT(4 5)", kHoled, false},

    {VrSRInteriorsIntersect, kCornerTouch, kSquare, false},
    {VrSRInteriorsIntersect, kOverlap, kSquare, true},
    {VrSRInteriorsIntersect, "POINT(10 5)", kSquare, false},
    {VrSRInteriorsIntersect, "POINT(5 5)", kSquare, true},

    {VrSRBoundariesIntersect, kCornerTouch, kSquare, true},
    {VrSRBoundariesIntersect, kInner, kSquare, false},
    {VrSRBoundariesIntersect, kHole, kHoled, true},
    {VrSRBoundariesIntersect, "POINT(10 5)", kSquare, false},  // a point has no boundary

    {VrSRDisjoint, "POINT(50 50)", kSquare, true},
    {VrSRDisjoint, "POINT(5 5)", kHoled, true},
    {VrSRDisjoint, "POINT(10 5)", kSquare, false},
    {VrSRDisjoint, kPartsInOut, kSquare, false},
    {VrSRDisjoint, kAround, kSquare, true},
    {VrSRDisjoint, "POINT EMPTY", kSquare, false},

    // Overlaps (15) with the boundaries disjoint (24) or meeting (25); figures of two dimensions never
    // overlap.
    {VrSROverlapBoundaryDisjoint, "LINESTRING(0 0,10 0)", "LINESTRING(-5 0,5 0)", true},
    {VrSROverlapBoundaryDisjoint, "MULTIPOINT((1 1),(20 20))", "MULTIPOINT((1 1),(30 30))", true},
    {VrSROverlapBoundaryDisjoint, kAcrossTheHole, kHoled, true},
    {VrSROverlapBoundaryDisjoint, kLineSharingAnEnd, kLoopBack, false},
    {VrSROverlapBoundaryDisjoint, kThrough, kSquare, false},
    {VrSROverlapBoundaryDisjoint, kOverlap, kSquare, false},
    {VrSROverlapBoundaryDisjoint, kInner, kSquare, false},

    {VrSROverlapBoundaryIntersect, kOverlap, kSquare, true},
    {VrSROverlapBoundaryIntersect, kLineSharingAnEnd, kLoopBack, true},
    {VrSROverlapBoundaryIntersect, kAcrossTheHole, kHoled, false},
    {VrSROverlapBoundaryIntersect, "LINESTRING(0 0,10 0)", "LINESTRING(-5 0,5 0)", false},
    {VrSROverlapBoundaryIntersect, kIntoEdge, kSquare, false},
    {VrSROverlapBoundaryIntersect, kThrough, kSquare, false},
    {VrSROverlapBoundaryIntersect, kCornerTouch, kSquare, false},
    {VrSROverlapBoundaryIntersect, kEdgeTouch, kSquare, false},

    {VrSROnBoundary, kAlongEdge, kSquare, true},
    {VrSROnBoundary, "POINT(10 5)", kSquare, true},
    {VrSROnBoundary, "POINT(5 5)", kSquare, false},
    {VrSROnBoundary, "LINESTRING(0 0,10 0,5 5)", kSquare, false},
    {VrSROnBoundary, "POINT(4 5)", kHoled, true},

    // Part of the record's interior inside the query's, part outside it.
    {VrSRPartlyWithin, kThrough, kSquare, true},
    {VrSRPartlyWithin, kOverlap, kSquare, true},
    {VrSRPartlyWithin, kPartsInOut, kSquare, true},
    {VrSRPartlyWithin, "LINESTRING(1 1,9 9)", kSquare, false},
    {VrSRPartlyWithin, kPartsAway, kSquare, false},
    {VrSRPartlyWithin, kEdgeTouch, kSquare, false},  // neighbours that only touch
    {VrSRPartlyWithin, "LINESTRING(0 0,20 0)", kSquare, false},
    {VrSRPartlyWithin, kSquare, kInner, true},  // holding the query, the record is partly in it too

    {VrSRCentroidWithin, "POLYGON((-2 -2,4 -2,4 4,-2 4,-2 -2))", kSquare, true},
    {VrSRCentroidWithin, "POLYGON((8 8,14 8,14 14,8 14,8 8))", kSquare, false},
    {VrSRCentroidWithin, "MULTILINESTRING((1 1,2 1),(30 30,31 30))", kSquare, false},
    {VrSRCentroidWithin, kHole, kHoled, false},

    {VrSRContainsCentroid, kHole, kSquare, true},
    {VrSRContainsCentroid, "LINESTRING(0 0,10 10)", kSquare, true},
    {VrSRContainsCentroid, kInner, kSquare, false},
    {VrSRContainsCentroid, kHole, kHoled, true},  // the centroid of the holed square lies in its hole

    {VrSRBoundsIntersect, kAround, kSquare, true},
    {VrSRBoundsIntersect, "POINT(10 10)", kSquare, true},
    {VrSRBoundsIntersect, "POINT(10.5 10)", kSquare, false},

    {VrSRTouchesAlongLine, kEdgeTouch, kSquare, true},
    {VrSRTouchesAlongLine, kCornerTouch, kSquare, false},
    {VrSRTouchesAlongLine, kAlongEdge, kSquare, true},
    {VrSRTouchesAlongLine, kSquare, kAlongEdge, true},
    {VrSRTouchesAlongLine, kOverlap, kSquare, false},
    {VrSRTouchesAlongLine, "POINT(10 5)", kSquare, false},
};

// Prepares afresh for each call, so no case depends on another. The expectations report a text
// that does not parse or a query that cannot be prepared, which would otherwise pass as an
// ordinary false.
bool Related(int relation, const char* record, const char* query) {
    CVrPreparedRelation rel;
    CVrGeosGeometry q = VrGeosFromWkt(query);
    EXPECT_TRUE(q) << query;
    EXPECT_TRUE(rel.Prepare(std::move(q), relation)) << relation << " " << query;
    CVrGeosGeometry r = VrGeosFromWkt(record);
    EXPECT_TRUE(r) << record;
    return rel.Test(r.get());
}

TEST(SpatialRelation, HandMadeCases) {
    std::set<int> covered;
    for (const Case& c : kCases) {
        EXPECT_EQ(Related(c.relation, c.record, c.query), c.expected)
            << VrSpatialRelationName(c.relation) << " (" << c.relation << "): " << c.record << " vs "
            << c.query;
        covered.insert(c.relation);
    }
    // Every number of the range has cases of its own.
    for (int t = kVrFirstSpatialRelation; t <= kVrLastSpatialRelation; ++t)
        EXPECT_TRUE(covered.count(t)) << t;
}

TEST(SpatialRelation, NumberingIsTheDocumentedOne) {
    // Literal numbers and names rather than the enum, so that renumbering one of these entries or
    // swapping two of these names fails here.
    const std::pair<int, const char*> fixed[] = {
        {10, "intersects"}, {11, "contains"}, {12, "within"},           {13, "touches"},
        {14, "crosses"},    {15, "overlaps"}, {16, "equals"},           {17, "covers"},
        {18, "covered by"}, {23, "disjoint"}, {30, "bounds intersect"}, {31, "touches along a line"},
    };
    for (auto [n, name] : fixed) EXPECT_STREQ(VrSpatialRelationName(n), name) << n;
    std::set<std::string> names;
    for (int t = 10; t <= 31; ++t) {
        ASSERT_NE(VrSpatialRelationName(t), nullptr) << t;
        names.insert(VrSpatialRelationName(t));
    }
    // 31 - 10 + 1 = 22 names; a set drops duplicates, so one name used twice would leave 21.
    EXPECT_EQ(names.size(), 22u);
    // 9 and 32 lie just outside the range on either side, the values an off-by-one bound would let
    // in.
    for (int t : {0, 3, 9, 32, -10}) {
        EXPECT_EQ(VrSpatialRelationName(t), nullptr) << t;
        CVrPreparedRelation rel;
        // The query itself can be prepared, so the number alone makes this fail, and Test must
        // then stay false though the point lies in the square.
        EXPECT_FALSE(rel.Prepare(VrGeosFromWkt(kSquare), t)) << t;
        CVrGeosGeometry p = VrGeosFromWkt("POINT(5 5)");
        EXPECT_FALSE(rel.Test(p.get()));
    }
}

// Only disjoint may hold for a record whose bounds do not meet the query's: the trees hand out
// candidates by bounds, and every other relation is tested on those alone.
TEST(SpatialRelation, OnlyDisjointHoldsAwayFromTheQuery) {
    // The query's bounds are 0 to 10. The line at x = 10.001 misses them by a thousandth while its
    // y range spans them, and the polygon shares their y range in full, so for these two the x
    // axis alone must decide.
    for (const char* away : {"POINT(50 50)", kPartsAway, "POLYGON((20 0,30 0,30 10,20 10,20 0))",
                             "LINESTRING(10.001 -5,10.001 15)"}) {
        for (int t = kVrFirstSpatialRelation; t <= kVrLastSpatialRelation; ++t)
            EXPECT_EQ(Related(t, away, kHoled), t == VrSRDisjoint) << t << " " << away;
    }
}

TEST(SpatialRelation, EmptyAndMissingRecordsAreInNoRelation) {
    // Disjoint is in the loop too: it skips the bounds step, so the emptiness check before that
    // step is what keeps its answer false.
    for (int t = kVrFirstSpatialRelation; t <= kVrLastSpatialRelation; ++t) {
        CVrPreparedRelation rel;
        ASSERT_TRUE(rel.Prepare(VrGeosFromWkt(kSquare), t));
        EXPECT_FALSE(rel.Test(nullptr)) << t;
        for (const char* empty : {"POINT EMPTY", "POLYGON EMPTY", "GEOMETRYCOLLECTION EMPTY"}) {
            CVrGeosGeometry e = VrGeosFromWkt(empty);
            EXPECT_FALSE(rel.Test(e.get())) << t << " " << empty;
        }
    }
    CVrPreparedRelation rel;
    EXPECT_FALSE(rel.Prepare(VrGeosFromWkt("POLYGON EMPTY"), VrSRIntersects));
    EXPECT_FALSE(rel.Prepare(CVrGeosGeometry(), VrSRIntersects));
    EXPECT_FALSE(rel.IsPrepared());
}

TEST(SpatialRelation, InvalidGeometryIsMadeValid) {
    // A bow tie: two triangles meeting at (5 5). Unmended, GEOS may answer wrongly or fail.
    const char* bowTie = "POLYGON((0 0,10 10,10 0,0 10,0 0))";
    // The triangles lie to the left and right of the crossing, with (1 5) in the left one. (5 9)
    // falls in the gap above it, inside the bounds of 0 to 10, so the bounds step cannot settle
    // that case.
    EXPECT_TRUE(Related(VrSRIntersects, "POINT(1 5)", bowTie));
    EXPECT_FALSE(Related(VrSRIntersects, "POINT(5 9)", bowTie));
    // Here the bow tie is the record, so Test does the mending rather than Prepare.
    EXPECT_TRUE(Related(VrSRWithin, bowTie, kSquare));
    EXPECT_TRUE(Related(VrSRContains, bowTie, "POINT(9 5)"));
    EXPECT_FALSE(Related(VrSRContains, bowTie, "POINT(5 1)"));
    // A ring that folds back onto itself is mended too, never an exception to the caller.
    const char* spike = "POLYGON((0 0,10 0,10 10,10 20,10 10,0 10,0 0))";
    // The outline runs from (10 10) up to (10 20) and back, a spike without area. It is tried both
    // as record and as query, since the two are mended at different steps.
    for (int t = kVrFirstSpatialRelation; t <= kVrLastSpatialRelation; ++t) {
        EXPECT_NO_THROW(Related(t, spike, kSquare)) << t;
        EXPECT_NO_THROW(Related(t, kSquare, spike)) << t;
    }
    EXPECT_TRUE(Related(VrSRIntersects, spike, kSquare));
}

TEST(SpatialRelation, PreparedQueryServesManyRecordsAndCanBeReplaced) {
    CVrPreparedRelation rel;
    ASSERT_TRUE(rel.Prepare(VrGeosFromWkt(kHoled), VrSRWithin));
    int inside = 0;
    // The grid has 11 x 11 points; those on the outline or on the hole's ring are boundary points
    // and so not within.
    for (int x = 0; x <= 10; ++x)
        for (int y = 0; y <= 10; ++y) {
            CVrGeosGeometry p =
                VrGeosFromWkt(("POINT(" + std::to_string(x) + " " + std::to_string(y) + ")").c_str());
            inside += rel.Test(p.get());
        }
    // 9 x 9 interior grid points less the 3 x 3 of the closed hole.
    EXPECT_EQ(inside, 81 - 9);

    // Preparing again replaces both geometry and type. The old pair would answer false here, since
    // the square fills the hole and so is not within kHoled.
    ASSERT_TRUE(rel.Prepare(VrGeosFromWkt("POINT(5 5)"), VrSRContains));
    EXPECT_EQ(rel.GetType(), VrSRContains);
    CVrGeosGeometry sq = VrGeosFromWkt(kSquare);
    EXPECT_TRUE(rel.Test(sq.get()));
}

}  // namespace
