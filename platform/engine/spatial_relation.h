#pragma once
// The spatial relations of query types 10 to 31, tested on GEOS with the query geometry prepared once.
// Each relation reads "the record <relation> the query geometry"; docs/spatial-relations.md has the table.
// Every relation but disjoint (23) implies that the record's bounds meet the query geometry's bounds.
#include <utility>

#include "platform/engine/geos_context.h"

enum VrSpatialRelation : int {
    VrSRIntersects = 10,
    VrSRContains = 11,
    VrSRWithin = 12,
    VrSRTouches = 13,
    VrSRCrosses = 14,
    VrSROverlaps = 15,
    VrSREquals = 16,
    VrSRCovers = 17,
    VrSRCoveredBy = 18,
    VrSRContainsProperly = 19,
    VrSRWithinProperly = 20,
    VrSRInteriorsIntersect = 21,
    VrSRBoundariesIntersect = 22,
    VrSRDisjoint = 23,
    VrSROverlapBoundaryDisjoint = 24,
    VrSROverlapBoundaryIntersect = 25,
    VrSROnBoundary = 26,
    VrSRPartlyWithin = 27,
    VrSRCentroidWithin = 28,
    VrSRContainsCentroid = 29,
    VrSRBoundsIntersect = 30,
    VrSRTouchesAlongLine = 31,
};

constexpr int kVrFirstSpatialRelation = VrSRIntersects;
constexpr int kVrLastSpatialRelation = VrSRTouchesAlongLine;

inline bool VrIsSpatialRelation(int queryType) {
    return queryType >= kVrFirstSpatialRelation && queryType <= kVrLastSpatialRelation;
}
// The relation's name as docs/ lists it; null for a number that is no relation.
const char* VrSpatialRelationName(int queryType);

class CVrPreparedRelation {
public:
    CVrPreparedRelation() = default;
    ~CVrPreparedRelation();
    CVrPreparedRelation(const CVrPreparedRelation&) = delete;
    CVrPreparedRelation& operator=(const CVrPreparedRelation&) = delete;

    // Takes the query geometry and prepares it. An invalid query geometry is made valid first. False, and
    // every later Test false, for a type that is no relation or a query geometry that is empty or cannot
    // be made valid.
    bool Prepare(CVrGeosGeometry query, int queryType);
    void Reset();

    bool IsPrepared() const { return m_prepared != nullptr; }
    int GetType() const { return m_type; }

    // Whether the record geometry stands in the relation. An empty record is in no relation; an invalid one
    // is tested as made valid, and counts as not in relation when it cannot be. Never throws.
    bool Test(const GEOSGeometry* record) const;

private:
    bool TestValid(const GEOSGeometry* record) const;
    bool Matrix(const GEOSGeometry* record, const char* const* patterns) const;

    int m_type = 0;
    CVrGeosGeometry m_query;
    CVrGeosGeometry m_queryCentroid;
    const GEOSPreparedGeometry* m_prepared = nullptr;
    double m_xmin = 0, m_ymin = 0, m_xmax = 0, m_ymax = 0;
};
