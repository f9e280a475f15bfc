/*
 * Files record numbers in a sparse map from cell keys to entry lists, and answers a rectangle
 * query with entries that surely match and entries the caller must still check. GetIndex turns
 * bounds into a key, which the caller passes to Add; the bounds themselves are not kept, so a key
 * has meaning only for the extent and level it was computed with. GetIndex and CellBox descend
 * through the same halving, so a query sees exactly the cell that the key was chosen for. Store
 * writes the map in key order, and Load insists on that order while it rebuilds the counters.
 */
#include "platform/storage/qtree.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "platform/base/byte_io.h"

namespace {

constexpr char kMagic[4] = {'V', 'R', 'Q', 'T'};
constexpr uint32_t kVersion = 1;

// Counts the base-4 digits after the leading one: 1 gives 0, 6 gives 1, and 27 gives 2 (27, 6, 1).
// Keys 2 and 3 also give 0, so ValidKey has to check the range as well.
int Depth(LONG key) {
    int d = 0;
    while (key >= 4) key >>= 2, ++d;
    return d;
}

// The quadrant q of box, by the same arithmetic everywhere so that keys and cell boxes agree exactly.
void Child(const double in[4], int q, double out[4]) {
    // Boxes are left, bottom, right, top. Each side is halved before adding, so that the sum of
    // two huge coordinates cannot overflow.
    double mx = in[0] / 2 + in[2] / 2, my = in[1] / 2 + in[3] / 2;
    out[0] = (q & 1) ? mx : in[0];
    out[2] = (q & 1) ? in[2] : mx;
    out[1] = (q & 2) ? my : in[1];
    out[3] = (q & 2) ? in[3] : my;
}

// Edges are inclusive here and in Meets: a box holds itself, and boxes that only touch do meet. A
// NaN makes either answer false.
bool Holds(const double* o, const double* i) {
    return o[0] <= i[0] && i[2] <= o[2] && o[1] <= i[1] && i[3] <= o[3];
}
bool Meets(const double* a, const double* b) {
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

}  // namespace

BOOL CVrQTreeManager::Create(int level) {
    Delete();
    m_level = std::clamp(level, 0, kMaxLevel);
    return TRUE;
}

void CVrQTreeManager::Delete() {
    m_cells.clear();
    m_count = 0;
    m_maxEntry = -1;
}

void CVrQTreeManager::SetEntireBounds(const CRect2D& bounds) {
    if (bounds == m_extent) return;
    m_extent = bounds;
    std::vector<LONG> moved;
    for (auto& [key, entries] : m_cells)
        if (key != 1) moved.insert(moved.end(), entries.begin(), entries.end());
    if (moved.empty()) return;
    // Taken out before Delete clears the map. Adding everything again through Add recounts the
    // entries and keeps one copy of an entry that was filed in several cells.
    std::vector<LONG> root = std::move(m_cells[1]);
    Delete();
    for (LONG e : root) Add(1, e);
    for (LONG e : moved) Add(1, e);
}

bool CVrQTreeManager::ValidKey(LONG key) const {
    if (key < 1) return false;
    int d = Depth(key);
    // At depth 1 the keys 4 to 7 pass, while 8 to 15 have a wrong leading digit. The bound is
    // computed in 64 bits because at depth 15 it is 2^31.
    return d <= m_level && int64_t(key) < (int64_t(2) << (2 * d));
}

void CVrQTreeManager::CellBox(LONG key, double box[4]) const {
    box[0] = m_extent.left, box[1] = m_extent.bottom, box[2] = m_extent.right, box[3] = m_extent.top;
    // Reads the quadrants from the highest digit down: key 27 is 1, 2, 3 in base 4, so the
    // north-west quarter and then the north-east quarter of that.
    for (int d = Depth(key) - 1; d >= 0; --d) {
        double parent[4] = {box[0], box[1], box[2], box[3]};
        Child(parent, int((key >> (2 * d)) & 3), box);
    }
}

// Reversed bounds are put in order first. With extent 0..8 both ways and level 2, x 1..2 and y
// 5..6 fit quadrant 2 (key 6), then quadrant 0 of that cell (key 24).
LONG CVrQTreeManager::GetIndex(const CRect2D& bounds) const {
    double cell[4] = {m_extent.left, m_extent.bottom, m_extent.right, m_extent.top};
    const double b[4] = {std::fmin(bounds.left, bounds.right), std::fmin(bounds.bottom, bounds.top),
                         std::fmax(bounds.left, bounds.right), std::fmax(bounds.bottom, bounds.top)};
    for (double v : cell)
        if (!std::isfinite(v)) return 1;
    if (!(cell[0] < cell[2] && cell[1] < cell[3]) || !Holds(cell, b)) return 1;
    LONG key = 1;
    for (int d = 0; d < m_level; ++d) {
        int q = 0;
        double child[4];
        // The first quadrant that holds the box wins, so a point on a shared edge gets the same
        // key each time. A box across a middle line fits none and stays at the current cell.
        for (; q < 4; ++q) {
            Child(cell, q, child);
            if (Holds(child, b)) break;
        }
        if (q == 4) break;
        key = key * 4 + q;
        std::copy(child, child + 4, cell);
    }
    return key;
}

BOOL CVrQTreeManager::Add(LONG key, LONG entry) {
    if (!ValidKey(key) || entry < 0 || m_count == 0x7fffffff) return FALSE;
    std::vector<LONG>& cell = m_cells[key];
    // An entry above m_maxEntry cannot be in the cell yet, so entries added in ascending order
    // skip the search.
    if (entry <= m_maxEntry && std::find(cell.begin(), cell.end(), entry) != cell.end()) return TRUE;
    cell.push_back(entry);
    ++m_count;
    m_maxEntry = std::max(m_maxEntry, entry);
    return TRUE;
}

BOOL CVrQTreeManager::Delete(LONG key, LONG entry) {
    auto drop = [&](std::map<LONG, std::vector<LONG>>::iterator it) {
        auto& cell = it->second;
        auto pos = std::find(cell.begin(), cell.end(), entry);
        if (pos == cell.end()) return false;
        cell.erase(pos);
        // No empty cell stays in the map, as Load refuses a cell without entries. The erase ends
        // the iterator, so callers return straight after a successful drop.
        if (cell.empty()) m_cells.erase(it);
        --m_count;
        return true;
    };
    auto it = m_cells.find(key);
    if (it != m_cells.end() && drop(it)) return TRUE;
    for (it = m_cells.begin(); it != m_cells.end(); ++it)
        if (drop(it)) return TRUE;
    return FALSE;
}

void CVrQTreeManager::Query(const CRect2D& bounds, std::vector<LONG>& certain,
                            std::vector<LONG>& maybe) const {
    if (bounds.left > bounds.right || bounds.bottom > bounds.top) return;
    const double q[4] = {bounds.left, bounds.bottom, bounds.right, bounds.top};
    for (const auto& [key, entries] : m_cells) {
        std::vector<LONG>* out = &maybe;
        // Root entries may lie anywhere, even outside the extent, so they are never certain and
        // never skipped.
        if (key != 1) {
            double box[4];
            CellBox(key, box);
            if (!Meets(q, box)) continue;
            // An entry's bounds lie within its cell, so a query that holds the cell holds the
            // entry too.
            if (Holds(q, box)) out = &certain;
        }
        out->insert(out->end(), entries.begin(), entries.end());
    }
}

BOOL CVrQTreeManager::Store(CVrByteArrayEx& bytes) const {
    std::vector<uint8_t>& out = bytes.vector();
    out.clear();
    vrbase::ByteWriter w(out);
    w.Bytes(kMagic, 4);
    w.U32(kVersion);
    w.I32(m_level);
    w.F64(m_extent.left), w.F64(m_extent.top), w.F64(m_extent.right), w.F64(m_extent.bottom);
    w.U32(uint32_t(m_cells.size()));
    for (const auto& [key, entries] : m_cells) {
        w.I32(key);
        w.U32(uint32_t(entries.size()));
        for (LONG e : entries) w.I32(e);
    }
    w.U32(uint32_t(crc32(0, out.data(), uInt(out.size()))));
    return TRUE;
}

BOOL CVrQTreeManager::Load(const uint8_t* data, size_t size) {
    if (!data || size < 4) return FALSE;
    vrbase::ByteReader check(data + size - 4, 4);
    uint32_t crc = 0;
    check.U32(crc);
    if (crc != uint32_t(crc32(0, data, uInt(size - 4)))) return FALSE;
    vrbase::ByteReader r(data, size - 4);
    uint32_t version = 0, cells = 0;
    // Everything is read into a separate tree that replaces this one only at the end, so a refusal
    // halfway changes nothing.
    CVrQTreeManager t;
    if (!r.Match(kMagic, 4) || !r.U32(version) || version != kVersion || !r.I32(t.m_level) || t.m_level < 0 ||
        t.m_level > kMaxLevel || !r.F64(t.m_extent.left) || !r.F64(t.m_extent.top) ||
        !r.F64(t.m_extent.right) || !r.F64(t.m_extent.bottom) || !r.U32(cells))
        return FALSE;
    // Each cell takes at least 12 bytes, which bounds the count before anything is allocated.
    if (cells > r.Remaining() / 12) return FALSE;
    LONG last = 0;
    for (uint32_t c = 0; c < cells; ++c) {
        int32_t key = 0;
        uint32_t n = 0;
        // Strictly rising keys rule out a cell given twice, and the check of n against the bytes
        // left comes before the resize that relies on it.
        if (!r.I32(key) || !r.U32(n) || key <= last || !t.ValidKey(key) || n == 0 || n > r.Remaining() / 4)
            return FALSE;
        last = key;
        std::vector<LONG>& cell = t.m_cells[key];
        cell.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            if (!r.I32(cell[i]) || cell[i] < 0) return FALSE;
            // The highest entry is not stored, so it is found again here; Add needs it to
            // recognise duplicates.
            t.m_maxEntry = std::max(t.m_maxEntry, cell[i]);
        }
        if (uint64_t(t.m_count) + n > 0x7fffffffu) return FALSE;
        t.m_count += LONG(n);
    }
    if (r.Remaining() != 0) return FALSE;
    *this = std::move(t);
    return TRUE;
}
