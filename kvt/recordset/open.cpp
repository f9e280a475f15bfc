// Opening a recordset: the general opening, the ID-list and key-field openings, table mode and the TIN
// companion.
#include "kvt/recordset/kvt_recordset_plus.h"

int CKvtRecordsetPlus::Create(const CVrQueryDef&) {
    return 0;
}
int CKvtRecordsetPlus::CreateWithGeneral(const CVrQueryDef&) {
    return 0;
}
int CKvtRecordsetPlus::CreateWithIDs(long*, long, long, long) {
    return 0;
}
int CKvtRecordsetPlus::CreateWithIDs(CString, long*, long, long, long) {
    return 0;
}
int CKvtRecordsetPlus::CreateQueryAll(const CVrQueryDef&) {
    return 0;
}
int CKvtRecordsetPlus::IsQueryAll(const CVrQueryDef&) {
    return 0;
}
int CKvtRecordsetPlus::CanOpenTableMode() {
    return 0;
}
int CKvtRecordsetPlus::HasField(CString) {
    return 0;
}
void CKvtRecordsetPlus::OpenTableMode() {}
void CKvtRecordsetPlus::OpenSqlCursor(int, const CString&, int32_t) {}
