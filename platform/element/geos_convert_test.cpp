/*
 * Checks the conversion to GEOS by building small geometries, converting them and asking GEOS
 * about the result. The fixture owns the context, and each conversion comes back in a Geom that
 * destroys its geometry through that context. Regions are compared by type, hole count, validity
 * and area, the last also against the region's own figure, while the other kinds are compared as
 * WKT text. The final test puts converted shapes through a spatial relation.
 */
#include "platform/element/geos_convert.h"

#include <gtest/gtest.h>

#include "platform/element/geo_compound.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/geo_triangle.h"

namespace {

// Four corners, counterclockwise and left open, so the conversion has to add the closing point.
std::vector<CPoint2D> Square(double x0, double y0, double side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

class GeosConvert : public ::testing::Test {
protected:
    // Must not be copied, since the copy would destroy the same geometry again; the braced return
    // in Convert builds it directly in the caller's object.
    struct Geom {
        GEOSContextHandle_t c;
        GEOSGeometry* g;
        ~Geom() {
            if (g) GEOSGeom_destroy_r(c, g);
        }
    };
    Geom Convert(const CElemGeometry& g) { return {ctx.get(), VrGeometryToGeos(ctx.get(), g)}; }
    std::string Wkt(const GEOSGeometry* g) {
        GEOSWKTWriter* w = GEOSWKTWriter_create_r(ctx.get());
        // Trimming drops trailing zeros, so the expected texts can say 1 instead of 1.000.
        GEOSWKTWriter_setTrim_r(ctx.get(), w, 1);
        char* text = GEOSWKTWriter_write_r(ctx.get(), w, g);
        // The text is copied first because the buffer belongs to GEOS and is freed on the next
        // line.
        std::string out = text;
        GEOSFree_r(ctx.get(), text);
        GEOSWKTWriter_destroy_r(ctx.get(), w);
        return out;
    }
    // As a fixture member it outlives the Geom objects in a test body, whose destructors still use
    // the handle.
    CVrGeosContext ctx;
};

TEST_F(GeosConvert, RegionRingsNestIntoPolygonsAndHoles) {
    struct Case {
        const char* name;
        std::vector<std::vector<CPoint2D>> rings;
        int type;
        int polygons;
        int holesOfFirst;
        double area;
    };
    // Areas are shells minus holes: 100 - 4 = 96 for the ring with a hole, and 100 - 36 + 1 = 65
    // for the island, which is a polygon of its own inside the hole.
    const std::vector<Case> cases = {
        {"one ring", {Square(0, 0, 10)}, GEOS_POLYGON, 1, 0, 100},
        {"ring with hole", {Square(0, 0, 10), Square(2, 2, 2)}, GEOS_POLYGON, 1, 1, 96},
        // The hole comes first: order does not decide what is a hole.
        {"hole listed first", {Square(2, 2, 2), Square(0, 0, 10)}, GEOS_POLYGON, 1, 1, 96},
        {"two islands", {Square(0, 0, 1), Square(5, 5, 1)}, GEOS_MULTIPOLYGON, 2, 0, 2},
        {"island in a hole",
         {Square(0, 0, 10), Square(2, 2, 6), Square(4, 4, 1)},
         GEOS_MULTIPOLYGON,
         2,
         1,
         65},
        {"degenerate ring left out", {Square(0, 0, 10), {{1, 1}, {2, 2}, {1, 1}}}, GEOS_POLYGON, 1, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGeoRegion region;
        for (const auto& ring : c.rings) region.AddPart(ring);
        Geom g = Convert(region);
        ASSERT_NE(g.g, nullptr);
        EXPECT_EQ(GEOSGeomTypeId_r(ctx.get(), g.g), c.type);
        EXPECT_EQ(GEOSGetNumGeometries_r(ctx.get(), g.g), c.polygons);
        // GEOSGetGeometryN_r also accepts a single polygon and returns it for index 0. The pointer
        // still belongs to g, so it is not destroyed here.
        EXPECT_EQ(GEOSGetNumInteriorRings_r(ctx.get(), GEOSGetGeometryN_r(ctx.get(), g.g, 0)),
                  c.holesOfFirst);
        EXPECT_EQ(GEOSisValid_r(ctx.get(), g.g), 1);
        double area = 0;
        GEOSArea_r(ctx.get(), g.g, &area);
        EXPECT_DOUBLE_EQ(area, c.area);
        // The region works out its area without GEOS, so both sides have to agree on which rings
        // are holes.
        EXPECT_DOUBLE_EQ(region.GetArea(), c.area);
    }
}

// Every start vertex, both orientations, open and closed: the orders a ring can be stored in.
std::vector<std::vector<CPoint2D>> Orders(const std::vector<CPoint2D>& ring) {
    std::vector<std::vector<CPoint2D>> out;
    const size_t n = ring.size();
    for (size_t start = 0; start < n; ++start)
        for (bool reversed : {false, true})
            for (bool closed : {false, true}) {
                std::vector<CPoint2D> r;
                // With n = 4 and start = 1 the forward order is 1, 2, 3, 0 and the reversed one 1,
                // 0, 3, 2. Using n - k keeps the unsigned index from going below zero.
                for (size_t k = 0; k < n; ++k) r.push_back(ring[(start + (reversed ? n - k : k)) % n]);
                if (closed) r.push_back(r.front());
                out.push_back(r);
            }
    return out;
}

// Rings that meet at vertices: which ring holds which must not depend on where a ring starts.
TEST_F(GeosConvert, NestingDoesNotDependOnRingOrder) {
    struct Case {
        const char* name;
        std::vector<CPoint2D> a, b;
        std::vector<int> depth;
        int holesOfFirst;
        double area;
    };
    // A U open at the bottom, and a triangle in its gap whose three corners lie on the U's edges.
    const std::vector<CPoint2D> u = {{0, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 0}, {3, 0}, {3, 3}, {0, 3}};
    // The U covers 9 - 2 = 7 and the triangle 0.625. Both have depth 0, so the areas add up to
    // 7.625; taking the triangle for a hole would give 6.375.
    const std::vector<CPoint2D> inGap = {{1, 1}, {2, 0.5}, {1.5, 2}};
    // A hole touching its shell at one corner.
    const std::vector<CPoint2D> hole = {{4, 2}, {2, 1}, {2, 3}};
    const Case cases[] = {
        {"triangle in the gap of a U", u, inGap, {0, 0}, 0, 7.625},
        {"hole touching its shell", Square(0, 0, 4), hole, {0, 1}, 1, 14},
        // The shell's corner at the origin alone reaches as far left and down as the hole.
        {"hole by a corner at the origin",
         {{0, 0}, {10, 1}, {1, 10}},
         {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}},
         {0, 1},
         1,
         49.375},
    };
    // A ring of n corners has 4n orders, so the U and its triangle alone are tried in 32 * 12 =
    // 384 pairs.
    for (const Case& c : cases) {
        for (const auto& a : Orders(c.a))
            for (const auto& b : Orders(c.b)) {
                SCOPED_TRACE(::testing::Message() << c.name << " from " << a[0].x << "," << a[0].y << " then "
                                                  << a[1].x << "," << a[1].y << " / " << b[0].x << ","
                                                  << b[0].y << " then " << b[1].x << "," << b[1].y);
                CGeoRegion region;
                region.AddPart(a);
                region.AddPart(b);
                // Checks the nesting itself before the conversion, so a failure shows whether the
                // depths or the GEOS step went wrong.
                EXPECT_EQ(region.NestRings().depth, c.depth);
                EXPECT_DOUBLE_EQ(region.GetArea(), c.area);
                Geom g = Convert(region);
                ASSERT_NE(g.g, nullptr);
                EXPECT_EQ(GEOSisValid_r(ctx.get(), g.g), 1);
                EXPECT_EQ(GEOSGetNumInteriorRings_r(ctx.get(), GEOSGetGeometryN_r(ctx.get(), g.g, 0)),
                          c.holesOfFirst);
                double area = 0;
                GEOSArea_r(ctx.get(), g.g, &area);
                EXPECT_DOUBLE_EQ(area, c.area);
            }
    }
}

TEST_F(GeosConvert, LinesPointsAndOtherKinds) {
    CGeoLine one;
    one.AddPart({{0, 0}, {1, 1}});
    EXPECT_EQ(Wkt(Convert(one).g), "LINESTRING (0 0, 1 1)");

    CGeoLine two = one;
    // A part with one point comes out as a line from that point to itself, and having two parts
    // makes the result a multilinestring.
    two.AddPart({{5, 5}});
    EXPECT_EQ(Wkt(Convert(two).g), "MULTILINESTRING ((0 0, 1 1), (5 5, 5 5))");

    CGeoLineZ z;
    z.AddPart({{0, 0, 7}, {2, 0, 9}});
    EXPECT_EQ(Wkt(Convert(z).g), "LINESTRING (0 0, 2 0)");

    CGeoLineM m;
    m.AddPart({{0, 0, 0}, {3, 4, 5}});
    EXPECT_EQ(Wkt(Convert(m).g), "LINESTRING (0 0, 3 4)");

    EXPECT_EQ(Wkt(Convert(CGeoPointZ(CPoint3D(1, 2, 3))).g), "POINT (1 2)");

    CGeoTriangle t;
    t.SetVertex(0, {0, 0, 1});
    t.SetVertex(1, {4, 0, 2});
    t.SetVertex(2, {0, 3, 3});
    EXPECT_EQ(Wkt(Convert(t).g), "POLYGON ((0 0, 4 0, 0 3, 0 0))");

    CGeoCompound compound;
    compound.Add(std::make_unique<CGeoPoint>(CPoint2D(1, 1)));
    compound.Add(one.Clone());
    // Has no shape, so the expected collection holds two parts and not three.
    compound.Add(std::make_unique<CGeoRaw>());
    EXPECT_EQ(Wkt(Convert(compound).g), "GEOMETRYCOLLECTION (POINT (1 1), LINESTRING (0 0, 1 1))");

    // Geom skips the destroy call when the pointer is null, so these temporaries need no special
    // care.
    EXPECT_EQ(Convert(CGeoRaw()).g, nullptr);
    EXPECT_EQ(Convert(CGeoPoint3(1, 2, 3)).g, nullptr);
}

TEST_F(GeosConvert, ConvertedShapesAnswerSpatialRelations) {
    CGeoRegion donut;
    donut.AddPart(Square(0, 0, 10));
    // The hole spans 3 to 7 on both axes, so (5,5) lies in it and (1,1) in the body around it.
    donut.AddPart(Square(3, 3, 4));
    Geom region = Convert(donut);
    Geom inHole = Convert(CGeoPoint(CPoint2D(5, 5)));
    Geom inRing = Convert(CGeoPoint(CPoint2D(1, 1)));
    // GEOSContains_r returns 2 on an error, so comparing with 0 and 1 also tells a failure from an
    // answer.
    EXPECT_EQ(GEOSContains_r(ctx.get(), region.g, inHole.g), 0);
    EXPECT_EQ(GEOSContains_r(ctx.get(), region.g, inRing.g), 1);
}

}  // namespace
