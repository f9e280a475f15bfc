#include "platform/element/measure.h"

#include <cmath>
#include <numbers>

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
    double sum = 0;
    for (size_t i = 0; i < ring.count; ++i) {
        const CPoint2D& a = ring.points[i];
        const CPoint2D& b = ring.points[(i + 1) % ring.count];
        sum += Rad(b.x - a.x) * (2 + std::sin(Rad(a.y)) + std::sin(Rad(b.y)));
    }
    return std::fabs(sum) * radius * radius / 2;
}

bool PointInRing(const CPoint2D& p, PointRun ring) {
    bool inside = false;
    for (size_t i = 0, j = ring.count ? ring.count - 1 : 0; i < ring.count; j = i++) {
        const CPoint2D& a = ring.points[i];
        const CPoint2D& b = ring.points[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

RingNesting NestRings(const std::vector<PointRun>& rings) {
    const size_t n = rings.size();
    RingNesting out{std::vector<int>(n, 0), std::vector<int>(n, -1)};
    std::vector<double> area(n);
    for (size_t i = 0; i < n; ++i) area[i] = std::fabs(PlanarSignedArea(rings[i]));
    for (size_t i = 0; i < n; ++i) {
        if (rings[i].count == 0) continue;
        for (size_t j = 0; j < n; ++j) {
            // Only a larger ring can hold another; equal rings hold each other in order.
            if (j == i || rings[j].count < 3) continue;
            if (area[j] < area[i] || (area[j] == area[i] && j > i)) continue;
            // Vertices on the other ring's edges fall either way; the majority decides.
            size_t in = 0;
            for (size_t k = 0; k < rings[i].count; ++k)
                in += PointInRing(rings[i].points[k], rings[j]) ? 1 : 0;
            const bool holds = 2 * in > rings[i].count;
            if (!holds) continue;
            ++out.depth[i];
            if (out.parent[i] < 0 || area[j] < area[static_cast<size_t>(out.parent[i])])
                out.parent[i] = static_cast<int>(j);
        }
    }
    return out;
}

}  // namespace vrelem
