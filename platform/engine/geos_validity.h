#pragma once
// A quick validity check of a GEOS geometry, for the records tested against a query geometry: GEOS's own
// check builds a graph of the whole geometry and costs far more than reading it.
#include <geos_c.h>

// True only when the geometry is certainly valid as GEOS judges it: finite coordinates; lines of two
// distinct points or more; rings of three distinct corners or more that neither cross nor touch themselves
// or each other, every hole inside its shell and outside the others, no shell inside another. Sides whose
// relation the double arithmetic cannot settle, and collections, answer false: GEOS decides those.
bool VrSurelyValid(GEOSContextHandle_t context, const GEOSGeometry* geometry);
