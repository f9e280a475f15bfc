// Operations this build does not carry out on a recordset (deleting and restoring records, statistics and
// field copy over a recordset, the spatial openings): each answers its failure value, so callers take the
// failure path instead of a made-up result.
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

int CKvtRecordsetPlus::CreateWithBounds(const CRect2D&, long, long, CString, CString) {
    return 0;
}

int CKvtRecordsetPlus::CreateWithIDsAndBounds(long*, long, const CRect2D&, long, long) {
    return 0;
}

int CKvtRecordsetPlus::CreateWithSpatialQuery(const CVrQueryDef&) {
    return 0;
}

void CKvtRecordsetPlus::CheckCertainKeys(CVrLongArray&, int, long*, long) {}

void CKvtRecordsetPlus::CheckMaybeKeys(CVrLongArray&, CRect2D&, int, long*, long) {}

int CKvtRecordsetPlus::FindSortedID(long*, long, int, int) {
    return -1;
}
