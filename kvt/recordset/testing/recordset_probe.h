#pragma once
// A recordset whose protected state the tests can read.
#include "kvt/recordset/kvt_recordset_plus.h"

namespace rstest {

class Probe : public CKvtRecordsetPlus {
public:
    using CKvtRecordsetPlus::BuildSql;
    using CKvtRecordsetPlus::CKvtRecordsetPlus;
    using CKvtRecordsetPlus::EnsureSpatialFilterCapacity;
    using CKvtRecordsetPlus::GetSpatialFilterFlag;
    using CKvtRecordsetPlus::InitSpatialFilterFlag;
    using CKvtRecordsetPlus::IsOpen;
    using CKvtRecordsetPlus::NextSetPosition;
    using CKvtRecordsetPlus::PrevSetPosition;
    using CKvtRecordsetPlus::SeekVrID;
    using CKvtRecordsetPlus::SetSpatialFilterFlag;

    int32_t FilterLength() const { return m_nFilterFlagLength; }
    int32_t CursorKind() const { return m_nCursorKind; }
    int32_t CurrentPos() const { return m_nCurrentPos; }
    int32_t Ordinal() const { return m_nOrdinal; }
    CDaoRecordset& Cursor() { return m_DaoRecordset; }
    const CString& IDFieldName() const { return m_strIDFieldName; }
    // Takes a record out as a deletion does: its bit cleared, the count lowered, the bounds left and flagged.
    void DropRecord(long position) {
        SetSpatialFilterFlag(position, 0);
        --m_nRecordCount;
        if (m_nRecordCount == 0) SetEmptyChanged(1);
        if (position == m_nMinPos) SetFirstChanged(1);
        if (position == m_nMaxPos) SetLastChanged(1);
    }
    int32_t MinPos() const { return m_nMinPos; }
    int32_t MaxPos() const { return m_nMaxPos; }
    // Sets the definition a recordset would get from Create, without opening anything.
    void Define(const CVrQueryDef& def) { SetQueryDef(def); }
};

}  // namespace rstest
