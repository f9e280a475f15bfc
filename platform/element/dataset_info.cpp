#include "platform/element/dataset_info.h"

#include <algorithm>

#include "platform/base/byte_io.h"

namespace {
constexpr uint8_t kFlagStyle = 1, kFlagZipped = 2, kFlagPyramid = 4;
}

void CElemDatasetInfo::AppendData(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.I32(kLayoutVersion);
    w.I32(m_type);
    w.U32(m_options);
    w.U8(static_cast<uint8_t>((m_bStyle ? kFlagStyle : 0) | (m_bZipped ? kFlagZipped : 0) |
                              (m_bPyramid ? kFlagPyramid : 0)));
    w.U8(m_nCharset);
    w.U16(0);
    w.I32(m_nNextID);
    w.I32(m_nElementCount);
    w.I32(m_nRecordCount);
    w.I32(m_nEncType);
    w.U32(m_nKey);
    w.I32(m_nSpatialIndexLevel);
    w.Rect(m_rcBounds);
    w.Rect(m_rcIndexBounds);
    w.F64(m_dMinZ);
    w.F64(m_dMaxZ);
}

bool CElemDatasetInfo::SetData(const uint8_t* bytes, size_t length) {
    if (length != kDataSize) return false;
    vrbase::ByteReader r(bytes, length);
    int32_t version, type;
    uint8_t flags;
    uint16_t reserved;
    CElemDatasetInfo d;
    if (!r.I32(version) || version != kLayoutVersion) return false;
    r.I32(type), r.U32(d.m_options), r.U8(flags), r.U8(d.m_nCharset), r.U16(reserved);
    r.I32(d.m_nNextID), r.I32(d.m_nElementCount), r.I32(d.m_nRecordCount), r.I32(d.m_nEncType);
    r.U32(d.m_nKey), r.I32(d.m_nSpatialIndexLevel), r.Rect(d.m_rcBounds), r.Rect(d.m_rcIndexBounds);
    r.F64(d.m_dMinZ), r.F64(d.m_dMaxZ);
    if (!r.Ok()) return false;
    d.m_type = static_cast<Type>(type);
    d.m_bStyle = flags & kFlagStyle;
    d.m_bZipped = flags & kFlagZipped;
    d.m_bPyramid = flags & kFlagPyramid;
    d.m_bModified = m_bModified;
    *this = d;
    return true;
}

void CElemDatasetInfo::CheckBounds(const CRect2D& rect) {
    CRect2D merged;
    merged.UnionRect(m_rcBounds, rect);
    m_rcBounds = merged;
}

void CElemDatasetInfo::CheckBounds(const CRect2D& rect, double minZ, double maxZ) {
    // Tested before the bounds are widened: once they hold a rectangle, the initial zeros would
    // count as real heights, and a first range of 50 to 60 would become 0 to 60.
    if (m_rcBounds.IsRectNull()) {
        m_dMinZ = minZ;
        m_dMaxZ = maxZ;
    } else {
        m_dMinZ = std::min(m_dMinZ, minZ);
        m_dMaxZ = std::max(m_dMaxZ, maxZ);
    }
    CheckBounds(rect);
}
