// Figures about a vector dataset from its attribute table: the object count, the extremes of a numeric
// field and the aggregates of a field. On a dataset with record history each of them covers the current
// versions only, so that the figures agree with one another and with the records a query answers.
#include <memory>

#include "kvt/format/store_names.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/recordset.h"
#include "platform/toolkit/error_msg.h"

namespace {

// The condition that keeps current versions, with its leading blank; empty without record history.
CString CurrentOnly(bool sequence) {
    return sequence ? " Where " + JetBracket(kvtfmt::kSeqState) + " = TRUE" : CString();
}

}  // namespace

long CKvtDatasetVectorPlus::GetObjectCount() {
    long count = m_DatasetInfo.GetElementCount();
    if (!m_DatasetInfo.IsSequence()) return count;
    CDaoDatabase* db = GetDatabase();
    if (!db) return count;
    try {
        CDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, "Select Count(1) from " + JetBracket(GetTableName()) + CurrentOnly(true), 0);
        if (!rs.IsEOF()) {
            COleVariant v = rs.GetFieldValue(0);
            if (v.vt == VT_I2) count = v.iVal;
            if (v.vt == VT_I4) count = v.lVal;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    return count;
}

int CKvtDatasetVectorPlus::CalculateExtremum(const CString& field, double& minimum, double& maximum) {
    if (!Open()) return 0;
    CVrFieldInfo info;
    if (!GetFieldInfo(field, info, CVrQueryDef::All)) return 0;
    switch (info.m_nType) {
        case dbBoolean:
        case dbText:
        case dbLongBinary:
        case dbMemo:
        case dbGUID:
            return 0;
        default:
            break;
    }
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    const CString name = JetBracket(field);
    int answer = 1;
    try {
        CDaoRecordset rs(db);
        rs.Open(dbOpenSnapshot,
                "SELECT MIN(" + name + "),MAX(" + name + ") FROM " + JetBracket(GetTableName()) +
                    CurrentOnly(m_DatasetInfo.IsSequence()),
                0);
        if (rs.IsEOF()) return 0;
        // Each column on its own: a minimum that does not convert still leaves the maximum delivered.
        double* outs[2] = {&minimum, &maximum};
        for (int column = 0; column < 2; ++column) {
            COleVariant v = rs.GetFieldValue(column);
            VARIANT d;
            if (VariantChangeType(&d, &v, 0, VT_R8) == S_OK && d.vt == VT_R8)
                *outs[column] = d.dblVal;
            else
                answer = 0;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return answer;
}

VARIANT CKvtDatasetVectorPlus::Statistic(CString field, long mode) {
    VARIANT answer;
    static const char* const kAggregates[] = {"Max", "Min", "Avg", "Sum", "StDev", "Var"};
    // A name with a bracket would end its brackets early; no field is named so.
    if (mode < 1 || mode > 6 || !IsOpen() || field.Find(']') >= 0) return answer;
    CDaoDatabase* db = GetDatabase();
    if (!db) return answer;
    try {
        CDaoRecordset rs(db);
        rs.Open(dbOpenDynaset,
                CString("SELECT ") + kAggregates[mode - 1] + "(" + JetBracket(field) + ") FROM " +
                    JetBracket(GetTableName()) + CurrentOnly(m_DatasetInfo.IsSequence()),
                0);
        if (rs.IsEOF()) return answer;
        COleVariant v = rs.GetFieldValue(0);
        if (v.vt == VT_EMPTY) v.vt = VT_NULL;
        VariantCopy(&answer, &v);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        VariantClear(&answer);
    }
    return answer;
}
