// The backup pair "#<name>.kvt" and "#<name>.kvu" beside a data source, and the recovery of a damaged pair
// from it. Both files of a backup are written into a private folder and renamed into place together once
// complete (the pair's work folder), so a backup is whole or the previous one stays; a recovery swaps the
// restored files in the same way, and keeps the damaged pair until the restored one opens.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/datasource/pair_lock.h"
#include "kvt/datasource/pair_work_folder.h"
#include "kvt/format/store_names.h"
#include "platform/base/exception.h"
#include "platform/base/file.h"
#include "platform/base/os.h"
#include "platform/storage/folder.h"
#include "platform/storage/share_lock.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/password.h"
#include "platform/toolkit/sys_params.h"
#include "platform/toolkit/toolkit.h"

namespace {

constexpr UINT kCopyPiece = 0x500000;

// Writes the committed bytes of the store to a new file at target, synced; false on any failure.
bool CopyStoreBytes(CFile& store, const std::string& target) {
    CFile out;
    if (!out.Open(target.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
    try {
        const ULONGLONG position = store.GetPosition();
        const ULONGLONG length = store.GetLength();
        std::vector<uint8_t> piece(size_t(std::min<ULONGLONG>(length, kCopyPiece)));
        store.Seek(0, CFile::begin);
        for (ULONGLONG done = 0; done < length;) {
            const UINT n = UINT(std::min<ULONGLONG>(length - done, kCopyPiece));
            if (store.Read(piece.data(), n) != n) {
                store.Seek(LONGLONG(position), CFile::begin);
                return false;
            }
            out.Write(piece.data(), n);
            done += n;
        }
        store.Seek(LONGLONG(position), CFile::begin);
        out.Flush();
        out.Close();
        return true;
    } catch (const CFileException&) {
        out.Abort();
        return false;
    }
}

// The backup pair's title for a store path: "#" and the data source's file name.
void BackupTarget(const CString& storePath, std::string& folder, std::string& title) {
    CKvtPairWorkFolder::SplitTarget(storePath, folder, title);
    title = "#" + title;
}

// Moves a file into another folder; across file systems by a copy that is then removed.
bool MoveFile(const std::string& from, const std::string& to) {
    if (VrRenameFile(from.c_str(), to.c_str())) return true;
    return VrCopyFile(from.c_str(), to.c_str(), true) && VrDeleteFile(from.c_str());
}

}  // namespace

int CKvtDataSourcePlus::CloneSelf() {
    if (!IsOpen() || !CVrSysParams::IsKVTPlusSecurity() || m_Connection.m_strPath.IsEmpty()) return 1;
    const CString storePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvt");
    std::string folder, title;
    BackupTarget(storePath, folder, title);
    CKvtPairLock lock;
    if (!lock.Take(folder + title + ".kvt", folder + title + ".kvu")) return 0;
    CKvtPairWorkFolder::Settle(folder, title);
    CKvtPairWorkFolder work(folder, title);
    if (!work.IsValid()) return 0;
    try {
        // Commits what is pending first: the copy is of the committed database, as the store's is.
        m_Database.CopyTo(work.File("new", ".kvu").c_str());
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return 0;
    }
    CFile* store = m_Storehouse.GetFile();
    if (!store || !CopyStoreBytes(*store, work.File("new", ".kvt"))) return 0;
    if (!work.MarkReady() || !work.SwapIn()) return 0;
    return 1;
}

int CKvtDataSourcePlus::IsFileBad() {
    for (int i = 0; i < m_Datasets.GetSize(); ++i) {
        auto* vector = dynamic_cast<CKvtDatasetVectorPlus*>(m_Datasets.GetAt(i));
        if (vector && vector->IsDatasetBad()) return 1;
    }
    return 0;
}

bool CKvtDataSourcePlus::IsUsableBackup(const CString& storePath, const CString& databasePath,
                                        const std::string& identity) {
    if (identity.empty()) return false;  // a pair without an identity cannot tell its own backup
    CVrssStorehouse store;
    if (!store.Open(storePath, CFile::shareDenyWrite)) return false;
    CVrssFolder* root = store.GetRootFolder();
    CVrssFolder* info = root ? root->GetSubFolder(kvtfmt::kInfoFolder) : nullptr;
    CVrssFile* stream = nullptr;
    if (!info || !root->GetSubFolder(kvtfmt::kDatasetsFolder) || !info->OpenFile(kvtfmt::kInfoStream, stream))
        return false;
    CElemDataSourceInfo sourceInfo;
    const bool read = ReadDataSourceInfo(stream, sourceInfo);
    stream->Close();
    const std::string& verifier = sourceInfo.GetPasswordVerifier();
    if (!read || sourceInfo.GetVersion() > kVersion ||
        (verifier.empty() ? !m_strPassword.IsEmpty()
                          : !CVrPassword::CheckVerifier(m_strPassword, verifier.c_str())))
        return false;
    std::string stored;
    std::vector<PairNote> notes;
    if (!ReadPairStream(info, stored, notes) || stored != identity) return false;
    store.Close(FALSE);
    CDaoDatabase database;
    try {
        const CString connect = ";PWD=" + CVrSysParams::GetDatabasePassword();
        database.Open(databasePath, FALSE, TRUE, connect);
        const bool same = ReadPairTable(database) == identity;
        database.Close();
        return same;
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return false;
    }
}

int CKvtDataSourcePlus::RecoverFromBackup(bool opened) {
    CVrLogManage* log = VrGetLogManageObj();
    auto notRestored = [&](const char* why) {
        log->StoreItem(why, 2);
        CVrLogFile::RecordErrorLog(CKvtDataSourcePlus::kBadDataSourceLine);
        if (opened) return 1;
        ReleaseAll();
        return 0;
    };
    const CString storePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvu");
    std::string folder, title, backupTitle;
    CKvtPairWorkFolder::SplitTarget(storePath, folder, title);
    BackupTarget(storePath, folder, backupTitle);
    const std::string backup = folder + backupTitle;
    CKvtPairWorkFolder::Settle(folder, backupTitle);
    if (!VrFileExists((backup + ".kvt").c_str()) || !VrFileExists((backup + ".kvu").c_str()))
        return notRestored("No backup pair beside the damaged data source");
    // The backup is copied while this data source still holds the pair, and the copies are what is checked
    // and put in place.
    CKvtPairWorkFolder work(folder, title);
    std::string identity;
    std::vector<PairNote> notes;
    if (!work.IsValid() || !VrCopyFile((backup + ".kvt").c_str(), work.File("new", ".kvt").c_str(), true) ||
        !VrCopyFile((backup + ".kvu").c_str(), work.File("new", ".kvu").c_str(), true))
        return notRestored("The backup pair could not be read; the damaged data source is not restored");
    if (!ReadPair(identity, notes) ||
        !IsUsableBackup(work.File("new", ".kvt").c_str(), work.File("new", ".kvu").c_str(), identity))
        return notRestored("The backup pair is incomplete or not this data source's; it is not used");

    // The damaged pair is kept in a private folder whatever happens next.
    const CString keep = VrMakeTempDirectory("kvt-damaged-");
    if (keep.IsEmpty()) return notRestored("No temporary folder for the damaged pair; it is not restored");
    const std::string kept = keep.str() + title;
    Close();
    auto reopenDamaged = [&](const char* why) {
        log->StoreItem(why, 2);
        CVrLogFile::RecordErrorLog(CKvtDataSourcePlus::kBadDataSourceLine);
        m_bRecovering = true;
        const int result = Open(nullptr);
        m_bRecovering = false;
        return result;
    };
    {
        CKvtPairLock lock;
        if (!lock.Take(storePath.str(), databasePath.str()))
            return reopenDamaged("The data source is in use; it is not restored");
        if (!VrCopyFile(storePath, (kept + ".kvt").c_str(), true) ||
            !VrCopyFile(databasePath, (kept + ".kvu").c_str(), true))
            return reopenDamaged("The damaged pair could not be kept; it is not restored");
        if (!work.MarkReady() || !work.SwapIn())
            return reopenDamaged(
                "The backup pair could not be put in place; the data source is not restored");
    }
    m_bRecovering = true;
    const int restored = Open(nullptr);
    const bool sound = restored && !IsFileBad();
    m_bRecovering = false;
    if (!sound) {
        Close();
        CKvtPairLock lock;
        if (!lock.Take(storePath.str(), databasePath.str()) || !work.SwapBack())
            log->StoreItem("The damaged pair could not be put back; it is kept in the temporary folder", 2);
        return reopenDamaged("The restored pair does not open sound; the damaged pair is put back");
    }
    // The backup has served: it moves to the damaged pair's side.
    for (const char* ext : {".kvt", ".kvu"}) MoveFile(backup + ext, keep.str() + backupTitle + ext);
    CKvtPairWorkFolder::SyncFolder(folder);
    log->StoreItem(
        ("The data source was restored from its backup pair; the damaged pair is kept in " + keep).c_str(),
        2);
    return 1;
}
