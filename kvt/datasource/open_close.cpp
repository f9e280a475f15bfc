// Opening, saving and closing a data source.
#include <sys/stat.h>

#include <memory>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "platform/base/string_table.h"
#include "platform/projection/projection_info.h"
#include "platform/storage/folder.h"
#include "platform/storage/share_lock.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/password.h"
#include "platform/toolkit/sys_params.h"
#include "platform/toolkit/toolkit.h"

namespace {

void LogOpenElsewhere() {
    VrGetLogManageObj()->StoreItem("The data source is open elsewhere in a mode that refuses this open", 2);
}

// Why the store at path did not open: Jet's number for a file that is missing, in use or not a store, with
// the path; detail says what of it did not hold up.
void NoteStoreRefused(const CString& path, const char* detail = nullptr) {
    struct stat st;
    long code = jet_err::kCorrupt;
    if (::stat(path.c_str(), &st) != 0)
        code = jet_err::kFileNotFound;
    else if (!detail && vrss::FileInUse(path.str()))
        code = jet_err::kFileInUse;
    CString text = VrDaoMessage(code, path);
    if (detail && code == jet_err::kCorrupt) text += CString(" ") + detail;
    VrGetErrorMsgObj()->SetMessage(code, -1, text);
}

// An engine number whose string names the data source's store.
void NoteWithPath(LONG code, const CString& path) {
    VrGetErrorMsgObj()->SetMessage(code, -1, VrFormatResourceString(UINT(code), "") + " (" + path + ")");
}

}  // namespace

bool CKvtDataSourcePlus::ReadRecord(CVrssFile* stream, LONGLONG offset, CElement& element) {
    kvtfmt::StreamReader in(stream);
    return in.Seek(offset) && in.ReadRecord(element);
}

bool CKvtDataSourcePlus::ReadDataSourceInfo(CVrssFile* stream, CElemDataSourceInfo& info) {
    kvtfmt::StreamReader in(stream);
    CElemFileHeader header;
    return in.Seek(0) && in.ReadFileHeader(header, kvtfmt::kDataSourceInfoMagic) && in.ReadRecord(info);
}

bool CKvtDataSourcePlus::ReleaseAll() {
    m_Datasets.ReleaseAll();
    // The database commits first; the store keeps what is left only when the database committed.
    bool committed = true;
    // Datasets write what they held as they close. Rows journaled under the next save must reach the store
    // under that save's number, or the next open would put their pre-images back over what it committed.
    if (m_bJournaled && !m_bStoreSpoiled && m_Database.IsOpen() && m_Storehouse.IsOpen() &&
        !m_Storehouse.IsReadOnly())
        committed = CommitPair();
    m_bJournaled = false;
    if (m_pInfoFile) m_pInfoFile->Close();
    if (m_pProjectionFile) m_pProjectionFile->Close();
    m_pInfoFile = nullptr;
    m_pProjectionFile = nullptr;
    m_pDatasetsFolder = nullptr;
    m_pInfoFolder = nullptr;
    if (m_Database.IsOpen()) {
        try {
            m_Database.Close();
        } catch (const CDaoException& e) {
            CatchDaoError(e, __FILE__, __LINE__);
            committed = false;
        }
    }
    // A store whose open transaction holds a change that could not be taken back keeps its last commit.
    if (m_bStoreSpoiled) committed = false;
    if (m_Storehouse.IsOpen() && !m_Storehouse.Close(committed ? TRUE : FALSE)) committed = false;
    m_bStoreSpoiled = false;
    m_pDatasetKey.reset();
    return committed;
}

int CKvtDataSourcePlus::Open(const CString& path, int readOnly, int exclusive, int /*ignored*/, int encrypt,
                             const CString& password) {
    if (IsOpen()) Close();
    m_strFileName = path;
    m_strPassword = password;
    uint32_t options = exclusive ? kOptExclusive : 0;
    if (readOnly) options |= kOptReadOnly;
    if (encrypt || !password.IsEmpty()) options |= kOptProtected;
    return Open(path, options, password);
}

int CKvtDataSourcePlus::Open(const CString& path, uint32_t options, const CString& password) {
    if (IsOpen()) Close();
    m_Connection.m_nEngineType = GetEngineType();
    m_Connection.m_strPath = path;
    m_Connection.m_strPassword = password;
    m_Connection.m_bReadOnly = static_cast<int>(options & kOptReadOnly);
    m_Connection.m_bTransacted = 0;
    m_Connection.m_bExclusive = static_cast<int>(options & kOptExclusive);
    m_Connection.m_bEncrypt = static_cast<int>(options & kOptProtected);
    m_nOptions = options & ~kOptTransacted;
    m_strFileName = path;
    m_strPassword = password;
    if (!password.IsEmpty()) {
        m_nOptions |= kOptProtected;
        m_Connection.m_bEncrypt = kOptProtected;
    }
    return Open(nullptr);
}

bool CKvtDataSourcePlus::OpenStoreInfo(const CString& storePath, UINT mode) {
    if (!m_Storehouse.Open(storePath, mode)) {
        NoteStoreRefused(storePath);
        return false;
    }
    CVrssFolder* root = m_Storehouse.GetRootFolder();
    m_pDatasetsFolder = root ? root->GetSubFolder(kvtfmt::kDatasetsFolder) : nullptr;
    m_pInfoFolder = root ? root->GetSubFolder(kvtfmt::kInfoFolder) : nullptr;
    if (!m_pDatasetsFolder || !m_pInfoFolder || !m_pInfoFolder->OpenFile(kvtfmt::kInfoStream, m_pInfoFile)) {
        NoteStoreRefused(storePath, "It holds no data source (KvtInfo, Info and Datasets).");
        return false;
    }
    CElemDataSourceInfo info;
    bool ok = ReadDataSourceInfo(m_pInfoFile, info);
    m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    if (!ok) {
        NoteStoreRefused(storePath, "Its data-source information does not read.");
        return false;
    }
    if (info.GetVersion() > kVersion) {
        NoteWithPath(kErrNewerVersion, storePath);
        return false;
    }
    // The password is checked before anything else is read, whatever datasets the file holds.
    const std::string& verifier = info.GetPasswordVerifier();
    if (verifier.empty() ? !m_strPassword.IsEmpty()
                         : !CVrPassword::CheckVerifier(m_strPassword, verifier.c_str())) {
        NoteWithPath(kErrWrongPassword, storePath);
        return false;
    }
    m_DataSourceInfo = info;
    m_pDatasetKey =
        std::make_shared<const CKvtDatasetKey>(CKvtDatasetKey::FromPassword(m_strPassword, verifier));

    // A store without a projection record keeps the coordinate system it has.
    if (m_pInfoFolder->OpenFile(kvtfmt::kProjectionStream, m_pProjectionFile)) {
        CElemProjectionInfo projection;
        ok = ReadRecord(m_pProjectionFile, 0, projection);
        m_pProjectionFile->Close();
        m_pProjectionFile = nullptr;
        if (!ok) {
            NoteStoreRefused(storePath, "Its projection record does not read.");
            return false;
        }
        m_ProjectionInfo = projection;
        VrCoordSysFromInfo(m_ProjectionInfo, m_CoordSys);
    }
    return true;
}

int CKvtDataSourcePlus::Open(CVrDataSourceConnection* connection) {
    if (IsOpen()) Close();
    // Whatever a failed earlier open or create left behind goes first.
    ReleaseAll();
    if (connection) {
        m_Connection = *connection;
        m_Connection.m_bTransacted = 0;
    }
    m_strFileName = m_Connection.m_strPath;
    m_strPassword = m_Connection.m_strPassword;
    m_nOptions = 0;
    if (m_Connection.m_bExclusive) m_nOptions |= kOptExclusive;
    if (m_Connection.m_bReadOnly) m_nOptions |= kOptReadOnly;
    if (m_Connection.m_bEncrypt || !m_strPassword.IsEmpty()) m_nOptions |= kOptProtected;
    m_strName = m_Connection.m_strAlias;

    const CString storePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvu");
    // A Create of this path that was killed on the way is settled first, unless the pair is in use.
    if (!m_strFileName.IsEmpty() && !vrss::FileInUse(storePath.str())) RecoverInterruptedCreate(storePath);
    // One writer at a time: a read-write open denies other writers and lets readers in, who see the
    // writer's last commit.
    UINT mode = VrOptToKvtOpt(m_nOptions);
    if (!(m_nOptions & kOptReadOnly) && (mode & 0x70) == CFile::shareDenyNone)
        mode = (mode & ~0x70u) | CFile::shareDenyWrite;
    if (m_strFileName.IsEmpty()) NoteStoreRefused(m_strFileName);
    if (m_strFileName.IsEmpty() || !OpenStoreInfo(storePath, mode)) {
        ReleaseAll();
        if (!m_strFileName.IsEmpty() && vrss::FileInUse(storePath.str())) LogOpenElsewhere();
        return 0;
    }

    int exclusive = 0;
    int readOnly = 0;
    VrOptToMdbOpt(m_nOptions, exclusive, readOnly);
    CString connect;
    if (m_nOptions & kOptProtected) connect = ";PWD=" + CVrSysParams::GetDatabasePassword();
    try {
        m_Database.Open(databasePath, exclusive, readOnly, connect);
    } catch (const CDaoException& e) {
        ReleaseAll();
        const long code = e.GetErrorCode();
        if (code == jet_err::kFileInUse || code == jet_err::kOpenedExclusively) {
            LogOpenElsewhere();
        } else {
            VrGetErrorMsgObj()->SetMessage(kErrWrongPassword, -1, "");
        }
        CatchDaoError(e, __FILE__, __LINE__);
        return 0;
    }
    if (!CheckPairIdentity()) {
        ReleaseAll();
        VrGetErrorMsgObj()->SetMessage(kErrForeignPair, -1, "");
        VrGetLogManageObj()->StoreItem("The store and the attribute database belong to different pairs", 2);
        return 0;
    }
    const bool recoverable = !m_bRecovering && !IsReadOnly() && CVrSysParams::IsKVTPlusSecurity();
    if (!FillDatasets()) {
        // The password held: a list that does not read is a damaged pair.
        if (recoverable) return RecoverFromBackup(false);
        ReleaseAll();
        return 0;
    }
    // What a crash left between the two files is settled before anything else writes.
    if (!IsReadOnly() && !ReconcilePair())
        VrGetLogManageObj()->StoreItem("The pair could not be reconciled; it is reconciled at the next open",
                                       2);
    SetModifiedFlag(0);
    if (!m_bRecovering && CVrSysParams::IsKVTPlusSecurity() && IsFileBad()) {
        if (recoverable) return RecoverFromBackup(true);
        CVrLogFile::RecordErrorLog(kBadDataSourceLine);
    }
    return 1;
}

bool CKvtDataSourcePlus::WriteInfoStreams() {
    if (!m_pInfoFolder) return false;
    bool ok = m_pInfoFolder->OpenFile(kvtfmt::kInfoStream, m_pInfoFile) != 0;
    if (ok) {
        std::vector<uint8_t> bytes;
        m_DataSourceInfo.AppendRecord(bytes);
        const UINT n = static_cast<UINT>(bytes.size());
        ok =
            m_pInfoFile->Seek(CElemFileHeader::kSize, CVrssFile::begin) == LONGLONG(CElemFileHeader::kSize) &&
            m_pInfoFile->Write(bytes.data(), n) == n;
        m_pInfoFile->Close();
    }
    m_pInfoFile = nullptr;
    if (!ok) return false;

    ok = m_pInfoFolder->OpenFile(kvtfmt::kProjectionStream, m_pProjectionFile) != 0;
    if (ok) {
        std::vector<uint8_t> bytes;
        m_ProjectionInfo.AppendRecord(bytes);
        const UINT n = static_cast<UINT>(bytes.size());
        ok = m_pProjectionFile->Seek(0, CVrssFile::begin) == 0 &&
             m_pProjectionFile->Write(bytes.data(), n) == n && m_pProjectionFile->Flush();
        m_pProjectionFile->Close();
    }
    m_pProjectionFile = nullptr;
    return ok;
}

int CKvtDataSourcePlus::SaveInfo() {
    if (m_bStoreSpoiled) {
        VrGetErrorMsgObj()->SetMessage(kErrWriteFailed, -1, "");
        VrGetLogManageObj()->StoreItem("The data source lost changes it could not save; open it again", 8);
        return 0;
    }
    if (!IsOpen() || IsReadOnly()) return 0;
    bool ok = true;
    for (int i = 0; i < m_Datasets.GetSize(); ++i) {
        CVrDataset* dataset = m_Datasets.GetAt(i);
        // A closed dataset saved what it had when it closed.
        if (dataset->IsOpen() && dataset->IsModified() && !dataset->SaveInfo()) ok = false;
    }
    if (!ok) {
        VrGetErrorMsgObj()->SetMessage(kErrWriteFailed, -1, "");
        VrGetLogManageObj()->StoreItem("A dataset could not write what it holds (is the disk full?)", 8);
    }
    ok = CommitPair() && ok;
    // A write that failed may have cost the store its transaction: the store then goes back to its last
    // commit, and the data source says it lost the changes.
    if (!ok && m_Storehouse.RollBackIfLost()) NoteFailedStoreCommit();
    if (!ok) return 0;
    SetModifiedFlag(0);
    return 1;
}

void CKvtDataSourcePlus::Close() {
    // Close has no answer: a save that fails here is recorded with the error object.
    // A data source that lost changes it could not save says so as it closes.
    bool saved = !m_bStoreSpoiled && (!(IsOpen() && IsModified()) || SaveInfo());
    // Either file may be open alone after a failure elsewhere.
    const bool writable = m_Storehouse.IsOpen() && !m_Storehouse.IsReadOnly();
    if (!ReleaseAll() && writable) saved = false;
    if (!saved) VrGetErrorMsgObj()->SetMessage(kErrWriteFailed, -1, "");
}
