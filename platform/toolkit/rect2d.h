#pragma once
// A rectangle in map coordinates: y grows upwards, so a normalised rectangle has left <= right and
// bottom <= top. Stored (where it is stored) as left, top, right, bottom.
//
// The null rectangle is the one with all four values 0 (the default). It stands for "no bounds":
// the union with it is the other rectangle, an intersection with it is null, and it intersects nothing.
// A degenerate rectangle (a point, or a horizontal or vertical segment) is not null: it has bounds of size 0,
// and edges count as inside, so it intersects what it touches.
#include "platform/toolkit/point2d.h"

class CRect2D {
public:
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    CRect2D() = default;
    CRect2D(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
    CRect2D(const CPoint2D& a, const CPoint2D& b);  // the normalised rectangle spanned by two corners

    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    CPoint2D CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }

    void SetRect(double l, double t, double r, double b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { *this = CRect2D(); }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Empty: null, or not normalised (left > right or bottom > top); a degenerate rectangle is not empty.
    bool IsRectEmpty() const { return IsRectNull() || left > right || bottom > top; }
    // Swaps values so that left <= right and bottom <= top.
    void NormalizeGeoRect();

    // Inclusive: a point on an edge is inside.
    bool PtInRect(const CPoint2D& p) const;
    // True when the two share at least one point; never for a null or not-normalised rectangle.
    bool IsIntersect(const CRect2D& other) const;
    // True when other lies wholly inside this (edges included); a null rectangle contains nothing.
    bool IsContain(const CRect2D& other) const;

    // this = a u b, with the null rules above; answers false when the result is null.
    bool UnionRect(const CRect2D& a, const CRect2D& b);
    // this = a n b; null (and false) when they do not intersect.
    bool IntersectRect(const CRect2D& a, const CRect2D& b);
    // Grows the rectangle to take a point in; a null rectangle becomes that point's degenerate rectangle.
    void ExtendTo(const CPoint2D& p);
    void InflateRect(double dx, double dy) { left -= dx, right += dx, bottom -= dy, top += dy; }

    bool operator==(const CRect2D& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect2D& o) const { return !(*this == o); }
};
