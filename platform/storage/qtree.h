#pragma once
// The quad tree of records added or moved since the R-tree was built. A record is keyed by the deepest cell
// (down to the tree's level) of the whole extent that holds its bounds; bounds that no cell holds, the
// extent's outside included, get the root key 1. A cell's children are key * 4 + quadrant (bit 0 east,
// bit 1 north), so a key of depth d lies in [4^d, 2 * 4^d).
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/types.h"
#include "platform/toolkit/byte_array_ex.h"
#include "platform/toolkit/rect2d.h"

class CVrQTreeManager {
public:
    static constexpr int kMaxLevel = 15;  // keys stay within 31 bits

    // Empties the tree and sets its depth (clamped to 0..kMaxLevel).
    BOOL Create(int level);
    // The extent that cells divide. Entries already held move to the root key, which every query offers as
    // a candidate, since their cells would mean other places now.
    void SetEntireBounds(const CRect2D& bounds);
    const CRect2D& GetEntireBounds() const { return m_extent; }
    int GetLevel() const { return m_level; }

    LONG GetIndex(const CRect2D& bounds) const;
    // False for a key that is no cell of this tree or an entry below 0; adding a pair twice keeps one.
    BOOL Add(LONG key, LONG entry);
    // Removes the entry from the key's cell (from any cell when it is not there); false when absent.
    BOOL Delete(LONG key, LONG entry);
    // Removes every entry; level and extent stay.
    void Delete();
    LONG GetKeyNum() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }
    // Entries of cells inside bounds go to certain, of cells that meet it (and of the root) to maybe.
    void Query(const CRect2D& bounds, std::vector<LONG>& certain, std::vector<LONG>& maybe) const;

    // Versioned, length-checked and checksummed, with level and extent; Load leaves the tree as it was
    // when the bytes do not hold up.
    BOOL Store(CVrByteArrayEx& bytes) const;
    BOOL Load(const CVrByteArrayEx& bytes) { return Load(bytes.GetData(), size_t(bytes.GetSize())); }
    BOOL Load(const uint8_t* data, size_t size);

private:
    bool ValidKey(LONG key) const;
    void CellBox(LONG key, double box[4]) const;

    int m_level = 0;
    CRect2D m_extent;
    std::map<LONG, std::vector<LONG>> m_cells;
    LONG m_count = 0;
    // No cell holds an entry above this, so that adding a new highest entry needs no search of its cell.
    LONG m_maxEntry = -1;
};
