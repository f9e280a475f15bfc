#pragma once
// The locks of an existing pair, held while its files are replaced: the store's share lock and the
// database's flock, as their own layers take them. A file that does not exist needs none.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/storage/share_lock.h"

class CKvtPairLock {
public:
    CKvtPairLock() = default;
    ~CKvtPairLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CKvtPairLock(const CKvtPairLock&) = delete;
    CKvtPairLock& operator=(const CKvtPairLock&) = delete;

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
