#pragma once
// Planar and spherical measures over point sequences, and the nesting of a region's rings.
#include <cstddef>
#include <vector>

#include "platform/toolkit/point2d.h"

namespace vrelem {

// A sequence of points, not owned.
struct PointRun {
    const CPoint2D* points = nullptr;
    size_t count = 0;
};

double PlanarLength(PointRun run);
// Perimeter of a ring, its closing segment included when the last point is not the first.
double PlanarRingPerimeter(PointRun ring);
// Shoelace area; positive for counter-clockwise rings.
double PlanarSignedArea(PointRun ring);

// x and y as longitude and latitude in degrees, on a sphere of the given radius. Sides are the short
// great-circle arcs between points; a ring's area is that of the polygon those arcs bound (the smaller side
// for a ring that runs round a pole).
double SphereDistance(const CPoint2D& a, const CPoint2D& b, double radius);
double SphereLength(PointRun run, double radius);
double SphereRingPerimeter(PointRun ring, double radius);
double SphereRingArea(PointRun ring, double radius);

// Even-odd test; a point on an edge may fall either way.
bool PointInRing(const CPoint2D& p, PointRun ring);
// A point strictly inside the ring, the same whatever vertex the ring starts at and whichever way it
// turns; false for a ring without inside (fewer than three points, or no area).
bool InteriorPoint(PointRun ring, CPoint2D& out);

// For each ring: how many other rings hold it, and the smallest of them (-1 when none). A ring at even depth
// is an outer boundary, one at odd depth a hole of its parent. Rings may touch but not cross; for rings that
// cross, the answer is still the same whatever vertex each starts at and whichever way it turns.
struct RingNesting {
    std::vector<int> depth;
    std::vector<int> parent;
};
RingNesting NestRings(const std::vector<PointRun>& rings);

}  // namespace vrelem
