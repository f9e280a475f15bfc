#pragma once
// How a geometry is drawn: pen, fill and marker. Stored by StoreStyle50 in a fixed 56-byte form.
#include <cstddef>
#include <cstdint>
#include <vector>

class CVrGeoStyle {
public:
    static constexpr int32_t kStoredVersion = 50;
    static constexpr size_t kStoredSize = 56;

    uint32_t m_nLineColor = 0x000000;
    int32_t m_nLineStyle = 0;
    double m_dLineWidth = 0.1;
    int32_t m_nFillStyle = 0;
    uint32_t m_nFillForeColor = 0xBDEBFF;
    uint32_t m_nFillBackColor = 0xFFFFFF;
    int32_t m_nFillOpaqueRate = 100;
    int32_t m_nMarkerStyle = 0;
    double m_dMarkerSize = 2.4;
    double m_dMarkerAngle = 0.0;

    // Appends the stored form.
    void StoreStyle50(std::vector<uint8_t>& out) const;
    // False (style unchanged) unless bytes hold exactly one stored form of this version.
    bool LoadStyle50(const uint8_t* bytes, size_t length);

    bool operator==(const CVrGeoStyle&) const = default;
};
