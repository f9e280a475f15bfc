/*
 * Implements the rectangle operations with plain comparisons of the four edges. The tests refuse
 * empty rectangles before they compare, and IntersectRect relies on IsIntersect for that. Union
 * and extension instead treat null as a missing operand.
 */
#include "platform/toolkit/rect2d.h"

#include <algorithm>
#include <utility>

CRect2D::CRect2D(const CPoint2D& a, const CPoint2D& b)
    : left(std::min(a.x, b.x)), top(std::max(a.y, b.y)), right(std::max(a.x, b.x)), bottom(std::min(a.y, b.y)) {}

void CRect2D::NormalizeGeoRect() {
    if (left > right) std::swap(left, right);
    if (bottom > top) std::swap(bottom, top);
}

bool CRect2D::PtInRect(const CPoint2D& p) const {
    return !IsRectEmpty() && p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
}

bool CRect2D::IsIntersect(const CRect2D& o) const {
    if (IsRectEmpty() || o.IsRectEmpty()) return false;
    return left <= o.right && o.left <= right && bottom <= o.top && o.bottom <= top;
}

bool CRect2D::IsContain(const CRect2D& o) const {
    if (IsRectEmpty() || o.IsRectEmpty()) return false;
    return o.left >= left && o.right <= right && o.bottom >= bottom && o.top <= top;
}

bool CRect2D::UnionRect(const CRect2D& a, const CRect2D& b) {
    // A null side must stay out of the min and max, or its zeros would count as bounds: (20, 30,
    // 30, 20) would grow to (0, 30, 30, 0).
    if (a.IsRectNull()) {
        *this = b;
    } else if (b.IsRectNull()) {
        *this = a;
    } else {
        *this = CRect2D(std::min(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
                        std::min(a.bottom, b.bottom));
    }
    return !IsRectNull();
}

bool CRect2D::IntersectRect(const CRect2D& a, const CRect2D& b) {
    // Without this test disjoint inputs would give a flipped rectangle, such as left 20 with right
    // 10.
    if (!a.IsIntersect(b)) {
        SetRectEmpty();
        return false;
    }
    *this = CRect2D(std::max(a.left, b.left), std::min(a.top, b.top), std::min(a.right, b.right),
                    std::max(a.bottom, b.bottom));
    return true;
}

void CRect2D::ExtendTo(const CPoint2D& p) {
    // Starting from the zeros would wrongly take in the origin.
    if (IsRectNull()) {
        *this = CRect2D(p.x, p.y, p.x, p.y);
        return;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    bottom = std::min(bottom, p.y);
    top = std::max(top, p.y);
}
