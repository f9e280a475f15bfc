/*
 * Encodes, decodes and measures the point kinds. Each SetData reads into locals and changes the
 * geometry only once the whole payload has been read, so a refused payload leaves the old content.
 * The kinds with coordinates then store them through their setter, which also recomputes the
 * bounds. Reading does not refuse NaN or infinity; HasFiniteCoordinates answers that separately.
 */
#include "platform/element/geo_point.h"

#include <cmath>

#include "platform/base/byte_io.h"

using vrbase::ByteReader;
using vrbase::ByteWriter;

void CGeoPoint::AppendData(std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    w.F64(m_point.x);
    w.F64(m_point.y);
}

bool CGeoPoint::SetData(const uint8_t* bytes, size_t length) {
    ByteReader r(bytes, length);
    CPoint2D p;
    // The length must match exactly, so a payload with extra bytes is refused as well as a short
    // one.
    if (length != kDataSize || !r.F64(p.x) || !r.F64(p.y)) return false;
    SetPoint(p);
    return true;
}

namespace {

// The default z of 0 is finite, which lets two-dimensional points use the same test.
bool Finite(double x, double y, double z = 0) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

}  // namespace

bool CGeoPoint::HasFiniteCoordinates() const {
    return Finite(m_point.x, m_point.y);
}

bool CGeoPointZ::HasFiniteCoordinates() const {
    return Finite(m_point.x, m_point.y, m_point.z);
}

// Looks at the position only; the normal is not tested.
bool CGeoPointGL::HasFiniteCoordinates() const {
    return Finite(m_point.x, m_point.y, m_point.z);
}

// An empty set counts as finite.
bool CGeoMultiPointZ::HasFiniteCoordinates() const {
    for (const CPoint3D& p : m_points)
        if (!Finite(p.x, p.y, p.z)) return false;
    return true;
}

// The box has no extent: its corners all lie on the point.
void CGeoPoint::ComputeBounds() {
    BeginBounds();
    Extend(m_point.x, m_point.y);
}

void CGeoPointZ::AppendData(std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    w.F64(m_point.x);
    w.F64(m_point.y);
    w.F64(m_point.z);
}

bool CGeoPointZ::SetData(const uint8_t* bytes, size_t length) {
    ByteReader r(bytes, length);
    CPoint3D p;
    if (length != kDataSize || !r.F64(p.x) || !r.F64(p.y) || !r.F64(p.z)) return false;
    SetPoint3D(p);
    return true;
}

void CGeoPointZ::ComputeBounds() {
    BeginBounds();
    Extend(m_point.x, m_point.y);
    ExtendZ(m_point.z);
}

void CGeoPointGL::AppendData(std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    w.F64(m_point.x);
    w.F64(m_point.y);
    w.F64(m_point.z);
    // The normal is written as 4-byte floats after three 8-byte doubles: 24 + 12 = 36 bytes, which
    // is kDataSize.
    for (float n : m_normals) w.F32(n);
}

bool CGeoPointGL::SetData(const uint8_t* bytes, size_t length) {
    ByteReader r(bytes, length);
    CPoint3D p;
    std::array<float, 3> n;
    if (length != kDataSize || !r.F64(p.x) || !r.F64(p.y) || !r.F64(p.z) || !r.F32(n[0]) || !r.F32(n[1]) ||
        !r.F32(n[2]))
        return false;
    m_normals = n;
    SetPoint3D(p);
    return true;
}

void CGeoPointGL::ComputeBounds() {
    BeginBounds();
    Extend(m_point.x, m_point.y);
    ExtendZ(m_point.z);
}

void CGeoPoint3::AppendData(std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    for (int32_t v : m_vertices) w.I32(v);
}

// Leaves the bounds alone, since vertex numbers hold no coordinates to compute them from.
// CGeoCompound::SetData, for one, sets the stored bounds after this call.
bool CGeoPoint3::SetData(const uint8_t* bytes, size_t length) {
    ByteReader r(bytes, length);
    std::array<int32_t, 3> v;
    if (length != kDataSize || !r.I32(v[0]) || !r.I32(v[1]) || !r.I32(v[2])) return false;
    m_vertices = v;
    return true;
}

void CGeoMultiPointZ::AppendData(std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    w.I32(static_cast<int32_t>(m_points.size()));
    for (const CPoint3D& p : m_points) {
        w.F64(p.x);
        w.F64(p.y);
        w.F64(p.z);
    }
}

bool CGeoMultiPointZ::SetData(const uint8_t* bytes, size_t length) {
    ByteReader r(bytes, length);
    int32_t n;
    // The sign is tested before the cast, which would turn -1 into a huge size. The size test
    // comes before the allocation, so the vector is never larger than the payload justifies: for n
    // = 2 exactly 48 bytes must follow the count.
    if (!r.I32(n) || n < 0 || r.Remaining() != 24 * static_cast<size_t>(n)) return false;
    std::vector<CPoint3D> points(static_cast<size_t>(n));
    for (CPoint3D& p : points) {
        if (!r.F64(p.x) || !r.F64(p.y) || !r.F64(p.z)) return false;
    }
    SetPoints(std::move(points));
    return true;
}

// With no points, the bounds stay as BeginBounds leaves them.
void CGeoMultiPointZ::ComputeBounds() {
    BeginBounds();
    for (const CPoint3D& p : m_points) {
        Extend(p.x, p.y);
        ExtendZ(p.z);
    }
}
