// The openings that select records by place: within a rectangle (type 1), of an ID list within a rectangle
// (type 5) and in a spatial relation with a query geometry (types 10 to 31). Candidates come from the
// packed R-tree and the quad tree of later changes, are narrowed by the attribute condition when there is
// one, tested, and set in the filter bitmap.
#include <algorithm>
#include <vector>

#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/element/geometry.h"
#include "platform/toolkit/error_msg.h"

namespace {

CRect2D Normalised(CRect2D r) {
    r.NormalizeGeoRect();
    return r;
}

// In position order, so that their index entries and records are read in the order the streams hold them
// (entries that share a page of the store one after another) rather than in the trees' order.
void Append(CVrLongArray& to, std::vector<LONG>& from) {
    std::sort(from.begin(), from.end());
    for (LONG p : from) to.Add(p);
}

// Reads the VrID of every row of the stored definition's statement, ascending. False (the exception
// handed on) when the cursor cannot be opened or read.
bool ReadAttributeList(CDaoRecordset& cursor, const CString& idField, std::vector<long>& ids) {
    ids.clear();
    try {
        if (cursor.IsEOF() && cursor.IsBOF()) return true;
        cursor.MoveLast();
        ids.reserve(size_t(std::max<long>(cursor.GetRecordCount(), 0)));
        for (cursor.MoveFirst(); !cursor.IsEOF(); cursor.MoveNext()) {
            COleVariant v = cursor.GetFieldValue(idField.c_str()), id;
            if (VariantChangeType(&id, &v, 0, VT_I4) == S_OK) ids.push_back(id.lVal);
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        ids.clear();
        return false;
    }
    std::sort(ids.begin(), ids.end());
    return true;
}

}  // namespace

// Binary search over ids[lo..hi], both ends included, giving the index or -1. The first test also
// ends a call with lo above hi before the array is read. For {2, 5, 9} and key 9 the middle value
// is 5, lo moves to 2 and index 2 is returned.
int CKvtRecordsetPlus::FindSortedID(long* ids, long key, int lo, int hi) {
    if (!ids || lo > hi || key < ids[lo] || key > ids[hi]) return -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (ids[mid] == key) return mid;
        if (ids[mid] < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Selects candidates without reading any geometry. With filtered set the sorted ID list alone
// decides, and an empty list selects nothing, since it means a condition no row met; otherwise
// each entry still holding an ID is taken.
void CKvtRecordsetPlus::CheckCertainKeys(CVrLongArray& candidates, int filtered, long* ids, long idCount) {
    for (int i = 0; i < candidates.GetSize(); ++i) {
        const long position = candidates.GetAt(i);
        const long id = RecordStore().EntryID(position);
        if (filtered) {
            if (idCount <= 0) return;
            if (FindSortedID(ids, id, 0, int(idCount - 1)) < 0) continue;
        } else if (id == -1) {
            continue;
        }
        AddToFilter(position);
    }
}

// Takes candidates whose own bounds still have to be tested. kModeNoBoundsTest accepts them
// untested, so the answer may then hold records outside the rectangle.
void CKvtRecordsetPlus::CheckMaybeKeys(CVrLongArray& candidates, CRect2D& bounds, int filtered, long* ids,
                                       long idCount) {
    if (GetMode() & CVrQueryDef::kModeNoBoundsTest)
        return CheckCertainKeys(candidates, filtered, ids, idCount);
    CElemGeometry* geometry = nullptr;
    for (int i = 0; i < candidates.GetSize(); ++i) {
        const long position = candidates.GetAt(i);
        long id = 0, offset = -1;
        RecordStore().Entry(position, id, offset);
        if (id == -1) continue;
        // The ID test first: it costs no read of the geometry stream.
        if (filtered) {
            if (idCount <= 0) break;
            if (FindSortedID(ids, id, 0, int(idCount - 1)) < 0) continue;
        }
        CRect2D record;
        double minZ = 0, maxZ = 0;
        if (!GetGeometryBoundsDirectly(offset, record, minZ, maxZ)) continue;
        // This result is replaced when the record's rectangle is null. The geometry itself is then
        // read, HasBounds tells a real one at the origin from one without bounds, and the origin
        // has to lie in the rectangle, edges included: 0 to 10 contains it, 1 to 10 does not. The
        // comparisons need normalised bounds.
        bool meets = bounds.IsIntersect(record);
        // The null rectangle is also the bounds of a geometry exactly at the origin.
        if (record.IsRectNull())
            meets = GetGeometryDirectly(offset, geometry) && geometry && geometry->HasBounds() &&
                    bounds.left <= 0 && 0 <= bounds.right && bounds.bottom <= 0 && 0 <= bounds.top;
        if (meets) AddToFilter(position);
    }
    delete geometry;
}

int CKvtRecordsetPlus::OpenAttributeList(std::vector<long>& ids) {
    try {
        OpenSqlCursor(dbOpenDynaset, BuildSql(m_QueryDef), kSpatialSqlCursor);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return ReadAttributeList(m_DaoRecordset, m_strIDFieldName, ids) ? 1 : 0;
}

// The start values lie outside the range of positions, so the first one counted becomes both
// minimum and maximum. The filter bitmap is not touched, which CreateWithSpatialQuery relies on
// when it resets between its two passes.
void CKvtRecordsetPlus::ResetSelection() {
    m_nRecordCount = 0;
    m_nMinPos = 2147483647;
    m_nMaxPos = -1;
}

// The union equals the rectangle exactly when the dataset's bounds lie inside it: for a dataset
// from 0 to 100, a rectangle from 0 to 100 passes, while 0 to 99 gives a larger union. The callers
// then skip the trees.
bool CKvtRecordsetPlus::CoversDataset(const CRect2D& bounds) {
    CRect2D united;
    united.UnionRect(GetKvtDataset()->GetBounds(), bounds);
    return united == bounds;
}

void CKvtRecordsetPlus::GatherFromTrees(CRect2D& bounds, int filtered, long* ids, long idCount) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    std::vector<LONG> certain, maybe;
    CVrLongArray list;
    // The trees append to these lists, so they are emptied after the R-tree round; otherwise the
    // quad tree round would test the same positions again.
    auto check = [&] {
        Append(list, certain);
        CheckCertainKeys(list, filtered, ids, idCount);
        list.RemoveAll();
        Append(list, maybe);
        CheckMaybeKeys(list, bounds, filtered, ids, idCount);
        list.RemoveAll();
        certain.clear();
        maybe.clear();
    };
    d->GetRTree().Query(bounds, certain, maybe);
    check();
    if (d->GetQTreeManager().GetKeyNum() > 0) {
        d->GetQTreeManager().Query(bounds, certain, maybe);
        check();
    }
}

int CKvtRecordsetPlus::PlaceSpatialCursor(bool conditionCursor, bool ordered) {
    try {
        if (CanOpenTableMode()) {
            OpenTableMode();
            return !HasAttribute() || m_nRecordCount <= 0 || PlaceCursor() ? 1 : 0;
        }
        if (conditionCursor) {
            if (m_nRecordCount <= 0) return 1;
            if (ordered) {
                m_DaoRecordset.MoveFirst();
                return 1;
            }
            return PlaceCursor() ? 1 : 0;
        }
        if (!HasAttribute()) return 1;
        OpenSqlCursor(dbOpenDynaset, BuildSql(m_QueryDef), kSpatialSqlCursor);
        if (!m_DaoRecordset.IsEOF()) m_DaoRecordset.MoveFirst();
        return m_nRecordCount <= 0 || PlaceCursor() ? 1 : 0;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

// The filter argument only tells whether there is a condition; the statement itself is built from
// m_QueryDef, so the two have to agree. A sort alone also counts, because the cursor then has to
// be opened in that order.
int CKvtRecordsetPlus::CreateWithBounds(const CRect2D& bounds, long, long, CString filter, CString) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !d->IsOpen() || !d->HasGeometry() || !HasGeometry()) return 0;
    const CString order = m_QueryDef.m_strSort;
    // Record history counts as a condition: its statement keeps the current versions.
    const bool filtered = !filter.IsEmpty() || !order.IsEmpty() || d->HasFlag(CElemDatasetInfo::kOptSequence);
    std::vector<long> ids;
    if (filtered && !OpenAttributeList(ids)) return 0;
    if (!InitSpatialFilterFlag()) return 0;
    ResetSelection();
    CRect2D rect = Normalised(bounds);
    if (CoversDataset(rect)) {
        if (filtered) {
            // A row may name an ID whose index entry is gone; comparing the entry's ID with it
            // leaves such a row out.
            for (long id : ids)
                if (d->GetIDByIndex(d->IdToIndexPos(id)) == id) AddToFilter(d->IdToIndexPos(id));
        } else {
            for (long n = 0; n < d->GetIndexCount(); ++n)
                if (RecordStore().EntryID(n) != -1) AddToFilter(n);
        }
    } else {
        GatherFromTrees(rect, filtered, ids.data(), long(ids.size()));
    }
    m_nCurrentPos = m_nMinPos;
    if (!PlaceSpatialCursor(filtered, !order.IsEmpty())) return 0;
    m_DaoRecordset.m_strSort = order;
    return 1;
}

int CKvtRecordsetPlus::CreateWithIDsAndBounds(long* given, long count, const CRect2D& bounds, long, long) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    // An empty list selects nothing; only a missing list of IDs is refused.
    if ((!given && count > 0) || count < 0 || !d || !d->IsOpen() || !d->HasGeometry() || !HasGeometry())
        return 0;
    const bool condition = !m_QueryDef.m_strFilter.IsEmpty() || !m_QueryDef.m_strSort.IsEmpty() ||
                           d->HasFlag(CElemDatasetInfo::kOptSequence);
    // The list is sorted and freed of duplicates, as set_intersection and the binary search need.
    // {9, 3, 3, 50} becomes {3, 9, 50}, and with rows {3, 6, 9} the intersection is {3, 9}.
    std::vector<long> ids(given, given + (given ? count : 0));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (condition) {
        std::vector<long> rows, both;
        if (!OpenAttributeList(rows)) return 0;
        std::set_intersection(ids.begin(), ids.end(), rows.begin(), rows.end(), std::back_inserter(both));
        ids.swap(both);
    }
    if (!InitSpatialFilterFlag()) return 0;
    ResetSelection();
    // Nothing matched: an empty recordset, the cursor as the condition opened it.
    if (ids.empty()) return condition ? 1 : PlaceSpatialCursor(false, false);
    CRect2D rect = Normalised(bounds);
    if (CoversDataset(rect)) {
        for (long id : ids)
            if (d->GetIDByIndex(d->IdToIndexPos(id)) == id) AddToFilter(d->IdToIndexPos(id));
    } else {
        GatherFromTrees(rect, 1, ids.data(), long(ids.size()));
    }
    m_nCurrentPos = m_nMinPos;
    if (condition && !HasAttribute() && !CanOpenTableMode()) {
        m_DaoRecordset.Close();
        return 1;
    }
    return PlaceSpatialCursor(condition, false);
}

int CKvtRecordsetPlus::CreateWithSpatialQuery(const CVrQueryDef& def) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !d->IsOpen() || !d->HasGeometry() || !HasGeometry()) return 0;
    if (&def != &m_QueryDef) m_QueryDef = def;
    const int type = m_QueryDef.m_nType;
    const CElemGeometry* query = m_QueryDef.GetGeometry();
    // A missing or empty query geometry, or one the relation cannot take, is refused before any work.
    if (!query || !PrepareSpatialQuery(type)) return 0;
    // A sort does not count as a condition here, unlike in the two rectangle openings.
    const bool filtered = !m_QueryDef.m_strFilter.IsEmpty() || d->HasFlag(CElemDatasetInfo::kOptSequence);
    std::vector<long> ids;
    if (filtered && !OpenAttributeList(ids)) return 0;
    if (!InitSpatialFilterFlag()) return 0;
    ResetSelection();
    if (filtered && ids.empty()) return 1;

    std::vector<LONG> candidates;
    if (type == VrSRDisjoint) {
        // Every record may be disjoint, also one outside the dataset's stored bounds.
        for (long n = 0; n < d->GetIndexCount(); ++n) candidates.push_back(LONG(n));
    } else {
        CRect2D rect = query->GetBounds();
        if (rect.IsRectNull() && !query->HasBounds()) {
            auto copy = query->Clone();
            copy->ComputeBounds();
            rect = copy->GetBounds();
        }
        rect.NormalizeGeoRect();
        // Both trees append to the same lists, and certain and maybe are joined afterwards,
        // because overlapping rectangles do not settle a relation: the exact test below decides
        // for both.
        std::vector<LONG> maybe;
        if (d->GetQTreeManager().GetKeyNum() > 0) d->GetQTreeManager().Query(rect, candidates, maybe);
        d->GetRTree().Query(rect, candidates, maybe);
        candidates.insert(candidates.end(), maybe.begin(), maybe.end());
    }
    CVrLongArray list;
    Append(list, candidates);
    candidates = {};
    // Only the ID check is wanted here, no bounds test. Passing through the bitmap also sorts and
    // removes repeats: positions 9, 3, 9 become bits 3 and 9, each tested once.
    CheckCertainKeys(list, filtered, ids.data(), long(ids.size()));
    ids = {};

    // The exact test, in position order, over the positions the trees set.
    const long first = m_nMinPos, last = m_nMaxPos;
    ResetSelection();
    CElemGeometry* geometry = nullptr;
    for (long position = NextSetPosition(first, last); position >= 0;
         position = NextSetPosition(position + 1, last)) {
        long id = 0, offset = -1;
        RecordStore().Entry(position, id, offset);
        // A geometry that cannot be read fails the test for every relation, the disjoint one
        // included.
        const bool in = id != -1 && GetGeometryDirectly(offset, geometry) && geometry &&
                        IsInSpatialQuery(query, geometry, type);
        if (!in) {
            SetSpatialFilterFlag(position, 0);
            continue;
        }
        m_nMinPos = std::min<int32_t>(m_nMinPos, int32_t(position));
        m_nMaxPos = std::max<int32_t>(m_nMaxPos, int32_t(position));
        ++m_nRecordCount;
    }
    delete geometry;
    m_nCurrentPos = m_nMinPos;
    if (filtered && !HasAttribute() && !CanOpenTableMode()) {
        m_DaoRecordset.Close();
        return 1;
    }
    return PlaceSpatialCursor(filtered, false);
}
