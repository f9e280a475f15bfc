// Bulk field updates: one Jet UPDATE over the attribute table. Values are written as invariant literals so
// that the statement means the same whatever the locale.
#include <cmath>

#include "kvt/format/store_names.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/base/exception.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_lexer.h"
#include "platform/toolkit/error_msg.h"

using namespace kvtfmt;

namespace {

// VrID is the record's identity, shared with the geometry and the ID/position index.
bool IsIdentity(const CString& field) {
    return field.CompareNoCase(kvtfmt::kIDField) == 0;
}

// Runs one UPDATE on the attribute table, after the pre-images of the rows that filter selects; 1 when it
// ran, 0 (the exception handed on) when it failed.
int RunUpdate(CKvtDatasetVectorPlus& d, const CString& sql, const CString& filter) {
    CDaoDatabase* db = d.GetDatabase();
    if (!db) return 0;
    try {
        d.JournalRows(filter);
        db->Execute(sql, dbFailOnError);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// The value in the variant type, or false when it does not convert.
bool Converted(const COleVariant& value, VARTYPE vt, COleVariant& out) {
    out = value;
    if (out.vt == vt) return true;
    try {
        out.ChangeType(vt);
    } catch (const COleException&) {
        return false;
    }
    return out.vt == vt;
}

bool DoubleLiteral(double d, CString& out) {
    if (!std::isfinite(d)) return false;
    out.Format("%.17g", d);
    return true;
}

// The value as a Jet literal for a field of the type; false when the type takes none or the value does not
// convert to it.
bool Literal(short type, const COleVariant& value, CString& out) {
    COleVariant v;
    switch (type) {
        case dbBoolean:
            if (!Converted(value, VT_BOOL, v)) return false;
            out = v.boolVal ? "TRUE" : "FALSE";
            return true;
        case dbByte:
            if (!Converted(value, VT_UI1, v)) return false;
            out.Format("%d", int(v.bVal));
            return true;
        case dbInteger:
            if (!Converted(value, VT_I2, v)) return false;
            out.Format("%d", int(v.iVal));
            return true;
        case dbLong:
            if (!Converted(value, VT_I4, v)) return false;
            out.Format("%d", int(v.lVal));
            return true;
        case dbCurrency:
            if (!Converted(value, VT_CY, v)) return false;
            out = COleCurrency(v.cyVal).Format();
            return true;
        case dbSingle:
            return Converted(value, VT_R4, v) && DoubleLiteral(double(v.fltVal), out);
        case dbDouble:
            return Converted(value, VT_R8, v) && DoubleLiteral(v.dblVal, out);
        case dbDate: {
            if (!Converted(value, VT_DATE, v)) return false;
            COleDateTime t(v.date);
            if (t.GetStatus() != COleDateTime::valid) return false;
            out = "#" + t.Format("%Y-%m-%d %H:%M:%S") + "#";
            return true;
        }
        case dbText:
        case dbMemo:
        case dbGUID: {
            VARIANT text;
            if (VariantChangeType(&text, &value, 4, VT_BSTR) != S_OK) return false;
            COleVariant owned(text);
            VariantClear(&text);
            out = JetQuoteName(owned.GetString());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

int CKvtDatasetVectorPlus::UpdateField(CString field, COleVariant value, CString filter) {
    if (!IsOpen() || !CanUpdate() || IsIdentity(field)) return 0;
    CVrFieldInfo info;
    if (!GetFieldInfo(field, info, CVrQueryDef::All)) return 0;
    CString literal;
    if (!Literal(info.m_nType, value, literal)) return 0;
    CString sql =
        "Update " + JetBracket(GetTableName()) + " Set " + JetBracket(field) + " = " + literal + " ";
    if (!filter.IsEmpty()) sql += " Where " + filter;
    return RunUpdate(*this, sql, filter);
}

int CKvtDatasetVectorPlus::UpdateFieldEx(CString field, CString expression, CString filter) {
    // No field name holds a closing bracket; one that does would end its brackets early.
    if (!IsOpen() || !CanUpdate() || IsIdentity(field) || field.Find(']') >= 0) return 0;
    CString sql =
        "Update " + JetBracket(GetTableName()) + " Set " + JetBracket(field) + " = " + expression + " ";
    if (!filter.IsEmpty()) sql += "Where " + filter + " ";
    return RunUpdate(*this, sql, filter);
}

int CKvtDatasetVectorPlus::CopyField(CString source, CString target) {
    if (!IsOpen() || !CanUpdate() || IsIdentity(target)) return 0;
    // The source goes into the statement as a name: it must be one of the table's fields.
    CVrFieldInfo info;
    if (!GetFieldInfo(source, info, CVrQueryDef::All)) return 0;
    CVrFieldInfo existing;
    if (!GetFieldInfo(target, existing, CVrQueryDef::All)) {
        info.m_strName = target;
        if (!CreateField(info)) return 0;
    }
    return RunUpdate(
        *this,
        "Update " + JetBracket(GetTableName()) + " Set " + JetBracket(target) + " = " + JetBracket(source),
        CString());
}
