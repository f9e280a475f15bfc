// Walking a recordset, its position, and searching its attribute rows.
#include "kvt/recordset/kvt_recordset_plus.h"

long CKvtRecordsetPlus::GetID() {
    return -1;
}
int CKvtRecordsetPlus::IsEmpty() {
    return 1;
}
int CKvtRecordsetPlus::IsBOF() {
    return 0;
}
int CKvtRecordsetPlus::IsEOF() {
    return 0;
}
int CKvtRecordsetPlus::FindFirst(const CString&) {
    return 0;
}
int CKvtRecordsetPlus::FindLast(const CString&) {
    return 0;
}
int CKvtRecordsetPlus::FindNext(const CString&) {
    return 0;
}
int CKvtRecordsetPlus::FindPrev(const CString&) {
    return 0;
}
int CKvtRecordsetPlus::Move(long) {
    return 0;
}
int CKvtRecordsetPlus::MoveFirst() {
    return 0;
}
int CKvtRecordsetPlus::MoveLast() {
    return 0;
}
int CKvtRecordsetPlus::MoveNext() {
    return 0;
}
int CKvtRecordsetPlus::MovePrev() {
    return 0;
}
int CKvtRecordsetPlus::MoveTo(long) {
    return 0;
}
int CKvtRecordsetPlus::SeekID(long) {
    return 0;
}
CString CKvtRecordsetPlus::GetFilter() {
    return CString();
}
long CKvtRecordsetPlus::GetRecordCount() {
    return -1;
}
int CKvtRecordsetPlus::Refresh() {
    return 0;
}
int CKvtRecordsetPlus::PlaceCursor() {
    return 0;
}
bool CKvtRecordsetPlus::IsFilteredBoundsCursor() const {
    return false;
}
