// Operations this build does not carry out (repair, events, sequences): each answers its
// failure value, so callers take the failure path instead of a made-up result.
#include "kvt/vector/kvt_dataset_vector_plus.h"

COleDateTime CKvtDatasetVectorPlus::GetRegistSequenceTime() {
    COleDateTime t;
    t.SetStatus(COleDateTime::invalid);
    return t;
}
COleDateTime CKvtDatasetVectorPlus::GetLUSequenceTime() {
    return GetRegistSequenceTime();
}

int CKvtDatasetVectorPlus::RegisterSequence() {
    return 0;
}
int CKvtDatasetVectorPlus::UnRegisterSequence() {
    return 0;
}
int CKvtDatasetVectorPlus::RepairEx(long, long) {
    return 0;
}

int CKvtDatasetVectorPlus::DeleteEvent() {
    return 0;
}
int CKvtDatasetVectorPlus::BuildEventGeometry() {
    return 0;
}
int CKvtDatasetVectorPlus::SaveEvent() {
    return 0;
}
