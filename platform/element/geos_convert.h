#pragma once
// Geometries as GEOS geometries (reentrant C API), for the exact spatial relation tests. Only x and y
// are carried over: z and measures are dropped.
//
// Points (1, 101, 137) become points, the multi-point kind (107) a multipoint; lines (3, 35, 103) a
// linestring, or a multilinestring when they have several parts; regions (5, 105) a polygon, or a
// multipolygon when more than one of their rings is outside every other: a ring inside an odd number of
// rings is a hole of the smallest ring holding it. Open rings are closed; a ring or line part that cannot
// make a GEOS ring or line (fewer than three distinct corners; no point) is left out, and a one-point line
// part becomes a line of length zero. A triangle (109) becomes a polygon; a compound (1000) a geometry
// collection of its parts. Vertex numbers (190) and raw bytes (1001) have no shape of their own.
#include <geos_c.h>

#include "platform/element/geometry.h"

// A new GEOS geometry that the caller destroys with GEOSGeom_destroy_r; null for the kinds without shape
// or when GEOS refuses the coordinates.
GEOSGeometry* VrGeometryToGeos(GEOSContextHandle_t context, const CElemGeometry& geometry);

// Owns a GEOS context for the life of a scope.
class CVrGeosContext {
public:
    CVrGeosContext();
    ~CVrGeosContext();
    CVrGeosContext(const CVrGeosContext&) = delete;
    CVrGeosContext& operator=(const CVrGeosContext&) = delete;
    GEOSContextHandle_t get() const { return m_handle; }

private:
    GEOSContextHandle_t m_handle;
};
