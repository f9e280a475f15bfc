/*
 * Defines geometries that hold a single point, a set of points or a triangle of vertex numbers.
 * Where a class has coordinates they are private, and the setters and SetData recompute the
 * bounds, so position and box stay in step. The triangle is the exception: its bounds come from
 * outside and its ComputeBounds does nothing. Has3DBounds tells containers such as CGeoCompound
 * whether a z range is stored along with the payload.
 */
#pragma once
// The point kinds: fixed-size payloads.
#include <array>
#include <vector>

#include "platform/element/geometry.h"
#include "platform/element/point3d.h"
#include "platform/toolkit/point2d.h"

// Type 1: x, y (16 bytes).
class CGeoPoint : public CElemGeometry {
public:
    // Two doubles of 8 bytes. SetData accepts this length and no other, so it has to change
    // together with AppendData.
    static constexpr size_t kDataSize = 16;
    // Does not compute bounds; that first happens with SetPoint, SetData or a direct call of
    // ComputeBounds.
    CGeoPoint() = default;
    // In a constructor the virtual call runs this class's own ComputeBounds, which needs m_point
    // to be set already, as it is here.
    explicit CGeoPoint(const CPoint2D& p) : m_point(p) { ComputeBounds(); }

    const CPoint2D& GetPoint() const { return m_point; }
    void SetPoint(const CPoint2D& p) {
        m_point = p;
        ComputeBounds();
    }

    int32_t GetType() const override { return VrGeoType::kPoint; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return kDataSize; }
    bool SetData(const uint8_t* bytes, size_t length) override;
    void ComputeBounds() override;
    bool HasFiniteCoordinates() const override;
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoPoint>(*this); }

private:
    CPoint2D m_point;
};

// Type 101: x, y, z (24 bytes).
class CGeoPointZ : public CElemGeometry {
public:
    static constexpr size_t kDataSize = 24;
    CGeoPointZ() = default;
    explicit CGeoPointZ(const CPoint3D& p) : m_point(p) { ComputeBounds(); }

    const CPoint3D& GetPoint3D() const { return m_point; }
    void SetPoint3D(const CPoint3D& p) {
        m_point = p;
        ComputeBounds();
    }

    int32_t GetType() const override { return VrGeoType::kPointZ; }
    // Must depend on the kind alone, never on the content: CGeoCompound asks the filled part when
    // writing and a new, empty one when reading, and both answers have to agree for the bytes to
    // line up.
    bool Has3DBounds() const override { return true; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return kDataSize; }
    bool SetData(const uint8_t* bytes, size_t length) override;
    void ComputeBounds() override;
    bool HasFiniteCoordinates() const override;
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoPointZ>(*this); }

private:
    CPoint3D m_point;
};

// Type 137, a TIN vertex: x, y, z (doubles), then the three components of its normal (floats); 36 bytes.
class CGeoPointGL : public CElemGeometry {
public:
    static constexpr size_t kDataSize = 36;
    CGeoPointGL() = default;

    const CPoint3D& GetPoint3D() const { return m_point; }
    void SetPoint3D(const CPoint3D& p) {
        m_point = p;
        ComputeBounds();
    }
    // Points at three floats inside this object, so it is valid only as long as the object lives
    // and shows later changes of the normal.
    const float* GetNormals() const { return m_normals.data(); }
    // The caller must pass at least three floats. The values are stored as given, without scaling
    // to unit length, and the bounds do not depend on them.
    void SetNormals(const float* normals) {
        for (int i = 0; i < 3; ++i) m_normals[i] = normals[i];
    }

    int32_t GetType() const override { return VrGeoType::kPointGL; }
    bool Has3DBounds() const override { return true; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return kDataSize; }
    bool SetData(const uint8_t* bytes, size_t length) override;
    void ComputeBounds() override;
    bool HasFiniteCoordinates() const override;
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoPointGL>(*this); }

private:
    CPoint3D m_point;
    // Stays a zero vector until SetNormals or SetData gives a normal.
    std::array<float, 3> m_normals{0.0f, 0.0f, 0.0f};
};

// Type 190, a TIN triangle as three vertex numbers (12 bytes). Vertex number v is the record with ID v + 1
// of the TIN's vertex dataset. It has no points of its own: its bounds are the ones given to it.
class CGeoPoint3 : public CElemGeometry {
public:
    static constexpr size_t kDataSize = 12;
    CGeoPoint3() = default;
    // Takes the numbers as they are and sets no bounds; the caller supplies those separately.
    CGeoPoint3(int32_t a, int32_t b, int32_t c) : m_vertices{a, b, c} {}

    // An index outside 0 to 2 throws std::out_of_range; a negative one does too, because the cast
    // makes it very large.
    int32_t GetVertex(int i) const { return m_vertices.at(static_cast<size_t>(i)); }
    void SetVertex(int i, int32_t v) { m_vertices.at(static_cast<size_t>(i)) = v; }

    int32_t GetType() const override { return VrGeoType::kPoint3; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return kDataSize; }
    bool SetData(const uint8_t* bytes, size_t length) override;
    // Has to stay empty: starting the bounds afresh here would lose the ones given from outside,
    // with nothing to rebuild them from.
    void ComputeBounds() override {}
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoPoint3>(*this); }

private:
    // Numbers count from 0 and record IDs from 1, so the triangle 0, 1, 2 uses the records with
    // IDs 1, 2 and 3.
    std::array<int32_t, 3> m_vertices{0, 0, 0};
};

// Type 107, a set of three-dimensional points: int32 N, then N times x, y, z.
class CGeoMultiPointZ : public CElemGeometry {
public:
    CGeoMultiPointZ() = default;

    const std::vector<CPoint3D>& GetPoints() const { return m_points; }
    // Taken by value, so a caller that no longer needs its vector can move it in without copying
    // the points.
    void SetPoints(std::vector<CPoint3D> points) {
        m_points = std::move(points);
        ComputeBounds();
    }

    int32_t GetType() const override { return VrGeoType::kMultiPointZ; }
    // True for an empty set as well, so inside a compound its z range is still written and read.
    bool Has3DBounds() const override { return true; }
    void AppendData(std::vector<uint8_t>& out) const override;
    // Two points give 4 + 48 = 52 bytes.
    size_t GetDataSize() const override { return 4 + 24 * m_points.size(); }
    bool SetData(const uint8_t* bytes, size_t length) override;
    void ComputeBounds() override;
    bool HasFiniteCoordinates() const override;
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoMultiPointZ>(*this); }

private:
    std::vector<CPoint3D> m_points;
};
