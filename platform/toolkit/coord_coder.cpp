// The coordinate coder: x and y quantised to 16-bit (encoding 2) or 32-bit (encoding 4) cells over a
// record's bounds. A coordinate is stored as the nearest of M + 1 evenly spaced values from the low edge to
// the high edge (M = 2^bits - 1), both edges exactly, so it comes back within half a step, (edge distance)
// / (2M), plus the rounding of the arithmetic, and codes to the same cell again. The output is x then y per
// point, little-endian unsigned integers.
#include <cmath>

#include "platform/toolkit/operator.h"

namespace {

struct Axis {
    double low;
    double high;
    double span;
};

// Bits per coordinate, or 0 for an encoding the coder does not know.
int Bits(int32_t encoding) {
    return encoding == 2 ? 16 : encoding == 4 ? 32 : 0;
}

// The bounds as two axes; false unless they are finite and normalised.
bool Axes(const CRect2D& b, Axis& x, Axis& y) {
    if (!std::isfinite(b.left) || !std::isfinite(b.right) || !std::isfinite(b.top) ||
        !std::isfinite(b.bottom))
        return false;
    if (b.left > b.right || b.bottom > b.top) return false;
    x = {b.left, b.right, b.right - b.left};
    y = {b.bottom, b.top, b.top - b.bottom};
    return std::isfinite(x.span) && std::isfinite(y.span);
}

// Never decreasing in q, from the low edge at 0 to the high edge at top, both exactly: low + span need not
// be the high edge in floating point, so the top cell is the edge itself and no value passes it.
double Restore(uint64_t q, const Axis& a, uint64_t top) {
    if (q >= top) return a.high;
    const double v = a.low + a.span * (static_cast<double>(q) / static_cast<double>(top));
    return v < a.high ? v : a.high;
}

// The first cell whose value is v or above (top + 1 when none is).
uint64_t FirstAtLeast(double v, const Axis& a, uint64_t top) {
    uint64_t lo = 0, hi = top + 1;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (Restore(mid, a, top) >= v) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The first of the cells whose value lies nearest v. Coding a decoded value so finds its own cell again,
// even where several cells decode to one double, and an edge value finds the edge's cell.
uint64_t Quantise(double v, const Axis& a, uint64_t top) {
    if (a.span == 0) return 0;
    const double cells = static_cast<double>(top);
    const double g = std::floor((v - a.low) / a.span * cells + 0.5);
    const uint64_t q = g <= 0 ? 0 : g >= cells ? top : static_cast<uint64_t>(g);
    auto off = [&](uint64_t k) { return std::fabs(Restore(k, a, top) - v); };
    // The estimate is right unless a neighbour is as near, or shares its value.
    const double here = off(q);
    const bool leftFarther = q == 0 || off(q - 1) > here;
    const bool rightFarther =
        q == top || off(q + 1) > here || (off(q + 1) == here && Restore(q + 1, a, top) > Restore(q, a, top));
    if (leftFarther && rightFarther) return q;
    const uint64_t above = FirstAtLeast(v, a, top);
    if (above == 0) return 0;
    if (above <= top && off(above) < off(above - 1)) return above;
    return FirstAtLeast(Restore(above - 1, a, top), a, top);
}

}  // namespace

size_t CVrOperator::CodedSize(int32_t encoding, int32_t count) {
    const int bits = Bits(encoding);
    if (!bits || count < 0) return 0;
    return static_cast<size_t>(count) * 2 * static_cast<size_t>(bits / 8);
}

bool CVrOperator::Compress(const CPoint2D* points, int32_t count, const CRect2D& bounds, int32_t encoding,
                           CVrByteArrayEx& out) {
    const int bits = Bits(encoding);
    Axis ax, ay;
    if (!bits || count < 0 || (count > 0 && !points) || !Axes(bounds, ax, ay)) return false;
    // A point outside the bounds cannot be coded without losing it: refuse, so the record is stored plain.
    for (int32_t i = 0; i < count; ++i) {
        const CPoint2D& p = points[i];
        if (!(p.x >= bounds.left && p.x <= bounds.right && p.y >= bounds.bottom && p.y <= bounds.top))
            return false;
    }
    const uint64_t top = (uint64_t{1} << bits) - 1;
    const int bytes = bits / 8;
    std::vector<uint8_t>& v = out.vector();
    v.reserve(v.size() + CodedSize(encoding, count));
    for (int32_t i = 0; i < count; ++i) {
        for (uint64_t q : {Quantise(points[i].x, ax, top), Quantise(points[i].y, ay, top)}) {
            for (int k = 0; k < bytes; ++k) v.push_back(static_cast<uint8_t>(q >> (8 * k)));
        }
    }
    return true;
}

bool CVrOperator::Decompress(const uint8_t* bytes, size_t length, size_t offset, int32_t encoding,
                             const CRect2D& bounds, int32_t count, CPoint2D* points) {
    const int bits = Bits(encoding);
    Axis ax, ay;
    if (!bits || count < 0 || offset > length || !Axes(bounds, ax, ay)) return false;
    if (count == 0) return true;
    if (!bytes || !points || CodedSize(encoding, count) > length - offset) return false;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    const int width = bits / 8;
    const uint8_t* p = bytes + offset;
    auto next = [&] {
        uint64_t q = 0;
        for (int k = 0; k < width; ++k) q |= static_cast<uint64_t>(*p++) << (8 * k);
        return q;
    };
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t qx = next();
        const uint64_t qy = next();
        points[i] = CPoint2D(Restore(qx, ax, top), Restore(qy, ay, top));
    }
    return true;
}
