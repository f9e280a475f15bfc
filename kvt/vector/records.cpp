// A dataset's records: appending, rewriting (in place, or moved to the end when it grew), deleting and
// restoring a record's geometry, its Index entry and its place in the spatial index. The attribute row is
// the caller's (the recordset keeps the attribute cursor); these keep the store's side of a record.
//
// Invariant, while the dataset is open:
//
//   live count (m_nLiveCount) = live Index entries (an ID > 0) = the records the trees hold
//
// where a record whose bounds do not read is live without a place in the trees: its entry alone keeps it in
// every walk. Each part is changed only by these functions:
//   - live count: AddNewIDandPos (+1), AppendRecord's skipped entries, DeleteRecord and RestoreRecord here;
//     set whole by LoadSpatialIndex/InitialSpatialIndex (spatial_streams.cpp), Truncate, CopyRecords,
//     RenewEventStreams, PlaceOneEvent (event_geometry.cpp) and Repair/RepairEx.
//   - Index entries: AddNewIDandPos, SetIDByIndex, SetGeoPosByIndex and DeleteIDandPos (id_index.cpp), called
//     for a record from here and from the rebuilds above.
//   - the trees: AppendRecord, RewriteRecord, DeleteRecord and RestoreRecord here; rebuilt whole by
//     BuildSpatialIndex and PlaceOneEvent, reloaded by LoadSpatialIndex.
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/element/element.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"

bool CKvtDatasetVectorPlus::CanAppendRecord(long id) const {
    return id >= 1 && id <= CKvtRecordStore::kMaxOffset && m_pGeometryFile && m_pIndexFile;
}

bool CKvtDatasetVectorPlus::AppendRecord(long id, const CElemGeometry& record, const CElemGeometry& placed) {
    long offset = 0;
    if (!m_Records.Append(record, offset)) return false;
    const long entry = IdToIndexPos(id);
    // Entries skipped by failed adds read as deleted, so that entry n stays the entry of ID n + 1.
    for (long gap = m_nIndexCount; gap < entry; ++gap) {
        long gapID = gap + 1;
        AddNewIDandPos(gapID, -1);
        DeleteIDandPos(gapID);
        --m_nLiveCount;
    }
    long entryID = id;
    AddNewIDandPos(entryID, offset);
    if (placed.HasBounds()) m_QTreeManager.Add(m_QTreeManager.GetIndex(placed.GetBounds()), entry);
    return true;
}

bool CKvtDatasetVectorPlus::RewriteRecord(long entry, const CElemGeometry& record, const CRect2D* oldBounds,
                                          const CElemGeometry& placed) {
    const long oldOffset = GetGeoPosByIndex(entry);
    long offset = oldOffset;
    if (!m_Records.Rewrite(record, offset)) return false;
    if (offset != oldOffset) SetGeoPosByIndex(entry, offset);
    // The record leaves both trees under its old bounds and enters the quad tree under its new ones.
    if (oldBounds) {
        m_QTreeManager.Delete(m_QTreeManager.GetIndex(*oldBounds), entry);
        m_RTree.Delete(*oldBounds, entry);
    }
    if (placed.HasBounds()) m_QTreeManager.Add(m_QTreeManager.GetIndex(placed.GetBounds()), entry);
    return true;
}

void CKvtDatasetVectorPlus::DeleteRecord(long entry, const CRect2D* bounds) {
    const long offset = GetGeoPosByIndex(entry);
    // A record whose bounds do not read has no place in the trees to leave; its deleted entry keeps it out
    // of every query.
    if (bounds) {
        m_QTreeManager.Delete(m_QTreeManager.GetIndex(*bounds), entry);
        m_RTree.Delete(*bounds, entry);
    }
    SetIDByIndex(entry, -1);
    m_Records.SetHeaderFlags(offset, CElemRecordHeader::kSuperseded, true);
    --m_nLiveCount;
}

void CKvtDatasetVectorPlus::RestoreRecord(long entry, long id, const CRect2D* bounds) {
    const long offset = GetGeoPosByIndex(entry);
    SetIDByIndex(entry, id);
    if (bounds) m_QTreeManager.Add(m_QTreeManager.GetIndex(*bounds), entry);
    m_Records.SetHeaderFlags(offset, CElemRecordHeader::kSuperseded, false);
    ++m_nLiveCount;
}
