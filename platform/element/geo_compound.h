#pragma once
// Type 1000, a geometry made of other geometries, and type 1001, bytes kept as they are.
//
// Compound payload: int32 part count, then per part its record header (ID, type, flags with 0x08 when it has
// bounds, size), its bounds (32 bytes) with flag 0x08, its z range (16 bytes) when its kind has one, and
// its payload.
#include <memory>
#include <vector>

#include "platform/element/geometry.h"

class CGeoCompound : public CElemGeometry {
public:
    // Compounds inside compounds are read to this depth and no deeper.
    static constexpr int kMaxDepth = 8;

    CGeoCompound() = default;
    CGeoCompound(const CGeoCompound& other);
    CGeoCompound& operator=(const CGeoCompound& other);

    int GetCount() const { return static_cast<int>(m_parts.size()); }
    const CElemGeometry* GetAt(int i) const { return m_parts.at(static_cast<size_t>(i)).get(); }
    void Add(std::unique_ptr<CElemGeometry> part);
    void RemoveAll();

    int32_t GetType() const override { return VrGeoType::kCompound; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override;
    bool SetData(const uint8_t* bytes, size_t length) override { return SetData(bytes, length, 0); }
    void ComputeBounds() override;
    bool HasFiniteCoordinates() const override;
    double GetLength() const override;
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoCompound>(*this); }

private:
    bool SetData(const uint8_t* bytes, size_t length, int depth);
    std::vector<std::unique_ptr<CElemGeometry>> m_parts;
};

class CGeoRaw : public CElemGeometry {
public:
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

    int32_t GetType() const override { return VrGeoType::kRaw; }
    void AppendData(std::vector<uint8_t>& out) const override {
        out.insert(out.end(), m_bytes.begin(), m_bytes.end());
    }
    size_t GetDataSize() const override { return m_bytes.size(); }
    bool SetData(const uint8_t* bytes, size_t length) override {
        m_bytes.assign(bytes, bytes + (bytes ? length : 0));
        return true;
    }
    void ComputeBounds() override {}
    std::unique_ptr<CElemGeometry> Clone() const override { return std::make_unique<CGeoRaw>(*this); }

private:
    std::vector<uint8_t> m_bytes;
};
