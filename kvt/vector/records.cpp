// A dataset's records: appending, rewriting (in place, or moved to the end when it grew), deleting and
// restoring a record's geometry, its Index entry and its place in the spatial index. The attribute row is
// the caller's (the recordset keeps the attribute cursor); these keep the store's side of a record.
//
// Invariant, while the dataset is open:
//
//   live count (m_nLiveCount) = live Index entries (an ID > 0) = the records the trees hold
//
// except that a live record whose bounds do not read has no place in the trees (its entry alone keeps it in
// a walk), and that the trees miss records while the spatial index is lost (IsSpatialIndexLost) until it is
// built again. What changes each part:
//   - the live count: AppendRecord, DeleteRecord and RestoreRecord here, AddNewIDandPos (+1 for each entry
//     it writes); in an event table BuildEvents and PlaceOneEvent; set whole by InitialSpatialIndex and
//     LoadSpatialIndex (from the stored element count), Truncate, CopyRecords, RepairNoProperty, RepairEx.
//   - the Index entries: only the writes of id_index.cpp (AddNewIDandPos, SetIDByIndex, SetGeoPosByIndex,
//     SetGeoPosByID, DeleteIDandPos), called for one record from here, from BuildEvents, PlaceOneEvent and
//     the repairs; written whole by CopyRecords, SizeEventIndex and Truncate.
//   - the trees: AppendRecord, RewriteRecord, DeleteRecord and RestoreRecord here, BuildEvents and
//     PlaceOneEvent; made whole by BuildSpatialIndex, LoadSpatialIndex and InitialSpatialIndex; emptied by
//     Truncate, RenewEventStreams and Close.
// Each function here changes the three together or, when the store refuses a write, none of them.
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
    // Entries from the old count on are not read until written again, so a refusal takes back every entry
    // this append wrote by setting the counts back.
    const int32_t entries = m_nIndexCount, live = m_nLiveCount;
    const auto refused = [&] {
        m_nIndexCount = entries;
        m_nLiveCount = live;
        return false;
    };
    const long entry = IdToIndexPos(id);
    // Entries skipped by failed adds read as deleted, so that entry n stays the entry of ID n + 1.
    for (long gap = m_nIndexCount; gap < entry; ++gap) {
        long gapID = gap + 1;
        if (!AddNewIDandPos(gapID, -1) || !DeleteIDandPos(gapID)) return refused();
        --m_nLiveCount;
    }
    long entryID = id;
    if (!AddNewIDandPos(entryID, offset)) return refused();
    if (placed.HasBounds()) m_QTreeManager.Add(m_QTreeManager.GetIndex(placed.GetBounds()), entry);
    return true;
}

bool CKvtDatasetVectorPlus::RewriteRecord(long entry, const CElemGeometry& record, const CRect2D* oldBounds,
                                          const CElemGeometry& placed) {
    const long oldOffset = GetGeoPosByIndex(entry);
    long offset = oldOffset;
    if (!m_Records.Rewrite(record, offset)) return false;
    if (offset != oldOffset && !SetGeoPosByIndex(entry, offset)) {
        // The entry still names the old record, which the move marked no longer current: it is current
        // again, and the new one at the end is referred to by nothing. When that write is refused too the
        // old record still reads (a mark does not hide a record its entry names).
        (void)m_Records.SetHeaderFlags(oldOffset, CElemRecordHeader::kSuperseded, false);
        return false;
    }
    // The record leaves both trees under its old bounds and enters the quad tree under its new ones.
    if (oldBounds) {
        m_QTreeManager.Delete(m_QTreeManager.GetIndex(*oldBounds), entry);
        m_RTree.Delete(*oldBounds, entry);
    }
    if (placed.HasBounds()) m_QTreeManager.Add(m_QTreeManager.GetIndex(placed.GetBounds()), entry);
    return true;
}

bool CKvtDatasetVectorPlus::DeleteRecord(long entry, const CRect2D* bounds) {
    const long offset = GetGeoPosByIndex(entry);
    // The entry first: while it keeps its ID the record is whole.
    if (!SetIDByIndex(entry, -1)) return false;
    // A record whose bounds do not read has no place in the trees to leave; its deleted entry keeps it out
    // of every query.
    if (bounds) {
        m_QTreeManager.Delete(m_QTreeManager.GetIndex(*bounds), entry);
        m_RTree.Delete(*bounds, entry);
    }
    // The mark is for readers of the stream alone; the deleted entry is what keeps the record out.
    (void)m_Records.SetHeaderFlags(offset, CElemRecordHeader::kSuperseded, true);
    --m_nLiveCount;
    return true;
}

bool CKvtDatasetVectorPlus::RestoreRecord(long entry, long id, const CRect2D* bounds) {
    const long offset = GetGeoPosByIndex(entry);
    if (!SetIDByIndex(entry, id)) return false;
    if (bounds) m_QTreeManager.Add(m_QTreeManager.GetIndex(*bounds), entry);
    // As in DeleteRecord: the live entry is what makes the record current.
    (void)m_Records.SetHeaderFlags(offset, CElemRecordHeader::kSuperseded, false);
    ++m_nLiveCount;
    return true;
}
