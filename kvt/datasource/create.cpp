// Creating a data source: an empty pair is built in a private folder beside the target and renamed into
// place only when both files are complete, under the locks of the old pair; a Create that was killed on the
// way is finished or undone by the next Create or Open of the same target.
#include <string>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/datasource/pair_lock.h"
#include "kvt/datasource/pair_work_folder.h"
#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/engine/field_info.h"
#include "platform/projection/projection_info.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/password.h"
#include "platform/toolkit/sys_params.h"
#include "platform/toolkit/toolkit.h"

// Create builds a new pair under temporary names, marks it ready, swaps it in and then opens it,
// while CreateInWorkFolder builds a pair the same way but opens it inside the work folder and
// leaves the swap to its caller. Both go through SetCreateOptions first, because BuildPair reads
// the protection flag from m_nOptions. BuildPair can return early with files still open, so both
// callers run ReleaseAll after it, whatever it returned. Recovery needs the pair's lock and must
// come before a new work folder is made for the same title.
void CKvtDataSourcePlus::RecoverInterruptedCreate(const CString& storePath) {
    std::string folder, title;
    CKvtPairWorkFolder::SplitTarget(storePath, folder, title);
    if (CKvtPairWorkFolder::Settle(folder, title))
        VrGetLogManageObj()->StoreItem(
            ("An interrupted creation or compaction was settled: " + storePath).c_str(), 4);
}

bool CKvtDataSourcePlus::BuildPair(const CString& storePath, const CString& databasePath,
                                   const CString& password, const std::string& identity) {
    // Nothing sees the pair until it moves into place: its commits do not sync, its files do once at the end.
    if (!m_Storehouse.CreateUnsynced(storePath, 0x2000)) return false;
    CVrssFolder* root = m_Storehouse.GetRootFolder();
    if (!root || !root->CreateFolder(kvtfmt::kInfoFolder, m_pInfoFolder) ||
        !root->CreateFolder(kvtfmt::kDatasetsFolder, m_pDatasetsFolder))
        return false;

    m_DataSourceInfo.SetVersion(kVersion);
    if (!m_DataSourceInfo.SetPasswordVerifier(password.IsEmpty() ? std::string()
                                                                 : CVrPassword::MakeVerifier(password).str()))
        return false;
    // The two streams of KvtInfo: Info with its file header, then both records as every save writes them.
    std::vector<uint8_t> head;
    CElemFileHeader(kvtfmt::kDataSourceInfoMagic, CElemFileHeader::kDefaultVersion, 1).Write(head);
    if (!m_pInfoFolder->CreateFile(kvtfmt::kInfoStream, m_pInfoFile)) return false;
    const bool written = m_pInfoFile->Write(head.data(), UINT(head.size())) == head.size();
    m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    if (!written || !m_pInfoFolder->CreateFile(kvtfmt::kProjectionStream, m_pProjectionFile)) return false;
    m_pProjectionFile->Close();
    m_pProjectionFile = nullptr;
    if (!WriteInfoStreams()) return false;
    VrCoordSysFromInfo(m_ProjectionInfo, m_CoordSys);
    // The same identity goes into both files, so that an open refuses a store with another pair's database.
    if (!WritePair(identity, {})) return false;

    try {
        const bool protect = (m_nOptions & kOptProtected) != 0;
        m_Database.CreateUnsynced(databasePath, dbLangGeneral, protect ? dbEncrypt : 0);
        if (protect) m_Database.NewPassword("", CVrSysParams::GetDatabasePassword());
        CDaoTableDef table(&m_Database);
        table.Create(kvtfmt::kFieldInfoTable);
        CVrFieldInfos fields;
        kvtfmt::AddFieldInfoColumns(fields);
        for (int i = 0; i < fields.GetSize(); ++i) table.CreateField(fields[i]);
        table.Append();
        table.Close();
        WritePairTable(identity);
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return false;
    }
    m_pInfoFolder = nullptr;
    m_pDatasetsFolder = nullptr;
    bool ok = true;
    try {
        m_Database.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        ok = false;
    }
    return m_Storehouse.Close(TRUE) && ok && VrSyncFile(storePath.c_str()) &&
           VrSyncFile(databasePath.c_str());
}

void CKvtDataSourcePlus::SetCreateOptions(uint32_t options, const CString& password) {
    // Only the low 16 bits are kept, so 0x12345 becomes 0x2345 before the read-only and transacted
    // flags are cleared; a pair being built has to be writable.
    m_nOptions = (options & 0xFFFF) & ~(kOptReadOnly | kOptTransacted);
    m_strPassword = password;
    // A data source with a password always has a protected attribute database.
    if (!password.IsEmpty()) m_nOptions |= kOptProtected;
}

// Takes no lock and makes no swap. The identity comes from the caller, where Create makes a new
// one.
bool CKvtDataSourcePlus::CreateInWorkFolder(const CKvtPairWorkFolder& work, uint32_t options,
                                            const CString& password, const std::string& identity) {
    if (IsOpen()) Close();
    ReleaseAll();
    SetCreateOptions(options | kOptExclusive, password);
    const CString storePath = work.File("new", ".kvt").c_str();
    const bool built = BuildPair(storePath, work.File("new", ".kvu").c_str(), password, identity);
    ReleaseAll();
    // Open gets m_nOptions, not options, so it sees the protection flag that a password adds.
    return built && Open(storePath, m_nOptions, password);
}

int CKvtDataSourcePlus::Create(const CString& path, uint32_t options, const CString& password) {
    if (path.IsEmpty()) return 0;
    if (IsOpen()) Close();
    ReleaseAll();
    SetCreateOptions(options, password);
    const CString storePath = CVrToolkit::ChangeExtName(path, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(path, ".kvu");
    m_strFileName = storePath;

    {
        CKvtPairLock lock;
        if (!lock.Take(storePath.str(), databasePath.str())) {
            VrGetErrorMsgObj()->SetMessage(jet_err::kFileInUse, -1,
                                           VrDaoMessage(jet_err::kFileInUse, storePath));
            return 0;
        }
        RecoverInterruptedCreate(storePath);
        std::string folder, title;
        CKvtPairWorkFolder::SplitTarget(storePath, folder, title);
        CKvtPairWorkFolder work(folder, title);
        if (!work.IsValid()) {
            // The folder of the pair must exist and take new files.
            VrGetErrorMsgObj()->SetMessage(jet_err::kFileNotFound, -1,
                                           VrDaoMessage(jet_err::kFileNotFound, CString(folder)));
            return 0;
        }
        const bool built = BuildPair(work.File("new", ".kvt").c_str(), work.File("new", ".kvu").c_str(),
                                     password, NewPairIdentity());
        ReleaseAll();
        if (!built || !work.MarkReady() || !work.SwapIn()) return 0;
    }
    return Open(m_strFileName, m_nOptions, password);
}
