#include "kvt/datasource/pair_work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/toolkit/toolkit.h"

namespace {

constexpr const char* kWorkInfix = ".kvtnew.";
constexpr const char* kReady = "ready";
constexpr const char* kWorkLock = "lock";
constexpr const char* kExtensions[] = {".kvt", ".kvu"};

bool Exists(const std::string& path) {
    return VrFileExists(path.c_str());
}

// Removes the folder with what is in it: the pairs, the marks, and what a killed copy left half written.
bool RemoveWorkFiles(const std::string& work) {
    if (DIR* dir = ::opendir(work.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) VrDeleteFile((work + name).c_str());
    }
    return VrRemoveDirectory(work.c_str());
}

// Settles one work folder that no running maker holds; false when it is held or could not be settled.
bool SettleWorkFolder(const std::string& work, const std::string& target) {
    int lock;
    VrGetFileOps().Open((work + kWorkLock).c_str(), O_RDONLY, 0, lock);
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

bool CKvtPairWorkFolder::SyncFolder(const std::string& folder) {
    return VrSyncDirectory(folder.empty() ? "." : folder.c_str());
}

void CKvtPairWorkFolder::SplitTarget(const CString& target, std::string& folder, std::string& title) {
    CString drive, dir, name, ext;
    CVrToolkit::SplitPath(target, drive, dir, name, ext);
    folder = dir.str();
    title = name.str();
}

CKvtPairWorkFolder::CKvtPairWorkFolder(const std::string& folder, const std::string& title)
    : m_parent(folder), m_title(title) {
    std::string pattern = (folder.empty() ? std::string("./") : folder) + "." + title + kWorkInfix + "XXXXXX";
    VrFileOps& ops = VrGetFileOps();
    if (const int err = ops.MakeUniqueDirectory(pattern.data())) {
        VrSetLastError(err);
        return;
    }
    m_path = pattern + "/";
    ops.Open((m_path + kWorkLock).c_str(), O_CREAT | O_RDWR, 0600, m_lock);
    if (m_lock < 0 || ops.Lock(m_lock, LOCK_EX | LOCK_NB) != 0) Remove();
}

CKvtPairWorkFolder::~CKvtPairWorkFolder() {
    if (!m_keep) Remove();
    if (m_lock >= 0) ::close(m_lock);
}

bool CKvtPairWorkFolder::MarkReady() {
    int fd;
    if (VrGetFileOps().Open((m_path + kReady).c_str(), O_CREAT | O_WRONLY, 0600, fd) != 0) return false;
    ::close(fd);
    return SyncFolder(m_path);
}

bool CKvtPairWorkFolder::Unready() {
    return VrDeleteFile((m_path + kReady).c_str()) && SyncFolder(m_path);
}

bool CKvtPairWorkFolder::SwapIn() {
    // The old pair steps aside first so that it can come back when a rename fails.
    bool moved = true;
    for (const char* ext : kExtensions) moved = moved && MoveIfExists(Target(ext), File("old", ext));
    for (const char* ext : kExtensions)
        moved = moved && VrRenameFile(File("new", ext).c_str(), Target(ext).c_str());
    if (moved) {
        SyncFolder(m_parent);
        return true;
    }
    SwapBack();
    return false;
}

bool CKvtPairWorkFolder::SwapBack() {
    bool restored = Unready();
    for (const char* ext : kExtensions) {
        if (!Exists(File("old", ext))) continue;
        if (!VrRenameFile(File("old", ext).c_str(), Target(ext).c_str())) restored = false;
    }
    // What could not be put back waits in the work folder for the next Settle.
    if (!restored) Keep();
    SyncFolder(m_parent);
    return restored;
}

bool CKvtPairWorkFolder::Remove() {
    if (m_path.empty()) return true;
    const bool removed = RemoveWorkFiles(m_path);
    SyncFolder(m_parent);
    m_path.clear();
    return removed;
}

bool CKvtPairWorkFolder::Settle(const std::string& folder, const std::string& title) {
    const std::string prefix = "." + title + kWorkInfix;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::vector<std::string> works;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            works.push_back(folder + name + "/");
    }
    ::closedir(dir);
    bool settled = false;
    for (const std::string& work : works) settled = SettleWorkFolder(work, folder + title) || settled;
    if (settled) SyncFolder(folder);
    return settled;
}
