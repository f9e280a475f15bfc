/*
 * Stores a triangle as vertices, normals and colours (72 + 36 + 12 = 120 bytes) and reads it back
 * through locals, so a refused payload changes no member. Bounds follow from the vertices and are
 * recomputed whenever these are replaced.
 */
#include "platform/element/geo_triangle.h"

#include <cmath>

#include "platform/base/byte_io.h"

void CGeoTriangle::AppendData(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    for (const CPoint3D& p : m_vertices) w.F64(p.x), w.F64(p.y), w.F64(p.z);
    for (float n : m_normals) w.F32(n);
    for (uint32_t c : m_colors) w.U32(c);
}

bool CGeoTriangle::SetData(const uint8_t* bytes, size_t length) {
    if (length != kDataSize) return false;
    vrbase::ByteReader r(bytes, length);
    std::array<CPoint3D, 3> v;
    std::array<float, 9> n;
    std::array<uint32_t, 3> c;
    for (CPoint3D& p : v) r.F64(p.x), r.F64(p.y), r.F64(p.z);
    for (float& x : n) r.F32(x);
    for (uint32_t& x : c) r.U32(x);
    if (!r.Ok()) return false;
    m_vertices = v, m_normals = n, m_colors = c;
    ComputeBounds();
    return true;
}

// Looks at the vertices, not the bounds: std::min and std::max drop a NaN that comes after a
// number.
bool CGeoTriangle::HasFiniteCoordinates() const {
    for (const CPoint3D& p : m_vertices)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

void CGeoTriangle::ComputeBounds() {
    BeginBounds();
    for (const CPoint3D& p : m_vertices) {
        Extend(p.x, p.y);
        ExtendZ(p.z);
    }
}

// Half the cross product in x and y; z is ignored, so a vertical triangle has area 0.
double CGeoTriangle::GetArea() const {
    const CPoint3D& a = m_vertices[0];
    const CPoint3D& b = m_vertices[1];
    const CPoint3D& c = m_vertices[2];
    return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}
