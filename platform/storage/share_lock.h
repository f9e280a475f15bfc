#pragma once
// The share modes of the class library's file flags, honoured between opens of one store file in any
// process: open-file-description locks on four bytes far past SQLite's own lock bytes, taken under a flock
// gate so that the test and the taking are one step.
#include <string>

namespace vrss {

enum class Share { exclusive, denyWrite, denyRead, denyNone };

// Maps the share bits of a file-flag mode (0x00 compatibility counts as exclusive).
Share ShareFromMode(unsigned mode);

class ShareLock {
public:
    ShareLock() = default;
    ~ShareLock() { Release(); }
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

    // Opens the lock descriptor on an existing file and takes the locks. False when the file cannot be
    // opened or an open elsewhere conflicts with this one.
    bool Acquire(const std::string& path, bool write, Share share);
    // Drops the locks. The descriptor is closed only when no other store of this process has the same
    // file open, because closing any descriptor of a file drops the process's POSIX locks on it, which
    // SQLite's connections rely on.
    void Release();
    // Read-only descriptor of the file while held, else -1.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    unsigned long long m_dev = 0, m_ino = 0;
};

// True when some open of the file (in this or another process) holds its share locks.
bool FileInUse(const std::string& path);

}  // namespace vrss
