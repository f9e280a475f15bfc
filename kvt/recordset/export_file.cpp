#include "kvt/recordset/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/base/exception.h"
#include "platform/base/file_ops.h"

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
    ::close(fd);
    m_sibling = sibling.data();
    m_failed = false;
    if (!m_file.Open(m_sibling.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        VrGetFileOps().RemoveFile(m_sibling.c_str());
        m_sibling.clear();
        return false;
    }
    return true;
}

bool CVrExportFile::Write(const char* text, size_t length) {
    if (m_failed || m_sibling.empty()) return false;
    try {
        while (length > 0) {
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

bool CVrExportFile::Commit() {
    if (m_sibling.empty()) return false;
    if (!m_failed) {
        try {
            m_file.Flush();
            m_file.Close();
        } catch (const CFileException&) {
            m_failed = true;
        }
    }
    if (!m_failed && VrGetFileOps().SyncFile(m_sibling.c_str()) == 0 &&
        VrGetFileOps().Rename(m_sibling.c_str(), m_target.c_str()) == 0) {
        m_sibling.clear();
        return true;
    }
    Discard();
    return false;
}

void CVrExportFile::Discard() {
    if (m_sibling.empty()) return;
    m_file.Abort();
    VrGetFileOps().RemoveFile(m_sibling.c_str());
    m_sibling.clear();
}
