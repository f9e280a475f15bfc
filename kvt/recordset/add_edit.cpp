// Adding and editing records, their system fields, and the change message.
#include "kvt/recordset/kvt_recordset_plus.h"

long CKvtRecordsetPlus::AddNew(CElemGeometry*, int) {
    return -1;
}

int CKvtRecordsetPlus::Edit() {
    return 0;
}

int CKvtRecordsetPlus::SetGeometry(CElemGeometry&) {
    return 0;
}

long CKvtRecordsetPlus::Update() {
    return -1;
}

int CKvtRecordsetPlus::CancelUpdate() {
    return 0;
}

int CKvtRecordsetPlus::FlushCurrentRecord() {
    return 0;
}

int CKvtRecordsetPlus::CanTransact() {
    return 0;
}

int CKvtRecordsetPlus::CanUpdate() {
    return 0;
}

int CKvtRecordsetPlus::CanAppend() {
    return 0;
}

void CKvtRecordsetPlus::SendChangeMessage(long, int32_t) {}
