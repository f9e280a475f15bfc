// Appending a whole dataset to an empty one of the same type: the table's fields with every property, its
// indexes and VrFieldInfo rows, every row (retired versions of a record history too) and every geometry
// record under its own ID. Entries of deleted records stay deleted, without their geometry.
#include <algorithm>
#include <memory>
#include <new>

#include "kvt/format/store_names.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "kvt/vector/record_store.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/recordset.h"
#include "platform/element/headers.h"
#include "platform/engine/vr_recordset.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/ui/dlg_progress.h"

using namespace kvtfmt;

namespace {

// Entries and rows are copied, and the dialog asked, in steps of this many.
constexpr long kStep = 4096;
// Geometry records are written in pieces of about this many bytes.
constexpr size_t kWriteChunk = size_t(1) << 20;

}  // namespace

// The copy's cancellable dialog; without one nothing is shown and nothing cancels.
class CKvtDatasetVectorPlus::CopyProgress {
public:
    // The total is at least 1, so that Step can divide by it when there are neither rows nor
    // entries to copy.
    CopyProgress(int show, long total) : m_total(std::max<long>(total, 1)) {
        if (!show) return;
        m_dialog = std::make_unique<CVrDlgProgressEx>();
        m_dialog->Create(1);
        m_dialog->ShowWindow(5);
    }
    // Closing here takes the dialog down on each way out of the copy: success, failure, cancel or
    // exception.
    ~CopyProgress() {
        if (m_dialog) m_dialog->CloseWindow();
    }
    // Counts done more; false when the user cancelled.
    bool Step(long done) {
        m_done += done;
        if (!m_dialog) return true;
        if (m_dialog->IsCanceled()) return false;
        // The position is a whole percentage, held at 100 if the steps add up to more than the
        // total. With a total of 10000, the first step of 4096 gives 40.
        m_dialog->SetProgressPos(int(std::min<long>(m_done, m_total) * 100 / m_total));
        return true;
    }

private:
    std::unique_ptr<CVrDlgProgressEx> m_dialog;
    long m_total;
    long m_done = 0;
};

namespace {

// Decides whether stored record bytes mean the same in both datasets. If one of these properties
// differs, the records have to be read and built anew.
bool SameFormat(const CGeoRecordFormat& a, const CGeoRecordFormat& b) {
    return a.datasetType == b.datasetType && a.encType == b.encType && a.zipped == b.zipped &&
           a.styles == b.styles && a.eventKind == b.eventKind;
}

bool IsNull(const COleVariant& v) {
    return v.vt == VT_NULL || v.vt == VT_EMPTY;
}

// The names of the columns of a table, in their order.
std::vector<CString> ColumnsOf(CDaoTableDef& table) {
    // CopyRows pairs these names with the columns of a SELECT * by position, so the order must
    // stay that of the table.
    std::vector<CString> names;
    for (short i = 0, n = table.GetFieldCount(); i < n; ++i) {
        CDaoFieldInfo f;
        table.GetFieldInfo(i, f, AFX_DAO_PRIMARY_INFO);
        names.push_back(f.m_strName);
    }
    return names;
}

bool HasColumn(const std::vector<CString>& names, const CString& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const CString& n) { return n.CompareNoCase(name) == 0; });
}

}  // namespace

bool CKvtDatasetVectorPlus::TakesWholeCopy(CVrRecordset* recordset) {
    CKvtDatasetVectorPlus* source = DatasetOfOwn(recordset);
    if (!source || source == this || source->GetType() != GetType()) return false;
    const CVrQueryDef& def = recordset->GetQueryDef();
    // Only a recordset of every record stands for its whole dataset.
    const bool everything = (def.m_nType == CVrQueryDef::General || def.m_nType == CVrQueryDef::GeneralEx) &&
                            def.m_strFilter.IsEmpty() && def.m_strFields.empty() && def.m_joins.empty() &&
                            def.m_strGroupBy.IsEmpty() && !def.HasTime() && def.HasAttribute() &&
                            (def.HasGeometry() || GetType() == CElemDatasetInfo::Tabular);
    if (!everything || !IsOpen() || m_nIndexCount != 0) return false;
    CDaoTableDef* td = GetTableDef();
    try {
        return td && td->IsOpen() && td->GetRecordCount() == 0;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
}

int CKvtDatasetVectorPlus::Append(CVrRecordset* recordset, int showProgress, const CString& unused,
                                  const CRect2D& unusedBounds) {
    if (!TakesWholeCopy(recordset))
        return CDatasetVector::Append(recordset, showProgress, unused, unusedBounds);
    CKvtDatasetVectorPlus& source = *DatasetOfOwn(recordset);
    return CopyWhole(source, showProgress);
}

// Runs the copy in three stages and takes over the source's counts and bounds after all of them
// succeeded. A failure, a cancel or lack of memory gives 0 with those values unchanged.
int CKvtDatasetVectorPlus::CopyWhole(CKvtDatasetVectorPlus& source, int showProgress) {
    if (!source.IsOpen() || !GetTableDef() || !source.GetTableDef() || !CanUpdate()) return 0;
    long rows = 0;
    try {
        rows = source.GetTableDef()->GetRecordCount();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    // CopyRows counts rows and CopyRecords counts index entries, so the total is the sum of both.
    CopyProgress progress(showProgress, rows + source.m_nIndexCount);
    bool ok = false;
    try {
        // The order matters: the rows need the columns that CopySchema creates. The first stage
        // that fails stops the rest.
        ok = CopySchema(source) && CopyRows(source, progress) && CopyRecords(source, progress);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    } catch (const std::bad_alloc&) {
    }
    if (!ok) return 0;

    const CElemDatasetInfo& from = source.m_DatasetInfo;
    // The larger number is kept, so that new records cannot get an ID the source has already given
    // out. With 1 here and 58 in the source, the next ID is 58.
    m_DatasetInfo.SetNextID(std::max(m_DatasetInfo.GetNextID(), from.GetNextID()));
    // Counts and bounds are replaced, not added or widened, which is right because this dataset
    // was empty.
    m_DatasetInfo.SetElementCount(from.GetElementCount());
    m_DatasetInfo.SetRecordCount(from.GetRecordCount());
    m_DatasetInfo.SetBounds(from.GetBounds());
    m_DatasetInfo.SetMinZ(from.GetMinZ());
    m_DatasetInfo.SetMaxZ(from.GetMaxZ());
    if (from.HasOption(CElemDatasetInfo::kOptEditState))
        m_DatasetInfo.RegisterOption(CElemDatasetInfo::kOptEditState);
    m_DatasetInfo.SetModifiedFlag(true);
    SetModifiedFlag();
    return 1;
}

bool CKvtDatasetVectorPlus::CopySchema(CKvtDatasetVectorPlus& source) {
    CDaoTableDef& from = *source.GetTableDef();
    CDaoTableDef& to = *GetTableDef();
    const std::vector<CString> have = ColumnsOf(to);
    for (short i = 0, n = from.GetFieldCount(); i < n; ++i) {
        CDaoFieldInfo f;
        from.GetFieldInfo(i, f, AFX_DAO_ALL_INFO);
        if (!HasColumn(have, f.m_strName)) to.CreateField(f);
    }
    for (short i = 0, n = from.GetIndexCount(); i < n; ++i) {
        CDaoIndexInfo index;
        from.GetIndexInfo(i, index, AFX_DAO_ALL_INFO);
        bool present = false;
        for (short j = 0, m = to.GetIndexCount(); j < m && !present; ++j) {
            CDaoIndexInfo mine;
            to.GetIndexInfo(j, mine, AFX_DAO_PRIMARY_INFO);
            present = mine.m_strName.CompareNoCase(index.m_strName) == 0;
        }
        if (!present) to.CreateIndex(index);
    }
    GetIndexInfos();

    // The rows of VrFieldInfo follow the source's: caption, format, sign, domain, updatable flag.
    CDaoDatabase& toDb = *GetDatabase();
    const CString fieldInfo = JetBracket(kFieldInfoTable);
    const CString tableColumn = JetBracket(kFieldInfoTableColumn);
    toDb.Execute(
        "DELETE FROM " + fieldInfo + " WHERE (" + tableColumn + " = " + JetQuoteText(GetTableName()) + ")",
        dbFailOnError);
    CString copied;
    for (const char* column : {kFieldInfoFieldColumn, kFieldInfoCaptionColumn, kFieldInfoFormatColumn,
                               kFieldInfoSignColumn, kFieldInfoDomainColumn, kFieldInfoUpdatableColumn})
        copied += (copied.IsEmpty() ? "" : ", ") + JetBracket(column);
    CDaoRecordset in(source.GetDatabase());
    in.Open(dbOpenSnapshot,
            "SELECT " + copied + " FROM " + fieldInfo + " WHERE (" + tableColumn + " = " +
                JetQuoteText(source.GetTableName()) + ") ORDER BY " + JetBracket(kIDField),
            dbForwardOnly);
    CDaoRecordset out(&toDb);
    out.Open(dbOpenTable, kFieldInfoTable);
    static const char* const kColumns[] = {kFieldInfoFieldColumn,  kFieldInfoCaptionColumn,
                                           kFieldInfoFormatColumn, kFieldInfoSignColumn,
                                           kFieldInfoDomainColumn, kFieldInfoUpdatableColumn};
    for (; !in.IsEOF(); in.MoveNext()) {
        out.AddNew();
        out.SetFieldValue(kFieldInfoTableColumn, COleVariant(GetTableName()));
        for (int c = 0; c < 6; ++c) {
            const COleVariant v = in.GetFieldValue(c);
            if (IsNull(v))
                out.SetFieldValueNull(kColumns[c]);
            else
                out.SetFieldValue(kColumns[c], v);
        }
        out.Update();
    }
    return true;
}

bool CKvtDatasetVectorPlus::CopyRows(CKvtDatasetVectorPlus& source, CopyProgress& progress) {
    CDaoDatabase& toDb = *GetDatabase();
    CDaoDatabase& fromDb = *source.GetDatabase();
    const std::vector<CString> columns = ColumnsOf(*source.GetTableDef());
    // Rows the store has not committed yet are noted, as for any new record.
    NotePendingRecords();
    if (&toDb == &fromDb) {
        CString list;
        for (const CString& c : columns) list += (list.IsEmpty() ? "" : ",") + JetBracket(c);
        toDb.Execute("INSERT INTO " + JetBracket(GetTableName()) + " (" + list + ") SELECT " + list +
                         " FROM " + JetBracket(source.GetTableName()),
                     dbFailOnError);
        return progress.Step(toDb.GetRecordsAffected());
    }
    CDaoRecordset in(&fromDb);
    in.Open(dbOpenSnapshot, "SELECT * FROM " + JetBracket(source.GetTableName()), dbForwardOnly);
    CDaoRecordset out(&toDb);
    out.Open(dbOpenTable, GetTableName());
    long step = 0;
    for (; !in.IsEOF(); in.MoveNext()) {
        out.AddNew();
        for (size_t c = 0; c < columns.size(); ++c) {
            const COleVariant v = in.GetFieldValue(int(c));
            if (IsNull(v))
                out.SetFieldValueNull(columns[c]);
            else
                out.SetFieldValue(columns[c], v);
        }
        out.Update();
        if (++step == kStep) {
            if (!progress.Step(step)) return false;
            step = 0;
        }
    }
    return progress.Step(step);
}

// Appends the geometry records to this dataset's file and builds the index beside them in memory.
// The index is written last, when the records it points to are in place.
bool CKvtDatasetVectorPlus::CopyRecords(CKvtDatasetVectorPlus& source, CopyProgress& progress) {
    const long count = source.m_nIndexCount;
    // A table without geometry streams has no records to copy.
    if (!HasGeometryStreams() || !source.HasGeometryStreams()) return progress.Step(count);
    if (!m_pGeometryFile || !m_pIndexFile || count < 0) return false;

    CKvtRecordStore from(&source);
    CKvtRecordStore to(this);
    // With equal formats the stored bytes are copied as they are; otherwise each record is decoded
    // and built again in this dataset's format.
    const bool raw = SameFormat(from.Format(), to.Format());
    // Records start after the file header, or at the end of the file if it is already longer.
    LONGLONG end = std::max<LONGLONG>(m_pGeometryFile->GetLength(), CElemFileHeader::kSize);
    std::vector<uint8_t> pending;  // records not yet written, to be placed from end on
    auto flush = [&] {
        if (pending.empty()) return true;
        if (m_pGeometryFile->Seek(end, CVrssFile::begin) != end ||
            m_pGeometryFile->Write(pending.data(), UINT(pending.size())) != pending.size())
            return false;
        // The position moves on after a complete write only, so end plus the size of pending is
        // always where the next record will land.
        end += LONGLONG(pending.size());
        pending.clear();
        return true;
    };

    std::vector<int32_t> pairs;
    std::vector<int32_t> entries;  // this dataset's, as pairs {ID, offset}
    entries.reserve(size_t(count) * 2);
    std::vector<uint8_t> record;
    CElemGeometry* geometry = nullptr;
    // Holds the pointer by reference, so it frees whatever object Read has left there, on early
    // returns and exceptions too.
    struct Free {
        CElemGeometry*& g;
        ~Free() { delete g; }
    } free{geometry};
    int32_t live = 0;
    for (long first = 0; first < count; first += kStep) {
        const long n = std::min<long>(kStep, count - first);
        source.GetIDsAndGeoPos(first, n, pairs);
        for (long i = 0; i < n; ++i) {
            const int32_t id = pairs[2 * i];
            const int32_t offset = pairs[2 * i + 1];
            // A deleted record keeps its place as {-1, -1}. Dropping it would shift the later
            // entries away from their IDs.
            if (id == -1) {
                entries.insert(entries.end(), {-1, -1});
                continue;
            }
            // Entry n belongs to ID n + 1; any other ID is a damaged index.
            if (id != first + i + 1) return false;
            if (raw) {
                if (!from.ReadStored(offset, record)) return false;
            } else {
                record.clear();
                if (!from.Read(offset, geometry) || !CGeoRecordIO().Build(*geometry, to.Format(), record))
                    return false;
            }
            // The offset is fixed before the bytes are written. With end at 2000000 and 500 bytes
            // pending, the record gets 2000500, and the next flush puts it there.
            const LONGLONG at = end + LONGLONG(pending.size());
            // The index holds offsets as 32-bit numbers, so a record that would end past the limit
            // stops the copy.
            if (at + LONGLONG(record.size()) > CKvtRecordStore::kMaxOffset) return false;
            pending.insert(pending.end(), record.begin(), record.end());
            entries.insert(entries.end(), {id, int32_t(at)});
            ++live;
            // A piece can exceed the chunk size by part of its last record, because records are
            // not split between writes.
            if (pending.size() >= kWriteChunk && !flush()) return false;
        }
        if (!progress.Step(n)) return false;
    }
    // Writes what is left after the last full piece.
    if (!flush()) return false;

    // Numbers go to the file as four bytes, lowest first, whatever the machine's own order: 258
    // becomes 2, 1, 0, 0.
    std::vector<uint8_t> bytes(entries.size() * 4);
    for (size_t i = 0; i < entries.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + size_t(b)] = uint8_t(uint32_t(entries[i]) >> (8 * b));
    // The index is written from just behind the header. With no entries the seek must still
    // succeed, but nothing is written.
    if (m_pIndexFile->Seek(CElemFileHeader::kSize, CVrssFile::begin) != CElemFileHeader::kSize ||
        (!bytes.empty() && m_pIndexFile->Write(bytes.data(), UINT(bytes.size())) != bytes.size()))
        return false;
    // Set after both files took their data. The index count includes deleted entries, while the
    // live count covers just those with a record.
    m_nIndexCount = int32_t(count);
    m_nLiveCount = live;
    if (m_bIndexInMemory) {
        // The table in memory must match the file just written; it takes two numbers, ID and
        // offset, for each entry.
        AllocIndexTable(m_nIndexCount);
        std::copy(entries.begin(), entries.end(), m_pIndexTable);
    }
    return true;
}
