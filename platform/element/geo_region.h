#pragma once
// Regions: type 5 (x, y) and 105 (x, y, z). Each part is a ring; rings inside an odd number of other rings
// are holes. A ring need not repeat its first point at the end.
#include <cmath>

#include "platform/element/geo_parts.h"

template <class Derived, class Pt, int32_t kElementType>
class CGeoRegionT : public CGeoPartsT<Derived, Pt, kElementType> {
public:
    double GetArea() const {
        return Combine([](vrelem::PointRun r) { return std::fabs(vrelem::PlanarSignedArea(r)); });
    }
    double GetPerimeter() const {
        const std::vector<CPoint2D> xy = this->GetPoints2D();
        double total = 0;
        for (const vrelem::PointRun& ring : this->Runs(xy)) total += vrelem::PlanarRingPerimeter(ring);
        return total;
    }
    double GetAreaOnSpheroid(double axis) const {
        return Combine([axis](vrelem::PointRun r) { return vrelem::SphereRingArea(r, axis); });
    }
    double GetPerimeterOnSpheroid(double axis) const {
        const std::vector<CPoint2D> xy = this->GetPoints2D();
        double total = 0;
        for (const vrelem::PointRun& ring : this->Runs(xy)) total += vrelem::SphereRingPerimeter(ring, axis);
        return total;
    }
    double GetLength() const override { return GetPerimeter(); }
    double GetLengthOnSpheroid(double axis) const override { return GetPerimeterOnSpheroid(axis); }

    vrelem::RingNesting NestRings() const {
        const std::vector<CPoint2D> xy = this->GetPoints2D();
        return vrelem::NestRings(this->Runs(xy));
    }

private:
    // Outer rings add, holes take away.
    template <class F>
    double Combine(F ringArea) const {
        const std::vector<CPoint2D> xy = this->GetPoints2D();
        const std::vector<vrelem::PointRun> rings = this->Runs(xy);
        const vrelem::RingNesting nesting = vrelem::NestRings(rings);
        double total = 0;
        for (size_t i = 0; i < rings.size(); ++i)
            total += (nesting.depth[i] % 2 ? -1 : 1) * ringArea(rings[i]);
        return std::fabs(total);
    }
};

class CGeoRegion : public CGeoRegionT<CGeoRegion, CPoint2D, VrGeoType::kRegion> {};
class CGeoRegionZ : public CGeoRegionT<CGeoRegionZ, CPoint3D, VrGeoType::kRegionZ> {};
