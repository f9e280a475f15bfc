#pragma once
// Lines: type 3 (x, y), 103 (x, y, z) and the measured line of routes, 35 (x, y, m).
#include "platform/element/geo_parts.h"

class CGeoPoint;

template <class Derived, class Pt, int32_t kElementType>
class CGeoLineT : public CGeoPartsT<Derived, Pt, kElementType> {
public:
    double GetLength() const override {
        const std::vector<CPoint2D> xy = this->GetPoints2D();
        double total = 0;
        for (const vrelem::PointRun& run : this->Runs(xy)) total += vrelem::PlanarLength(run);
        return total;
    }
    double GetLengthOnSpheroid(double axis) const override {
        const std::vector<CPoint2D> xy = this->GetPoints2D();
        double total = 0;
        for (const vrelem::PointRun& run : this->Runs(xy)) total += vrelem::SphereLength(run, axis);
        return total;
    }
};

class CGeoLine : public CGeoLineT<CGeoLine, CPoint2D, VrGeoType::kLine> {};
class CGeoLineZ : public CGeoLineT<CGeoLineZ, CPoint3D, VrGeoType::kLineZ> {};

// A route: measures grow (or fall) along each part.
class CGeoLineM : public CGeoLineT<CGeoLineM, CPointM, VrGeoType::kLineM> {
public:
    // Answers of the measure operations.
    static constexpr int kPlaced = 0;
    static constexpr int kClipped = 1;  // the measures reach past the route: cut at its ends
    static constexpr int kNotPlaced = -1;

    // Places point at measure m along the route, moved by offset at right angles to the route (positive to
    // the right of the direction of travel). kPlaced, or kNotPlaced when m is outside the route's measures.
    int GetPointAtM(CGeoPoint& point, double m, double offset) const;
    // The part of the route between two measures (in the order given), measures interpolated at the ends.
    // Measures within tolerance of the route's range count as on it.
    int GetLineMAtM(CGeoLineM& line, double fromM, double toM, double tolerance) const;
    // Lowest and highest measure; false for a route without points.
    bool GetMRange(double& low, double& high) const;
};
