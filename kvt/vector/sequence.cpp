// Record history: the four sequence fields of the attribute table, turned on and off with dataset option 8,
// and the earliest and latest version times. Registering either leaves the dataset registered with all four
// columns, their VrFieldInfo rows and every row stamped as current, or changes nothing; unregistering either
// removes the retired versions and all four columns, or leaves the dataset registered.
#include <algorithm>
#include <array>

#include "kvt/format/store_names.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/error_msg.h"

using namespace kvtfmt;

namespace {

constexpr std::array<const char*, 4> kSequenceFields = {kSeqStart, kSeqEnd, kSeqState, kSeqOrgID};

CVrFieldInfos SequenceDescriptions() {
    CVrFieldInfos f;
    f.AddField(kSeqStart, dbDate, 8, 0, FALSE, FALSE, "");
    f.AddField(kSeqEnd, dbDate, 8, 0, FALSE, FALSE, "");
    f.AddField(kSeqState, dbBoolean, 1, 0, FALSE, FALSE, "true");
    f.AddField(kSeqOrgID, dbLong, 4, 0, FALSE, FALSE, "");
    return f;
}

bool HasColumn(CDaoTableDef& td, const char* name) {
    return td.GetDefinition().FindField(name) >= 0;
}

// Whether an index of the table has one of the sequence fields among its keys; such a column cannot be
// deleted, so unregistering would stop half-way.
bool SequenceFieldIndexed(CDaoTableDef& td) {
    for (short i = 0, n = td.GetIndexCount(); i < n; ++i) {
        CDaoIndexInfo ix;
        td.GetIndexInfo(i, ix, AFX_DAO_PRIMARY_INFO);
        for (short k = 0; k < ix.m_nFields; ++k)
            for (const char* name : kSequenceFields)
                if (ix.m_pFieldInfos[k].m_strName.CompareNoCase(name) == 0) return true;
    }
    return false;
}

}  // namespace

// Creates the sequence columns the table lacks with their VrFieldInfo rows, gives a row to a present one
// that has none, and stamps every row as its own current version: in all four fields, or (stampAll false)
// only in the columns it made. On failure removes the columns and rows it made and answers 0; the values of
// columns that were present before may have been stamped.
int CKvtDatasetVectorPlus::MakeSequenceFields(bool stampAll) {
    CDaoTableDef* td = GetTableDef();
    if (!td) return 0;
    const CVrFieldInfos wanted = SequenceDescriptions();
    std::vector<CString> made;
    std::vector<CString> rowsMade;
    auto undo = [&] {
        for (const CString& name : made) {
            try {
                td->DeleteField(name);
            } catch (const CDaoException& e) {
                CatchDaoError(e);
            }
        }
        for (const CString& name : rowsMade) DeleteField(GetTableName(), name);
        return 0;
    };
    for (const CVrFieldInfo& f : wanted) {
        CVrFieldInfo row;
        if (HasColumn(*td, f.m_strName)) {
            if (GetFieldInfo(GetTableName(), f.m_strName, row)) continue;
        } else {
            CVrFieldInfo column = f;
            try {
                td->CreateField(column);
            } catch (const CDaoException& e) {
                CatchDaoError(e);
                return undo();
            }
            made.push_back(f.m_strName);
        }
        if (!InsertField(GetTableName(), f.m_strName, f.m_strName)) return undo();
        rowsMade.push_back(f.m_strName);
    }
    SetModifiedFlag();
    COleVariant isTrue;
    isTrue.vt = VT_BOOL;
    isTrue.boolVal = VARIANT_TRUE;
    auto stamp = [&](const char* field) {
        return stampAll || std::find(made.begin(), made.end(), CString(field)) != made.end();
    };
    if ((stamp(kSeqStart) && !UpdateField(kSeqStart, COleVariant(COleDateTime::GetCurrentTime()), "")) ||
        (stamp(kSeqEnd) && !UpdateField(kSeqEnd, COleVariant(SequenceEndOfTime()), "")) ||
        (stamp(kSeqState) && !UpdateField(kSeqState, isTrue, "")) ||
        (stamp(kSeqOrgID) && !UpdateFieldEx(kSeqOrgID, JetBracket(kIDField), "")))
        return undo();
    return 1;
}

int CKvtDatasetVectorPlus::RegisterSequence() {
    if (m_DatasetInfo.IsSequence()) return 1;
    if (!IsOpen() || !CanUpdate() || !GetTableDef()) return 0;
    if (!MakeSequenceFields(true)) return 0;
    m_DatasetInfo.RegisterOption(CElemDatasetInfo::kOptSequence);
    m_DatasetInfo.SetModifiedFlag();
    return 1;
}

// The number of retired versions in the table, -1 when it cannot be counted.
long CKvtDatasetVectorPlus::CountRetiredVersions() {
    CDaoDatabase* db = GetDatabase();
    if (!db) return -1;
    try {
        CJetQuery q(*db, "SELECT Count(1) FROM " + JetBracket(GetTableName()) + " WHERE " +
                             JetBracket(kSeqState) + " = FALSE");
        if (!q.Step()) return -1;
        COleVariant n = q.GetValue(0);
        n.ChangeType(VT_I4);
        return n.lVal;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return -1;
    }
}

// Deletes the retired versions for good: with the option cleared the query hands out a plain recordset,
// whose DeleteAll removes rows, index entries and spatial entries. True when none is left.
bool CKvtDatasetVectorPlus::DeleteRetiredVersions() {
    long n = CountRetiredVersions();
    if (n <= 0) return n == 0;
    CVrQueryDef def;
    def.m_strFilter = CString(kSeqState) + "=false";
    CVrRecordset* rs = Query(def);
    if (!rs) return false;
    rs->DeleteAll();
    ReleaseRecordset(rs);
    return CountRetiredVersions() == 0;
}

int CKvtDatasetVectorPlus::UnRegisterSequence() {
    if (!IsOpen() || !CanUpdate()) return 0;
    CDaoTableDef* td = GetTableDef();
    if (!td) return 0;
    const bool wasSequence = m_DatasetInfo.IsSequence();
    try {
        if (SequenceFieldIndexed(*td)) return 0;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    m_DatasetInfo.UnRegisterOption(CElemDatasetInfo::kOptSequence);
    auto restore = [&] {
        // The columns already dropped come back, every remaining row current in them (the retired versions
        // are gone by then), so that the dataset stays whole and registered.
        if (wasSequence && MakeSequenceFields(false))
            m_DatasetInfo.RegisterOption(CElemDatasetInfo::kOptSequence);
        m_DatasetInfo.SetModifiedFlag();
        return 0;
    };
    if (HasColumn(*td, kSeqState) && !DeleteRetiredVersions()) return restore();
    for (const char* name : kSequenceFields) {
        if (!HasColumn(*td, name)) continue;
        try {
            td->DeleteField(name);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return restore();
        }
        DeleteField(GetTableName(), CString(name));
    }
    m_DatasetInfo.SetModifiedFlag();
    SetModifiedFlag();
    return 1;
}

namespace {

COleDateTime NoTime() {
    COleDateTime t;
    t.SetStatus(COleDateTime::invalid);
    return t;
}

// The date a one-column aggregate answers; false for NULL (no row) and for what is no date.
bool DateOf(CDaoDatabase& db, const CString& sql, COleDateTime& out) {
    CJetQuery q(db, sql);
    if (!q.Step()) return false;
    COleVariant v = q.GetValue(0);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return false;
    try {
        v.ChangeType(VT_DATE);
    } catch (const COleException&) {
        return false;
    }
    out = COleDateTime(v.date);
    return out.GetStatus() == COleDateTime::valid;
}

}  // namespace

// Over every version, retired ones included: the earliest start is the time history began.
COleDateTime CKvtDatasetVectorPlus::GetRegistSequenceTime() {
    CDaoDatabase* db = GetDatabase();
    COleDateTime t = NoTime();
    if (!IsOpen() || !db) return t;
    try {
        if (!DateOf(*db, "SELECT Min(" + JetBracket(kSeqStart) + ") FROM " + JetBracket(GetTableName()), t))
            return NoTime();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return NoTime();
    }
    return t;
}

// The last change: the latest start of a version, or the latest retirement when a deletion came after.
COleDateTime CKvtDatasetVectorPlus::GetLUSequenceTime() {
    CDaoDatabase* db = GetDatabase();
    COleDateTime latest = NoTime();
    if (!IsOpen() || !db) return latest;
    try {
        COleDateTime start, retired;
        const bool hasStart = DateOf(
            *db, "SELECT Max(" + JetBracket(kSeqStart) + ") FROM " + JetBracket(GetTableName()), start);
        const bool hasRetired =
            DateOf(*db,
                   "SELECT Max(" + JetBracket(kSeqEnd) + ") FROM " + JetBracket(GetTableName()) + " WHERE " +
                       JetBracket(kSeqState) + " = FALSE",
                   retired);
        if (hasStart) latest = start;
        if (hasRetired && (!hasStart || retired > start)) latest = retired;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return NoTime();
    }
    return latest;
}
