// Operations this build does not carry out on a recordset (deleting and restoring records, statistics and
// field copy over a recordset): each answers its failure value, so callers take the failure path instead
// of a made-up result.
#include "kvt/recordset/kvt_recordset_plus.h"

int CKvtRecordsetPlus::DeleteAll() {
    return 0;
}

int CKvtRecordsetPlus::Delete() {
    return 0;
}

int CKvtRecordsetPlus::Restore(const long&, CElemGeometry*, CDaoRecordset*) {
    return -1;
}

VARIANT CKvtRecordsetPlus::Statistic(CString, long) {
    return VARIANT();
}

int CKvtRecordsetPlus::CopyField(const CString&, const CString&) {
    return 0;
}

int CKvtRecordsetPlus::ChangeVariantType(COleVariant&, short) {
    return 0;
}

int CKvtRecordsetPlus::CreateStaticTable() {
    return 0;
}

int CKvtRecordsetPlus::WriteLog(CString, int, CString) {
    return 0;
}
