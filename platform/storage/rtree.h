#pragma once
// A static R-tree of record bounds, bulk-loaded by sort-tile-recursive packing. Items are kept in tree
// order, so every node covers one contiguous run of items; deleting marks an item, it does not repack.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"
#include "platform/toolkit/byte_array_ex.h"
#include "platform/toolkit/rect2d.h"

struct VrRTreeItem {
    LONG entry = 0;  // entry number in the dataset's ID/position index
    CRect2D bounds;
};

class CVrRTree {
public:
    // Builds from the items (entries below 0 are left out). bounds is the dataset's extent, kept as given:
    // items outside it are indexed like any other. capacity is the node fan-out (2..4096); isPoint marks a
    // tree of point records. False (tree empty) for a capacity outside that range.
    BOOL Create(const VrRTreeItem* items, LONG count, const CRect2D& bounds, int capacity, BOOL isPoint);
    BOOL Create(const std::vector<VrRTreeItem>& items, const CRect2D& bounds, int capacity, BOOL isPoint) {
        return Create(items.data(), LONG(items.size()), bounds, capacity, isPoint);
    }
    // Appends to certain the entries whose bounds lie inside bounds (edges included), and to maybe those
    // whose bounds only meet it. A rectangle that is not normalised meets nothing, and an item with the null
    // rectangle (no bounds) is never a hit, though it stays in the tree until deleted.
    void Query(const CRect2D& bounds, std::vector<LONG>& certain, std::vector<LONG>& maybe) const;
    // Removes the item of entry; bounds (its bounds when it was indexed) guide the search. False when the
    // tree has no such entry.
    BOOL Delete(const CRect2D& bounds, LONG entry);
    void Destroy();

    // Versioned, length-checked and checksummed form; Load leaves the tree as it was when the bytes do not
    // hold up.
    BOOL Store(CVrByteArrayEx& bytes) const;
    BOOL Load(const CVrByteArrayEx& bytes) { return Load(bytes.GetData(), size_t(bytes.GetSize())); }
    BOOL Load(const uint8_t* data, size_t size);

    LONG GetCount() const { return m_live; }
    const CRect2D& GetBounds() const { return m_bounds; }
    int GetCapacity() const { return m_capacity; }
    BOOL IsPoint() const { return m_point; }
    // Heap bytes held.
    size_t MemoryBytes() const;

private:
    void BuildLevels();
    void EmitRun(size_t first, size_t last, std::vector<LONG>& out) const;

    int m_capacity = 5;
    BOOL m_point = FALSE;
    CRect2D m_bounds;
    std::vector<double> m_box;                  // per item in tree order: min x, min y, max x, max y
    std::vector<LONG> m_entry;                  // per item; -1 once deleted
    std::vector<std::vector<double>> m_levels;  // node boxes, leaves' parents first, root last
    LONG m_live = 0;
};
