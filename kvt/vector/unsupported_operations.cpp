// Operations this build does not carry out (queries, repair, spatial-index building, events, statistics,
// sequences): each answers its failure value, so callers take the failure path instead of a made-up
// result. The element count and the spatial index's dirty state are answered from the dataset's state.
#include "kvt/vector/kvt_dataset_vector_plus.h"

long CKvtDatasetVectorPlus::GetObjectCount() {
    return m_DatasetInfo.GetElementCount();
}

int CKvtDatasetVectorPlus::ComputeBounds() {
    return 0;
}

int CKvtDatasetVectorPlus::BuildSpatialIndex(const VrSpatialIndexInfo&) {
    return 0;
}
int CKvtDatasetVectorPlus::ReBuildSpatialIndex(int) {
    return 0;
}
int CKvtDatasetVectorPlus::UpDateSpatialIndex(int) {
    return 0;
}
int CKvtDatasetVectorPlus::DropSpatialIndex() {
    return 0;
}

int CKvtDatasetVectorPlus::IsSpatialIndexDirty() {
    if (m_bSpatialIndexLost) return 1;
    long n = GetObjectCount();
    if (n <= 0) return 0;
    double dirty = IsOpen() ? double(GetDirtyRecordCount()) : double(m_nDirtyCount);
    return dirty / double(n) > 0.1 ? 1 : 0;
}

long CKvtDatasetVectorPlus::GetDirtyRecordCount() {
    return m_QTreeManager.GetKeyNum();
}

CVrRecordset* CKvtDatasetVectorPlus::Query(const CVrQueryDef&) {
    return nullptr;
}
CVrRecordset* CKvtDatasetVectorPlus::QueryWithBounds(const CRect2D&, long, long) {
    return nullptr;
}
CVrRecordset* CKvtDatasetVectorPlus::QueryWithIDs(CString, long*, long, long, long) {
    return nullptr;
}
CVrRecordset* CKvtDatasetVectorPlus::QueryWithIDs(long*, long, long, long) {
    return nullptr;
}

int CKvtDatasetVectorPlus::CalculateExtremum(const CString&, double&, double&) {
    return 0;
}
VARIANT CKvtDatasetVectorPlus::Statistic(CString, long) {
    return VARIANT();
}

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

int CKvtDatasetVectorPlus::DeleteEvent() {
    return 0;
}
int CKvtDatasetVectorPlus::BuildEventGeometry() {
    return 0;
}
int CKvtDatasetVectorPlus::SaveEvent() {
    return 0;
}
