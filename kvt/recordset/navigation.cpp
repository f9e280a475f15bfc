// Walking a recordset, its position, and searching its attribute rows. Two cursors name one record: the
// current position in the filter bitmap and the attribute cursor's row (position = VrID - 1).
#include <algorithm>
#include <bit>
#include <cstring>

#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/toolkit/error_msg.h"

namespace {

// The 64 positions from byte on, the first in bit 0; bytes past the length read as empty.
uint64_t WordAt(const uint8_t* bits, long byte, long length) {
    uint64_t word = 0;
    if (byte + 8 <= length)
        std::memcpy(&word, bits + byte, 8);
    else
        std::memcpy(&word, bits + byte, size_t(length - byte));
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

}  // namespace

long CKvtRecordsetPlus::NextSetPosition(long from, long last) {
    if (!m_pFilterFlag) return -1;
    const uint8_t* bits = m_pFilterFlag.get();
    const long length = m_nFilterFlagLength;
    last = std::min<long>(last, length * 8 - 1);
    from = std::max<long>(from, 0);
    // A word at a time from the byte of from on; the first set bit past last means none is in range.
    for (long byte = from / 8, skip = from % 8; byte * 8 <= last; byte += 8, skip = 0) {
        if (const uint64_t word = WordAt(bits, byte, length) >> skip) {
            const long hit = byte * 8 + skip + std::countr_zero(word);
            return hit <= last ? hit : -1;
        }
    }
    return -1;
}

// The mirror of NextSetPosition: the highest set bit in [first, from], or -1. An empty bitmap or a
// from below first never enters the loop.
long CKvtRecordsetPlus::PrevSetPosition(long from, long first) {
    if (!m_pFilterFlag) return -1;
    const uint8_t* bits = m_pFilterFlag.get();
    from = std::min<long>(from, long(m_nFilterFlagLength) * 8 - 1);
    first = std::max<long>(first, 0);
    for (long p = from; p >= first;) {
        const long byte = p / 8;
        // Going down, a word can be skipped only from its top bit. At p = 127 the byte is 15,
        // bytes 8 to 15 are read, and an empty word takes p to 63.
        if (p % 64 == 63 && p - 63 >= first) {
            uint64_t word;
            std::memcpy(&word, bits + byte - 7, sizeof word);
            if (word == 0) {
                p -= 64;
                continue;
            }
        }
        // The mask keeps bits 0 to p % 8. With p = 69 and byte 8 holding 0b01000001, the mask is
        // 63, the masked value is 1 and its bit width is 1, so the hit is 64 + 1 - 1 = 64.
        if (const unsigned below = unsigned(bits[byte]) & ((2u << (p % 8)) - 1)) {
            const long hit = byte * 8 + std::bit_width(below) - 1;
            return hit >= first ? hit : -1;
        }
        // The last bit of the byte before. From byte 0 this gives -1, which ends the loop because
        // first is at least 0.
        p = byte * 8 - 1;
    }
    return -1;
}

void CKvtRecordsetPlus::ReadAheadFrom(int dir) {
    // Records a read-ahead asks for at once; the record store keeps their index entries for the walk.
    constexpr size_t kAhead = 256;
    if (!HasAttribute() || !InBitmapOrder() || !GetKvtDataset() || !m_DaoRecordset.ReadsByKey()) return;
    const long id = RecordStore().EntryID(m_nCurrentPos);
    if (id < 1 || m_DaoRecordset.HoldsKey(id)) return;
    int64_t keys[kAhead];
    size_t n = 0;
    keys[n++] = id;
    for (long p = m_nCurrentPos; n < kAhead;) {
        p = dir > 0 ? NextSetPosition(p + 1, m_nMaxPos) : PrevSetPosition(p - 1, m_nMinPos);
        if (p < 0) break;
        const long next = RecordStore().EntryID(p);
        if (next > 0) keys[n++] = next;
    }
    try {
        m_DaoRecordset.ReadAhead(keys, n);
    } catch (const CDaoException&) {
        // Placing the cursor reads the row by itself and reports what fails.
    }
}

int CKvtRecordsetPlus::PlaceCursor(int step) {
    if (!HasAttribute()) return 1;
    const long id = GetKvtDataset() ? RecordStore().EntryID(m_nCurrentPos) : -1;
    if (id < 1) return 0;
    try {
        // VrID is unique: the key set finds its row as the index seek would, without building a key. A miss
        // of a table cursor still goes through the seek, which leaves it without a current row.
        const int keyed = m_DaoRecordset.SeekKey(m_strIDFieldName.c_str(), id);
        if (keyed > 0 || (keyed == 0 && m_nCursorKind != kTableCursor)) return keyed;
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
        // A row that cannot be read (a damaged page) ends the walk, so that the host's loop stops rather
        // than reading the values of the row the cursor stayed on.
        m_nCurrentPos = step < 0 ? m_nMinPos - 1 : m_nMaxPos + 1;
        m_nOrdinal = step < 0 ? -1 : m_nRecordCount;
        return 0;
    }
    return SeekVrID(id);
}

// True when the cursor of a bounds query has a different number of rows than the recordset counts.
// Its walks must then skip the rows whose bit is clear in the bitmap.
bool CKvtRecordsetPlus::IsFilteredBoundsCursor() const {
    return GetType() == CVrQueryDef::Bounds && m_DaoRecordset.IsOpen() &&
           m_DaoRecordset.GetRecordCount() != m_nRecordCount;
}

// Common start of the moves. A result of 0 or 1 is the caller's final answer, and -1 means go on
// with the move. An edit still pending is cancelled here, so its values are lost unless Update
// came first.
int CKvtRecordsetPlus::BeginMove() {
    if (!IsOpen()) return 0;
    if (GetEditMode() != kEditNone) CancelUpdate();
    // The last record went: the next move resets the bounds and leaves the recordset at both ends.
    if (InBitmapOrder() && GetEmptyChanged()) {
        ResetAfterEmpty();
        return 1;
    }
    return -1;
}

// Takes the bitmap position from the cursor's row, the reverse of PlaceCursor. An ID the index
// cannot resolve leaves the position as it was. Callers keep it inside a try block, since reading
// the ID can throw.
int CKvtRecordsetPlus::PositionFromCursor() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const long p = d ? d->IdToIndexPos(ReadCursorID()) : -1;
    if (p < 0) return 0;
    m_nCurrentPos = static_cast<int32_t>(p);
    return 1;
}

// One step in the bitmap to the next set bit in direction dir (1 or -1), with the cursor placed; a bound
// that a deletion left on a cleared bit becomes the record reached.
int CKvtRecordsetPlus::Step(int dir) {
    const long p = dir > 0 ? NextSetPosition(long(m_nCurrentPos) + 1, m_nMaxPos)
                           : PrevSetPosition(long(m_nCurrentPos) - 1, m_nMinPos);
    if (p < 0) {
        m_nCurrentPos = dir > 0 ? m_nMaxPos : m_nMinPos;
        return 0;
    }
    m_nCurrentPos = static_cast<int32_t>(p);
    m_nOrdinal += dir;
    ReadAheadFrom(dir);
    if (!PlaceCursor(dir)) return 0;
    if (dir > 0 && GetFirstChanged()) {
        m_nMinPos = m_nCurrentPos;
        SetFirstChanged(0);
    } else if (dir < 0 && GetLastChanged()) {
        m_nMaxPos = m_nCurrentPos;
        SetLastChanged(0);
    }
    return 1;
}

int CKvtRecordsetPlus::MoveToEnd(bool last) {
    if (const int begun = BeginMove(); begun >= 0) return begun;
    if (InBitmapOrder()) {
        if (m_nRecordCount < 1) return 0;
        m_nCurrentPos = last ? m_nMaxPos : m_nMinPos;
        m_nOrdinal = last ? m_nRecordCount - 1 : 0;
        if (last ? GetLastChanged() : GetFirstChanged()) {
            // The bound names a deleted record: the step to the nearest live one keeps the same ordinal.
            m_nOrdinal = last ? m_nRecordCount : -1;
            return Step(last ? -1 : 1);
        }
        ReadAheadFrom(last ? -1 : 1);
        return PlaceCursor();
    }
    try {
        if (m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF()) return 0;
        last ? m_DaoRecordset.MoveLast() : m_DaoRecordset.MoveFirst();
        if (IsFilteredBoundsCursor()) {
            for (;;) {
                if (!PositionFromCursor()) return 0;
                if (GetSpatialFilterFlag(m_nCurrentPos)) break;
                last ? m_DaoRecordset.MovePrev() : m_DaoRecordset.MoveNext();
                if (last ? m_DaoRecordset.IsBOF() : m_DaoRecordset.IsEOF()) return 0;
            }
        } else if (HasGeometry() && !PositionFromCursor()) {
            return 0;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    m_nOrdinal = last ? m_nRecordCount - 1 : 0;
    return 1;
}

// In bitmap order, stepping off the last record succeeds once and leaves the position one past the
// bound, which is what IsEOF and IsBOF test. A further step the same way returns 0.
int CKvtRecordsetPlus::MoveOne(int dir) {
    if (const int begun = BeginMove(); begun >= 0) return begun;
    if (InBitmapOrder()) {
        if (m_nRecordCount <= 0 || (dir > 0 ? m_nCurrentPos > m_nMaxPos : m_nCurrentPos < m_nMinPos))
            return 0;
        if (m_nCurrentPos == (dir > 0 ? m_nMaxPos : m_nMinPos)) {
            // Onto the end: the attribute cursor stays on the last record placed.
            m_nCurrentPos += dir;
            m_nOrdinal = dir > 0 ? m_nRecordCount : -1;
            return 1;
        }
        return Step(dir);
    }
    try {
        const bool filtered = IsFilteredBoundsCursor();
        do {
            if (dir > 0 ? m_DaoRecordset.IsEOF() : m_DaoRecordset.IsBOF()) return 0;
            dir > 0 ? m_DaoRecordset.MoveNext() : m_DaoRecordset.MovePrev();
            // Without geometry there is no bitmap position to maintain, so one cursor move is the
            // whole step.
            if (!HasGeometry()) break;
            // Past the end there is no ID to read: the end, not an error.
            if (dir > 0 ? m_DaoRecordset.IsEOF() : m_DaoRecordset.IsBOF()) {
                m_nOrdinal = dir > 0 ? m_nRecordCount : -1;
                return 0;
            }
            if (!PositionFromCursor()) return 0;
        } while (filtered && !GetSpatialFilterFlag(m_nCurrentPos));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    // Rows skipped by the filter do not count: the ordinal changes by one for the record reached,
    // however many cursor moves it took.
    m_nOrdinal += dir;
    return 1;
}

int CKvtRecordsetPlus::MoveFirst() {
    return MoveToEnd(false);
}
int CKvtRecordsetPlus::MoveLast() {
    return MoveToEnd(true);
}
int CKvtRecordsetPlus::MoveNext() {
    return MoveOne(1);
}
int CKvtRecordsetPlus::MovePrev() {
    return MoveOne(-1);
}

// Moves by a signed number of records. Zero returns before BeginMove, so it succeeds without
// cancelling a pending edit.
int CKvtRecordsetPlus::Move(long rows) {
    if (!IsOpen()) return 0;
    if (rows == 0) return 1;
    if (const int begun = BeginMove(); begun >= 0) return begun;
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
                // Only rows with their bit set use up the distance. Move(2) over rows flagged 1,
                // 0, 1 makes three cursor moves and adds 2 to the ordinal.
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
    if (m_nRecordCount < 1) return 0;
    const long target = rows < 0 ? -rows : rows;
    // Walks the bitmap alone and places the cursor once at the end, so the records passed over
    // cost no database access.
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
        // Out of records: the position is now one past the bound, and the check at the top of the
        // loop returns 0. From position 7 with only 9 set up to a maximum of 9, Move(3) counts 9,
        // goes to 10 and fails, with the ordinal raised by 1.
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
    // No hint is passed, since the record may lie any number of rows away.
    return PlaceCursor();
}

// Ordinals are zero-based, and all but 0 are reached as a distance from m_nOrdinal: from ordinal
// 2, MoveTo(5) becomes Move(3).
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
    if (GetEditMode() != kEditNone) CancelUpdate();
    if (!HasGeometry()) {
        try {
            if (m_nCursorKind == kTableCursor) {
                COleVariant key(id);
                return m_DaoRecordset.Seek("=", &key) ? 1 : 0;
            }
            CString criteria;
            criteria.Format("%s = %ld", kvtfmt::kIDField, id);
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
    // DAO's Find methods do not work on table-type recordsets, which are searched with Seek
    // instead.
    if (!IsOpen() || !HasAttribute() || m_nCursorKind == kTableCursor) return 0;
    if (GetEditMode() != kEditNone) CancelUpdate();
    long id = 0;
    try {
        // At either end there is no row to read an ID from; 0 then records that there is no row to
        // return to.
        id = m_DaoRecordset.IsBOF() || m_DaoRecordset.IsEOF() ? 0 : ReadCursorID();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    bool found = false;
    try {
        found = m_DaoRecordset.Find(direction, criteria) != 0;
    } catch (const CDaoException& e) {
        // An exception counts as not found, so that the return to the starting row below still
        // takes place.
        CatchDaoError(e);
    }
    if (!found) {
        // Back on the row the search began on, whatever the failed search did to the cursor.
        if (id > 0) SeekVrID(id);
        return 0;
    }
    try {
        // The search moved only the attribute cursor, so the bitmap position has to follow it.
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
    if (!IsOpen() || m_nRecordCount == 0 || AtEOF() || AtBOF()) return -1;
    if (InBitmapOrder()) return GetKvtDataset() ? RecordStore().EntryID(m_nCurrentPos) : -1;
    try {
        return ReadCursorID();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return -1;
    }
}

int CKvtRecordsetPlus::IsEmpty() {
    if (!IsOpen()) return 1;
    // With geometry the count decides, because the cursor can hold rows that the bitmap leaves
    // out.
    if (HasGeometry()) return m_nRecordCount <= 0 ? 1 : 0;
    return m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF() ? 1 : 0;
}

int CKvtRecordsetPlus::AtBOF() {
    if (InBitmapOrder()) return m_nMaxPos < m_nMinPos || m_nCurrentPos < m_nMinPos ? 1 : 0;
    return m_DaoRecordset.IsBOF() ? 1 : 0;
}

int CKvtRecordsetPlus::AtEOF() {
    if (InBitmapOrder()) return m_nMaxPos < m_nMinPos || m_nCurrentPos > m_nMaxPos ? 1 : 0;
    return m_DaoRecordset.IsEOF() ? 1 : 0;
}

int CKvtRecordsetPlus::IsBOF() {
    return IsOpen() ? AtBOF() : 0;
}

int CKvtRecordsetPlus::IsEOF() {
    return IsOpen() ? AtEOF() : 0;
}

// The -1 tells a closed recordset from an open one with no records.
long CKvtRecordsetPlus::GetRecordCount() {
    return IsOpen() ? m_nRecordCount : -1;
}

CString CKvtRecordsetPlus::GetFilter() {
    return IsOpen() ? m_DaoRecordset.m_strFilter : CString();
}

int CKvtRecordsetPlus::Refresh() {
    if (!IsOpen()) return 0;
    // With geometry and a nonzero mode the query is not run again, yet the call reports success.
    if (HasGeometry() && GetMode() != 0) return 1;
    try {
        m_DaoRecordset.Requery();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}
