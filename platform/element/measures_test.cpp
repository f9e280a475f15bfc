#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"

namespace {

TEST(Measures, RegionAreaPerimeterAndLineLength) {
    CGeoRegion r;
    r.AddPart({{0, 0}, {10, 0}, {10, 10}, {0, 10}});      // open ring
    r.AddPart({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}});  // closed, clockwise hole
    EXPECT_DOUBLE_EQ(r.GetArea(), 96);
    EXPECT_DOUBLE_EQ(r.GetPerimeter(), 48);
    EXPECT_DOUBLE_EQ(r.GetLength(), 48);

    CGeoLine l;
    l.AddPart({{0, 0}, {3, 4}});
    l.AddPart({{10, 10}, {10, 12}, {10, 13}});
    EXPECT_DOUBLE_EQ(l.GetLength(), 8);

    CGeoLine empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_FALSE(empty.HasBounds());
}

TEST(Measures, OnTheSphere) {
    const double R = 6371000;
    CGeoLine quarter;  // a quarter of the equator
    quarter.AddPart({{0, 0}, {90, 0}});
    EXPECT_NEAR(quarter.GetLengthOnSpheroid(R), std::numbers::pi * R / 2, 1e-6);

    // A box of 90 degrees of longitude from the equator to 30 degrees north: R^2 (pi / 2) (sin 30 - sin 0).
    CGeoRegion box;
    box.AddPart({{0, 0}, {90, 0}, {90, 30}, {0, 30}});
    EXPECT_NEAR(box.GetAreaOnSpheroid(R), std::numbers::pi * R * R / 4, 1.0);
    // Its four sides as great-circle arcs: the equator quarter, two meridian arcs of 30 degrees, and the
    // great circle between the two northern corners.
    const double north =
        2 * std::asin(std::sqrt(std::cos(std::numbers::pi / 6) * std::cos(std::numbers::pi / 6) / 2));
    EXPECT_NEAR(box.GetPerimeterOnSpheroid(R), R * (std::numbers::pi / 2 + std::numbers::pi / 3 + north),
                1e-6);
}

CGeoLineM Route() {
    CGeoLineM route;
    route.AddPart({{0, 0, 0}, {10, 0, 10}, {10, 10, 20}});
    return route;
}

TEST(Measures, PointAtMeasure) {
    const CGeoLineM route = Route();
    struct Case {
        double m, offset;
        int answer;
        CPoint2D at;
    };
    const Case cases[] = {
        {0, 0, CGeoLineM::kPlaced, {0, 0}},   {5, 0, CGeoLineM::kPlaced, {5, 0}},
        {15, 0, CGeoLineM::kPlaced, {10, 5}}, {20, 0, CGeoLineM::kPlaced, {10, 10}},
        {5, 2, CGeoLineM::kPlaced, {5, -2}},   // right of travel along +x is -y
        {15, 2, CGeoLineM::kPlaced, {12, 5}},  // right of travel along +y is +x
        {-1, 0, CGeoLineM::kNotPlaced, {}},   {20.5, 0, CGeoLineM::kNotPlaced, {}},
        {NAN, 0, CGeoLineM::kNotPlaced, {}},
    };
    for (const Case& c : cases) {
        CGeoPoint p;
        EXPECT_EQ(route.GetPointAtM(p, c.m, c.offset), c.answer) << c.m;
        if (c.answer == CGeoLineM::kPlaced) {
            EXPECT_NEAR(p.GetPoint().x, c.at.x, 1e-12) << c.m;
            EXPECT_NEAR(p.GetPoint().y, c.at.y, 1e-12) << c.m;
        }
    }
    CGeoPoint p;
    EXPECT_EQ(CGeoLineM().GetPointAtM(p, 0, 0), CGeoLineM::kNotPlaced);
}

TEST(Measures, LineBetweenMeasures) {
    const CGeoLineM route = Route();
    struct Case {
        double from, to;
        int answer;
        std::vector<CPointM> points;
    };
    const Case cases[] = {
        {5, 15, CGeoLineM::kPlaced, {{5, 0, 5}, {10, 0, 10}, {10, 5, 15}}},
        {2, 4, CGeoLineM::kPlaced, {{2, 0, 2}, {4, 0, 4}}},
        {15, 5, CGeoLineM::kPlaced, {{10, 5, 15}, {10, 0, 10}, {5, 0, 5}}},  // reversed
        {-5, 5, CGeoLineM::kClipped, {{0, 0, 0}, {5, 0, 5}}},
        {10, 10, CGeoLineM::kPlaced, {{10, 0, 10}}},
        {21, 30, CGeoLineM::kNotPlaced, {}},
    };
    for (const Case& c : cases) {
        CGeoLineM cut;
        EXPECT_EQ(route.GetLineMAtM(cut, c.from, c.to, 0.0), c.answer) << c.from << ".." << c.to;
        if (c.answer != CGeoLineM::kNotPlaced) {
            EXPECT_EQ(cut.GetPoints(), c.points) << c.from << ".." << c.to;
        }
    }
    CGeoLineM cut;
    ASSERT_EQ(route.GetLineMAtM(cut, 5, 15, 0.0), CGeoLineM::kPlaced);
    EXPECT_DOUBLE_EQ(cut.GetLength(), 10);
    EXPECT_EQ(cut.GetBounds(), CRect2D(5, 5, 10, 0));
    EXPECT_EQ(route.GetLineMAtM(cut, 20.5, 25, 1.0), CGeoLineM::kClipped);  // within the tolerance
}

}  // namespace
