/*
 * Tests record geometries one after another against a single query geometry, which is checked,
 * mended if need be and prepared once. Prepare has to succeed first; Test then rejects what it can
 * by bounds, mends an invalid record and hands it to TestValid. That asks a prepared predicate
 * where GEOS has a fitting one, and otherwise matches the DE-9IM matrix or calls a plain GEOS
 * function. A predicate that fails inside GEOS counts as false.
 */
#include "platform/engine/spatial_relation.h"

#include <iterator>
#include <utility>

#include "platform/engine/geos_validity.h"

namespace {

// Indexed by query type less 10, so the order has to follow the enum: type 23 reads entry 13,
// "disjoint". The assertion below checks the count, not the order.
const char* const kNames[] = {
    "intersects",
    "contains",
    "within",
    "touches",
    "crosses",
    "overlaps",
    "equals",
    "covers",
    "covered by",
    "contains properly",
    "within properly",
    "interiors intersect",
    "boundaries intersect",
    "disjoint",
    "overlaps, boundaries disjoint",
    "overlaps, boundaries intersect",
    "on boundary",
    "partly within",
    "centroid within",
    "contains centroid",
    "bounds intersect",
    "touches along a line",
};
static_assert(std::size(kNames) == kVrLastSpatialRelation - kVrFirstSpatialRelation + 1);

// GEOS answers 2 for an exception; that is no relation.
bool Yes(char answer) {
    return answer == 1;
}

bool Envelope(const GEOSGeometry* g, double& xmin, double& ymin, double& xmax, double& ymax) {
    GEOSContextHandle_t h = VrGeosContext();
    return GEOSGeom_getXMin_r(h, g, &xmin) && GEOSGeom_getYMin_r(h, g, &ymin) &&
           GEOSGeom_getXMax_r(h, g, &xmax) && GEOSGeom_getYMax_r(h, g, &ymax);
}

// A valid copy of an invalid geometry; empty when it is valid already or cannot be mended.
CVrGeosGeometry MendIfInvalid(const GEOSGeometry* g, bool& usable) {
    GEOSContextHandle_t h = VrGeosContext();
    // GEOS's own check only for what the quick one cannot clear.
    const char valid = VrSurelyValid(h, g) ? 1 : GEOSisValid_r(h, g);
    // An exception in the check gives 2, which counts as invalid here and sends the geometry on to
    // the repair.
    usable = valid == 1;
    if (usable) return {};
    CVrGeosGeometry mended(GEOSMakeValid_r(h, g));
    usable = mended && GEOSisValid_r(h, mended.get()) == 1 && GEOSisEmpty_r(h, mended.get()) == 0;
    return usable ? std::move(mended) : CVrGeosGeometry();
}

}  // namespace

const char* VrSpatialRelationName(int queryType) {
    return VrIsSpatialRelation(queryType) ? kNames[queryType - kVrFirstSpatialRelation] : nullptr;
}

CVrPreparedRelation::~CVrPreparedRelation() {
    Reset();
}

void CVrPreparedRelation::Reset() {
    // The prepared geometry refers to the one m_query owns, so it is destroyed first.
    if (m_prepared) GEOSPreparedGeom_destroy_r(VrGeosContext(), m_prepared);
    m_prepared = nullptr;
    m_queryCentroid.reset();
    m_query.reset();
    m_type = 0;
}

bool CVrPreparedRelation::Prepare(CVrGeosGeometry query, int queryType) {
    Reset();
    GEOSContextHandle_t h = VrGeosContext();
    // Comparing with 0 refuses both an empty geometry (1) and a failed check (2).
    if (!VrIsSpatialRelation(queryType) || !query || GEOSisEmpty_r(h, query.get()) != 0) return false;
    bool usable = false;
    CVrGeosGeometry mended = MendIfInvalid(query.get(), usable);
    if (!usable) return false;
    if (mended) query = std::move(mended);
    if (!Envelope(query.get(), m_xmin, m_ymin, m_xmax, m_ymax)) return false;
    if (queryType == VrSRContainsCentroid) {
        m_queryCentroid.reset(GEOSGetCentroid_r(h, query.get()));
        if (!m_queryCentroid || GEOSisEmpty_r(h, m_queryCentroid.get()) != 0) return false;
    }
    m_prepared = GEOSPrepare_r(h, query.get());
    if (!m_prepared) return false;
    // m_prepared refers to this geometry, so the object has to keep it for as long as the prepared
    // form lives.
    m_query = std::move(query);
    m_type = queryType;
    return true;
}

bool CVrPreparedRelation::Test(const GEOSGeometry* record) const {
    GEOSContextHandle_t h = VrGeosContext();
    if (!m_prepared || !record || GEOSisEmpty_r(h, record) != 0) return false;
    // Separate bounds rule out the other relations but are no reason to reject this one, so
    // disjoint skips the shortcut.
    if (m_type != VrSRDisjoint) {
        double xmin, ymin, xmax, ymax;
        if (!Envelope(record, xmin, ymin, xmax, ymax)) return false;
        // The comparisons are strict, so bounds that only touch go on: with the query at x 0 to
        // 10, a record starting at 10 passes and one starting at 11 is out.
        if (xmax < m_xmin || xmin > m_xmax || ymax < m_ymin || ymin > m_ymax) return false;
        if (m_type == VrSRBoundsIntersect) return true;
    }
    bool usable = false;
    CVrGeosGeometry mended = MendIfInvalid(record, usable);
    if (!usable) return false;
    return TestValid(mended ? mended.get() : record);
}

bool CVrPreparedRelation::Matrix(const GEOSGeometry* record, const char* const* patterns) const {
    GEOSContextHandle_t h = VrGeosContext();
    // The record comes first, so the matrix rows are its interior, boundary and exterior, and the
    // columns are the query's.
    char* matrix = GEOSRelate_r(h, record, m_query.get());
    if (!matrix) return false;
    bool match = false;
    for (; *patterns && !match; ++patterns) match = Yes(GEOSRelatePatternMatch_r(h, matrix, *patterns));
    GEOSFree_r(h, matrix);
    return match;
}

bool CVrPreparedRelation::TestValid(const GEOSGeometry* r) const {
    GEOSContextHandle_t h = VrGeosContext();
    const GEOSPreparedGeometry* q = m_prepared;
    // The prepared predicates read "query <op> record"; each relation reads "record <op> query".
    switch (m_type) {
        case VrSRIntersects:
            return Yes(GEOSPreparedIntersects_r(h, q, r));
        case VrSRContains:
            return Yes(GEOSPreparedWithin_r(h, q, r));
        case VrSRWithin:
            return Yes(GEOSPreparedContains_r(h, q, r));
        case VrSRTouches:
            return Yes(GEOSPreparedTouches_r(h, q, r));
        case VrSRCrosses:
            return Yes(GEOSPreparedCrosses_r(h, q, r));
        case VrSROverlaps:
            return Yes(GEOSPreparedOverlaps_r(h, q, r));
        case VrSREquals:
            return Yes(GEOSEquals_r(h, r, m_query.get()));
        case VrSRCovers:
            return Yes(GEOSPreparedCoveredBy_r(h, q, r));
        case VrSRCoveredBy:
            return Yes(GEOSPreparedCovers_r(h, q, r));
        case VrSRContainsProperly: {
            // Neither the query's interior nor its boundary may meet the record's boundary or
            // exterior. The prepared predicate has the query as the container, the wrong way round
            // for this.
            static const char* const p[] = {"T**FF*FF*", nullptr};
            return Matrix(r, p);
        }
        case VrSRWithinProperly:
            return Yes(GEOSPreparedContainsProperly_r(h, q, r));
        case VrSRInteriorsIntersect: {
            static const char* const p[] = {"T********", nullptr};
            return Matrix(r, p);
        }
        case VrSRBoundariesIntersect: {
            static const char* const p[] = {"****T****", nullptr};
            return Matrix(r, p);
        }
        case VrSRDisjoint:
            return Yes(GEOSPreparedDisjoint_r(h, q, r));
        case VrSROverlapBoundaryDisjoint: {
            static const char* const p[] = {"****F****", nullptr};
            return Yes(GEOSPreparedOverlaps_r(h, q, r)) && Matrix(r, p);
        }
        case VrSROverlapBoundaryIntersect: {
            static const char* const p[] = {"****T****", nullptr};
            return Yes(GEOSPreparedOverlaps_r(h, q, r)) && Matrix(r, p);
        }
        case VrSROnBoundary: {
            // The record's interior lies in the query's boundary alone, and the record's own
            // boundary does not leave it either.
            static const char* const p[] = {"FTFF*F***", nullptr};
            return Matrix(r, p);
        }
        case VrSRPartlyWithin: {
            static const char* const p[] = {"T*T******", nullptr};
            return Matrix(r, p);
        }
        case VrSRCentroidWithin: {
            CVrGeosGeometry c(GEOSGetCentroid_r(h, r));
            return c && GEOSisEmpty_r(h, c.get()) == 0 && Yes(GEOSPreparedCovers_r(h, q, c.get()));
        }
        case VrSRContainsCentroid:
            // Prepare refuses this type when it gets no centroid, so the pointer is set here.
            return Yes(GEOSCovers_r(h, r, m_queryCentroid.get()));
        case VrSRTouchesAlongLine: {
            // Interiors stay apart and some contact has dimension 1. Two squares sharing an edge
            // match the third pattern; sharing just a corner gives dimension 0 there and matches
            // none.
            static const char* const p[] = {"F1*******", "F**1*****", "F***1****", nullptr};
            return Matrix(r, p);
        }
        default:
            return false;
    }
}
