/*
 * Writes a style as eleven values, eight of 4 bytes and three of 8, which makes the 56 of
 * kStoredSize. LoadStyle50 reads them back in the same order, so a field added to one method
 * belongs in the other and in the size too.
 */
#include "platform/element/geo_style.h"

#include "platform/base/byte_io.h"

void CVrGeoStyle::StoreStyle50(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.I32(kStoredVersion);
    w.U32(m_nLineColor);
    w.I32(m_nLineStyle);
    w.F64(m_dLineWidth);
    w.I32(m_nFillStyle);
    w.U32(m_nFillForeColor);
    w.U32(m_nFillBackColor);
    w.I32(m_nFillOpaqueRate);
    w.I32(m_nMarkerStyle);
    w.F64(m_dMarkerSize);
    w.F64(m_dMarkerAngle);
}

bool CVrGeoStyle::LoadStyle50(const uint8_t* bytes, size_t length) {
    if (length != kStoredSize) return false;
    vrbase::ByteReader r(bytes, length);
    int32_t version;
    // Filled first and copied at the end, so a refusal halfway changes nothing.
    CVrGeoStyle s;
    if (!r.I32(version) || version != kStoredVersion) return false;
    if (!r.U32(s.m_nLineColor) || !r.I32(s.m_nLineStyle) || !r.F64(s.m_dLineWidth) ||
        !r.I32(s.m_nFillStyle) || !r.U32(s.m_nFillForeColor) || !r.U32(s.m_nFillBackColor) ||
        !r.I32(s.m_nFillOpaqueRate) || !r.I32(s.m_nMarkerStyle) || !r.F64(s.m_dMarkerSize) ||
        !r.F64(s.m_dMarkerAngle))
        return false;
    *this = s;
    return true;
}
