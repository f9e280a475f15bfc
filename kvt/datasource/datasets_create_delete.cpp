// Creating vector datasets in Datasets and deleting listed datasets, keeping the list, the store and the
// attribute database in step.
#include <memory>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/engine/refusals.h"
#include "platform/storage/folder.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

namespace {

// Errors that mean the thing to remove is already gone.
bool IsNotFound(const CDaoException& e) {
    // DropDatasetTable counts these codes as success, so a table that was never made or is already
    // dropped does not fail the removal.
    const long code = e.GetErrorCode();
    return code == jet_err::kItemNotFound || code == jet_err::kObjectNotFound ||
           code == jet_err::kTableNotExist || code == jet_err::kInputTableNotFound;
}

// Writes to the log alone; unlike CatchDaoError it does not set the error object.
void LogDaoMessage(const CDaoException& e, int level) {
    char message[256] = {0};
    e.GetErrorMessage(message, sizeof message);
    VrGetLogManageObj()->StoreItem(message, level);
}

}  // namespace

// The dataset is built, committed and only then listed, so a failure on the way leaves the list as
// it was. The returned pointer is the one the list holds: the caller uses it but must not delete
// it.
CDatasetVector* CKvtDataSourcePlus::CreateDataset(const CString& name, int32_t type, int32_t options,
                                                  const CRect2D& bounds) {
    if (!MayCreateDataset(name)) return nullptr;
    if (kvtfmt::IsRasterType(type)) {
        CString detail;
        detail.Format("Type %d of dataset \"%s\" is a raster type.", int(type), name.c_str());
        vrengine::NoteRefusal(jet_err::kInvalidArgument, detail);
        return nullptr;
    }
    if (type == CElemDatasetInfo::Styled) options |= CElemDatasetInfo::kOptStyles;

    // A child's name is taken too, though children are not listed.
    for (int i = 0; i < m_Datasets.GetSize(); ++i) {
        // A listed dataset of another class gives a null pointer and so no suffix, and reserves no
        // further name. The comparison ignores case, as the other name checks do.
        auto* listed = dynamic_cast<CKvtDatasetVectorPlus*>(m_Datasets.GetAt(i));
        const char* suffix = listed ? kvtfmt::ChildSuffix(listed->GetType()) : nullptr;
        if (suffix && name.CompareNoCase(listed->GetName() + suffix) == 0) {
            const CString text = VrFormatResourceString(kLogNameTaken, name) +
                                 " It is the child of dataset \"" + listed->GetName() + "\".";
            VrGetLogManageObj()->StoreItem(kLogNameTaken, 2, text);
            VrGetErrorMsgObj()->SetMessage(kLogNameTaken, -1, text);
            return nullptr;
        }
    }

    auto dataset = std::make_unique<CKvtDatasetVectorPlus>(this);
    dataset->SetCreationParameters({m_pDatasetKey, bounds});
    if (!dataset->Create(name, static_cast<CElemDatasetInfo::Type>(type), options, m_pDatasetsFolder, nullptr,
                         CElemDataEnc::encType(0)))
        return nullptr;
    // With m_bCreateUncommitted set, the dataset is listed without a commit here, which leaves its
    // changes to a later one.
    if (!m_bCreateUncommitted && !CommitPair()) {
        // A table the database committed without the store's entry is removed here or at the next open.
        DiscardDataset(dataset.get());
        return nullptr;
    }
    SetModifiedFlag();
    // Added while the unique_ptr still owns the dataset, so that it is freed if Add throws;
    // release() then leaves it to the list.
    m_Datasets.Add(dataset.get());
    return dataset.release();
}

// Creation goes through the other overload, which passes encoding type 0, so the type asked for in
// info is set on the dataset's own information afterwards.
CDatasetVector* CKvtDataSourcePlus::CreateDataset(const CString& name, const CElemDatasetInfo& info) {
    if (kvtfmt::IsRasterType(info.GetDatasetType())) return nullptr;
    CDatasetVector* dataset =
        CreateDataset(name, info.GetDatasetType(), static_cast<int32_t>(info.GetOptions()), info.GetBounds());
    if (dataset) dataset->GetDatasetInfo().SetEncType(info.GetEncType());
    return dataset;
}

// Removes a table and its rows in the field table. The two steps are independent: the rows are
// deleted even when the table is missing or could not be dropped, and false means that at least
// one step really failed. Nothing is committed here; both callers do that with CommitPending.
bool CKvtDataSourcePlus::DropDatasetTable(const CString& table) {
    bool ok = true;
    try {
        m_Database.DeleteTableDef(table);
    } catch (const CDaoException& e) {
        if (!IsNotFound(e)) {
            LogDaoMessage(e, 8);
            ok = false;
        }
    }
    // The name stands inside a quoted SQL literal, where a quote is written twice: x'y becomes
    // x''y. Unchanged, the literal would end after the x.
    CString quoted = table;
    quoted.Replace("'", "''");
    CString sql;
    sql.Format("DELETE FROM [%s] WHERE (%s = '%s')", kvtfmt::kFieldInfoTable, kvtfmt::kFieldInfoTableColumn,
               quoted.c_str());
    try {
        m_Database.Execute(sql, dbFailOnError);
    } catch (const CDaoException& e) {
        LogDaoMessage(e, 4);
        ok = false;
    }
    return ok;
}

// Undoes a creation whose commit failed. Name and suffix are read before the dataset is closed,
// and the folder is removed only if it is there. Results of the table drops are ignored, since the
// next open removes what is left. The object itself stays with the caller, whose unique_ptr frees
// it.
void CKvtDataSourcePlus::DiscardDataset(CKvtDatasetVectorPlus* dataset) {
    const CString name = dataset->GetName();
    const char* suffix = kvtfmt::ChildSuffix(dataset->GetType());
    dataset->Close();
    if (m_pDatasetsFolder && m_pDatasetsFolder->FindSubFolder(name)) m_pDatasetsFolder->RemoveElement(name);
    if (suffix) DropDatasetTable(name + suffix);
    DropDatasetTable(name);
    try {
        m_Database.CommitPending();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
    }
}

// Returns 1 once the removal of the folder is committed, even if tables stay behind, and 0 when
// the deletion is refused or that commit fails.
int CKvtDataSourcePlus::DeleteDataset(const CString& name) {
    if (!IsOpen() || IsReadOnly() || !m_pDatasetsFolder) {
        vrengine::NoteDataSourceRefuses(IsOpen(), m_strFileName, "deleting dataset \"" + name + "\"");
        return 0;
    }
    CVrDataset* found = m_Datasets.Find(name);
    if (!found) {
        vrengine::NoteRefusal(jet_err::kItemNotFound, "No dataset \"" + name + "\" is listed.");
        return 0;
    }
    // Null for a listed dataset of another class; the table drops below are then skipped.
    auto* dataset = dynamic_cast<CKvtDatasetVectorPlus*>(found);
    if (found->IsOpen()) found->Close();
    // The listed name, whatever case the caller used.
    const CString listed = found->GetName();
    const char* suffix = dataset ? kvtfmt::ChildSuffix(dataset->GetType()) : nullptr;
    // The store's commit decides: until the folder's removal is committed the dataset stays, listed and
    // usable. The tables go after it; what a failure leaves of them the next open removes.
    if (m_pDatasetsFolder->FindSubFolder(listed) && !m_pDatasetsFolder->RemoveElement(listed)) return 0;
    // Rows the other datasets changed commit ahead of the store, as in any save.
    if (!CommitPair()) return 0;
    // Neither found nor dataset may be dereferenced after this. The name and suffix were taken
    // beforehand, and dataset serves below only as a test for null.
    m_Datasets.Release(found);
    bool dropped = true;
    // The call stands before "&& dropped" so that it runs whatever happened earlier; the other way
    // round, a failed child table would keep the dataset's own table from being dropped.
    if (suffix) dropped = DropDatasetTable(listed + suffix) && dropped;
    if (dataset) dropped = DropDatasetTable(listed) && dropped;
    try {
        m_Database.CommitPending();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        dropped = false;
    }
    if (!dropped)
        VrGetLogManageObj()->StoreItem(
            ("Tables of a deleted dataset left for the next open: " + listed).c_str(), 4);
    SetModifiedFlag();
    return 1;
}

// The name is checked first, so an unusable name is reported as such even when the data source is
// closed or read-only. Clashes with the child names of listed datasets are left to CreateDataset.
bool CKvtDataSourcePlus::MayCreateDataset(const CString& name) {
    if (!IsAvailableDatasetName(name)) {
        vrengine::NoteRefusedDatasetName(name);
        return false;
    }
    if (!IsOpen() || IsReadOnly() || !m_pDatasetsFolder) {
        vrengine::NoteNoNewDataset(IsOpen(), m_strFileName, name);
        return false;
    }
    return true;
}
