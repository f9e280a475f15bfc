#include "platform/engine/geos_validity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct XY {
    double x, y;
};

// The sign of the turn a -> b -> c, or 0 when the rounding of doubles could hide its sign. The error bound
// is that of the first, floating stage of the classic adaptive orientation test, taken three times wider.
int Turn(const XY& a, const XY& b, const XY& c) {
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    const double bound = 1e-15 * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return 0;
}

// A closed ring of n corners, the closing point not repeated, its bounds, and the polygon it belongs to.
struct Ring {
    size_t first, count;
    size_t polygon;
    double xmin, ymin, xmax, ymax;
};

// A side by its bounds; its corners are read from the ring only for the few pairs whose bounds meet, so
// that the sort moves little.
struct Segment {
    double xmin, xmax, ymin, ymax;
    uint32_t ring, index;
};

struct Scratch {
    std::vector<XY> points;
    std::vector<Ring> rings;
    std::vector<size_t> shells;              // ring of each polygon's shell
    std::vector<std::vector<size_t>> holes;  // rings of each polygon's holes
    std::vector<Segment> segments;
    std::vector<double> coords;  // a ring's coordinates as GEOS holds them
};

bool ReadRing(GEOSContextHandle_t h, const GEOSGeometry* ring, size_t polygon, Scratch& s) {
    const GEOSCoordSequence* seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
    unsigned size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size < 4) return false;
    // Sizes beyond the 32-bit side numbers are left to GEOS.
    if (size > UINT32_MAX / 2) return false;
    Ring r{s.points.size(), size - 1, polygon, INFINITY, INFINITY, -INFINITY, -INFINITY};
    // One call for the whole ring rather than one a corner.
    s.coords.resize(size_t(size) * 2);
    if (!GEOSCoordSeq_copyToBuffer_r(h, seq, s.coords.data(), 0, 0)) return false;
    XY closing{};
    for (unsigned i = 0; i < size; ++i) {
        const XY p{s.coords[2 * size_t(i)], s.coords[2 * size_t(i) + 1]};
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        if (i + 1 == size) {
            closing = p;
            break;
        }
        // A repeated corner is left to GEOS, which drops it before it judges the ring.
        if (i > 0 && p.x == s.points.back().x && p.y == s.points.back().y) return false;
        s.points.push_back(p);
        r.xmin = std::min(r.xmin, p.x);
        r.xmax = std::max(r.xmax, p.x);
        r.ymin = std::min(r.ymin, p.y);
        r.ymax = std::max(r.ymax, p.y);
    }
    const XY& start = s.points[r.first];
    const XY& last = s.points.back();
    if (closing.x != start.x || closing.y != start.y || (last.x == start.x && last.y == start.y))
        return false;
    s.rings.push_back(r);
    return true;
}

bool ReadPolygon(GEOSContextHandle_t h, const GEOSGeometry* g, Scratch& s) {
    if (GEOSisEmpty_r(h, g) != 0) return false;
    const size_t polygon = s.shells.size();
    s.shells.push_back(s.rings.size());
    if (!ReadRing(h, GEOSGetExteriorRing_r(h, g), polygon, s)) return false;
    const int holes = GEOSGetNumInteriorRings_r(h, g);
    if (holes < 0) return false;
    s.holes.emplace_back();
    for (int i = 0; i < holes; ++i) {
        s.holes.back().push_back(s.rings.size());
        if (!ReadRing(h, GEOSGetInteriorRingN_r(h, g, i), polygon, s)) return false;
    }
    return true;
}

// Corner i of the ring, for i up to twice its count.
const XY& Corner(const Scratch& s, const Ring& r, size_t i) {
    return s.points[r.first + (i < r.count ? i : i - r.count)];
}

// Two sides that cannot meet at a corner they share: false unless they are certainly apart.
bool Apart(const XY& a, const XY& b, const XY& c, const XY& d) {
    const int c1 = Turn(a, b, c), c2 = Turn(a, b, d);
    if (c1 != 0 && c1 == c2) return true;
    const int c3 = Turn(c, d, a), c4 = Turn(c, d, b);
    return c3 != 0 && c3 == c4;
}

// The two sides at a corner meet only there: they turn, or they leave it in clearly opposite directions.
bool CornerClean(const XY& prev, const XY& at, const XY& next) {
    if (Turn(prev, at, next) != 0) return true;
    const double ux = prev.x - at.x, uy = prev.y - at.y, vx = next.x - at.x, vy = next.y - at.y;
    const double dot = ux * vx + uy * vy;
    return dot < -1e-14 * (std::fabs(ux * vx) + std::fabs(uy * vy));
}

// No two sides of all rings meet, but neighbours at their shared corner.
bool SidesApart(Scratch& s) {
    s.segments.clear();
    for (size_t r = 0; r < s.rings.size(); ++r) {
        const Ring& ring = s.rings[r];
        for (size_t i = 0; i < ring.count; ++i) {
            const XY& a = Corner(s, ring, i);
            const XY& b = Corner(s, ring, i + 1);
            if (!CornerClean(Corner(s, ring, i + ring.count - 1), a, b)) return false;
            s.segments.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y),
                                  std::max(a.y, b.y), uint32_t(r), uint32_t(i)});
        }
    }
    std::sort(s.segments.begin(), s.segments.end(),
              [](const Segment& a, const Segment& b) { return a.xmin < b.xmin; });
    for (size_t i = 0; i < s.segments.size(); ++i) {
        const Segment& u = s.segments[i];
        for (size_t j = i + 1; j < s.segments.size() && s.segments[j].xmin <= u.xmax; ++j) {
            const Segment& v = s.segments[j];
            if (v.ymin > u.ymax || v.ymax < u.ymin) continue;
            if (u.ring == v.ring) {
                const size_t n = s.rings[u.ring].count;
                const size_t gap = u.index > v.index ? u.index - v.index : v.index - u.index;
                if (gap == 1 || gap == n - 1) continue;
            }
            const Ring& ur = s.rings[u.ring];
            const Ring& vr = s.rings[v.ring];
            if (!Apart(Corner(s, ur, u.index), Corner(s, ur, u.index + 1), Corner(s, vr, v.index),
                       Corner(s, vr, v.index + 1)))
                return false;
        }
    }
    return true;
}

enum class Side { Inside, Outside, Unknown };

// Where a point off the ring's sides lies, by the even-odd rule with each crossing's side certain.
Side Locate(const Scratch& s, const XY& p, const Ring& ring) {
    if (p.x < ring.xmin || p.x > ring.xmax || p.y < ring.ymin || p.y > ring.ymax) return Side::Outside;
    bool inside = false;
    for (size_t i = 0; i < ring.count; ++i) {
        const XY& a = Corner(s, ring, i);
        const XY& b = Corner(s, ring, i + 1);
        if ((a.y > p.y) == (b.y > p.y)) continue;
        const int turn = Turn(a, b, p);
        if (turn == 0) return Side::Unknown;
        if ((turn > 0) == (a.y < b.y)) inside = !inside;
    }
    return inside ? Side::Inside : Side::Outside;
}

// Each ring sits where a valid polygon wants it; the sides are known to be apart, so one corner tells.
bool RingsNested(const Scratch& s) {
    constexpr size_t kMostPairs = 4096;
    const size_t shells = s.shells.size();
    if (shells * shells > kMostPairs) return false;
    for (size_t p = 0; p < shells; ++p) {
        const Ring& shell = s.rings[s.shells[p]];
        const std::vector<size_t>& holes = s.holes[p];
        if (holes.size() * holes.size() > kMostPairs) return false;
        for (size_t h : holes) {
            const Ring& hole = s.rings[h];
            if (Locate(s, Corner(s, hole, 0), shell) != Side::Inside) return false;
            for (size_t k : holes)
                if (k != h && Locate(s, Corner(s, hole, 0), s.rings[k]) != Side::Outside) return false;
        }
        // A shell in another's hole would be valid, but is left to GEOS.
        for (size_t q = 0; q < shells; ++q)
            if (q != p && Locate(s, Corner(s, shell, 0), s.rings[s.shells[q]]) != Side::Outside) return false;
    }
    return true;
}

// The ring winds once around c, every turn about c certain and of one sense: the sides then lie in
// sectors of c that do not overlap, so no two meet but neighbours at their shared corner, and c is
// inside. A ring turning one way steps into the sector past angle 0 exactly once.
bool WindsOnceAround(const Scratch& s, const Ring& r, const XY& c) {
    int sense = 0;
    size_t crossings = 0;
    for (size_t i = 0; i < r.count; ++i) {
        const XY& a = Corner(s, r, i);
        const XY& b = Corner(s, r, i + 1);
        const int turn = Turn(c, a, b);
        if (turn == 0 || (sense != 0 && turn != sense)) return false;
        sense = turn;
        if (sense > 0 ? a.y < c.y && b.y >= c.y : a.y >= c.y && b.y < c.y) ++crossings;
    }
    return crossings == 1;
}

XY MeanCorner(const Scratch& s, const Ring& r) {
    XY m{0, 0};
    for (size_t i = 0; i < r.count; ++i) {
        m.x += Corner(s, r, i).x;
        m.y += Corner(s, r, i).y;
    }
    return {m.x / double(r.count), m.y / double(r.count)};
}

// A polygon of one shell and at most one hole, each winding once around its mean corner, the hole within
// a disc about the shell's centre that every line of a shell side passes clear of: the hole is then
// inside the shell and apart from it. Costs a pass over the corners, where the sweep sorts the sides;
// what it cannot settle is left to the sweep.
bool StarShaped(const Scratch& s) {
    if (s.shells.size() != 1 || s.rings.size() > 2) return false;
    const Ring& shell = s.rings[s.shells[0]];
    const XY c = MeanCorner(s, shell);
    if (!WindsOnceAround(s, shell, c)) return false;
    if (s.rings.size() == 1) return true;
    const Ring& hole = s.rings[1];
    if (!WindsOnceAround(s, hole, MeanCorner(s, hole))) return false;
    double reach = 0;  // squared distance of the hole's farthest corner from c
    for (size_t i = 0; i < hole.count; ++i) {
        const XY& p = Corner(s, hole, i);
        reach = std::max(reach, (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
    }
    // A margin far wider than the rounding of these sums of squares.
    reach *= 1 + 1e-9;
    for (size_t i = 0; i < shell.count; ++i) {
        const XY& a = Corner(s, shell, i);
        const XY& b = Corner(s, shell, i + 1);
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double cross = dx * (c.y - a.y) - dy * (c.x - a.x);
        // The rounding of the cross product, the side's direction included, is bounded by its terms, not by
        // its value, which is small when a far side's line passes near c.
        const double apart =
            std::fabs(cross) - 1e-15 * (std::fabs(dx * (c.y - a.y)) + std::fabs(dy * (c.x - a.x)));
        if (apart <= 0 || apart * apart * (1 - 1e-9) <= reach * (dx * dx + dy * dy)) return false;
    }
    return true;
}

bool PointFinite(GEOSContextHandle_t h, const GEOSGeometry* g) {
    double x, y;
    return GEOSisEmpty_r(h, g) == 0 && GEOSGeomGetX_r(h, g, &x) && GEOSGeomGetY_r(h, g, &y) &&
           std::isfinite(x) && std::isfinite(y);
}

bool LineValid(GEOSContextHandle_t h, const GEOSGeometry* g) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, g);
    unsigned size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size < 2) return false;
    bool distinct = false;
    XY first{};
    for (unsigned i = 0; i < size; ++i) {
        XY p{};
        if (!GEOSCoordSeq_getXY_r(h, seq, i, &p.x, &p.y) || !std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        if (i == 0)
            first = p;
        else
            distinct = distinct || p.x != first.x || p.y != first.y;
    }
    return distinct;
}

}  // namespace

bool VrSurelyValid(GEOSContextHandle_t h, const GEOSGeometry* g) {
    if (!h || !g) return false;
    const int type = GEOSGeomTypeId_r(h, g);
    switch (type) {
        case GEOS_POINT:
            return PointFinite(h, g);
        case GEOS_LINESTRING:
            return LineValid(h, g);
        case GEOS_MULTIPOINT:
        case GEOS_MULTILINESTRING: {
            const int n = GEOSGetNumGeometries_r(h, g);
            if (n < 1) return false;
            for (int i = 0; i < n; ++i) {
                const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
                if (!part || !(type == GEOS_MULTIPOINT ? PointFinite(h, part) : LineValid(h, part)))
                    return false;
            }
            return true;
        }
        case GEOS_POLYGON:
        case GEOS_MULTIPOLYGON: {
            thread_local Scratch s;
            s.points.clear();
            s.rings.clear();
            s.shells.clear();
            s.holes.clear();
            if (type == GEOS_POLYGON) {
                if (!ReadPolygon(h, g, s)) return false;
            } else {
                const int n = GEOSGetNumGeometries_r(h, g);
                if (n < 1) return false;
                for (int i = 0; i < n; ++i) {
                    const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
                    if (!part || !ReadPolygon(h, part, s)) return false;
                }
            }
            return StarShaped(s) || (SidesApart(s) && RingsNested(s));
        }
        default:
            return false;
    }
}
