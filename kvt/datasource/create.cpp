// Creating a data source: an empty pair is built in a private folder beside the target and renamed into
// place only when both files are complete, under the locks of the old pair; a Create that was killed on the
// way is finished or undone by the next Create or Open of the same target.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kvt/datasource/field_info_table.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/vector/store_names.h"
#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/engine/field_info.h"
#include "platform/projection/projection_info.h"
#include "platform/storage/folder.h"
#include "platform/storage/share_lock.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/log_manage.h"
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
        return VrGetFileOps().Lock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }

private:
    vrss::ShareLock m_store;
    int m_fd = -1;
};

constexpr const char* kWorkInfix = ".kvtnew.";
constexpr const char* kReady = "ready";
constexpr const char* kWorkLock = "lock";
constexpr const char* kExtensions[] = {".kvt", ".kvu"};

// Makes the entries of a folder (renames, removals) durable.
bool SyncFolder(const std::string& folder) {
    return VrSyncDirectory(folder.empty() ? "." : folder.c_str());
}

// The folder (ending in a slash, or empty for the current one) and the title of a target path.
void SplitTarget(const CString& target, std::string& folder, std::string& title) {
    CString drive, dir, name, ext;
    CVrToolkit::SplitPath(target, drive, dir, name, ext);
    folder = dir.str();
    title = name.str();
}

bool Exists(const std::string& path) {
    return VrFileExists(path.c_str());
}

void RemoveWorkFiles(const std::string& work) {
    for (const char* name : {"new", "old"})
        for (const char* ext : kExtensions) {
            const std::string file = work + name + ext;
            if (Exists(file)) VrDeleteFile(file.c_str());
        }
    for (const char* name : {kReady, kWorkLock})
        if (Exists(work + name)) VrDeleteFile((work + name).c_str());
    VrRemoveDirectory(work.c_str());
}

// The private folder of one Create, ".<title>.kvtnew.XXXXXX" beside the target. While the Create runs its
// lock file is held; once the new pair is complete the folder is marked ready, so that whatever a kill
// leaves is finished (ready: the new pair moves in) or undone (not ready: the old pair comes back) by the
// next Create or Open of the target.
class WorkFolder {
public:
    WorkFolder(const std::string& folder, const std::string& title) : m_parent(folder) {
        std::string pattern =
            (folder.empty() ? std::string("./") : folder) + "." + title + kWorkInfix + "XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        m_path = pattern + "/";
        m_lock = ::open((m_path + kWorkLock).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (m_lock < 0 || VrGetFileOps().Lock(m_lock, LOCK_EX | LOCK_NB) != 0) Remove();
    }
    ~WorkFolder() {
        if (!m_keep) Remove();
        if (m_lock >= 0) ::close(m_lock);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    std::string File(const char* name, const char* ext) const { return m_path + name + ext; }
    bool MarkReady() {
        const int fd = ::open((m_path + kReady).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        return SyncFolder(m_path);
    }
    bool Unready() { return VrDeleteFile((m_path + kReady).c_str()) && SyncFolder(m_path); }
    // Leaves the folder for the next Create or Open to settle.
    void Keep() { m_keep = true; }

private:
    void Remove() {
        if (m_path.empty()) return;
        RemoveWorkFiles(m_path);
        SyncFolder(m_parent);
        m_path.clear();
    }

    std::string m_parent;
    std::string m_path;
    int m_lock = -1;
    bool m_keep = false;
};

// Settles one work folder that no running Create holds; false when it is held or could not be settled.
bool SettleWorkFolder(const std::string& work, const std::string& target) {
    const int lock = ::open((work + kWorkLock).c_str(), O_RDONLY | O_CLOEXEC);
    if (lock >= 0 && VrGetFileOps().Lock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    const bool ready = Exists(work + kReady);
    bool ok = true;
    for (const char* ext : kExtensions) {
        // Ready: the new pair moves in. Not ready: whatever of the old pair stepped aside comes back.
        const std::string from = work + (ready ? "new" : "old") + ext;
        if (Exists(from) && !VrRenameFile(from.c_str(), (target + ext).c_str())) ok = false;
    }
    if (ok) RemoveWorkFiles(work);
    if (lock >= 0) ::close(lock);
    return ok;
}

// Moves from to to when from exists; true when there was nothing to move.
bool MoveIfExists(const std::string& from, const std::string& to) {
    if (!Exists(from)) return true;
    return VrRenameFile(from.c_str(), to.c_str());
}

}  // namespace

void CKvtDataSourcePlus::RecoverInterruptedCreate(const CString& storePath) {
    std::string folder, title;
    SplitTarget(storePath, folder, title);
    const std::string prefix = "." + title + kWorkInfix;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> works;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            works.push_back(folder + name + "/");
    }
    ::closedir(dir);
    bool settled = false;
    for (const std::string& work : works) settled = SettleWorkFolder(work, folder + title) || settled;
    if (settled) {
        SyncFolder(folder);
        VrGetLogManageObj()->StoreItem(("An interrupted creation was settled: " + storePath).c_str(), 4);
    }
}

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
    // The two streams of KvtInfo: Info with its file header, then both records as every save writes them.
    std::vector<uint8_t> head;
    CElemFileHeader(kvtvec::kDataSourceInfoMagic, CElemFileHeader::kDefaultVersion, 1).Write(head);
    if (!m_pInfoFolder->CreateFile(kvtvec::kInfoStream, m_pInfoFile)) return false;
    const bool written = m_pInfoFile->Write(head.data(), UINT(head.size())) == head.size();
    m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    if (!written || !m_pInfoFolder->CreateFile(kvtvec::kProjectionStream, m_pProjectionFile)) return false;
    m_pProjectionFile->Close();
    m_pProjectionFile = nullptr;
    if (!WriteInfoStreams()) return false;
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
    bool ok = true;
    try {
        m_Database.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        ok = false;
    }
    return m_Storehouse.Close(TRUE) && ok;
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
        RecoverInterruptedCreate(storePath);
        std::string folder, title;
        SplitTarget(storePath, folder, title);
        const std::string target = folder + title;
        WorkFolder work(folder, title);
        if (!work.IsValid()) return 0;
        const bool built =
            BuildPair(work.File("new", ".kvt").c_str(), work.File("new", ".kvu").c_str(), password);
        ReleaseAll();
        if (!built || !work.MarkReady()) return 0;
        // The old pair steps aside first so that it can come back when a rename fails.
        bool moved = true;
        for (const char* ext : kExtensions)
            moved = moved && MoveIfExists(target + ext, work.File("old", ext));
        for (const char* ext : kExtensions)
            moved = moved && VrRenameFile(work.File("new", ext).c_str(), (target + ext).c_str());
        if (!moved) {
            bool restored = work.Unready();
            for (const char* ext : kExtensions) {
                if (!Exists(work.File("old", ext))) continue;
                if (!VrRenameFile(work.File("old", ext).c_str(), (target + ext).c_str())) restored = false;
            }
            // What could not be put back waits in the work folder for the next Create or Open.
            if (!restored) work.Keep();
            SyncFolder(folder);
            return 0;
        }
        SyncFolder(folder);
    }
    return Open(m_strFileName, m_nOptions, password);
}
