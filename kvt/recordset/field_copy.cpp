// Copying one field of a recordset into another for the recordset's records. A recordset whose records are
// exactly the rows of its filter is served by one UPDATE; any other (a spatial or bounds selection, a record
// history, a copy between types) goes record by record through the recordset's own editing, so that only
// its records change and a value that does not fit the target leaves its record as it was.
#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_lexer.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

namespace {

// The variant type a field type holds its values in; VT_EMPTY when values are not converted for it.
VARTYPE VariantTypeOf(short fieldType) {
    switch (fieldType) {
        case dbBoolean:
            return VT_BOOL;
        case dbByte:
            return VT_UI1;
        case dbInteger:
            return VT_I2;
        case dbLong:
            return VT_I4;
        case dbCurrency:
            return VT_CY;
        case dbSingle:
            return VT_R4;
        case dbDouble:
            return VT_R8;
        case dbDate:
            return VT_DATE;
        case dbText:
        case dbMemo:
        case dbGUID:
            return VT_BSTR;
        default:
            return VT_EMPTY;
    }
}

}  // namespace

int CKvtRecordsetPlus::ChangeVariantType(COleVariant& value, short fieldType) {
    const VARTYPE vt = VariantTypeOf(fieldType);
    if (vt == VT_EMPTY) return 0;
    COleVariant changed;
    if (VariantChangeType(&changed, &value, 0, vt) != S_OK) return 0;
    value = std::move(changed);
    return 1;
}

int CKvtRecordsetPlus::CopyField(const CString& source, const CString& target) {
    if (!IsOpen()) return 0;
    if (!HasAttribute()) {
        VrGetErrorMsgObj()->SetMessage(13172, -1, "");
        return 0;
    }
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return 0;
    CDaoFieldInfo from, to;
    try {
        m_DaoRecordset.GetFieldInfo(source.c_str(), from, AFX_DAO_PRIMARY_INFO);
        m_DaoRecordset.GetFieldInfo(target.c_str(), to, AFX_DAO_PRIMARY_INFO);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    if (from.m_strName.CompareNoCase(source) != 0 || to.m_strName.CompareNoCase(target) != 0) return 0;
    // VrID ties the row to its index entry and geometry: overwriting it would orphan both.
    if (to.m_strName.CompareNoCase(kvtfmt::kIDField) == 0) return 0;

    if (!UsesStaticTable() && from.m_nType == to.m_nType) {
        CDaoDatabase* db = GetDatabase();
        if (!db) return 0;
        CString sql = "Update " + JetBracket(d->GetTableName()) + " Set " + JetBracket(to.m_strName) + " = " +
                      JetBracket(from.m_strName) + " ";
        const CString filter = GetFilter();
        if (!filter.IsEmpty()) sql += "Where " + filter + " ";
        try {
            d->JournalRows(filter);
            db->Execute(sql.c_str(), dbFailOnError);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
        return 1;
    }

    const int32_t position = m_nCurrentPos;
    const long id = GetID();
    const bool convert = from.m_nType != to.m_nType;
    long unchanged = 0;
    for (int more = MoveFirst(); more && !IsEOF(); more = MoveNext()) {
        COleVariant value;
        if (!GetFieldValue(from.m_strName, value)) {
            ++unchanged;
            continue;
        }
        // A null copies as a null, whatever the two types.
        if (convert && value.vt != VT_NULL && value.vt != VT_EMPTY && !ChangeVariantType(value, to.m_nType)) {
            ++unchanged;
            continue;
        }
        if (!Edit()) {
            ++unchanged;
            continue;
        }
        if (!SetFieldValue(to.m_strName, value) || Update() == -1) {
            CancelUpdate();
            ++unchanged;
        }
    }
    m_nCurrentPos = position;
    if (id > 0) SeekVrID(id);
    if (unchanged > 0) {
        CString text;
        text.Format(
            "CopyField %s -> %s on %s: %ld records left unchanged (value missing or not of the "
            "target's type)",
            from.m_strName.c_str(), to.m_strName.c_str(), d->GetName().c_str(), unchanged);
        VrGetLogManageObj()->StoreItem(text.c_str(), 4);
    }
    return 1;
}
