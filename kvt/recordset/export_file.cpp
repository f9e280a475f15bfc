#include "kvt/recordset/export_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "kvt/format/store_names.h"
#include "platform/base/exception.h"
#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/toolkit/toolkit.h"

namespace {

// Whether entry is a sibling an export to the target called name makes: "." name "." and the six characters
// mkstemp fills in, or that followed by ".old" (the old target's second name while a pair is replaced).
bool IsExportSibling(const std::string& entry, const std::string& name) {
    const std::string head = "." + name + ".";
    if (entry.size() < head.size() + 6 || entry.compare(0, head.size(), head) != 0) return false;
    const std::string rest = entry.substr(head.size());
    if (rest.size() != 6 && rest != rest.substr(0, 6) + ".old") return false;
    for (size_t i = 0; i < 6; ++i) {
        const char c = rest[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Whether no live export holds path: each holds an exclusive flock on its sibling until it ends.
bool IsUnheld(const std::string& path) {
    VrFileOps& ops = VrGetFileOps();
    int fd;
    if (ops.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0, fd) != 0) return false;
    const bool unheld = ops.Lock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unheld;
}

// Siblings a killed export left beside the target: nothing else ever removes them. A sibling another
// export is still writing stays; a ".old" name lives only between a pair's two renames.
void RemoveStaleSiblings(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir))
        if (IsExportSibling(e->d_name, name)) stale.push_back(folder + e->d_name);
    ::closedir(dir);
    for (const std::string& path : stale) {
        const bool old = path.size() > 4 && path.compare(path.size() - 4, 4, ".old") == 0;
        if (old || IsUnheld(path)) VrGetFileOps().RemoveFile(path.c_str());
    }
}

}  // namespace

CVrExportFile::~CVrExportFile() {
    Discard();
}

bool CVrExportFile::Open(const CString& target) {
    Discard();
    m_target = target.str();
    if (m_target.empty()) return false;
    const size_t slash = m_target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    if (name.empty()) return false;
    RemoveStaleSiblings(folder, name);
    std::vector<char> sibling(folder.begin(), folder.end());
    const std::string tail = "." + name + ".XXXXXX";
    sibling.insert(sibling.end(), tail.begin(), tail.end());
    sibling.push_back('\0');
    int fd;
    if (VrGetFileOps().MakeUniqueFile(sibling.data(), fd) != 0) return false;
    // mkstemp makes the file private; a loader's file takes the ordinary mode under the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (VrGetFileOps().Lock(fd, LOCK_EX) != 0) {
        ::close(fd);
        VrGetFileOps().RemoveFile(sibling.data());
        return false;
    }
    m_lockFd = fd;
    m_sibling = sibling.data();
    m_failed = false;
    if (!m_file.Open(m_sibling.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        Discard();
        return false;
    }
    return true;
}

bool CVrExportFile::Write(const char* text, size_t length) {
    if (m_failed || m_sibling.empty()) return false;
    try {
        while (length > 0) {
            // Pieces of at most 1 GiB, so that a larger size_t is not cut down by the cast.
            const UINT n = length > 0x40000000u ? 0x40000000u : static_cast<UINT>(length);
            m_file.Write(text, n);
            text += n;
            length -= n;
        }
    } catch (const CFileException&) {
        m_failed = true;
    }
    return !m_failed;
}

bool CVrExportFile::Finish() {
    if (m_sibling.empty()) return false;
    if (!m_failed) {
        try {
            m_file.Flush();
            m_file.Close();
        } catch (const CFileException&) {
            m_failed = true;
        }
    }
    if (!m_failed && VrGetFileOps().SyncFile(m_sibling.c_str()) != 0) m_failed = true;
    return !m_failed;
}

bool CVrExportFile::Commit() {
    if (Finish() && VrGetFileOps().Rename(m_sibling.c_str(), m_target.c_str()) == 0) {
        m_sibling.clear();
        Discard();  // lets go of the lock
        return true;
    }
    Discard();
    return false;
}

bool CVrExportFile::CommitPair(CVrExportFile& first, CVrExportFile& second) {
    const bool finished = first.Finish();
    if (!second.Finish() || !finished) {
        first.Discard();
        second.Discard();
        return false;
    }
    VrFileOps& ops = VrGetFileOps();
    // The first target's old file keeps a second name until the second file is in place.
    const std::string kept = first.m_sibling + ".old";
    const int linked = ops.Link(first.m_target.c_str(), kept.c_str());
    if ((linked != 0 && linked != ENOENT) ||
        ops.Rename(first.m_sibling.c_str(), first.m_target.c_str()) != 0) {
        if (linked == 0) ops.RemoveFile(kept.c_str());
        first.Discard();
        second.Discard();
        return false;
    }
    first.m_sibling.clear();
    if (ops.Rename(second.m_sibling.c_str(), second.m_target.c_str()) != 0) {
        const int undone = linked == 0 ? ops.Rename(kept.c_str(), first.m_target.c_str())
                                       : ops.RemoveFile(first.m_target.c_str());
        (void)undone;  // nothing better is left to do; the export already answers failure
        second.Discard();
        return false;
    }
    second.m_sibling.clear();
    if (linked == 0) ops.RemoveFile(kept.c_str());
    first.Discard();  // lets go of the locks
    second.Discard();
    return true;
}

void CVrExportFile::Discard() {
    if (!m_sibling.empty()) {
        m_file.Abort();
        VrGetFileOps().RemoveFile(m_sibling.c_str());
        m_sibling.clear();
    }
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
}

bool VrIsPairFile(const CString& target, const CString& pairFileName) {
    if (target.IsEmpty() || pairFileName.IsEmpty()) return false;
    const CString store = CVrToolkit::ChangeExtName(pairFileName, kvtfmt::kStoreExtension);
    CString drive, folder, title, ext;
    CVrToolkit::SplitPath(store, drive, folder, title, ext);
    const CString backup = folder + kvtfmt::kBackupPrefix + title;
    for (const CString& base : {folder + title, backup}) {
        for (const char* extension : {kvtfmt::kStoreExtension, kvtfmt::kDatabaseExtension})
            if (VrIsSameTarget(target, base + extension)) return true;
    }
    return false;
}
