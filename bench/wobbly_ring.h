#pragma once
// The rings of the spatial benchmarks' regions and query polygons.
#include <cmath>
#include <random>
#include <vector>

#include "platform/toolkit/point2d.h"

namespace vrbench {

// A ring of n vertices around (x, y), one per angle step at radii wobbling in [0.7 r, r], so that it is no
// regular polygon but stays simple. Open: the first point is not repeated at the end.
inline std::vector<CPoint2D> WobblyRing(double x, double y, double r, int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> wobble(0.7, 1.0);
    std::vector<CPoint2D> ring;
    ring.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n, s = r * wobble(rng);
        ring.push_back({x + s * std::cos(a), y + s * std::sin(a)});
    }
    return ring;
}

}  // namespace vrbench
