/*
 * Runs the rectangle operations over a small set of shared shapes: overlapping, distant, nested,
 * degenerate, flipped and null. Tables pair the shapes with the expected answers, and the tests
 * lean on two rules, that edges count as inside and that null takes part in nothing but a union.
 */
#include "platform/toolkit/rect2d.h"

#include <gtest/gtest.h>

namespace {

const CRect2D kNull;
const CRect2D kA(0, 10, 10, 0);  // left, top, right, bottom
const CRect2D kB(5, 15, 15, 5);
const CRect2D kFar(20, 30, 30, 20);
const CRect2D kPoint(10, 10, 10, 10);  // degenerate: the top-right corner of kA
const CRect2D kSeg(10, 5, 20, 5);      // horizontal segment from kA's right edge
const CRect2D kFlipped(10, 0, 0, 10);  // not normalised
const CRect2D kInside(2, 8, 8, 2);

TEST(CRect2DTest, Emptiness) {
    // The last case has top 0 and bottom 0.5: one value is not zero, so it is not null, yet bottom
    // lies above top, so it is empty.
    struct {
        CRect2D r;
        bool null, empty;
    } cases[] = {
        {kNull, true, true},  {kA, false, false},      {kPoint, false, false},
        {kSeg, false, false}, {kFlipped, false, true}, {CRect2D(0, 0, 0, 0.5), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.IsRectNull(), c.null);
        EXPECT_EQ(c.r.IsRectEmpty(), c.empty);
    }
    CRect2D f = kFlipped;
    f.NormalizeGeoRect();
    // Both axes were flipped, and swapping each pair gives kA exactly.
    EXPECT_EQ(f, kA);
}

TEST(CRect2DTest, IntersectAndContain) {
    struct {
        CRect2D a, b;
        bool intersect, contains;
    } cases[] = {
        {kA, kB, true, false},        {kA, kFar, false, false},     {kA, kInside, true, true},
        {kA, kA, true, true},         {kA, kPoint, true, true},  // edges count as inside
        {kA, kSeg, true, false},      {kPoint, kPoint, true, true}, {kA, kNull, false, false},
        {kNull, kA, false, false},    {kNull, kNull, false, false}, {kA, kFlipped, false, false},
        {kFlipped, kA, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.IsIntersect(c.b), c.intersect) << c.a.left << "," << c.b.left;
        // Intersection must hold in both directions; containment has a direction and is asked one
        // way.
        EXPECT_EQ(c.b.IsIntersect(c.a), c.intersect);
        EXPECT_EQ(c.a.IsContain(c.b), c.contains);
    }
    EXPECT_TRUE(kA.PtInRect({10, 0}));
    EXPECT_FALSE(kA.PtInRect({10.0001, 0}));
    // By its edges alone the null rectangle would hold the origin; the emptiness test refuses it.
    EXPECT_FALSE(kNull.PtInRect({0, 0}));
}

TEST(CRect2DTest, UnionAndIntersection) {
    // For kA and kB the union takes the outer edges, (0, 15, 15, 0), and the intersection the
    // inner ones, (5, 10, 10, 5). kSeg only touches kA's right edge, so they share the single
    // point (10, 5).
    struct {
        CRect2D a, b, uni, inter;
        bool interOk;
    } cases[] = {
        {kA, kB, CRect2D(0, 15, 15, 0), CRect2D(5, 10, 10, 5), true},
        {kA, kFar, CRect2D(0, 30, 30, 0), kNull, false},
        {kA, kNull, kA, kNull, false},
        {kNull, kB, kB, kNull, false},
        {kA, kPoint, kA, kPoint, true},
        {kA, kSeg, CRect2D(0, 10, 20, 0), CRect2D(10, 5, 10, 5), true},
    };
    for (const auto& c : cases) {
        CRect2D u, i;
        // Each pair in the table has a side that is not null, so the union succeeds; two nulls are
        // tried separately below.
        EXPECT_TRUE(u.UnionRect(c.a, c.b));
        EXPECT_EQ(u, c.uni);
        EXPECT_EQ(i.IntersectRect(c.a, c.b), c.interOk);
        EXPECT_EQ(i, c.inter);
    }
    CRect2D u;
    EXPECT_FALSE(u.UnionRect(kNull, kNull));
    EXPECT_TRUE(u.IsRectNull());
}

TEST(CRect2DTest, ExtendFromNullAndCorners) {
    CRect2D r;
    r.ExtendTo({3, 4});
    EXPECT_EQ(r, CRect2D(3, 4, 3, 4));
    EXPECT_FALSE(r.IsRectEmpty());
    r.ExtendTo({-1, 9});
    // Left moves to -1 and top to 9, while right 3 and bottom 4 already take the point in.
    EXPECT_EQ(r, CRect2D(-1, 9, 3, 4));
    // The corners come as bottom right and top left, and the constructor sorts each axis.
    EXPECT_EQ(CRect2D(CPoint2D(5, 1), CPoint2D(2, 7)), CRect2D(2, 7, 5, 1));
    EXPECT_NE(kA, kB);
    EXPECT_EQ(kA.CenterPoint(), CPoint2D(5, 5));
}

}  // namespace
