/*
 * Turns share modes into shared record locks on four adjacent bytes of the store file: one each
 * for reading, writing, denying readers and denying writers. Acquire tests the bytes that conflict
 * with the request, then takes its own; FileInUse merely tests the reader byte. A per-process
 * table keyed by device and inode decides whether a descriptor that is no longer needed is closed
 * or parked until the last open of that file is released.
 */
#include "platform/storage/share_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/base/file_ops.h"

namespace vrss {
namespace {

// SQLite locks [0x40000000, 0x40000200); ours lie 64 KiB past them.
constexpr off_t kReaderByte = 0x40010000;
constexpr off_t kWriterByte = kReaderByte + 1;
constexpr off_t kDenyReadByte = kReaderByte + 2;
constexpr off_t kDenyWriteByte = kReaderByte + 3;

struct InodeUse {
    int opens = 0;
    std::vector<int> idleFds;
};
std::map<std::pair<unsigned long long, unsigned long long>, InodeUse>& Inodes() {
    static std::map<std::pair<unsigned long long, unsigned long long>, InodeUse> inodes;
    return inodes;
}

// Probes with a write lock because that conflicts with shared locks too; a read-lock probe would
// miss them. Locks held through fd itself are not reported, and a failed query counts as held.
bool HeldElsewhere(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

bool TakeShared(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void DropAll(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kReaderByte;
    fl.l_len = 4;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

// 0x42 gives denyNone, while 0x12 leaves 0x10 and falls to exclusive, as does any unlisted value.
Share ShareFromMode(unsigned mode) {
    switch (mode & 0x70) {
        case 0x20:
            return Share::denyWrite;
        case 0x30:
            return Share::denyRead;
        case 0x40:
            return Share::denyNone;
        default:
            return Share::exclusive;
    }
}

bool ShareLock::Acquire(const std::string& path, bool write, Share share) {
    Release();
    int fd;
    if (VrGetFileOps().Open(path.c_str(), O_RDONLY, 0, fd) != 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (VrGetFileOps().Lock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return false;
    }
    const bool denyRead = share == Share::exclusive || share == Share::denyRead;
    const bool denyWrite = share == Share::exclusive || share == Share::denyWrite;
    // Every open reads; so a deny-read elsewhere refuses us, and our deny-read refuses any other open.
    bool ok = !HeldElsewhere(fd, kDenyReadByte) && !(write && HeldElsewhere(fd, kDenyWriteByte)) &&
              !(denyRead && HeldElsewhere(fd, kReaderByte)) && !(denyWrite && HeldElsewhere(fd, kWriterByte));
    // These locks are shared and do not refuse one another, so the tests above decide alone.
    // Without the gate, two openers could both pass the tests before either took its bytes.
    if (ok) {
        ok = TakeShared(fd, kReaderByte) && (!write || TakeShared(fd, kWriterByte)) &&
             (!denyRead || TakeShared(fd, kDenyReadByte)) && (!denyWrite || TakeShared(fd, kDenyWriteByte));
        if (!ok) DropAll(fd);
    }
    // On success or when parked the descriptor stays open, so the gate must be released
    // explicitly.
    VrGetFileOps().Unlock(fd);
    if (!ok) {
        // Nothing of ours has this inode open through SQLite yet unless another store does; keep the
        // descriptor in that case for the same reason as Release.
        auto it = Inodes().find({st.st_dev, st.st_ino});
        if (it != Inodes().end() && it->second.opens > 0)
            it->second.idleFds.push_back(fd);
        else
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    ++Inodes()[{m_dev, m_ino}].opens;
    return true;
}

void ShareLock::Release() {
    if (m_fd < 0) return;
    DropAll(m_fd);
    auto key = std::make_pair(m_dev, m_ino);
    InodeUse& use = Inodes()[key];
    use.idleFds.push_back(m_fd);
    m_fd = -1;
    // With two opens, the first Release parks its descriptor and leaves opens at 1; the second
    // reaches 0, closes both and erases the entry.
    if (--use.opens <= 0) {
        for (int fd : use.idleFds) ::close(fd);
        Inodes().erase(key);
    }
}

bool FileInUse(const std::string& path) {
    int fd;
    if (VrGetFileOps().Open(path.c_str(), O_RDONLY, 0, fd) != 0) return false;
    struct stat st;
    bool inUse = ::fstat(fd, &st) == 0 && HeldElsewhere(fd, kReaderByte);
    // This probe's descriptor is parked too while a store of this process has the file open.
    auto it = Inodes().find({st.st_dev, st.st_ino});
    if (it != Inodes().end() && it->second.opens > 0)
        it->second.idleFds.push_back(fd);
    else
        ::close(fd);
    return inUse;
}

}  // namespace vrss
