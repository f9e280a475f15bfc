#pragma once
// The stored form of a coordinate system: the payload of the data source's projection record.
// Little-endian, field by field:
//   int32 version (1)
//   int32 type, int32 distance units, text name
//   text GCS name, double prime meridian, int32 angular unit
//   text datum name
//   text spheroid name, double semi-major axis, double inverse flattening
//   int32 projection method, 7 doubles (central meridian, latitude of origin, standard parallels 1 and 2,
//   scale factor, false easting, false northing)
// A text is an int32 byte count (0 to 255) and its UTF-8 bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/projection/coord_sys.h"

std::vector<uint8_t> VrStoreCoordSys(const CVrPJCoordSys& cs);
// False, with cs untouched, when the bytes do not hold a complete, sensible coordinate system
// (short, a later version, unknown type or unit, an axis that is not positive, a name too long).
// An empty payload reads as the default planar system.
bool VrLoadCoordSys(std::span<const uint8_t> bytes, CVrPJCoordSys& cs);
