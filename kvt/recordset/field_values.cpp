// Field values of the current record and the descriptions of the cursor's fields. Values go through the
// attribute cursor, which navigation keeps on the current record; a written value reaches the database
// with Update.
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/toolkit/error_msg.h"

namespace {

// Any option other than Primary and Secondary, All among them, gets the fullest level, so a new
// option is never described with too little.
unsigned DaoLevel(CVrQueryDef::FIOptions option) {
    switch (option) {
        case CVrQueryDef::Primary:
            return AFX_DAO_PRIMARY_INFO;
        case CVrQueryDef::Secondary:
            return AFX_DAO_SECONDARY_INFO;
        default:
            return AFX_DAO_ALL_INFO;
    }
}

// Records the database's error for a name the cursor does not have.
void RecordUnknownField(const CString& name) {
    // Thrown and caught on the spot, so that an unknown name passes through the same CatchDaoError
    // as a failure of the cursor itself.
    try {
        VrThrowDao(jet_err::kItemNotFound, name);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
}

// The index is not checked here: a number the cursor does not have comes back as its exception,
// which is recorded and becomes 0.
int ReadValue(const CDaoRecordset& cursor, int index, COleVariant& value) {
    try {
        cursor.GetFieldValue(index, value);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

}  // namespace

// The remembered names hold positions in m_FieldInfos, so they go before the list is filled again;
// a kept one could point at another column after a new open. Without attributes the list is
// emptied, and every name is then unknown.
void CKvtRecordsetPlus::LoadFieldInfos() {
    m_askedFields.clear();
    if (HasAttribute())
        GetFieldInfos(m_FieldInfos, m_QueryDef.m_nFIOptions);
    else
        m_FieldInfos.RemoveAll();
}

// Two stages: the exact spelling among the names asked before, then the search of the field list.
// "Value" and "VALUE" therefore take an entry each, though both lead to the same index. A name
// that is not found gives a negative index and is not remembered.
int CKvtRecordsetPlus::FieldIndex(const CString& name) {
    for (const AskedField& f : m_askedFields)
        if (f.name == name.str()) return f.index;
    const int index = m_FieldInfos.Find(name);
    // A name asked for in ever new spellings is searched each time rather than kept without bound.
    if (index >= 0 && m_askedFields.size() < 16) m_askedFields.push_back({name.str(), index});
    return index;
}

int CKvtRecordsetPlus::GetFieldValue(long index, COleVariant& value) {
    if (!IsOpen() || !HasAttribute()) return 0;
    return ReadValue(m_DaoRecordset, static_cast<int>(index), value);
}

// The position found in m_FieldInfos is used as the cursor's column number, which holds only while
// the list has one entry per column in the cursor's order.
int CKvtRecordsetPlus::GetFieldValue(const CString& name, COleVariant& value) {
    if (!IsOpen() || !HasAttribute()) return 0;
    const int index = FieldIndex(name);
    if (index < 0) {
        RecordUnknownField(name);
        return 0;
    }
    return ReadValue(m_DaoRecordset, index, value);
}

// Either an open recordset or a started edit is enough. Whether the cursor accepts a value at this
// moment is left to the cursor, whose refusal the setters turn into 0.
int CKvtRecordsetPlus::CanWriteValues() {
    if (!IsOpen() && GetEditMode() == kEditNone) return 0;
    return HasAttribute() ? 1 : 0;
}

// Text goes to the cursor as a string, as in the CString setters; any other variant, a null too,
// is passed on as it is.
int CKvtRecordsetPlus::SetValueAt(int index, const COleVariant& value) {
    try {
        if (value.vt == VT_BSTR)
            m_DaoRecordset.SetFieldValue(index, value.GetString().c_str());
        else
            m_DaoRecordset.SetFieldValue(index, value);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

int CKvtRecordsetPlus::SetFieldValue(long index, const CString& value) {
    if (!CanWriteValues()) return 0;
    try {
        m_DaoRecordset.SetFieldValue(static_cast<int>(index), value.c_str());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// The name goes straight to the cursor without FieldIndex, so an unknown one is reported by the
// cursor's own exception.
int CKvtRecordsetPlus::SetFieldValue(const CString& name, const CString& value) {
    if (!CanWriteValues()) return 0;
    try {
        m_DaoRecordset.SetFieldValue(name.c_str(), value.c_str());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// The event's geometry is rebuilt only after the column has taken the value; a refused value must
// not move the event.
int CKvtRecordsetPlus::SetFieldValue(long index, const COleVariant& value) {
    if (!CanWriteValues()) return 0;
    if (!SetValueAt(static_cast<int>(index), value)) return 0;
    RebuildEventOnMeasure(index, value);
    return 1;
}

// Acts only on event tables, with no edit running or an edit of attributes; in other edit modes it
// returns early. The column's name is compared without case with the event's three measure fields,
// and any other column is ignored.
void CKvtRecordsetPlus::RebuildEventOnMeasure(long index, const COleVariant& value) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const short mode = GetEditMode();
    if (!d || !d->IsEventTable() || (mode != kEditNone && mode != kEditAttributes)) return;
    if (index < 0 || index >= long(m_FieldInfos.GetSize())) return;
    CString name = m_FieldInfos[index].m_strName;
    const CVrEventProperty& ev = d->GetEventProperty();
    if (name.CompareNoCase(ev.m_strMeasureField) != 0 && name.CompareNoCase(ev.m_strFromMeasureField) != 0 &&
        name.CompareNoCase(ev.m_strToMeasureField) != 0)
        return;
    // The column is set already; a value that is no number leaves the event's geometry as it was.
    COleVariant m(value);
    // The conversion works on a copy, so the caller's value keeps its type: the text "12.5" gives
    // 12.5 here, while "abc" throws and ends the method.
    try {
        m.ChangeType(VT_R8);
    } catch (const COleException&) {
        return;
    }
    d->BuildSingleEventGetmetry(GetID(), m.dblVal, name);
}

int CKvtRecordsetPlus::SetFieldValue(const CString& name, const COleVariant& value) {
    if (!CanWriteValues()) return 0;
    const int index = FieldIndex(name);
    if (index < 0) {
        RecordUnknownField(name);
        return 0;
    }
    return SetValueAt(index, value);
}

// Without attributes there is nothing to clear and the answer is 1, whereas the overload by name
// answers 0 in that case.
int CKvtRecordsetPlus::SetFieldValueNull(long index) {
    if (!IsOpen() && GetEditMode() == kEditNone) return 0;
    if (!HasAttribute()) return 1;
    try {
        m_DaoRecordset.SetFieldValueNull(static_cast<int>(index));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

int CKvtRecordsetPlus::SetFieldValueNull(const CString& name) {
    if (!CanWriteValues()) return 0;
    try {
        m_DaoRecordset.SetFieldValueNull(name.c_str());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// The descriptions are gathered in a local list and moved to the caller at the end, so a failed
// count leaves the caller's list untouched.
int CKvtRecordsetPlus::GetFieldInfos(CVrFieldInfos& infos, CVrQueryDef::FIOptions level) {
    if (!IsOpen()) return 0;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CVrFieldInfos out;
    short n = 0;
    try {
        n = m_DaoRecordset.GetFieldCount();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    for (short i = 0; i < n; ++i) {
        CVrFieldInfo info;
        try {
            m_DaoRecordset.GetFieldInfo(i, info, DaoLevel(level));
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            // A blank entry holds the place of a column that could not be described; skipping it
            // would shift the later columns off their numbers.
            out.Add(CVrFieldInfo());
            continue;
        }
        // Only the level All adds the dataset's own field rows; at the lower levels the caption
        // stays empty.
        if (level == CVrQueryDef::All && d) {
            // A joined column such as "Owners.Code" has its dot at 6 and splits into table
            // "Owners" and field "Code". A name without a dot belongs to the dataset's own table.
            const int dot = info.m_strName.Find('.');
            CString table = d->GetTableName(), field = info.m_strName;
            if (dot > 0) {
                table = info.m_strName.Left(dot);
                field = info.m_strName.Mid(dot + 1);
            }
            d->GetFieldInfo(table, field, info);
        }
        out.Add(info);
    }
    infos = std::move(out);
    return 1;
}

// The level is ignored: the answer comes from the list that LoadFieldInfos filled. Without
// attributes that list is empty, so every index is out of range.
int CKvtRecordsetPlus::GetFieldInfo(long index, CVrFieldInfo& info, CVrQueryDef::FIOptions) {
    if (!IsOpen() || index < 0 || index >= m_FieldInfos.GetSize()) return 0;
    info = m_FieldInfos.GetAt(static_cast<int>(index));
    return 1;
}

int CKvtRecordsetPlus::GetFieldInfo(const CString& name, CVrFieldInfo& info, CVrQueryDef::FIOptions) {
    if (!IsOpen()) return 0;
    const CVrFieldInfo* found = m_FieldInfos.GetFieldInfo(name);
    if (!found) return 0;
    info = *found;
    return 1;
}

// Counts the cursor's columns rather than the kept list. A 0 can mean a closed recordset, a closed
// cursor or a failed count.
long CKvtRecordsetPlus::GetFieldCount() {
    if (!IsOpen() || !m_DaoRecordset.IsOpen()) return 0;
    try {
        return m_DaoRecordset.GetFieldCount();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}
