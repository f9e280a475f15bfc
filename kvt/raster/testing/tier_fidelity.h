#pragma once
// How true a pyramid tier is to the raster it reduces: each tier pixel against the exact area mean of the
// base pixels under its footprint. Shared by the pyramid tests and the pyramid benchmark.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/dataset_raster.h"

namespace rastest {

// A raster's values, row after row.
struct Plane {
    long width = 0;
    long height = 0;
    std::vector<double> values;
    double at(long x, long y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Plane ReadPlane(CDatasetRaster& raster) {
    Plane p{raster.Width(), raster.Height(), {}};
    p.values.resize(size_t(p.width) * size_t(p.height));
    for (long y = 0; y < p.height; ++y)
        for (long x = 0; x < p.width; ++x)
            p.values[size_t(y) * size_t(p.width) + size_t(x)] = raster.GetValue(x, y);
    return p;
}

struct Fidelity {
    double tierMean = 0;        // over the tier's valued pixels that the reference values too
    double referenceMean = 0;   // the exact area means of those pixels
    long tierNoValue = 0;       // no-value pixels of the tier
    long referenceNoValue = 0;  // pixels whose footprint is less than half valid
    long leaks = 0;             // valued pixels of the tier whose value is the no-value's or a blend with it
    double worst = 0;           // the largest difference of a pixel from its exact area mean
    double Drift() const { return tierMean - referenceMean; }
    double NoValueKept() const {
        return referenceNoValue ? double(tierNoValue) / double(referenceNoValue) : tierNoValue ? 1e9 : 1;
    }
};

// Tier pixel (u, v) covers base columns [u * stepX, (u + 1) * stepX) and rows likewise, cut to the base;
// partly covered base pixels weigh by the part covered. With noValue set, base pixels of that value weigh
// nothing, and a footprint less than half valid has no value.
inline Fidelity Measure(const Plane& base, const Plane& tier, double stepX, double stepY,
                        const double* noValue = nullptr) {
    Fidelity f;
    double tierSum = 0, refSum = 0;
    long both = 0;
    std::vector<double> wx, wy;
    const auto weights = [](double a, double b, long n, long& first, std::vector<double>& w) {
        b = std::min(b, double(n));
        first = long(std::floor(a));
        w.clear();
        for (long j = first; j < b; ++j) w.push_back(std::min(b, double(j + 1)) - std::max(a, double(j)));
    };
    for (long v = 0; v < tier.height; ++v) {
        long y0;
        weights(v * stepY, (v + 1) * stepY, base.height, y0, wy);
        for (long u = 0; u < tier.width; ++u) {
            long x0;
            weights(u * stepX, (u + 1) * stepX, base.width, x0, wx);
            double sum = 0, valid = 0, all = 0;
            for (size_t j = 0; j < wy.size(); ++j) {
                for (size_t i = 0; i < wx.size(); ++i) {
                    const double w = wx[i] * wy[j];
                    const double value = base.at(x0 + long(i), y0 + long(j));
                    all += w;
                    if (noValue && value == *noValue) continue;
                    sum += w * value;
                    valid += w;
                }
            }
            const bool refNoValue = !(all > 0) || valid < 0.5 * all;
            const double t = tier.at(u, v);
            const bool tierNoValue = noValue && t == *noValue;
            f.referenceNoValue += refNoValue;
            f.tierNoValue += tierNoValue;
            if (noValue && !tierNoValue && std::fabs(t - *noValue) < std::fabs(*noValue) / 2) ++f.leaks;
            if (!refNoValue && !tierNoValue) {
                tierSum += t;
                refSum += sum / valid;
                f.worst = std::max(f.worst, std::fabs(t - sum / valid));
                ++both;
            }
        }
    }
    if (both) f.tierMean = tierSum / double(both), f.referenceMean = refSum / double(both);
    return f;
}

}  // namespace rastest
