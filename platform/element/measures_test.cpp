#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/measure.h"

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

    // A box of 90 degrees of longitude from the equator to 30 degrees north. Its four sides as great-circle
    // arcs: the equator quarter, two meridian arcs of 30 degrees, and the great circle between the two
    // northern corners.
    CGeoRegion box;
    box.AddPart({{0, 0}, {90, 0}, {90, 30}, {0, 30}});
    const double north =
        2 * std::asin(std::sqrt(std::cos(std::numbers::pi / 6) * std::cos(std::numbers::pi / 6) / 2));
    EXPECT_NEAR(box.GetPerimeterOnSpheroid(R), R * (std::numbers::pi / 2 + std::numbers::pi / 3 + north),
                1e-6);
}

// Area of the spherical triangle whose sides are the great-circle arcs between its corners (l'Huilier).
double TriangleArea(const CPoint2D& a, const CPoint2D& b, const CPoint2D& c, double r) {
    const double x = vrelem::SphereDistance(b, c, r) / r, y = vrelem::SphereDistance(a, c, r) / r,
                 z = vrelem::SphereDistance(a, b, r) / r, s = (x + y + z) / 2;
    const double t = std::tan(s / 2) * std::tan((s - x) / 2) * std::tan((s - y) / 2) * std::tan((s - z) / 2);
    return 4 * std::atan(std::sqrt(std::fmax(0.0, t))) * r * r;
}

// The area on the sphere is that of the polygon whose sides are the great circles the lengths measure.
TEST(Measures, SphereAreaIsBoundedByGreatCircles) {
    const double R = 6378137;
    // Convex rings, split into triangles from a corner (or from the pole a ring runs round).
    const std::vector<CPoint2D> box = {{0, 0}, {90, 0}, {90, 30}, {0, 30}};
    const std::vector<CPoint2D> thin = {{0, 0}, {60, 60}, {60.5, 60}};
    const std::vector<CPoint2D> county = {{10, 45}, {10.5, 45}, {10.5, 45.4}, {10, 45.4}};
    std::vector<CPoint2D> polar;  // latitude -60 all round, across the 180th meridian
    for (int k = 0; k < 8; ++k) polar.push_back({-180.0 + 45 * k, -60});
    // The same cap drawn down to the pole along the 180th meridian.
    std::vector<CPoint2D> polarToPole = polar;
    polarToPole.push_back({180, -60});
    polarToPole.push_back({180, -90});
    polarToPole.push_back({-180, -90});
    auto fan = [&](const std::vector<CPoint2D>& ring, const CPoint2D* hub) {
        double total = 0;
        const size_t first = hub ? 0 : 1;
        const CPoint2D& h = hub ? *hub : ring[0];
        for (size_t i = first; i + (hub ? 0 : 1) < ring.size(); ++i)
            total += TriangleArea(h, ring[i], ring[(i + 1) % ring.size()], R);
        return total;
    };
    const CPoint2D south(0, -90);
    struct Case {
        const char* name;
        std::vector<CPoint2D> ring;
        double area;
    };
    const Case cases[] = {
        {"octant", {{0, 0}, {90, 0}, {0, 90}}, std::numbers::pi * R * R / 2},
        {"box", box, fan(box, nullptr)},
        {"thin triangle", thin, fan(thin, nullptr)},
        {"county", county, fan(county, nullptr)},
        {"round the pole", polar, fan(polar, &south)},
        {"down to the pole", polarToPole, fan(polar, &south)},
    };
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            std::vector<CPoint2D> ring = c.ring;
            if (reversed) std::reverse(ring.begin(), ring.end());
            CGeoRegion region;
            region.AddPart(ring);
            EXPECT_NEAR(region.GetAreaOnSpheroid(R), c.area, 1e-9 * c.area) << c.name << " " << reversed;
        }
    }
    // The box is larger than the zone between its parallels: its northern side bulges towards the pole.
    EXPECT_GT(fan(box, nullptr), std::numbers::pi * R * R / 4 * 1.01);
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

// The interior point taken from the sorted vertex heights, as every ring's point was found before the
// heights were bucketed: the answer the faster search must give.
bool InteriorPointBySort(vrelem::PointRun ring, CPoint2D& out) {
    if (ring.count < 3) return false;
    std::vector<double> ys(ring.count);
    for (size_t i = 0; i < ring.count; ++i) ys[i] = ring.points[i].y;
    std::sort(ys.begin(), ys.end());
    double scan = 0, widest = 0;
    for (size_t i = 1; i < ys.size(); ++i) {
        const double mid = ys[i - 1] / 2 + ys[i] / 2;
        if (ys[i] - ys[i - 1] > widest && mid > ys[i - 1] && mid < ys[i])
            widest = ys[i] - ys[i - 1], scan = mid;
    }
    if (!(widest > 0)) return false;
    std::vector<double> xs;
    for (size_t i = 0, j = ring.count - 1; i < ring.count; j = i++) {
        const bool up = ring.points[i].y < ring.points[j].y;
        const CPoint2D& a = up ? ring.points[i] : ring.points[j];
        const CPoint2D& b = up ? ring.points[j] : ring.points[i];
        if (a.y < scan && scan < b.y) xs.push_back(a.x + (scan - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    double best = 0;
    for (size_t i = 1; i < xs.size(); i += 2) {
        const double mid = xs[i - 1] / 2 + xs[i] / 2;
        if (xs[i] - xs[i - 1] > best && mid > xs[i - 1] && mid < xs[i])
            best = xs[i] - xs[i - 1], out = {mid, scan};
    }
    return best > 0;
}

// Rings whose heights fall evenly, in ties, in bands one unit of precision wide, far from the origin,
// infinite, and in rings past the bucketed size: each answers as the sorted heights do, the same point.
TEST(Measures, InteriorPointAnswersAsTheSortedHeights) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<CPoint2D>> rings = {
        {{0, 0}, {4, 0}, {4, 2}, {0, 2}},
        {{0, 0}, {4, 0}, {4, 0}, {0, 0}},
        {{0, 1}, {1, std::nextafter(1.0, 2.0)}, {2, 1}},
        {{0, 0}, {2, 0}, {1, std::nextafter(0.0, 1.0)}},
        {{0, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0.5, 100}, {0.5, 1}, {0, 1}},  // a spike of no width
        {{0, 0}, {1, INFINITY}, {2, 1}},
        {{0, -1e308}, {1, 1e308}, {2, 0}},
    };
    for (int n : {3, 4, 5, 12, 50, 128, 129, 130, 400}) {
        for (int family = 0; family < 4; ++family) {
            for (int copy = 0; copy < 25; ++copy) {
                std::vector<CPoint2D> ring;
                const double cx = family == 3 ? 1e9 : 0, step = 2 * std::numbers::pi / n;
                for (int k = 0; k < n; ++k) {
                    const double r = family == 0 ? 1 : 0.7 + 0.3 * unit(rng), a = k * step;
                    CPoint2D p{cx + r * std::cos(a), cx + r * std::sin(a)};
                    if (family == 2) p = {std::round(p.x * 4), std::round(p.y * 4)};  // snapped: many ties
                    ring.push_back(p);
                }
                rings.push_back(ring);
            }
        }
        std::vector<CPoint2D> even;  // heights 0, 1, 2, ... as a zigzag
        for (int k = 0; k < n; ++k) even.push_back({double(k % 2), double(k)});
        rings.push_back(even);
    }
    size_t found = 0;
    for (size_t i = 0; i < rings.size(); ++i) {
        SCOPED_TRACE(i);
        const vrelem::PointRun run{rings[i].data(), rings[i].size()};
        CPoint2D got{-7, -7}, want{-7, -7};
        const bool has = vrelem::InteriorPoint(run, got);
        ASSERT_EQ(has, InteriorPointBySort(run, want));
        found += has;
        if (!has) continue;
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
    }
    EXPECT_GT(found, rings.size() / 2);
}

}  // namespace
