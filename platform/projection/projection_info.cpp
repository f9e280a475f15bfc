/*
 * Copies a coordinate system into a record twice, as summary fields and as the full stored bytes,
 * and reads it back. The bytes win when present; the summary serves records without them and
 * carries only type, distance unit, spheroid figures and name.
 */
#include "platform/projection/projection_info.h"

#include "platform/projection/coord_sys_store.h"

void VrCoordSysToInfo(const CVrPJCoordSys& cs, CElemProjectionInfo& info) {
    const CVrPJSpheroid& sph = *cs.GetGCS()->GetDatum()->GetSpheroid();
    info.m_nCoordSysType = cs.GetType();
    info.m_nDistanceUnits = cs.GetDistUnits();
    info.m_dSemiMajorAxis = sph.GetAxis();
    info.m_dInverseFlattening = sph.GetInverseFlattening();
    info.m_name = cs.GetName().str();
    const std::vector<uint8_t> stored = VrStoreCoordSys(cs);
    info.m_params.assign(stored.begin(), stored.end());
}

bool VrCoordSysFromInfo(const CElemProjectionInfo& info, CVrPJCoordSys& cs) {
    // A stored form that fails to load is refused, with no fall back to the summary.
    if (!info.m_params.empty()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(info.m_params.data());
        return VrLoadCoordSys({bytes, info.m_params.size()}, cs);
    }
    // A distance unit of 0 is taken as metres; other values must be linear units.
    const int32_t units = info.m_nDistanceUnits == 0 ? VrPJMetre : info.m_nDistanceUnits;
    if (!VrPJIsLinearUnit(units)) return false;
    const double axis = info.m_dSemiMajorAxis, invf = info.m_dInverseFlattening;
    // Both tests are written so that NaN fails them; an inverse flattening of 0 is a sphere.
    if (!(axis > 0) || !(invf == 0 || invf > 1)) return false;
    const CVrPJGeoCoordSys gcs("GCS", CVrPJDatum("Datum", CVrPJSpheroid("Spheroid", axis, invf)));
    CVrPJCoordSys out;
    switch (info.m_nCoordSysType) {
        case VrPJPlanar:
            out = CVrPJCoordSys::Planar(units);
            break;
        case VrPJGeographic:
            out = CVrPJCoordSys::Geographic(gcs);
            break;
        case VrPJProjected:
            out = CVrPJCoordSys::Projected("Projected", gcs, {}, units);
            break;
        default:
            return false;
    }
    if (!info.m_name.empty()) out.SetName(CString(info.m_name));
    cs = out;
    return true;
}
