/*
 * Writes the projection record as two integers, two doubles and two texts, and reads them back in
 * that same order.
 */
#include "platform/element/projection_info.h"

#include "platform/base/byte_io.h"

void CElemProjectionInfo::AppendData(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.I32(m_nCoordSysType);
    w.I32(m_nDistanceUnits);
    w.F64(m_dSemiMajorAxis);
    w.F64(m_dInverseFlattening);
    w.Text(m_name);
    w.Text(m_params);
}

bool CElemProjectionInfo::SetData(const uint8_t* bytes, size_t length) {
    vrbase::ByteReader r(bytes, length);
    // Read into a fresh record, so that a failed read or leftover bytes leave this one unchanged.
    CElemProjectionInfo p;
    if (!r.I32(p.m_nCoordSysType) || !r.I32(p.m_nDistanceUnits) || !r.F64(p.m_dSemiMajorAxis) ||
        !r.F64(p.m_dInverseFlattening) || !r.Text(p.m_name, kMaxName) || !r.Text(p.m_params, kMaxParams) ||
        r.Remaining() != 0)
        return false;
    *this = p;
    return true;
}
