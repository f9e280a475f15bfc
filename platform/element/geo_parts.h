#pragma once
// Geometries made of parts (lines, regions and their z and measured kinds). Payload: int32 part count P,
// P int32 point counts, then the points (x, y and, for the kinds that have it, z or m: doubles each).
#include <cmath>
#include <limits>
#include <vector>

#include "platform/base/byte_io.h"
#include "platform/element/geometry.h"
#include "platform/element/measure.h"
#include "platform/element/point3d.h"
#include "platform/toolkit/point2d.h"

namespace vrelem {

template <class Pt>
struct PartPoint;
template <>
struct PartPoint<CPoint2D> {
    static constexpr size_t kBytes = 16;
    static constexpr bool kHasZ = false;
    static void Write(vrbase::ByteWriter& w, const CPoint2D& p) { w.F64(p.x), w.F64(p.y); }
    static bool Read(vrbase::ByteReader& r, CPoint2D& p) { return r.F64(p.x) && r.F64(p.y); }
    static double Z(const CPoint2D&) { return 0; }
};
template <>
struct PartPoint<CPoint3D> {
    static constexpr size_t kBytes = 24;
    static constexpr bool kHasZ = true;
    static void Write(vrbase::ByteWriter& w, const CPoint3D& p) { w.F64(p.x), w.F64(p.y), w.F64(p.z); }
    static bool Read(vrbase::ByteReader& r, CPoint3D& p) { return r.F64(p.x) && r.F64(p.y) && r.F64(p.z); }
    static double Z(const CPoint3D& p) { return p.z; }
};
template <>
struct PartPoint<CPointM> {
    static constexpr size_t kBytes = 24;
    static constexpr bool kHasZ = false;
    static void Write(vrbase::ByteWriter& w, const CPointM& p) { w.F64(p.x), w.F64(p.y), w.F64(p.m); }
    static bool Read(vrbase::ByteReader& r, CPointM& p) { return r.F64(p.x) && r.F64(p.y) && r.F64(p.m); }
    static double Z(const CPointM&) { return 0; }
};

}  // namespace vrelem

template <class Derived, class Pt, int32_t kElementType>
class CGeoPartsT : public CElemGeometry {
public:
    using Point = Pt;
    static constexpr size_t kPointBytes = vrelem::PartPoint<Pt>::kBytes;

    int32_t GetType() const override { return kElementType; }
    bool Has3DBounds() const override { return vrelem::PartPoint<Pt>::kHasZ; }

    int32_t GetPartCount() const { return static_cast<int32_t>(m_counts.size()); }
    int32_t GetPointCount() const { return static_cast<int32_t>(m_points.size()); }
    const std::vector<int32_t>& GetPartCounts() const { return m_counts; }
    const std::vector<Pt>& GetPoints() const { return m_points; }
    // Index of the first point of a part.
    size_t PartStart(int32_t part) const {
        size_t start = 0;
        for (int32_t i = 0; i < part; ++i) start += static_cast<size_t>(m_counts[static_cast<size_t>(i)]);
        return start;
    }

    void AddPart(const std::vector<Pt>& points) {
        m_counts.push_back(static_cast<int32_t>(points.size()));
        m_points.insert(m_points.end(), points.begin(), points.end());
        ComputeBounds();
    }
    // False (geometry unchanged) unless the counts are not negative and add up to the points.
    bool SetParts(std::vector<int32_t> counts, std::vector<Pt> points) {
        uint64_t sum = 0;
        for (int32_t c : counts) {
            if (c < 0) return false;
            sum += static_cast<uint64_t>(c);
        }
        if (sum != points.size()) return false;
        m_counts = std::move(counts);
        m_points = std::move(points);
        ComputeBounds();
        return true;
    }
    void RemoveAll() {
        m_counts.clear();
        m_points.clear();
        ComputeBounds();
    }

    // Bytes of the part count and the point counts, which stay plain when the points are coded.
    size_t GetCountsSize() const { return 4 + 4 * m_counts.size(); }
    void AppendCounts(std::vector<uint8_t>& out) const {
        vrbase::ByteWriter w(out);
        w.I32(GetPartCount());
        for (int32_t c : m_counts) w.I32(c);
    }
    void AppendData(std::vector<uint8_t>& out) const override {
        AppendCounts(out);
        vrbase::ByteWriter w(out);
        for (const Pt& p : m_points) vrelem::PartPoint<Pt>::Write(w, p);
    }
    size_t GetDataSize() const override { return GetCountsSize() + kPointBytes * m_points.size(); }
    bool SetData(const uint8_t* bytes, size_t length) override {
        vrbase::ByteReader r(bytes, length);
        std::vector<int32_t> counts;
        uint64_t total = 0;
        if (!ReadCounts(r, counts, total) || total * kPointBytes != r.Remaining()) return false;
        std::vector<Pt> points(static_cast<size_t>(total));
        for (Pt& p : points) {
            if (!vrelem::PartPoint<Pt>::Read(r, p)) return false;
        }
        return SetParts(std::move(counts), std::move(points));
    }
    // Reads P and the point counts; checks only that the counts are sane and fit in what the reader holds
    // for the smallest point form (bytesPerPoint).
    static bool ReadCounts(vrbase::ByteReader& r, std::vector<int32_t>& counts, uint64_t& total,
                           size_t minBytesPerPoint = kPointBytes) {
        int32_t parts;
        if (!r.I32(parts) || parts < 0 || static_cast<uint64_t>(parts) * 4 > r.Remaining()) return false;
        counts.resize(static_cast<size_t>(parts));
        total = 0;
        for (int32_t& c : counts) {
            if (!r.I32(c) || c < 0) return false;
            total += static_cast<uint64_t>(c);
        }
        return total <= std::numeric_limits<int32_t>::max() && total * minBytesPerPoint <= r.Remaining();
    }

    bool HasFiniteCoordinates() const override {
        for (const Pt& p : m_points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
            if constexpr (vrelem::PartPoint<Pt>::kHasZ)
                if (!std::isfinite(p.z)) return false;
        }
        return true;
    }
    void ComputeBounds() override {
        BeginBounds();
        for (const Pt& p : m_points) {
            Extend(p.x, p.y);
            if constexpr (vrelem::PartPoint<Pt>::kHasZ) ExtendZ(p.z);
        }
    }
    std::unique_ptr<CElemGeometry> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

    // The x, y of the points, for the measures, the coder and GEOS.
    std::vector<CPoint2D> GetPoints2D() const {
        std::vector<CPoint2D> out;
        out.reserve(m_points.size());
        for (const Pt& p : m_points) out.emplace_back(p.x, p.y);
        return out;
    }
    // Sets the x, y of the points, keeping their z or m; false unless the number of points matches.
    bool SetPoints2D(const CPoint2D* xy, size_t n) {
        if (n != m_points.size()) return false;
        for (size_t i = 0; i < n; ++i) m_points[i].x = xy[i].x, m_points[i].y = xy[i].y;
        ComputeBounds();
        return true;
    }

protected:
    // The parts as runs over a copy of the x, y.
    std::vector<vrelem::PointRun> Runs(const std::vector<CPoint2D>& xy) const {
        std::vector<vrelem::PointRun> runs;
        size_t start = 0;
        for (int32_t c : m_counts) {
            runs.push_back({xy.data() + start, static_cast<size_t>(c)});
            start += static_cast<size_t>(c);
        }
        return runs;
    }

    std::vector<int32_t> m_counts;
    std::vector<Pt> m_points;
};
