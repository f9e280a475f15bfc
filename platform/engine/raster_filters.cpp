#include "platform/engine/raster_filters.h"

#include <cmath>
#include <numbers>

namespace {

// Distances this close to the width count as on the edge: the scaler's distances are sums of doubles.
constexpr double kEdge = 1e-9;

// The argument t of a window w(t), w(0) = 1, at which it falls to one half; the width maps there.
double HalfPoint(double a0, double a1, double a2) {
    // a0 + a1 c + a2 (2c^2 - 1) = 1/2 with c = cos(2 pi t).
    const double qa = 2 * a2, qb = a1, qc = a0 - a2 - 0.5;
    const double c = qa == 0 ? -qc / qb : (-qb + std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
    return std::acos(c) / (2 * std::numbers::pi);
}

double Window(double x, double width, double a0, double a1, double a2, double half) {
    x = std::fabs(x);
    if (x > width + kEdge * width) return 0;
    const double t = half * x / width;
    return a0 + a1 * std::cos(2 * std::numbers::pi * t) + a2 * std::cos(4 * std::numbers::pi * t);
}

}  // namespace

double CBoxFilter::Filter(double x) const {
    x = std::fabs(x);
    if (x < m_dWidth - kEdge * m_dWidth) return 1;
    return x <= m_dWidth + kEdge * m_dWidth ? 0.5 : 0;
}

double CBilinearFilter::Filter(double x) const {
    x = std::fabs(x);
    return x < m_dWidth ? 1 - x / m_dWidth : 0;
}

double CGaussianFilter::Filter(double x) const {
    if (std::fabs(x) > m_dWidth) return 0;
    return std::exp(-2 * x * x);
}

double CHammingFilter::Filter(double x) const {
    static const double half = HalfPoint(0.54, 0.46, 0);
    return Window(x, m_dWidth, 0.54, 0.46, 0, half);
}

double CBlackmanFilter::Filter(double x) const {
    static const double half = HalfPoint(0.42, 0.5, 0.08);
    return Window(x, m_dWidth, 0.42, 0.5, 0.08, half);
}
