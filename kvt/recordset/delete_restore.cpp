// Deleting and restoring records. A deletion moves no bytes: the record's Index entry loses its ID, its
// geometry record stays where it is (a header record is marked no longer current) and it leaves the spatial
// index, so that Restore can make it current again from the values the host saved at deletion. The row and
// the cursor are the recordset's; the dataset's DeleteRecord and RestoreRecord keep the record itself.
#include <algorithm>

#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/element/geometry.h"
#include "platform/element/headers.h"
#include "platform/toolkit/error_msg.h"

namespace {

void AddToCounts(CKvtDatasetVectorPlus& d, int32_t elements, int32_t records) {
    CElemDatasetInfo& info = d.GetDatasetInfo();
    info.SetElementCount(info.GetElementCount() + elements);
    info.SetRecordCount(info.GetRecordCount() + records);
    d.SetModifiedFlag();
}

// Deletes the attribute cursor's current row and leaves the cursor on a neighbouring row; false (the row
// kept) when the cursor refuses.
bool DeleteCursorRow(CKvtDatasetVectorPlus& d, CDaoRecordset& cursor, long id) {
    try {
        d.JournalRow(id);
        cursor.Delete();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
    // The row is gone; a move that finds no neighbour changes nothing of that.
    try {
        cursor.MoveNext();
        cursor.MovePrev();
    } catch (const CDaoException&) {
    }
    return true;
}

}  // namespace

int CKvtRecordsetPlus::Delete() {
    if (!IsOpen() || !CanUpdate()) return 0;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return 0;

    if (!d->HasGeometry()) {
        if (HasGeometry()) return 0;
        long rowID = 0;
        try {
            rowID = ReadCursorID();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
        if (!DeleteCursorRow(*d, m_DaoRecordset, rowID)) return 0;
        --m_nRecordCount;
        AddToCounts(*d, -1, -1);
        return 1;
    }

    long position = m_nCurrentPos;
    if (!HasGeometry()) {
        try {
            position = d->IdToIndexPos(ReadCursorID());
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
    }
    if (position < 0 || position >= d->GetIndexCount()) return 0;
    const long id = d->GetIDByIndex(position);
    if (id <= 0) return 0;
    // The row deleted must be this record's: a move whose cursor placing failed leaves the cursor on
    // another row.
    if (HasGeometry() && !CursorStandsOn(id)) return 0;

    // The row goes first: when the cursor refuses it, the record stays whole and nothing is announced.
    if (!DeleteCursorRow(*d, m_DaoRecordset, id)) return 0;
    SendChangeMessage(id, kActionDeleted);

    CRect2D bounds;
    double minZ = 0, maxZ = 0;
    const bool placed = GetGeometryBoundsDirectly(d->GetGeoPosByIndex(position), bounds, minZ, maxZ) != 0;
    // The row is gone already and cannot be brought back here; the record stays whole and counted, and the
    // failure is answered rather than a deletion the store never took.
    if (!d->DeleteRecord(position, placed ? &bounds : nullptr)) return 0;
    SetSpatialFilterFlag(position, 0);

    --m_nRecordCount;
    if (m_nRecordCount != 0) {
        if (position == m_nMinPos) SetFirstChanged(1);
        if (position == m_nMaxPos) SetLastChanged(1);
    } else {
        SetEmptyChanged(1);
    }
    AddToCounts(*d, -1, -1);
    return 1;
}

bool CKvtRecordsetPlus::CursorStandsOn(long id) {
    try {
        if (ReadCursorID() == id) return true;
    } catch (const CDaoException&) {
        // No current row (a deleted one, or none at all): the seek below places the cursor.
    }
    return SeekVrID(id) != 0;
}

int CKvtRecordsetPlus::DeleteAll() {
    if (!CanUpdate() || GetEditMode() != kEditNone) return 0;
    int all = 1;
    // A move that found its record but could not place the cursor on it still stands on that record.
    bool walking = MoveFirst() != 0 || (m_nRecordCount > 0 && !IsEOF());
    while (walking && !IsEOF()) {
        if (!Delete()) all = 0;
        const int32_t at = m_nCurrentPos;
        if (MoveNext()) continue;
        walking = !IsEOF() && m_nRecordCount > 0 && m_nCurrentPos != at;
        if (!walking && !IsEOF() && m_nRecordCount > 0) all = 0;
    }
    // Records that stayed are still in the recordset and keep their count.
    if (!all) return 0;
    ResetAfterEmpty();
    return 1;
}

int CKvtRecordsetPlus::Restore(const long& id, CElemGeometry* geometry, CDaoRecordset* undo) {
    if (!IsOpen() || !CanAppend() || GetEditMode() != kEditNone || !undo) return -1;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return -1;
    const bool spatial = d->HasGeometry() != 0;

    long position = -1;
    if (spatial) {
        try {
            COleVariant saved = undo->GetFieldValue("vrObjIndexPos");
            COleVariant asLong;
            if (VariantChangeType(&asLong, &saved, 0, VT_I4) != S_OK) return -1;
            position = asLong.lVal;
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
        // The saved position comes from outside: it must be this record's own entry, and deleted.
        if (position < 0 || position >= d->GetIndexCount() || id != position + 1 ||
            d->GetIDByIndex(position) != -1)
            return -1;
    }

    try {
        m_DaoRecordset.AddNew();
        const short count = m_DaoRecordset.GetFieldCount();
        for (short i = 0; i < count; ++i) {
            CDaoFieldInfo info;
            m_DaoRecordset.GetFieldInfo(i, info, AFX_DAO_PRIMARY_INFO);
            m_DaoRecordset.SetFieldValue(info.m_strName.c_str(), undo->GetFieldValue(info.m_strName.c_str()));
        }
        // The row is the record of this ID, whatever the saved values say.
        m_DaoRecordset.SetFieldValue(m_strIDFieldName.c_str(), COleVariant(static_cast<LONG>(id)));
        // Ahead of the row, in the same transaction: an open after a crash takes the row back with the
        // deletion the store committed.
        d->JournalAbsentRow(id);
        m_DaoRecordset.Update();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        try {
            if (m_DaoRecordset.GetEditMode() != dbEditNone) m_DaoRecordset.CancelUpdate();
        } catch (const CDaoException&) {
        }
        return 0;
    }

    if (spatial) {
        CRect2D bounds;
        double minZ = 0, maxZ = 0;
        bool placed = geometry && geometry->HasBounds();
        if (placed)
            bounds = geometry->GetBounds();
        else
            placed = GetGeometryBoundsDirectly(d->GetGeoPosByIndex(position), bounds, minZ, maxZ) != 0;
        if (!d->RestoreRecord(position, id, placed ? &bounds : nullptr)) {
            // The record stays deleted, so its row goes again.
            RemoveRow(id);
            return 0;
        }
        if (HasGeometry() && EnsureSpatialFilterCapacity(position)) SetSpatialFilterFlag(position, 1);

        const int32_t p = static_cast<int32_t>(position);
        m_nCurrentPos = p;
        if (m_nRecordCount <= 0) {
            m_nMinPos = m_nMaxPos = p;
            SetEmptyChanged(0);
            SetFirstChanged(0);
            SetLastChanged(0);
        } else {
            // A bound that now names the restored record names a set bit again.
            if (p <= m_nMinPos) {
                m_nMinPos = p;
                SetFirstChanged(0);
            }
            if (p >= m_nMaxPos) {
                m_nMaxPos = p;
                SetLastChanged(0);
            }
        }
    }
    m_nRecordCount = std::max(m_nRecordCount, int32_t(0)) + 1;
    AddToCounts(*d, 1, 0);
    // Reading the record right away reads its row.
    if (HasAttribute()) SeekVrID(id);
    SendChangeMessage(id, kActionAttributes);
    return 1;
}
