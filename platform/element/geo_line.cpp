/*
 * Finds places on a measured route, either one point at a measure or the stretch between two
 * measures. Both operations first ask GetMRange for the span over all parts, then walk the parts
 * segment by segment and interpolate inside the segments that hold the measure. Results are built
 * in locals and handed to the output object at the end, so it stays unchanged when the answer is
 * kNotPlaced.
 */
#include "platform/element/geo_line.h"

#include <algorithm>
#include <cmath>

#include "platform/element/geo_point.h"

namespace {

CPointM Lerp(const CPointM& a, const CPointM& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.m + (b.m - a.m) * t};
}

}  // namespace

bool CGeoLineM::GetMRange(double& low, double& high) const {
    if (m_points.empty()) return false;
    low = high = m_points[0].m;
    for (const CPointM& p : m_points) low = std::min(low, p.m), high = std::max(high, p.m);
    return true;
}

int CGeoLineM::GetPointAtM(CGeoPoint& point, double m, double offset) const {
    double low, high;
    // Written as a negated range test so that a NaN measure is refused too.
    if (!GetMRange(low, high) || !(m >= low && m <= high)) return kNotPlaced;
    size_t start = 0;
    for (int32_t count : m_counts) {
        const CPointM* p = m_points.data() + start;
        start += static_cast<size_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            // The last point is paired with itself, which lets a part of a single point match as
            // well.
            const bool last = i + 1 == count;
            const CPointM& a = p[i];
            const CPointM& b = last ? p[i] : p[i + 1];
            if (m < std::min(a.m, b.m) || m > std::max(a.m, b.m)) continue;
            // With measures 10 and 20, m = 15 gives t = 0.5; a segment of constant measure answers
            // with its start.
            const double t = a.m == b.m ? 0.0 : (m - a.m) / (b.m - a.m);
            CPointM at = Lerp(a, b, t);
            // The direction comes from the nearest segment of this part that has a length.
            double dx = 0, dy = 0;
            for (int32_t k = std::min(i, count - 2); k >= 0 && dx == 0 && dy == 0; --k)
                dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y;
            for (int32_t k = i; k + 1 < count && dx == 0 && dy == 0; ++k)
                dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y;
            const double len = std::hypot(dx, dy);
            if (offset != 0 && len > 0) {
                // (dy, -dx) points right of travel: heading along +x, a positive offset lowers y.
                at.x += offset * dy / len;
                at.y -= offset * dx / len;
            }
            point.SetPoint(CPoint2D(at.x, at.y));
            return kPlaced;
        }
    }
    return kNotPlaced;
}

int CGeoLineM::GetLineMAtM(CGeoLineM& line, double fromM, double toM, double tolerance) const {
    double low, high;
    if (!GetMRange(low, high) || std::isnan(fromM) || std::isnan(toM)) return kNotPlaced;
    const bool reversed = fromM > toM;
    double lo = std::min(fromM, toM), hi = std::max(fromM, toM);
    tolerance = std::fabs(tolerance);
    if (lo > high + tolerance || hi < low - tolerance) return kNotPlaced;
    // For a route of 0 to 100 and tolerance 1, starting at -0.5 is still kPlaced, while -5 is
    // kClipped.
    const int answer = (lo < low - tolerance || hi > high + tolerance) ? kClipped : kPlaced;
    // Measures just past an end (within the tolerance) cut at that end.
    lo = std::max(lo, low);
    hi = std::min(hi, high);

    std::vector<int32_t> counts;
    std::vector<CPointM> points;
    size_t start = 0;
    for (int32_t count : m_counts) {
        const CPointM* p = m_points.data() + start;
        start += static_cast<size_t>(count);
        size_t partStart = points.size();
        bool open = false;  // a run of this part is being collected
        auto close = [&] {
            if (open && points.size() > partStart)
                counts.push_back(static_cast<int32_t>(points.size() - partStart));
            partStart = points.size();
            open = false;
        };
        auto add = [&](const CPointM& q) {
            // Neighbouring segments share a point, which is kept once. Testing open first avoids
            // back() on an empty list and lets a new run begin where the last one ended.
            if (!open || points.back() != q) points.push_back(q);
            open = true;
        };
        if (count == 1 && p[0].m >= lo && p[0].m <= hi) add(p[0]);
        for (int32_t i = 0; i + 1 < count; ++i) {
            const CPointM& a = p[i];
            const CPointM& b = p[i + 1];
            double t1, t2;
            if (a.m == b.m) {
                if (a.m < lo || a.m > hi) {
                    close();
                    continue;
                }
                t1 = 0, t2 = 1;
            } else {
                t1 = (lo - a.m) / (b.m - a.m);
                t2 = (hi - a.m) / (b.m - a.m);
                // Falling measures swap the ends: from 20 to 10 with lo 12 and hi 15, 0.8 and 0.5
                // become 0.5 and 0.8. If t1 still exceeds t2 after clamping, the segment misses
                // the range.
                if (t1 > t2) std::swap(t1, t2);
                t1 = std::max(t1, 0.0);
                t2 = std::min(t2, 1.0);
                if (t1 > t2) {
                    close();
                    continue;
                }
            }
            add(t1 == 0 ? a : Lerp(a, b, t1));
            add(t2 == 1 ? b : Lerp(a, b, t2));
            // Leaving the range inside a segment ends the run, so a route that comes back into it
            // yields another part.
            if (t2 < 1) close();
        }
        close();
    }
    if (points.empty()) return kNotPlaced;
    if (reversed) {
        std::reverse(points.begin(), points.end());
        // Counts turn round with the points: 2 and 3 become 3 and 2, still matching their runs.
        std::reverse(counts.begin(), counts.end());
    }
    line.SetParts(std::move(counts), std::move(points));
    return answer;
}
