// Field values of the current record and the descriptions of the cursor's fields.
#include "kvt/recordset/kvt_recordset_plus.h"

int CKvtRecordsetPlus::GetFieldValue(long, COleVariant&) {
    return 0;
}
int CKvtRecordsetPlus::GetFieldValue(const CString&, COleVariant&) {
    return 0;
}
int CKvtRecordsetPlus::SetFieldValue(long, const CString&) {
    return 0;
}
int CKvtRecordsetPlus::SetFieldValue(const CString&, const CString&) {
    return 0;
}
int CKvtRecordsetPlus::SetFieldValue(long, const COleVariant&) {
    return 0;
}
int CKvtRecordsetPlus::SetFieldValue(const CString&, const COleVariant&) {
    return 0;
}
int CKvtRecordsetPlus::SetFieldValueNull(long) {
    return 0;
}
int CKvtRecordsetPlus::SetFieldValueNull(const CString&) {
    return 0;
}
int CKvtRecordsetPlus::GetFieldInfos(CVrFieldInfos&, CVrQueryDef::FIOptions) {
    return 0;
}
int CKvtRecordsetPlus::GetFieldInfo(long, CVrFieldInfo&, CVrQueryDef::FIOptions) {
    return 0;
}
int CKvtRecordsetPlus::GetFieldInfo(const CString&, CVrFieldInfo&, CVrQueryDef::FIOptions) {
    return 0;
}
long CKvtRecordsetPlus::GetFieldCount() {
    return 0;
}
