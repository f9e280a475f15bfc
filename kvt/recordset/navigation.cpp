// Walking a recordset, its position, and searching its attribute rows. Two cursors name one record: the
// current position in the filter bitmap and the attribute cursor's row (position = VrID - 1).
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "kvt/vector/vector_internal.h"

using kvtvec::CatchDaoError;

long CKvtRecordsetPlus::NextSetPosition(long from, long last) {
    // Whole empty bytes are passed at once, so that a sparse bitmap is crossed quickly.
    long p = from;
    while (p <= last) {
        if (p % 8 == 0 && p + 7 <= last && m_pFilterFlag && p / 8 < m_nFilterFlagLength &&
            m_pFilterFlag[static_cast<size_t>(p / 8)] == 0) {
            p += 8;
            continue;
        }
        if (GetSpatialFilterFlag(p)) return p;
        ++p;
    }
    return -1;
}

long CKvtRecordsetPlus::PrevSetPosition(long from, long first) {
    long p = from;
    while (p >= first) {
        if (p % 8 == 7 && p - 7 >= first && m_pFilterFlag && p / 8 < m_nFilterFlagLength &&
            m_pFilterFlag[static_cast<size_t>(p / 8)] == 0) {
            p -= 8;
            continue;
        }
        if (GetSpatialFilterFlag(p)) return p;
        --p;
    }
    return -1;
}

int CKvtRecordsetPlus::PlaceCursor(int step) {
    if (!HasAttribute()) return 1;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const long id = d ? d->GetIDByIndex(m_nCurrentPos) : -1;
    if (id < 1) return 0;
    try {
        if (m_nCursorKind == kTableCursor) {
            COleVariant key(id);
            return m_DaoRecordset.Seek("=", &key) ? 1 : 0;
        }
        // A cursor without keys is searched from its current row: one step first finds the next record
        // at once when its rows run in ID order.
        if (step > 0 && !m_DaoRecordset.IsEOF())
            m_DaoRecordset.MoveNext();
        else if (step < 0 && !m_DaoRecordset.IsBOF())
            m_DaoRecordset.MovePrev();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return SeekVrID(id);
}

bool CKvtRecordsetPlus::IsFilteredBoundsCursor() const {
    return GetType() == CVrQueryDef::Bounds && m_DaoRecordset.IsOpen() &&
           m_DaoRecordset.GetRecordCount() != m_nRecordCount;
}

void CKvtRecordsetPlus::DropPendingEdit() {
    if (GetEditMode() != kEditNone) CancelUpdate();
}

int CKvtRecordsetPlus::PositionFromCursor() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const long p = d ? d->IdToIndexPos(ReadCursorID()) : -1;
    if (p < 0) return 0;
    m_nCurrentPos = static_cast<int32_t>(p);
    return 1;
}

// Steps the bitmap forward from the current position; the move of MoveNext without its checks at the ends.
int CKvtRecordsetPlus::StepForward() {
    const long p = NextSetPosition(long(m_nCurrentPos) + 1, m_nMaxPos);
    if (p < 0) {
        m_nCurrentPos = m_nMaxPos;
        return 0;
    }
    m_nCurrentPos = static_cast<int32_t>(p);
    ++m_nOrdinal;
    if (!PlaceCursor(1)) return 0;
    if (GetFirstChanged()) {
        m_nMinPos = m_nCurrentPos;
        SetFirstChanged(0);
    }
    return 1;
}

int CKvtRecordsetPlus::StepBackward() {
    const long p = PrevSetPosition(long(m_nCurrentPos) - 1, m_nMinPos);
    if (p < 0) {
        m_nCurrentPos = m_nMinPos;
        return 0;
    }
    m_nCurrentPos = static_cast<int32_t>(p);
    --m_nOrdinal;
    if (!PlaceCursor(-1)) return 0;
    if (GetLastChanged()) {
        m_nMaxPos = m_nCurrentPos;
        SetLastChanged(0);
    }
    return 1;
}

int CKvtRecordsetPlus::MoveFirst() {
    if (!IsOpen()) return 0;
    DropPendingEdit();
    if (InBitmapOrder()) {
        if (GetEmptyChanged()) {
            ResetAfterEmpty();
            return 1;
        }
        if (m_nRecordCount < 1) return 0;
        m_nCurrentPos = m_nMinPos;
        m_nOrdinal = 0;
        if (GetFirstChanged()) {
            m_nOrdinal = -1;
            return StepForward();
        }
        return PlaceCursor();
    }
    try {
        if (m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF()) return 0;
        m_DaoRecordset.MoveFirst();
        if (IsFilteredBoundsCursor()) {
            for (;;) {
                if (!PositionFromCursor()) return 0;
                if (GetSpatialFilterFlag(m_nCurrentPos)) break;
                m_DaoRecordset.MoveNext();
                if (m_DaoRecordset.IsEOF()) return 0;
            }
        } else if (HasGeometry() && !PositionFromCursor()) {
            return 0;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    m_nOrdinal = 0;
    return 1;
}

int CKvtRecordsetPlus::MoveLast() {
    if (!IsOpen()) return 0;
    DropPendingEdit();
    if (InBitmapOrder()) {
        if (GetEmptyChanged()) {
            ResetAfterEmpty();
            return 1;
        }
        if (m_nRecordCount < 1) return 0;
        m_nCurrentPos = m_nMaxPos;
        m_nOrdinal = m_nRecordCount - 1;
        if (GetLastChanged()) {
            m_nOrdinal = m_nRecordCount;
            return StepBackward();
        }
        return PlaceCursor();
    }
    try {
        if (m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF()) return 0;
        m_DaoRecordset.MoveLast();
        if (IsFilteredBoundsCursor()) {
            for (;;) {
                if (!PositionFromCursor()) return 0;
                if (GetSpatialFilterFlag(m_nCurrentPos)) break;
                m_DaoRecordset.MovePrev();
                if (m_DaoRecordset.IsBOF()) return 0;
            }
        } else if (HasGeometry() && !PositionFromCursor()) {
            return 0;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    m_nOrdinal = m_nRecordCount - 1;
    return 1;
}

int CKvtRecordsetPlus::MoveNext() {
    if (!IsOpen()) return 0;
    DropPendingEdit();
    if (InBitmapOrder()) {
        if (GetEmptyChanged()) {
            ResetAfterEmpty();
            return 1;
        }
        if (m_nRecordCount <= 0 || m_nCurrentPos > m_nMaxPos) return 0;
        if (m_nCurrentPos == m_nMaxPos) {
            m_nCurrentPos = m_nMaxPos + 1;
            m_nOrdinal = m_nRecordCount;
            return 1;
        }
        return StepForward();
    }
    try {
        const bool filtered = IsFilteredBoundsCursor();
        do {
            if (m_DaoRecordset.IsEOF()) return 0;
            m_DaoRecordset.MoveNext();
            if (!HasGeometry()) break;
            // Past the last row there is no ID to read: the end, not an error.
            if (m_DaoRecordset.IsEOF()) {
                m_nOrdinal = m_nRecordCount;
                return 0;
            }
            if (!PositionFromCursor()) return 0;
        } while (filtered && !GetSpatialFilterFlag(m_nCurrentPos));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    ++m_nOrdinal;
    return 1;
}

int CKvtRecordsetPlus::MovePrev() {
    if (!IsOpen()) return 0;
    DropPendingEdit();
    if (InBitmapOrder()) {
        if (GetEmptyChanged()) {
            ResetAfterEmpty();
            return 1;
        }
        if (m_nRecordCount <= 0 || m_nCurrentPos < m_nMinPos) return 0;
        if (m_nCurrentPos == m_nMinPos) {
            m_nCurrentPos = m_nMinPos - 1;
            m_nOrdinal = -1;
            return 1;
        }
        return StepBackward();
    }
    try {
        const bool filtered = IsFilteredBoundsCursor();
        do {
            if (m_DaoRecordset.IsBOF()) return 0;
            m_DaoRecordset.MovePrev();
            if (!HasGeometry()) break;
            if (m_DaoRecordset.IsBOF()) {
                m_nOrdinal = -1;
                return 0;
            }
            if (!PositionFromCursor()) return 0;
        } while (filtered && !GetSpatialFilterFlag(m_nCurrentPos));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    --m_nOrdinal;
    return 1;
}

int CKvtRecordsetPlus::Move(long rows) {
    if (!IsOpen()) return 0;
    if (rows == 0) return 1;
    DropPendingEdit();
    try {
        if (!HasGeometry()) {
            m_DaoRecordset.Move(rows);
            m_nOrdinal += static_cast<int32_t>(rows);
            return 1;
        }
        if (!m_QueryDef.m_strSort.IsEmpty()) {
            if (IsFilteredBoundsCursor()) {
                if (m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF()) return 0;
                const int dir = rows < 0 ? -1 : 1;
                for (long counted = 0; counted < (rows < 0 ? -rows : rows);) {
                    if (dir < 0 ? m_DaoRecordset.IsBOF() : m_DaoRecordset.IsEOF()) return 0;
                    dir < 0 ? m_DaoRecordset.MovePrev() : m_DaoRecordset.MoveNext();
                    if (m_DaoRecordset.IsBOF() || m_DaoRecordset.IsEOF()) return 0;
                    if (!PositionFromCursor()) return 0;
                    if (GetSpatialFilterFlag(m_nCurrentPos)) {
                        ++counted;
                        m_nOrdinal += dir;
                    }
                }
                return 1;
            }
            m_DaoRecordset.Move(rows);
            m_nOrdinal += static_cast<int32_t>(rows);
            if (m_DaoRecordset.IsBOF() || m_DaoRecordset.IsEOF()) return 0;
            return PositionFromCursor();
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    if (GetEmptyChanged()) {
        ResetAfterEmpty();
        return 1;
    }
    if (m_nRecordCount < 1) return 0;
    const long target = rows < 0 ? -rows : rows;
    for (long counted = 0; counted < target;) {
        if ((rows > 0 && m_nCurrentPos > m_nMaxPos) || (rows < 0 && m_nCurrentPos < m_nMinPos)) return 0;
        long p;
        if (rows > 0) {
            p = NextSetPosition(long(m_nCurrentPos) + 1, m_nMaxPos);
            m_nCurrentPos = p < 0 ? m_nMaxPos + 1 : static_cast<int32_t>(p);
        } else {
            p = PrevSetPosition(long(m_nCurrentPos) - 1, m_nMinPos);
            m_nCurrentPos = p < 0 ? m_nMinPos - 1 : static_cast<int32_t>(p);
        }
        if (p < 0) continue;
        if (counted == 0) {
            if (rows > 0 && GetFirstChanged()) {
                m_nMinPos = m_nCurrentPos;
                SetFirstChanged(0);
            } else if (rows < 0 && GetLastChanged()) {
                m_nMaxPos = m_nCurrentPos;
                SetLastChanged(0);
            }
        }
        ++counted;
        m_nOrdinal += rows > 0 ? 1 : -1;
    }
    return PlaceCursor();
}

int CKvtRecordsetPlus::MoveTo(long ordinal) {
    if (ordinal == 0) {
        m_nOrdinal = 0;
        return MoveFirst();
    }
    if (ordinal < 0) return 0;
    return Move(ordinal - m_nOrdinal);
}

int CKvtRecordsetPlus::SeekID(long id) {
    if (!IsOpen()) return 0;
    DropPendingEdit();
    if (!HasGeometry()) {
        try {
            if (m_nCursorKind == kTableCursor) {
                COleVariant key(id);
                return m_DaoRecordset.Seek("=", &key) ? 1 : 0;
            }
            CString criteria;
            criteria.Format("%s%ld", "VrID = ", id);
            return m_DaoRecordset.FindFirst(criteria) ? 1 : 0;
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
    }
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const long p = d ? d->IdToIndexPos(id) : -1;
    if (id <= 0 || !GetSpatialFilterFlag(p)) return 0;
    const int32_t was = m_nCurrentPos;
    m_nCurrentPos = static_cast<int32_t>(p);
    if (!PlaceCursor()) {
        m_nCurrentPos = was;
        return 0;
    }
    return 1;
}

int CKvtRecordsetPlus::Find(long direction, const CString& criteria) {
    if (!IsOpen() || !HasAttribute() || m_nCursorKind == kTableCursor) return 0;
    DropPendingEdit();
    long id = 0;
    try {
        id = m_DaoRecordset.IsBOF() || m_DaoRecordset.IsEOF() ? 0 : ReadCursorID();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    bool found = false;
    try {
        found = m_DaoRecordset.Find(direction, criteria) != 0;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    if (!found) {
        // Back on the row the search began on, whatever the failed search did to the cursor.
        if (id > 0) SeekVrID(id);
        return 0;
    }
    try {
        if (HasGeometry() && !PositionFromCursor()) return 0;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

int CKvtRecordsetPlus::FindFirst(const CString& criteria) {
    return Find(AFX_DAO_FIRST, criteria);
}
int CKvtRecordsetPlus::FindLast(const CString& criteria) {
    return Find(AFX_DAO_LAST, criteria);
}
int CKvtRecordsetPlus::FindNext(const CString& criteria) {
    return Find(AFX_DAO_NEXT, criteria);
}
int CKvtRecordsetPlus::FindPrev(const CString& criteria) {
    return Find(AFX_DAO_PREV, criteria);
}

long CKvtRecordsetPlus::GetID() {
    if (!IsOpen() || m_nRecordCount == 0 || IsEOF() || IsBOF()) return -1;
    if (InBitmapOrder()) {
        CKvtDatasetVectorPlus* d = GetKvtDataset();
        return d ? d->GetIDByIndex(m_nCurrentPos) : -1;
    }
    try {
        return ReadCursorID();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return -1;
    }
}

int CKvtRecordsetPlus::IsEmpty() {
    if (!IsOpen()) return 1;
    if (HasGeometry()) return m_nRecordCount <= 0 ? 1 : 0;
    return m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF() ? 1 : 0;
}

int CKvtRecordsetPlus::IsBOF() {
    if (!IsOpen()) return 0;
    if (InBitmapOrder()) return m_nMaxPos < m_nMinPos || m_nCurrentPos < m_nMinPos ? 1 : 0;
    return m_DaoRecordset.IsBOF() ? 1 : 0;
}

int CKvtRecordsetPlus::IsEOF() {
    if (!IsOpen()) return 0;
    if (InBitmapOrder()) return m_nMaxPos < m_nMinPos || m_nCurrentPos > m_nMaxPos ? 1 : 0;
    return m_DaoRecordset.IsEOF() ? 1 : 0;
}

long CKvtRecordsetPlus::GetRecordCount() {
    return IsOpen() ? m_nRecordCount : -1;
}

CString CKvtRecordsetPlus::GetFilter() {
    return IsOpen() ? m_DaoRecordset.m_strFilter : CString();
}

int CKvtRecordsetPlus::Refresh() {
    if (!IsOpen()) return 0;
    if (HasGeometry() && GetMode() != 0) return 1;
    try {
        m_DaoRecordset.Requery();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}
