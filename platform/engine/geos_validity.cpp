#include "platform/engine/geos_validity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

struct Segment {
    double xmin, xmax, ymin, ymax;
    XY a, b;
    size_t ring, index;
};

struct Scratch {
    std::vector<XY> points;
    std::vector<Ring> rings;
    std::vector<size_t> shells;              // ring of each polygon's shell
    std::vector<std::vector<size_t>> holes;  // rings of each polygon's holes
    std::vector<Segment> segments;
};

bool ReadRing(GEOSContextHandle_t h, const GEOSGeometry* ring, size_t polygon, Scratch& s) {
    const GEOSCoordSequence* seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
    unsigned size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size < 4) return false;
    Ring r{s.points.size(), size - 1, polygon, INFINITY, INFINITY, -INFINITY, -INFINITY};
    XY closing{};
    for (unsigned i = 0; i < size; ++i) {
        XY p{};
        if (!GEOSCoordSeq_getXY_r(h, seq, i, &p.x, &p.y) || !std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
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
            Segment side;
            side.xmin = std::min(a.x, b.x);
            side.xmax = std::max(a.x, b.x);
            side.ymin = std::min(a.y, b.y);
            side.ymax = std::max(a.y, b.y);
            side.a = a;
            side.b = b;
            side.ring = r;
            side.index = i;
            s.segments.push_back(side);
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
            if (!Apart(u.a, u.b, v.a, v.b)) return false;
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
            return SidesApart(s) && RingsNested(s);
        }
        default:
            return false;
    }
}
