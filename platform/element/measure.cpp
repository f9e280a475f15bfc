#include "platform/element/measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/toolkit/rect2d.h"

namespace vrelem {

namespace {

double Dist(const CPoint2D& a, const CPoint2D& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

double Rad(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

bool IsOpen(PointRun ring) {
    return ring.count > 1 && ring.points[0] != ring.points[ring.count - 1];
}

}  // namespace

double PlanarLength(PointRun run) {
    double total = 0;
    for (size_t i = 1; i < run.count; ++i) total += Dist(run.points[i - 1], run.points[i]);
    return total;
}

double PlanarRingPerimeter(PointRun ring) {
    double total = PlanarLength(ring);
    if (IsOpen(ring)) total += Dist(ring.points[ring.count - 1], ring.points[0]);
    return total;
}

double PlanarSignedArea(PointRun ring) {
    if (ring.count < 3) return 0.0;
    // Relative to the first point, so that large coordinates do not swamp the sum.
    const CPoint2D o = ring.points[0];
    double twice = 0;
    for (size_t i = 1; i + 1 < ring.count; ++i) {
        const CPoint2D& a = ring.points[i];
        const CPoint2D& b = ring.points[i + 1];
        twice += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    return twice / 2;
}

double SphereDistance(const CPoint2D& a, const CPoint2D& b, double radius) {
    const double p1 = Rad(a.y), p2 = Rad(b.y);
    const double dp = p2 - p1, dl = Rad(b.x - a.x);
    const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * radius * std::asin(std::sqrt(std::fmin(1.0, h)));
}

double SphereLength(PointRun run, double radius) {
    double total = 0;
    for (size_t i = 1; i < run.count; ++i) total += SphereDistance(run.points[i - 1], run.points[i], radius);
    return total;
}

double SphereRingPerimeter(PointRun ring, double radius) {
    double total = SphereLength(ring, radius);
    if (IsOpen(ring)) total += SphereDistance(ring.points[ring.count - 1], ring.points[0], radius);
    return total;
}

double SphereRingArea(PointRun ring, double radius) {
    if (ring.count < 3) return 0.0;
    // Each side, the short great-circle arc that the lengths measure, adds the signed spherical excess of
    // the quadrilateral between it and the equator: tan(E/2) = tan(dl/2) (t1 + t2) / (1 + t1 t2), with
    // t = tan(latitude / 2). The sum is the ring's area unless the ring runs round a pole.
    double excess = 0, turn = 0;
    for (size_t i = 0; i < ring.count; ++i) {
        const CPoint2D& a = ring.points[i];
        const CPoint2D& b = ring.points[(i + 1) % ring.count];
        const double dl = Rad(std::remainder(b.x - a.x, 360.0));
        const double t1 = std::tan(Rad(a.y) / 2), t2 = std::tan(Rad(b.y) / 2);
        excess += 2 * std::atan2(std::sin(dl / 2) * (t1 + t2), std::cos(dl / 2) * (1 + t1 * t2));
        turn += dl;
    }
    // Round a pole, the sum measures against the equator a band that is not the ring's: the two sides are
    // then 2 pi - excess and 2 pi + excess, and the ring bounds the smaller one.
    const double area =
        std::fabs(turn) > std::numbers::pi ? 2 * std::numbers::pi - std::fabs(excess) : std::fabs(excess);
    return area * radius * radius;
}

bool PointInRing(const CPoint2D& p, PointRun ring) {
    bool inside = false;
    for (size_t i = 0, j = ring.count ? ring.count - 1 : 0; i < ring.count; j = i++) {
        // Each edge from its lower end, so that both orientations of a ring round alike.
        const bool up = ring.points[i].y < ring.points[j].y;
        const CPoint2D& a = up ? ring.points[i] : ring.points[j];
        const CPoint2D& b = up ? ring.points[j] : ring.points[i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

namespace {

// The scan height of InteriorPoint: the middle of the widest band between the sorted vertex heights whose
// middle lies strictly inside it, the lowest of equal ones; false when there is none.
bool WidestBandBySort(PointRun ring, double& scan) {
    std::vector<double> ys(ring.count);
    for (size_t i = 0; i < ring.count; ++i) ys[i] = ring.points[i].y;
    std::sort(ys.begin(), ys.end());
    double widest = 0;
    for (size_t i = 1; i < ys.size(); ++i) {
        const double mid = ys[i - 1] / 2 + ys[i] / 2;
        if (ys[i] - ys[i - 1] > widest && mid > ys[i - 1] && mid < ys[i])
            widest = ys[i] - ys[i - 1], scan = mid;
    }
    return widest > 0;
}

// The same band without sorting, where it can be shown to be the same. The heights go to buckets by a
// mapping that never decreases, so every bucket's heights lie below the next one's and the bands of the
// sorted heights are those inside a bucket and those from one bucket's highest to the next one's lowest.
// When the widest of the latter is wider than any bucket's whole span, no band inside a bucket can match
// it, and the first of the widest between buckets is the band the sort finds. Otherwise (and for
// heights that are not all finite) it answers false and the sort decides.
bool WidestBandByBuckets(PointRun ring, double& scan) {
    constexpr size_t kMaxBuckets = 128;
    const size_t n = ring.count;
    if (n < 3 || n - 1 > kMaxBuckets) return false;
    double low = ring.points[0].y, high = low;
    for (size_t i = 1; i < n; ++i) {
        const double y = ring.points[i].y;
        low = std::min(low, y), high = std::max(high, y);
    }
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || !std::isfinite(high - low))
        return false;
    // n - 1 buckets for the n - 2 heights between the lowest and the highest leave one empty, so that the
    // widest band usually spans more than a bucket.
    const size_t k = n - 1;
    const double perUnit = double(k) / (high - low);
    if (!std::isfinite(perUnit)) return false;
    double bottom[kMaxBuckets], top[kMaxBuckets];
    std::fill_n(bottom, k, HUGE_VAL);
    std::fill_n(top, k, -HUGE_VAL);
    for (size_t i = 0; i < n; ++i) {
        const double y = ring.points[i].y;
        if (!std::isfinite(y)) return false;
        const int b = std::min(int(k) - 1, int((y - low) * perUnit));
        bottom[b] = std::min(bottom[b], y), top[b] = std::max(top[b], y);
    }
    double widest = 0, span = 0;
    bool have = false;
    double below = 0;
    for (size_t b = 0; b < k; ++b) {
        if (!(bottom[b] <= top[b])) continue;  // empty
        span = std::max(span, top[b] - bottom[b]);
        if (have) {
            const double mid = below / 2 + bottom[b] / 2;
            if (bottom[b] - below > widest && mid > below && mid < bottom[b])
                widest = bottom[b] - below, scan = mid;
        }
        have = true, below = top[b];
    }
    return widest > span;
}

}  // namespace

bool InteriorPoint(PointRun ring, CPoint2D& out) {
    if (ring.count < 3) return false;
    // A scan line through the middle of the widest band between vertex heights meets no vertex; the middle
    // of the widest stretch of it inside the ring is then strictly inside. Everything here is taken from
    // the set of vertices and edges, so where the ring starts and which way it turns do not matter.
    double scan = 0;
    if (!WidestBandByBuckets(ring, scan) && !WidestBandBySort(ring, scan)) return false;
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

RingNesting NestRings(const std::vector<PointRun>& rings) {
    const size_t n = rings.size();
    RingNesting out{std::vector<int>(n, 0), std::vector<int>(n, -1)};
    // A lone ring is an outer boundary: nothing to measure.
    if (n < 2) return out;
    std::vector<double> area(n);
    std::vector<CPoint2D> inner(n);
    std::vector<bool> hasInner(n);
    std::vector<CRect2D> box(n);
    for (size_t i = 0; i < n; ++i) {
        area[i] = std::fabs(PlanarSignedArea(rings[i]));
        hasInner[i] = InteriorPoint(rings[i], inner[i]);
        // Plain extremes: CRect2D's null rectangle would drop a corner at the origin.
        CRect2D& b = box[i];
        if (rings[i].count) b = CRect2D(rings[i].points[0], rings[i].points[0]);
        for (size_t k = 1; k < rings[i].count; ++k) {
            const CPoint2D& p = rings[i].points[k];
            b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
            b.bottom = std::min(b.bottom, p.y), b.top = std::max(b.top, p.y);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (rings[i].count == 0) continue;
        // A ring without inside (fewer than three points, or no area) holds nothing; the centre of its
        // bounds, which lies on it when it is a run along one line, says what holds it.
        if (!hasInner[i]) inner[i] = box[i].CenterPoint();
        for (size_t j = 0; j < n; ++j) {
            // Only a larger ring can hold another; equal rings hold each other in order.
            if (j == i || !hasInner[j]) continue;
            if (area[j] < area[i] || (area[j] == area[i] && j > i)) continue;
            // Rings that do not cross either nest or have disjoint insides, so one point strictly inside
            // ring i, which therefore lies on no edge of j, tells which.
            const CPoint2D& p = inner[i];
            if (p.x < box[j].left || p.x > box[j].right || p.y < box[j].bottom || p.y > box[j].top) continue;
            if (!PointInRing(p, rings[j])) continue;
            ++out.depth[i];
            if (out.parent[i] < 0 || area[j] < area[static_cast<size_t>(out.parent[i])])
                out.parent[i] = static_cast<int>(j);
        }
    }
    return out;
}

}  // namespace vrelem
