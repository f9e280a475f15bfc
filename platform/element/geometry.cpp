/*
 * Keeps the bounds, z range and style that the geometry kinds share. A kind recomputes its bounds
 * by calling BeginBounds once, then Extend, and ExtendZ where it has z, for its points.
 */
#include "platform/element/geometry.h"

#include <algorithm>
#include <cmath>

bool CElemGeometry::StoreStyle50(std::vector<uint8_t>& out) const {
    if (!m_style) return false;
    m_style->StoreStyle50(out);
    return true;
}

bool CElemGeometry::LoadStyle50(const uint8_t* bytes, size_t length) {
    CVrGeoStyle style;
    if (!style.LoadStyle50(bytes, length)) return false;
    m_style = style;
    return true;
}

CElemRecordHeader CElemGeometry::GetRecordHeader() const {
    CElemRecordHeader h = CElement::GetRecordHeader();
    // The flag tells a reader that a bounds block follows the header, so it must agree with
    // HasBounds.
    if (m_bHasBounds) h.m_nFlags |= CElemRecordHeader::kBounds;
    return h;
}

bool CElemGeometry::HasFiniteCoordinates() const {
    if (!m_bHasBounds) return true;
    const CRect2D& b = m_rcBounds;
    return std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top) &&
           std::isfinite(b.bottom) && (!m_bHasZ || (std::isfinite(m_dMinZ) && std::isfinite(m_dMaxZ)));
}

void CElemGeometry::BeginBounds() {
    m_rcBounds = CRect2D();
    m_bHasBounds = false;
    m_bHasZ = false;
    m_dMinZ = m_dMaxZ = 0.0;
}

void CElemGeometry::Extend(double x, double y) {
    // The first point becomes the whole rectangle. Growing the null rectangle instead would pull
    // in the origin: a lone point (5, 7) would give 0 to 5 by 0 to 7.
    if (!m_bHasBounds) {
        m_rcBounds = CRect2D(x, y, x, y);
        m_bHasBounds = true;
        return;
    }
    m_rcBounds.left = std::min(m_rcBounds.left, x);
    m_rcBounds.right = std::max(m_rcBounds.right, x);
    m_rcBounds.bottom = std::min(m_rcBounds.bottom, y);
    m_rcBounds.top = std::max(m_rcBounds.top, y);
}

void CElemGeometry::ExtendZ(double z) {
    if (!m_bHasZ) {
        m_dMinZ = m_dMaxZ = z;
        m_bHasZ = true;
        return;
    }
    m_dMinZ = std::min(m_dMinZ, z);
    m_dMaxZ = std::max(m_dMaxZ, z);
}
