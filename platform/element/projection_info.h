#pragma once
// The projection record (KvtInfo/Projection, no stream header): the coordinate system's type, distance
// units and spheroid, its name, and the projection layer's own parameter bytes, kept as they are.
#include <string>

#include "platform/element/element.h"
#include "platform/element/record_types.h"

class CElemProjectionInfo : public CElement {
public:
    static constexpr size_t kMaxName = 1024;
    static constexpr size_t kMaxParams = 65536;

    int32_t GetType() const override { return VrElemType::kProjectionInfo; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return 4 + 4 + 8 + 8 + 4 + m_name.size() + 4 + m_params.size(); }
    bool SetData(const uint8_t* bytes, size_t length) override;

    int32_t m_nCoordSysType = 0;  // 0 planar, 1 geographic
    int32_t m_nDistanceUnits = 0;
    double m_dSemiMajorAxis = 6378137.0;
    double m_dInverseFlattening = 298.257223563;
    std::string m_name;
    std::string m_params;
};
