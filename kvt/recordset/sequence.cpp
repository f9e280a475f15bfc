// Record history kept by the sequence recordset: stamping added records, storing the previous version of
// an edited record as a retired history row, and retiring deleted records.
#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_sequence.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

using kvtfmt::kSeqEnd;
using kvtfmt::kSeqOrgID;
using kvtfmt::kSeqStart;
using kvtfmt::kSeqState;

namespace {

COleVariant BoolValue(bool on) {
    COleVariant v;
    v.vt = VT_BOOL;
    v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

bool IsSequenceField(const CString& name) {
    for (const char* f : {kSeqStart, kSeqEnd, kSeqState, kSeqOrgID})
        if (name.CompareNoCase(f) == 0) return true;
    return false;
}

// A history row takes every value of the old version but its own VrID and the sequence fields set for it.
bool KeepsOwnValue(const CString& name) {
    return name.CompareNoCase(kvtfmt::kIDField) == 0 || IsSequenceField(name);
}

// The moment a version is stamped with: now, but never before the start of the version it retires, so that
// a clock set back (or a fall back of local time) cannot give one record two versions at one moment. False
// when the clock reads no moment a current version can start at.
bool StampTime(const COleVariant& retiredStart, COleDateTime& stamp) {
    stamp = COleDateTime::GetCurrentTime();
    if (stamp.GetStatus() != COleDateTime::valid || stamp >= kvtfmt::SequenceEndOfTime()) {
        VrGetLogManageObj()->StoreItem("The clock reads no time a record version can be stamped with", 4);
        return false;
    }
    if (retiredStart.vt == VT_DATE && stamp.m_dt < retiredStart.date) stamp = COleDateTime(retiredStart.date);
    return true;
}

void CancelCursorEdit(CDaoRecordset& cursor) {
    try {
        if (cursor.IsOpen() && cursor.GetEditMode() != dbEditNone) cursor.CancelUpdate();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
}

}  // namespace

CKvtRecordsetSequence::CKvtRecordsetSequence() = default;

CKvtRecordsetSequence::CKvtRecordsetSequence(CKvtDatasetVectorPlus* dataset) : CKvtRecordsetPlus(dataset) {}

CKvtRecordsetSequence::~CKvtRecordsetSequence() {
    Close();
}

void CKvtRecordsetSequence::Close() {
    m_pHistoryWriter.reset();
    CKvtRecordsetPlus::Close();
}

bool CKvtRecordsetSequence::PlaceOnRecord(long id) {
    if (id < 1) return false;
    if (HasAttribute()) return !InBitmapOrder() || PlaceCursor();
    // Without attributes the cursor is not kept on the record by navigation.
    return SeekVrID(id) != 0;
}

bool CKvtRecordsetSequence::IsRetiredRow() {
    COleVariant state = m_DaoRecordset.GetFieldValue(kSeqState);
    return state.vt == VT_BOOL && !state.boolVal;
}

bool CKvtRecordsetSequence::CursorHasEveryColumn() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CDaoTableDef* table = d ? d->GetTableDef() : nullptr;
    if (!table) return false;
    try {
        for (short i = 0, n = table->GetFieldCount(); i < n; ++i) {
            CDaoFieldInfo f;
            table->GetFieldInfo(i, f, AFX_DAO_PRIMARY_INFO);
            if (!HasField(f.m_strName)) return false;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
    return true;
}

COleVariant CKvtRecordsetSequence::SavedValue(const char* column) {
    try {
        for (const auto& [i, value] : m_SavedValues) {
            CDaoFieldInfo f;
            m_DaoRecordset.GetFieldInfo(int(i), f, AFX_DAO_PRIMARY_INFO);
            if (f.m_strName.CompareNoCase(column) == 0) return value;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    return COleVariant();
}

std::unique_ptr<CElemGeometry> CKvtRecordsetSequence::ReadStoredGeometry(long id) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !d->HasGeometry()) return nullptr;
    const long p = d->IdToIndexPos(id);
    if (p < 0 || p >= d->GetIndexCount() || d->GetIDByIndex(p) != id) return nullptr;
    CElemGeometry* g = nullptr;
    if (!GetGeometryDirectly(d->GetGeoPosByIndex(p), g)) {
        delete g;
        return nullptr;
    }
    return std::unique_ptr<CElemGeometry>(g);
}

int CKvtRecordsetSequence::Edit() {
    m_SavedValues.clear();
    if (!IsOpen() || !CanUpdate() || GetEditMode() != kEditNone) return 0;
    // A version is copied whole into its history row: the cursor must hold every column.
    if (!CursorHasEveryColumn()) return 0;
    if (!PlaceOnRecord(GetID())) return 0;
    try {
        // A retired version is history: editing it would make a second current version of its record.
        if (IsRetiredRow()) return 0;
        for (short i = 0, n = m_DaoRecordset.GetFieldCount(); i < n; ++i)
            m_SavedValues[i] = m_DaoRecordset.GetFieldValue(i);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        m_SavedValues.clear();
        return 0;
    }
    const int ok = CKvtRecordsetPlus::Edit();
    if (!ok) m_SavedValues.clear();
    return ok;
}

long CKvtRecordsetSequence::Update() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen() || !CanUpdate()) return -1;
    const unsigned char mode = static_cast<unsigned char>(GetEditMode());
    if (mode == kEditNone) return -1;
    const long id = mode == kEditAdd ? UpdateAdded() : UpdateEdited(mode);
    SetEditMode(kEditNone);
    m_pEditGeometry = nullptr;
    if (id < 0) return -1;
    if (m_nRecordCount != 0) SetEmptyChanged(0);
    d->SetModifiedFlag();
    return id;
}

long CKvtRecordsetSequence::UpdateAdded() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const long id = d->GetDatasetInfo().GetNextID();
    COleDateTime now;
    if (!StampTime(COleVariant(), now)) {
        CancelUpdate();
        return -1;
    }
    try {
        m_DaoRecordset.SetFieldValue(kSeqStart, COleVariant(now));
        m_DaoRecordset.SetFieldValue(kSeqEnd, COleVariant(kvtfmt::SequenceEndOfTime()));
        m_DaoRecordset.SetFieldValue(kSeqState, BoolValue(true));
        m_DaoRecordset.SetFieldValue(kSeqOrgID, COleVariant(id, VT_I4));
    } catch (const CDaoException& e) {
        // A cursor without the sequence columns cannot add a version.
        CatchDaoError(e);
        CancelUpdate();
        return -1;
    }
    if (!UpdateAfterAddNew()) return -1;
    SendChangeMessage(id, kActionAdded);
    return id;
}

long CKvtRecordsetSequence::UpdateEdited(unsigned char mode) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const long id = GetID();
    std::unique_ptr<CElemGeometry> old = ReadStoredGeometry(id);
    // Nothing is written unless the previous version can be kept.
    if (m_SavedValues.empty() || (d->HasGeometry() && !old)) {
        CancelUpdate();
        return -1;
    }
    COleDateTime now;
    if (!StampTime(SavedValue(kSeqStart), now)) {
        CancelUpdate();
        return -1;
    }
    try {
        m_DaoRecordset.SetFieldValue(kSeqEnd, COleVariant(kvtfmt::SequenceEndOfTime()));
        m_DaoRecordset.SetFieldValue(kSeqStart, COleVariant(now));
        m_DaoRecordset.SetFieldValue(kSeqState, BoolValue(true));
        // The record's identity is the library's: a value the host set is not taken.
        m_DaoRecordset.SetFieldValue(kSeqOrgID, SavedValue(kSeqOrgID));
        m_DaoRecordset.Update();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        CancelCursorEdit(m_DaoRecordset);
        return -1;
    }
    if (mode == kEditGeometry && !UpdateAfterEditOfGeometry()) {
        RestoreEditedRecord(old.get(), false);
        return -1;
    }
    if (!StoreHistoryRow(old.get(), now)) {
        RestoreEditedRecord(old.get(), mode == kEditGeometry);
        return -1;
    }
    if (mode == kEditGeometry) SendChangeMessage(id, kActionAttributes);
    return id;
}

bool CKvtRecordsetSequence::StoreHistoryRow(CElemGeometry* oldGeometry, const COleDateTime& retiredAt) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!m_pHistoryWriter) {
        auto writer = std::make_unique<CKvtRecordsetPlus>(d);
        writer->SetSendMessageToSurvey(0);
        // A general query that selects nothing: a cursor that can append, and a bitmap.
        CVrQueryDef def;
        def.m_nOptions = d->HasGeometry() ? CVrQueryDef::Both : CVrQueryDef::Attribute;
        def.m_strFilter = JetBracket(kvtfmt::kIDField) + " = 0";
        if (!writer->Create(def)) return false;
        m_pHistoryWriter = std::move(writer);
    }
    CKvtRecordsetPlus& w = *m_pHistoryWriter;
    if (w.AddNew(oldGeometry) < 0) return false;
    try {
        for (const auto& [i, value] : m_SavedValues) {
            CDaoFieldInfo f;
            m_DaoRecordset.GetFieldInfo(int(i), f, AFX_DAO_PRIMARY_INFO);
            if (KeepsOwnValue(f.m_strName)) continue;
            if (!w.SetFieldValue(f.m_strName, value)) {
                w.CancelUpdate();
                return false;
            }
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        w.CancelUpdate();
        return false;
    }
    if (!w.SetFieldValue(CString(kSeqStart), SavedValue(kSeqStart)) ||
        !w.SetFieldValue(CString(kSeqEnd), COleVariant(retiredAt)) ||
        !w.SetFieldValue(CString(kSeqState), BoolValue(false)) ||
        !w.SetFieldValue(CString(kSeqOrgID), SavedValue(kSeqOrgID))) {
        w.CancelUpdate();
        return false;
    }
    return w.Update() >= 0;
}

void CKvtRecordsetSequence::RestoreEditedRecord(CElemGeometry* oldGeometry, bool geometryWritten) {
    try {
        m_DaoRecordset.Edit();
        for (const auto& [i, value] : m_SavedValues) {
            CDaoFieldInfo f;
            m_DaoRecordset.GetFieldInfo(int(i), f, AFX_DAO_PRIMARY_INFO);
            if (f.m_strName.CompareNoCase(kvtfmt::kIDField) != 0) m_DaoRecordset.SetFieldValue(int(i), value);
        }
        m_DaoRecordset.Update();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        CancelCursorEdit(m_DaoRecordset);
    }
    if (geometryWritten && oldGeometry) {
        m_pEditGeometry = oldGeometry;
        UpdateAfterEditOfGeometry();
        m_pEditGeometry = nullptr;
    }
}

int CKvtRecordsetSequence::Delete() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen() || !CanUpdate() || GetEditMode() != kEditNone) return 0;
    const long id = GetID();
    if (!PlaceOnRecord(id)) return 0;
    if (HasGeometry() && !GetSpatialFilterFlag(m_nCurrentPos)) return 0;
    try {
        if (IsRetiredRow()) return 0;
        COleDateTime now;
        if (!StampTime(m_DaoRecordset.GetFieldValue(kSeqStart), now)) return 0;
        d->JournalRow(id);
        m_DaoRecordset.Edit();
        m_DaoRecordset.SetFieldValue(kSeqEnd, COleVariant(now));
        m_DaoRecordset.SetFieldValue(kSeqState, BoolValue(false));
        m_DaoRecordset.Update();
    } catch (const CDaoException& e) {
        // The record stays current and in the recordset.
        CatchDaoError(e);
        CancelCursorEdit(m_DaoRecordset);
        return 0;
    }
    // A cursor walked in its own order would come to the retired row again; a table cursor is only placed
    // on the records of the bitmap. Like a deletion, the cursor is left on a neighbouring row.
    if (m_nCursorKind != kTableCursor) {
        try {
            m_DaoRecordset.Exclude();
            m_DaoRecordset.MoveNext();
            m_DaoRecordset.MovePrev();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
    }
    // The retired record keeps its row, index entry, geometry and spatial entries; it only leaves the
    // recordset.
    if (HasGeometry()) SetSpatialFilterFlag(m_nCurrentPos, 0);
    --m_nRecordCount;
    if (m_nRecordCount != 0) {
        if (m_nCurrentPos == m_nMinPos) SetFirstChanged(1);
        if (m_nCurrentPos == m_nMaxPos) SetLastChanged(1);
    } else {
        SetEmptyChanged(1);
    }
    d->SetModifiedFlag();
    return 1;
}
