// Truncating a dataset to an empty one of the same schema, and giving it (folder, table, rows, child) a new
// name.
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/vector/field_rows.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/element/headers.h"
#include "platform/engine/refusals.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"

using namespace kvtvec;
using namespace kvtfmt;

int CKvtDatasetVectorPlus::Truncate() {
    if (!IsOpen() || !CanUpdate()) return 0;
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    const CString deleteRows = "DELETE * FROM " + JetBracket(GetName());
    if (GetType() == CElemDatasetInfo::Tabular) {
        try {
            db->Execute(deleteRows, dbFailOnError);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
        EmptyHandedOut();
        m_DatasetInfo.SetElementCount(0);
        SetModifiedFlag();
        return 1;
    }
    // The store is emptied and committed before the rows go, so that a crash between leaves rows past the
    // store's next ID, which the note makes the next open drop; rows deleted first would leave records
    // without their values.
    try {
        NotePendingRecords();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    EmptyHandedOut();
    m_nIndexCount = 0;
    m_nLiveCount = 0;
    m_DatasetInfo.SetElementCount(0);
    m_DatasetInfo.SetNextID(1);
    m_DatasetInfo.SetRecordCount(0);
    if (m_bIndexInMemory) AllocIndexTable(0);

    int ok = 1;
    CElemFileHeader header(kIndexMagic, CElemFileHeader::kDefaultVersion, 0, 0);
    // A header that does not read is written anew with the defaults.
    if (m_pIndexFile->Seek(0, CVrssFile::begin) >= 0) (void)ReadFileHeader(*m_pIndexFile, header);
    header.m_nCount = 0;
    if (!m_pIndexFile->SetLength(0) || m_pIndexFile->Seek(0, CVrssFile::begin) < 0 ||
        !WriteFileHeader(*m_pIndexFile, header))
        ok = 0;
    if (!m_pGeometryFile->SetLength(CElemFileHeader::kSize)) ok = 0;
    m_RTree.Destroy();
    m_QTreeManager.Delete();
    m_QTreeManager.Create(3);
    m_bSpatialIndexLost = 0;

    // The node child of a type-6 dataset is left as it is.
    CKvtDatasetVectorPlus* child = GetType() == CElemDatasetInfo::NodeParent ? nullptr : GetChildDataset();
    if (child && (!child->IsOpen() || !child->Truncate())) ok = 0;
    SetModifiedFlag();
    if (ok && !SaveInfo()) ok = 0;
    if (!Committed(ok)) return 0;
    try {
        db->Execute(deleteRows, dbFailOnError);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return Committed(1);
}

// Renames table, folder and rows, then the child; every step that fails undoes the ones before it.
bool CKvtDatasetVectorPlus::RenameParts(const CString& newName) {
    CString oldName = GetName();
    CDaoDatabase* db = GetDatabase();
    CDaoTableDef* td = GetTableDef();
    if (!db || !td) return false;
    auto rows = [&](const CString& from, const CString& to) { RenameFieldInfoRows(*db, from, to); };
    try {
        td->SetName(newName);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
    bool folderRenamed = false, rowsRenamed = false;
    auto undo = [&] {
        try {
            if (rowsRenamed) rows(newName, oldName);
            td->SetName(oldName);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
        if (folderRenamed) m_pFolder->SetName(oldName);
        SetName(oldName);
        SetTableName(oldName);
        return false;
    };
    if (m_pFolder) {
        if (!m_pFolder->SetName(newName)) return undo();
        folderRenamed = true;
    }
    try {
        rows(oldName, newName);
        rowsRenamed = true;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return undo();
    }
    SetName(newName);
    SetTableName(newName);
    // The note of rows ahead of the store names the table: rows added from now on are noted anew.
    m_bPendingNoted = 0;

    if (CKvtDatasetVectorPlus* child = GetChildDataset()) {
        const char* suffix = ChildSuffix(GetType());
        // A child that did not open has no table definition to rename through.
        if (!child->IsOpen() || !child->RenameParts(newName + suffix)) return undo();
    }
    return true;
}

int CKvtDatasetVectorPlus::Rename(const CString& name) {
    try {
        bool wasOpen = IsOpen();
        if (!wasOpen) Open();
        if (!CanUpdate()) {
            VrGetErrorMsgObj()->SetMessage(13109, -1, "");
            return 0;
        }
        CVrDataSource* ds = GetDataSource();
        if (ds && !ds->IsAvailableDatasetName(name, nullptr)) {
            VrGetErrorMsgObj()->SetMessage(13116, -1, vrengine::RefusedDatasetNameText(name));
            return 0;
        }
        const CString oldName = GetName();
        // The rename commits the store ahead of the database: the database's changes so far go first.
        if (CDaoDatabase* db = GetDatabase()) db->CommitPending();
        if (!RenameParts(name)) return 0;
        CKvtVectorHost* host = Host();
        if (!host || !host->CommitVectorRename(oldName, name)) {
            RenameParts(oldName);
            return 0;
        }
        SetModifiedFlag();
        if (!wasOpen) Close();
        return 1;
    } catch (const CException& e) {
        VrGetErrorMsgObj()->CatchException(e);
        return 0;
    }
}
