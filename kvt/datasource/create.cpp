// Creating a data source: an empty pair is built in a private folder beside the target and renamed into
// place only when both files are complete, under the locks of the old pair.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kvt/datasource/field_info_table.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/vector/store_names.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/engine/field_info.h"
#include "platform/projection/projection_info.h"
#include "platform/storage/folder.h"
#include "platform/storage/share_lock.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/password.h"
#include "platform/toolkit/sys_params.h"
#include "platform/toolkit/toolkit.h"

namespace {

// The locks of an existing pair, held while it is replaced: the store's share lock and the database's
// flock, as their own layers take them. A file that does not exist needs none.
class PairLock {
public:
    ~PairLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Take(const std::string& store, const std::string& database) {
        if (VrFileExists(store.c_str()) && !m_store.Acquire(store, true, vrss::Share::exclusive))
            return false;
        if (!VrFileExists(database.c_str())) return true;
        m_fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return false;
        return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }

private:
    vrss::ShareLock m_store;
    int m_fd = -1;
};

// A private folder beside the target, removed with what is left in it.
class SiblingFolder {
public:
    explicit SiblingFolder(const CString& target) {
        CString drive, folder, title, ext;
        CVrToolkit::SplitPath(target, drive, folder, title, ext);
        std::string pattern = std::string(folder.IsEmpty() ? "./" : folder.c_str()) + ".kvtnew.XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern + "/";
    }
    ~SiblingFolder() {
        if (m_path.empty()) return;
        for (const char* name : {"new.kvt", "new.kvu", "old.kvt", "old.kvu"})
            ::unlink((m_path + name).c_str());
        VrRemoveDirectory(m_path.c_str());
    }
    bool IsValid() const { return !m_path.empty(); }
    std::string File(const char* name) const { return m_path + name; }

private:
    std::string m_path;
};

// Moves from to to when from exists; true when there was nothing to move.
bool MoveIfExists(const std::string& from, const std::string& to) {
    if (!VrFileExists(from.c_str())) return true;
    return VrRenameFile(from.c_str(), to.c_str());
}

}  // namespace

void VrAddFieldInfoColumns(CVrFieldInfos& fields) {
    fields.AddField("VrID", dbLong, 4, dbAutoIncrField, TRUE, FALSE, "");
    fields.AddField("VrTableName", dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField("VrFieldName", dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField("VrFieldCaption", dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField("VrFieldFormat", dbText, 64, 0, TRUE, FALSE, "\"######.#####\"");
    fields.AddField("VrFieldSign", dbLong, 4, 0, FALSE, FALSE, "0");
    fields.AddField("VrFieldDomain", dbText, 64, 0, TRUE, TRUE, "");
    fields.AddField("VrFieldUpdatable", dbBoolean, 1, 0, TRUE, FALSE, "true");
}

bool CKvtDataSourcePlus::BuildPair(const CString& storePath, const CString& databasePath,
                                   const CString& password) {
    if (!m_Storehouse.Create(storePath, 0x2000)) return false;
    CVrssFolder* root = m_Storehouse.GetRootFolder();
    if (!root || !root->CreateFolder(kvtvec::kInfoFolder, m_pInfoFolder) ||
        !root->CreateFolder(kvtvec::kDatasetsFolder, m_pDatasetsFolder))
        return false;

    m_DataSourceInfo.SetVersion(kVersion);
    if (!m_DataSourceInfo.SetPasswordVerifier(password.IsEmpty() ? std::string()
                                                                 : CVrPassword::MakeVerifier(password).str()))
        return false;
    std::vector<uint8_t> bytes;
    CElemFileHeader(kvtvec::kDataSourceInfoMagic, CElemFileHeader::kDefaultVersion, 1).Write(bytes);
    m_DataSourceInfo.AppendRecord(bytes);
    if (!m_pInfoFolder->CreateFile(kvtvec::kInfoStream, m_pInfoFile)) return false;
    bool ok = m_pInfoFile->Write(bytes.data(), UINT(bytes.size())) == bytes.size();
    m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    if (!ok) return false;

    bytes.clear();
    m_ProjectionInfo.AppendRecord(bytes);
    if (!m_pInfoFolder->CreateFile(kvtvec::kProjectionStream, m_pProjectionFile)) return false;
    ok = m_pProjectionFile->Write(bytes.data(), UINT(bytes.size())) == bytes.size();
    m_pProjectionFile->Close();
    m_pProjectionFile = nullptr;
    if (!ok) return false;
    VrCoordSysFromInfo(m_ProjectionInfo, m_CoordSys);
    // The same identity goes into both files, so that an open refuses a store with another pair's database.
    const std::string identity = NewPairIdentity();
    if (!WritePair(identity, {})) return false;

    try {
        const bool protect = (m_nOptions & kOptProtected) != 0;
        m_Database.Create(databasePath, dbLangGeneral, protect ? dbEncrypt : 0);
        if (protect) m_Database.NewPassword("", CVrSysParams::GetDatabasePassword());
        CDaoTableDef table(&m_Database);
        table.Create(kvtvec::kFieldInfoTable);
        CVrFieldInfos fields;
        VrAddFieldInfoColumns(fields);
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
    ok = m_Storehouse.Close(TRUE) != 0;
    try {
        m_Database.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        ok = false;
    }
    return ok;
}

int CKvtDataSourcePlus::Create(const CString& path, uint32_t options, const CString& password) {
    if (path.IsEmpty()) return 0;
    if (IsOpen()) Close();
    ReleaseAll();
    m_nOptions = (options & 0xFFFF) & ~(kOptReadOnly | kOptTransacted);
    m_strPassword = password;
    // A data source with a password always has a protected attribute database.
    if (!password.IsEmpty()) m_nOptions |= kOptProtected;
    const CString storePath = CVrToolkit::ChangeExtName(path, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(path, ".kvu");
    m_strFileName = storePath;

    {
        PairLock lock;
        if (!lock.Take(storePath.str(), databasePath.str())) return 0;
        SiblingFolder work(storePath);
        if (!work.IsValid()) return 0;
        const bool built = BuildPair(work.File("new.kvt").c_str(), work.File("new.kvu").c_str(), password);
        ReleaseAll();
        if (!built) return 0;
        // The old pair steps aside first so that it can come back when a rename fails.
        const std::string store = storePath.str();
        const std::string database = databasePath.str();
        if (!MoveIfExists(store, work.File("old.kvt"))) return 0;
        if (!MoveIfExists(database, work.File("old.kvu"))) {
            MoveIfExists(work.File("old.kvt"), store);
            return 0;
        }
        if (!VrRenameFile(work.File("new.kvt").c_str(), store.c_str()) ||
            !VrRenameFile(work.File("new.kvu").c_str(), database.c_str())) {
            VrDeleteFile(store.c_str());
            MoveIfExists(work.File("old.kvt"), store);
            MoveIfExists(work.File("old.kvu"), database);
            return 0;
        }
    }
    return Open(m_strFileName, m_nOptions, password);
}
