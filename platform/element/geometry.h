#pragma once
// Root of the geometry classes: ID, bounds with an optional z range, optional style.
#include <memory>
#include <optional>

#include "platform/element/element.h"
#include "platform/element/geo_style.h"
#include "platform/toolkit/rect2d.h"

// Element types of the geometry classes, as record headers carry them.
namespace VrGeoType {
constexpr int32_t kPoint = 1;
constexpr int32_t kLine = 3;
constexpr int32_t kRegion = 5;
constexpr int32_t kLineM = 35;
constexpr int32_t kPointZ = 101;
constexpr int32_t kLineZ = 103;
constexpr int32_t kRegionZ = 105;
constexpr int32_t kMultiPointZ = 107;
constexpr int32_t kTriangle = 109;
constexpr int32_t kPointGL = 137;
constexpr int32_t kPoint3 = 190;
constexpr int32_t kCompound = 1000;
constexpr int32_t kRaw = 1001;
}  // namespace VrGeoType

class CElemGeometry : public CElement {
public:
    int32_t GetID() const { return m_nID; }
    void SetID(int32_t id) { m_nID = id; }

    // A geometry has bounds once it has a point (or bounds were given to it); a point at the origin has
    // bounds although its rectangle is the null one.
    bool HasBounds() const { return m_bHasBounds; }
    const CRect2D& GetBounds() const { return m_rcBounds; }
    const CRect2D* GetBoundsPointer() const { return &m_rcBounds; }
    void SetBounds(const CRect2D& bounds) {
        m_rcBounds = bounds;
        m_bHasBounds = true;
    }
    void ClearBounds() {
        m_rcBounds = CRect2D();
        m_bHasBounds = false;
    }
    // True for the kinds whose points carry z; their z range is kept with the bounds.
    virtual bool Has3DBounds() const { return false; }
    double GetMinZ() const { return m_dMinZ; }
    double GetMaxZ() const { return m_dMaxZ; }
    void SetMinZ(double z) { m_dMinZ = z; }
    void SetMaxZ(double z) { m_dMaxZ = z; }
    // Recomputes bounds and z range from the points; kinds without points of their own keep what they have.
    virtual void ComputeBounds() = 0;
    // False when a coordinate (x, y, or z where the kind has one) is NaN or infinite; kinds without points of
    // their own answer for their bounds.
    virtual bool HasFiniteCoordinates() const;

    bool HasStyle() const { return m_style.has_value(); }
    const CVrGeoStyle* GetStyle() const { return m_style ? &*m_style : nullptr; }
    void SetStyle(const CVrGeoStyle& style) { m_style = style; }
    void RemoveStyle() { m_style.reset(); }
    // Appends the stored style; false (nothing appended) without style.
    bool StoreStyle50(std::vector<uint8_t>& out) const;
    bool LoadStyle50(const uint8_t* bytes, size_t length);

    // Planar length (lines: of all parts; regions: the perimeter); 0 for kinds without length.
    virtual double GetLength() const { return 0.0; }
    // Length on a sphere of radius axis, x and y read as longitude and latitude in degrees; in the unit of
    // axis.
    virtual double GetLengthOnSpheroid(double /*axis*/) const { return 0.0; }

    virtual std::unique_ptr<CElemGeometry> Clone() const = 0;

    // Flag 0x08 exactly when the geometry has bounds.
    CElemRecordHeader GetRecordHeader() const override;

protected:
    CElemGeometry() = default;
    CElemGeometry(const CElemGeometry&) = default;
    CElemGeometry& operator=(const CElemGeometry&) = default;

    // Grows the bounds (and z range) kept while recomputing.
    void BeginBounds();
    void Extend(double x, double y);
    void ExtendZ(double z);

private:
    int32_t m_nID = -1;
    CRect2D m_rcBounds;
    bool m_bHasBounds = false;
    bool m_bHasZ = false;
    double m_dMinZ = 0.0;
    double m_dMaxZ = 0.0;
    std::optional<CVrGeoStyle> m_style;
};
