#pragma once

struct CPoint3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    CPoint3D() = default;
    CPoint3D(double px, double py, double pz) : x(px), y(py), z(pz) {}
    bool operator==(const CPoint3D&) const = default;
};

// A point of a measured line: m is its measure along the route.
struct CPointM {
    double x = 0.0;
    double y = 0.0;
    double m = 0.0;

    CPointM() = default;
    CPointM(double px, double py, double pm) : x(px), y(py), m(pm) {}
    bool operator==(const CPointM&) const = default;
};
