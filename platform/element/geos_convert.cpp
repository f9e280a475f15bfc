/*
 * Builds GEOS geometries by switching on the kind in Convert, which calls itself for the parts of
 * a compound. Lines and Polygons cut the flat point list into parts by the part counts, and
 * Sequence copies each run into a GEOS coordinate sequence. Held owns the pieces made so far, so
 * an early return of null destroys them, until they are released into a call that takes them over.
 * The same context handle goes through every call.
 */
#include "platform/element/geos_convert.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/element/geo_compound.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/geo_triangle.h"

namespace {

using Ctx = GEOSContextHandle_t;

// Destroys the geometries it still holds when a conversion gives up half-way. Once they are handed to
// GEOS they are GEOS's, also when it fails (it may have taken them already; a leak beats a double free).
class Held {
public:
    explicit Held(Ctx c) : m_c(c) {}
    ~Held() {
        for (GEOSGeometry* g : m_items) GEOSGeom_destroy_r(m_c, g);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Null is not stored but reported as false, so callers can create, keep and test a piece in
    // one condition, and the destructor meets only real geometries.
    bool Add(GEOSGeometry* g) {
        if (g) m_items.push_back(g);
        return g != nullptr;
    }
    size_t size() const { return m_items.size(); }
    // Leaves the list empty, so that the destructor cannot destroy what has been given away.
    std::vector<GEOSGeometry*> Release() { return std::exchange(m_items, {}); }
    // GEOS takes over the geometries but not the array, which only has to last for the call. With
    // no items the result is an empty collection.
    GEOSGeometry* Collect(int type) {
        std::vector<GEOSGeometry*> items = Release();
        return GEOSGeom_createCollection_r(m_c, type, items.data(), static_cast<unsigned>(items.size()));
    }
    // Needs exactly one item: an empty list has no front, and further items would be released
    // without an owner. The callers check size() first or have just added one.
    GEOSGeometry* One() { return Release().front(); }

private:
    Ctx m_c;
    std::vector<GEOSGeometry*> m_items;
};

GEOSCoordSequence* Sequence(Ctx c, const CPoint2D* p, size_t n, bool close) {
    // Closing adds a copy of the first point only when the last one differs: an open square of 4
    // points becomes 5, one already closed stays at 5.
    const bool addClose = close && n > 0 && p[0] != p[n - 1];
    const size_t total = n + (addClose ? 1 : 0);
    if (total == 0) return GEOSCoordSeq_create_r(c, 0, 2);
    // Handed over in one call rather than one a point.
    thread_local std::vector<double> xy;
    // The buffer is kept per thread and keeps its capacity between calls. That works because GEOS
    // copies the values below and does not hold on to the pointer.
    xy.resize(2 * total);
    for (size_t i = 0; i < total; ++i) {
        const CPoint2D& q = i < n ? p[i] : p[0];
        xy[2 * i] = q.x;
        xy[2 * i + 1] = q.y;
    }
    return GEOSCoordSeq_copyFromBuffer_r(c, xy.data(), static_cast<unsigned>(total), 0, 0);
}

// At least three distinct corners, so that the closed ring is one GEOS accepts.
bool RingUsable(const CPoint2D* p, size_t n) {
    size_t distinct = 0;
    // Compares each point with all before it but stops at the third distinct one, so an ordinary
    // ring is settled after a few points. A closing point equals the first and does not count: A,
    // B, A has two corners and is refused.
    for (size_t i = 0; i < n && distinct < 3; ++i) {
        bool seen = false;
        for (size_t k = 0; k < i && !seen; ++k) seen = p[k] == p[i];
        if (!seen) ++distinct;
    }
    return distinct >= 3;
}

GEOSGeometry* Ring(Ctx c, vrelem::PointRun run) {
    GEOSCoordSequence* s = Sequence(c, run.points, run.count, true);
    // The ring takes over the sequence, so there is nothing to destroy here when creation fails.
    return s ? GEOSGeom_createLinearRing_r(c, s) : nullptr;
}

// The counts must not be negative and must not add up to more than the points in xy, since each
// part starts where the one before it ended.
GEOSGeometry* Lines(Ctx c, const std::vector<CPoint2D>& xy, const std::vector<int32_t>& counts) {
    Held parts(c);
    size_t start = 0;
    for (int32_t count : counts) {
        const CPoint2D* p = xy.data() + start;
        const size_t n = static_cast<size_t>(count);
        start += n;
        // Comes before p[0] is read, as an empty part may start at the very end of the list.
        if (n == 0) continue;
        const CPoint2D twice[2] = {p[0], p[0]};
        GEOSCoordSequence* s = n == 1 ? Sequence(c, twice, 2, false) : Sequence(c, p, n, false);
        if (!s || !parts.Add(GEOSGeom_createLineString_r(c, s))) return nullptr;
    }
    // With no usable part the result is an empty line and not null, which is kept for failures.
    if (parts.size() == 0) return GEOSGeom_createEmptyLineString_r(c);
    if (parts.size() == 1) return parts.One();
    return parts.Collect(GEOS_MULTILINESTRING);
}

GEOSGeometry* Polygons(Ctx c, const std::vector<CPoint2D>& xy, const std::vector<int32_t>& counts) {
    // Holds one entry for every part, empty for an unusable ring, so that an index means the same
    // ring in rings, depth and parent.
    std::vector<vrelem::PointRun> rings;
    size_t start = 0;
    for (int32_t count : counts) {
        const size_t n = static_cast<size_t>(count);
        // Unusable rings take no part in the nesting either.
        rings.push_back(RingUsable(xy.data() + start, n) ? vrelem::PointRun{xy.data() + start, n}
                                                         : vrelem::PointRun{});
        start += n;
    }
    const vrelem::RingNesting nesting = vrelem::NestRings(rings);
    Held polygons(c);
    for (size_t i = 0; i < rings.size(); ++i) {
        // Even depth makes a shell, odd depth a hole. For an outline, a lake in it and an island
        // in the lake the depths are 0, 1 and 2: the first polygon gets the lake as its hole, the
        // island becomes a second polygon, and the result is a multipolygon.
        if (rings[i].count == 0 || nesting.depth[i] % 2) continue;
        // Both are held, so if one hole fails, the shell and the holes made before it are
        // destroyed on return.
        Held shell(c), holes(c);
        if (!shell.Add(Ring(c, rings[i]))) return nullptr;
        for (size_t h = 0; h < rings.size(); ++h) {
            // A hole goes only to its direct parent, not to shells farther out that also contain
            // it.
            if (rings[h].count == 0 || nesting.depth[h] % 2 == 0 || nesting.parent[h] != static_cast<int>(i))
                continue;
            if (!holes.Add(Ring(c, rings[h]))) return nullptr;
        }
        std::vector<GEOSGeometry*> holeList = holes.Release();
        GEOSGeometry* poly =
            GEOSGeom_createPolygon_r(c, shell.One(), holeList.data(), static_cast<unsigned>(holeList.size()));
        if (!polygons.Add(poly)) return nullptr;
    }
    if (polygons.size() == 0) return GEOSGeom_createEmptyPolygon_r(c);
    if (polygons.size() == 1) return polygons.One();
    return polygons.Collect(GEOS_MULTIPOLYGON);
}

GEOSGeometry* Convert(Ctx c, const CElemGeometry& g, int depth) {
    switch (g.GetType()) {
        case VrGeoType::kPoint: {
            const CPoint2D& p = static_cast<const CGeoPoint&>(g).GetPoint();
            return GEOSGeom_createPointFromXY_r(c, p.x, p.y);
        }
        case VrGeoType::kPointZ: {
            const CPoint3D& p = static_cast<const CGeoPointZ&>(g).GetPoint3D();
            return GEOSGeom_createPointFromXY_r(c, p.x, p.y);
        }
        case VrGeoType::kPointGL: {
            const CPoint3D& p = static_cast<const CGeoPointGL&>(g).GetPoint3D();
            return GEOSGeom_createPointFromXY_r(c, p.x, p.y);
        }
        case VrGeoType::kMultiPointZ: {
            Held points(c);
            for (const CPoint3D& p : static_cast<const CGeoMultiPointZ&>(g).GetPoints())
                if (!points.Add(GEOSGeom_createPointFromXY_r(c, p.x, p.y))) return nullptr;
            return points.Collect(GEOS_MULTIPOINT);
        }
        case VrGeoType::kLine: {
            const auto& l = static_cast<const CGeoLine&>(g);
            return Lines(c, l.GetPoints2D(), l.GetPartCounts());
        }
        case VrGeoType::kLineM: {
            const auto& l = static_cast<const CGeoLineM&>(g);
            return Lines(c, l.GetPoints2D(), l.GetPartCounts());
        }
        case VrGeoType::kLineZ: {
            const auto& l = static_cast<const CGeoLineZ&>(g);
            return Lines(c, l.GetPoints2D(), l.GetPartCounts());
        }
        case VrGeoType::kRegion: {
            const auto& r = static_cast<const CGeoRegion&>(g);
            return Polygons(c, r.GetPoints2D(), r.GetPartCounts());
        }
        case VrGeoType::kRegionZ: {
            const auto& r = static_cast<const CGeoRegionZ&>(g);
            return Polygons(c, r.GetPoints2D(), r.GetPartCounts());
        }
        case VrGeoType::kTriangle: {
            const auto& t = static_cast<const CGeoTriangle&>(g);
            const std::vector<CPoint2D> xy = {{t.GetVertex(0).x, t.GetVertex(0).y},
                                              {t.GetVertex(1).x, t.GetVertex(1).y},
                                              {t.GetVertex(2).x, t.GetVertex(2).y}};
            // Goes through the ring checks as a single part of three points; if two corners
            // coincide it is unusable and the result is an empty polygon.
            return Polygons(c, xy, {3});
        }
        case VrGeoType::kCompound: {
            // Limits the recursion. The outermost compound has depth 0, and one nested too deep
            // yields null, which the compound around it leaves out.
            if (depth >= CGeoCompound::kMaxDepth) return nullptr;
            const auto& compound = static_cast<const CGeoCompound&>(g);
            Held parts(c);
            for (int i = 0; i < compound.GetCount(); ++i) {
                // Null does not end the conversion here as it does for the points of a multipoint;
                // the other parts are still collected.
                GEOSGeometry* part = Convert(c, *compound.GetAt(i), depth + 1);
                // Parts without shape are left out of the collection.
                if (part) parts.Add(part);
            }
            return parts.Collect(GEOS_GEOMETRYCOLLECTION);
        }
        default:
            return nullptr;
    }
}

}  // namespace

GEOSGeometry* VrGeometryToGeos(GEOSContextHandle_t context, const CElemGeometry& geometry) {
    return context ? Convert(context, geometry, 0) : nullptr;
}

CVrGeosContext::CVrGeosContext() : m_handle(GEOS_init_r()) {}

CVrGeosContext::~CVrGeosContext() {
    // Geometries made with this handle need it for their destruction, so they must be destroyed
    // before the context goes out of scope.
    GEOS_finish_r(m_handle);
}
