#include "platform/storage/rtree.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "platform/base/byte_io.h"

namespace {

constexpr char kMagic[4] = {'V', 'R', 'R', 'T'};
constexpr uint32_t kVersion = 1;
constexpr size_t kItemBytes = 4 + 4 * 8;
constexpr size_t kHeaderBytes = 4 + 4 + 4 + 4 + 4 * 8 + 4;

bool Meets(const double* q, const double* b) {
    return q[0] <= b[2] && b[0] <= q[2] && q[1] <= b[3] && b[1] <= q[3];
}
// The null rectangle (all four 0) stands for no bounds: it meets nothing, and no node box takes it in.
bool IsNull(const double* b) {
    return b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
}
bool Holds(const double* q, const double* b) {
    return q[0] <= b[0] && b[2] <= q[2] && q[1] <= b[1] && b[3] <= q[3];
}

// fmin and fmax, inline: a NaN gives way to the other value.
inline double Min(double a, double b) {
    return a < b || std::isnan(b) ? a : b;
}
inline double Max(double a, double b) {
    return a > b || std::isnan(b) ? a : b;
}

// Sort key of a box: its centre, with values that do not order (NaN) put at 0.
double Centre(double lo, double hi) {
    double c = lo / 2 + hi / 2;
    return std::isnan(c) ? 0.0 : c;
}

// Centres mapped onto 32 bits over their own range. Only the order of the keys shapes the packing, and
// centres closer than 2^-32 of the range may land in either order.
class Quantiser {
public:
    Quantiser(double lo, double hi) : m_lo(lo) {
        double range = hi - lo;
        m_scale = range > 0 && std::isfinite(range) ? 4294967295.0 / range : 0.0;
    }
    uint32_t operator()(double c) const {
        double q = (c - m_lo) * m_scale;
        if (!(q > 0)) return 0;  // NaN too
        return q >= 4294967295.0 ? 0xffffffffu : uint32_t(q);
    }

private:
    double m_lo, m_scale;
};

// Stable LSD radix sort of the n words by their high 32 bits: 11-bit digits for long runs, bytes for short
// ones, whose counts stay in the first cache. A digit that is the same in every word costs no pass. tmp
// holds n words of scratch; the sorted words end in words.
void SortByHigh32(uint64_t* words, size_t n, uint64_t* tmp, std::vector<size_t>& count) {
    const int bits = n > 65536 ? 11 : 8, passes = (32 + bits - 1) / bits;
    const size_t buckets = size_t(1) << bits, mask = buckets - 1;
    count.assign(size_t(passes) * buckets, 0);
    for (size_t k = 0; k < n; ++k)
        for (int p = 0; p < passes; ++p)
            ++count[size_t(p) * buckets + ((words[k] >> (32 + p * bits)) & mask)];
    uint64_t *from = words, *to = tmp;
    for (int p = 0; p < passes; ++p) {
        size_t* c = &count[size_t(p) * buckets];
        if (std::find(c, c + buckets, n) != c + buckets) continue;
        size_t sum = 0;
        for (size_t b = 0; b < buckets; ++b) sum += std::exchange(c[b], sum);
        const int shift = 32 + p * bits;
        for (size_t k = 0; k < n; ++k) to[c[(from[k] >> shift) & mask]++] = from[k];
        std::swap(from, to);
    }
    if (from != words) std::copy(from, from + n, words);
}

}  // namespace

void CVrRTree::Destroy() {
    m_box.clear();
    m_box.shrink_to_fit();
    m_entry.clear();
    m_entry.shrink_to_fit();
    m_levels.clear();
    m_live = 0;
}

BOOL CVrRTree::Create(const VrRTreeItem* items, LONG count, const CRect2D& bounds, int capacity,
                      BOOL isPoint) {
    Destroy();
    if (capacity < 2 || capacity > 4096) return FALSE;
    m_capacity = capacity;
    m_point = isPoint ? TRUE : FALSE;
    m_bounds = bounds;
    // Sort-tile-recursive: vertical slices by x, then runs of one leaf by y inside each slice. Items are
    // ordered by radix sorts of quantised centres, which cost a few passes over the keys; the items
    // themselves are read in order twice and gathered once at the end.
    const size_t total = items ? size_t(std::max<LONG>(count, 0)) : 0;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    size_t n = 0;
    for (size_t i = 0; i < total; ++i) {
        if (items[i].entry < 0) continue;
        ++n;
        const CRect2D& r = items[i].bounds;
        const double c[2] = {Centre(r.left, r.right), Centre(r.bottom, r.top)};
        for (int a = 0; a < 2; ++a)
            if (std::isfinite(c[a])) lo[a] = Min(lo[a], c[a]), hi[a] = Max(hi[a], c[a]);
    }
    const size_t m = size_t(capacity);
    const size_t leaves = (n + m - 1) / m;
    const size_t slices = size_t(std::ceil(std::sqrt(double(leaves))));
    const size_t perSlice = std::max<size_t>(1, slices) * m;
    const Quantiser qx(lo[0], hi[0]), qy(lo[1], hi[1]);

    // By x, each word {key, item}; the y keys wait by item.
    std::vector<uint64_t> words(n), tmp(n);
    std::vector<uint32_t> yKey(total);
    std::vector<size_t> counts;
    for (size_t i = 0, k = 0; i < total; ++i) {
        if (items[i].entry < 0) continue;
        const CRect2D& r = items[i].bounds;
        words[k++] = uint64_t(qx(Centre(r.left, r.right))) << 32 | i;
        yKey[i] = qy(Centre(r.bottom, r.top));
    }
    SortByHigh32(words.data(), n, tmp.data(), counts);
    // Each slice, a run of the x order, by y.
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(&yKey[uint32_t(words[k + kAhead])]);
        const uint32_t item = uint32_t(words[k]);
        words[k] = uint64_t(yKey[item]) << 32 | item;
    }
    yKey = {};
    for (size_t s = 0; s < n; s += perSlice)
        SortByHigh32(&words[s], std::min(perSlice, n - s), tmp.data(), counts);
    tmp = {};

    m_box.resize(4 * n);
    m_entry.resize(n);
    for (size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(&items[uint32_t(words[k + kAhead])]);
        const VrRTreeItem& it = items[uint32_t(words[k])];
        const CRect2D& r = it.bounds;
        double* b = &m_box[4 * k];
        b[0] = Min(r.left, r.right), b[1] = Min(r.bottom, r.top);
        b[2] = Max(r.left, r.right), b[3] = Max(r.bottom, r.top);
        m_entry[k] = it.entry;
    }
    m_live = LONG(n);
    BuildLevels();
    return TRUE;
}

void CVrRTree::BuildLevels() {
    m_levels.clear();
    const size_t m = size_t(m_capacity);
    const std::vector<double>* below = &m_box;
    size_t count = m_entry.size();
    while (count > 1 || (m_levels.empty() && count == 1)) {
        size_t nodes = (count + m - 1) / m;
        std::vector<double> level(4 * nodes);
        for (size_t i = 0; i < nodes; ++i) {
            double* b = &level[4 * i];
            b[0] = b[1] = INFINITY, b[2] = b[3] = -INFINITY;
            for (size_t c = i * m; c < std::min(count, (i + 1) * m); ++c) {
                const double* cb = &(*below)[4 * c];
                if (m_levels.empty() && IsNull(cb)) continue;
                b[0] = Min(b[0], cb[0]), b[1] = Min(b[1], cb[1]);
                b[2] = Max(b[2], cb[2]), b[3] = Max(b[3], cb[3]);
            }
        }
        m_levels.push_back(std::move(level));
        below = &m_levels.back();
        count = nodes;
    }
}

void CVrRTree::EmitRun(size_t first, size_t last, std::vector<LONG>& out) const {
    for (size_t i = first; i < last; ++i)
        if (m_entry[i] >= 0 && !IsNull(&m_box[4 * i])) out.push_back(m_entry[i]);
}

void CVrRTree::Query(const CRect2D& bounds, std::vector<LONG>& certain, std::vector<LONG>& maybe) const {
    if (m_levels.empty() || bounds.left > bounds.right || bounds.bottom > bounds.top) return;
    const double q[4] = {bounds.left, bounds.bottom, bounds.right, bounds.top};
    const size_t m = size_t(m_capacity), n = m_entry.size();
    // Items under a node of level L: a run of m^(L+1), capped at n.
    std::vector<size_t> span(m_levels.size());
    for (size_t l = 0, s = m; l < span.size(); ++l, s = std::min(n, s * m)) span[l] = s;
    struct Visit {
        size_t level, node;
    };
    std::vector<Visit> stack{{m_levels.size() - 1, 0}};
    while (!stack.empty()) {
        Visit v = stack.back();
        stack.pop_back();
        const double* b = &m_levels[v.level][4 * v.node];
        if (!Meets(q, b)) continue;
        if (Holds(q, b)) {
            EmitRun(v.node * span[v.level], std::min(n, (v.node + 1) * span[v.level]), certain);
            continue;
        }
        if (v.level > 0) {
            size_t below = m_levels[v.level - 1].size() / 4;
            for (size_t c = v.node * m; c < std::min(below, (v.node + 1) * m); ++c)
                stack.push_back({v.level - 1, c});
            continue;
        }
        for (size_t i = v.node * m; i < std::min(n, (v.node + 1) * m); ++i) {
            const double* ib = &m_box[4 * i];
            if (m_entry[i] < 0 || IsNull(ib) || !Meets(q, ib)) continue;
            (Holds(q, ib) ? certain : maybe).push_back(m_entry[i]);
        }
    }
}

BOOL CVrRTree::Delete(const CRect2D& bounds, LONG entry) {
    if (entry < 0 || m_levels.empty()) return FALSE;
    const double q[4] = {std::fmin(bounds.left, bounds.right), std::fmin(bounds.bottom, bounds.top),
                         std::fmax(bounds.left, bounds.right), std::fmax(bounds.bottom, bounds.top)};
    const size_t m = size_t(m_capacity), n = m_entry.size();
    size_t found = n;
    std::vector<std::pair<size_t, size_t>> stack{{m_levels.size() - 1, 0}};
    while (!stack.empty() && found == n) {
        auto [level, node] = stack.back();
        stack.pop_back();
        if (!Meets(q, &m_levels[level][4 * node])) continue;
        if (level > 0) {
            size_t below = m_levels[level - 1].size() / 4;
            for (size_t c = node * m; c < std::min(below, (node + 1) * m); ++c)
                stack.push_back({level - 1, c});
            continue;
        }
        for (size_t i = node * m; i < std::min(n, (node + 1) * m) && found == n; ++i)
            if (m_entry[i] == entry) found = i;
    }
    // The bounds only narrow the search: stale bounds still find the entry, by a scan.
    if (found == n) found = size_t(std::find(m_entry.begin(), m_entry.end(), entry) - m_entry.begin());
    if (found == n) return FALSE;
    m_entry[found] = -1;
    --m_live;
    return TRUE;
}

size_t CVrRTree::MemoryBytes() const {
    size_t bytes = m_box.capacity() * sizeof(double) + m_entry.capacity() * sizeof(LONG);
    for (const auto& l : m_levels) bytes += l.capacity() * sizeof(double);
    return bytes;
}

BOOL CVrRTree::Store(CVrByteArrayEx& bytes) const {
    std::vector<uint8_t>& out = bytes.vector();
    out.clear();
    out.reserve(kHeaderBytes + size_t(m_live) * kItemBytes + 4);
    vrbase::ByteWriter w(out);
    w.Bytes(kMagic, 4);
    w.U32(kVersion);
    w.I32(m_capacity);
    w.I32(m_point ? 1 : 0);
    w.F64(m_bounds.left), w.F64(m_bounds.top), w.F64(m_bounds.right), w.F64(m_bounds.bottom);
    w.U32(uint32_t(m_live));
    for (size_t i = 0; i < m_entry.size(); ++i) {
        if (m_entry[i] < 0) continue;
        w.I32(m_entry[i]);
        for (int k = 0; k < 4; ++k) w.F64(m_box[4 * i + size_t(k)]);
    }
    w.U32(uint32_t(crc32(0, out.data(), uInt(out.size()))));
    return TRUE;
}

BOOL CVrRTree::Load(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderBytes + 4) return FALSE;
    vrbase::ByteReader check(data + size - 4, 4);
    uint32_t crc = 0;
    check.U32(crc);
    if (crc != uint32_t(crc32(0, data, uInt(size - 4)))) return FALSE;
    vrbase::ByteReader r(data, size - 4);
    uint32_t version = 0, count = 0;
    int32_t capacity = 0, point = 0;
    CRect2D bounds;
    if (!r.Match(kMagic, 4) || !r.U32(version) || version != kVersion || !r.I32(capacity) || !r.I32(point) ||
        !r.F64(bounds.left) || !r.F64(bounds.top) || !r.F64(bounds.right) || !r.F64(bounds.bottom) ||
        !r.U32(count))
        return FALSE;
    if (capacity < 2 || capacity > 4096 || (point != 0 && point != 1) || count > 0x7fffffffu ||
        r.Remaining() != size_t(count) * kItemBytes)
        return FALSE;
    std::vector<double> box(4 * size_t(count));
    std::vector<LONG> entry(count);
    for (size_t i = 0; i < count; ++i) {
        if (!r.I32(entry[i]) || entry[i] < 0) return FALSE;
        double* b = &box[4 * i];
        for (int k = 0; k < 4; ++k) r.F64(b[k]);
        if (!(b[0] <= b[2] && b[1] <= b[3]) &&
            !(std::isnan(b[0]) || std::isnan(b[1]) || std::isnan(b[2]) || std::isnan(b[3])))
            return FALSE;
    }
    m_capacity = capacity;
    m_point = point ? TRUE : FALSE;
    m_bounds = bounds;
    m_box = std::move(box);
    m_entry = std::move(entry);
    m_live = LONG(count);
    BuildLevels();
    return TRUE;
}
