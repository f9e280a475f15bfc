#pragma once
// Type 109, a TIN triangle with its vertices, their normals and colours. Payload: three times x, y, z
// (doubles), nine normal components (floats), three colours (uint32); 120 bytes.
#include <array>

#include "platform/element/geometry.h"
#include "platform/element/point3d.h"

class CGeoTriangle : public CElemGeometry {
public:
    static constexpr size_t kDataSize = 120;

    const CPoint3D& GetVertex(int i) const { return m_vertices.at(static_cast<size_t>(i)); }
    void SetVertex(int i, const CPoint3D& p) {
        m_vertices.at(static_cast<size_t>(i)) = p;
        ComputeBounds();
    }
    // Components 3k to 3k + 2 belong to vertex k.
    float* GetNormals() { return m_normals.data(); }
    const float* GetNormals() const { return m_normals.data(); }
    uint32_t GetColor(int i) const { return m_colors.at(static_cast<size_t>(i)); }
    void SetColor(int i, uint32_t c) { m_colors.at(static_cast<size_t>(i)) = c; }

    int32_t GetType() const override { return VrGeoType::kTriangle; }
    bool Has3DBounds() const override { return true; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return kDataSize; }
    bool SetData(const uint8_t* bytes, size_t length) override;
    void ComputeBounds() override;
    bool HasFiniteCoordinates() const override;
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoTriangle>(*this); }

    double GetArea() const;

private:
    std::array<CPoint3D, 3> m_vertices{};
    std::array<float, 9> m_normals{};
    std::array<uint32_t, 3> m_colors{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};
