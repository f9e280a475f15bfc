/*
 * Gives unit factors and unit tests, the spheroid's derived eccentricity, and the three factories
 * of coordinate systems. Each factory starts from a default object, planar in metres with the WGS
 * 84 chain, and overwrites what its kind needs, so whatever it leaves alone keeps a valid default.
 */
#include "platform/projection/coord_sys.h"

#include <numbers>

double VrPJUnitFactor(int32_t unit) {
    switch (unit) {
        case VrPJMillimetre:
            return 0.001;
        case VrPJCentimetre:
            return 0.01;
        case VrPJDecimetre:
            return 0.1;
        case VrPJMetre:
            return 1.0;
        case VrPJKilometre:
            return 1000.0;
        case VrPJInch:
            return 0.0254;
        case VrPJFoot:
            return 0.3048;
        case VrPJYard:
            return 0.9144;
        case VrPJMile:
            return 1609.344;
        case VrPJNauticalMile:
            return 1852.0;
        case VrPJDegree:
            return std::numbers::pi / 180.0;
        case VrPJRadian:
            return 1.0;
        default:
            return 0.0;
    }
}

// A range test: it holds because the linear units are numbered without a gap from 1 to 10.
bool VrPJIsLinearUnit(int32_t unit) {
    return unit >= VrPJMillimetre && unit <= VrPJNauticalMile;
}
bool VrPJIsAngularUnit(int32_t unit) {
    return unit == VrPJDegree || unit == VrPJRadian;
}

CVrPJSpheroid::CVrPJSpheroid(const CString& name, double axis, double inverseFlattening)
    : m_name(name), m_axis(axis), m_inverseFlattening(inverseFlattening) {}

// Squared eccentricity is f(2 - f): WGS 84 has f of about 0.00335281, which gives about
// 0.00669438.
double CVrPJSpheroid::GetEccentricitySquared() const {
    const double f = GetFlatten();
    return f * (2.0 - f);
}

CVrPJCoordSys CVrPJCoordSys::Planar(int32_t distUnits) {
    CVrPJCoordSys cs;
    cs.m_distUnits = distUnits;
    return cs;
}

// The distance unit is not set and so stays metres, while the coordinates follow the angular unit
// of gcs.
CVrPJCoordSys CVrPJCoordSys::Geographic(const CVrPJGeoCoordSys& gcs) {
    CVrPJCoordSys cs;
    cs.m_type = VrPJGeographic;
    cs.m_name = gcs.GetName();
    cs.m_gcs = gcs;
    return cs;
}

CVrPJCoordSys CVrPJCoordSys::Projected(const CString& name, const CVrPJGeoCoordSys& gcs,
                                       const CVrPJProjectionParams& params, int32_t distUnits) {
    CVrPJCoordSys cs;
    cs.m_type = VrPJProjected;
    cs.m_name = name;
    cs.m_gcs = gcs;
    cs.m_params = params;
    cs.m_distUnits = distUnits;
    return cs;
}
