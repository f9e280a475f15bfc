#pragma once
// File operations that fail on demand: wraps the ones in use when made, installs itself for its lifetime,
// counts the calls of each kind, and fails a chosen call of a kind with a chosen errno.
#include <array>

#include "platform/base/file_ops.h"

namespace vrtest {

// The kinds of call counted and failed: syncFile is SyncFile and SyncDescriptor alike; lock is Lock (Unlock
// is counted nowhere and never fails, so that a test cannot leak a lock); open is Open and MakeUniqueFile;
// makeDirectory is MakeDirectory and MakeUniqueDirectory.
enum class FileOp {
    rename,
    link,
    removeFile,
    removeDirectory,
    makeDirectory,
    syncFile,
    syncDirectory,
    lock,
    open,
    count
};

class FaultFileOps : public VrFileOps {
public:
    FaultFileOps();
    ~FaultFileOps() override;
    FaultFileOps(const FaultFileOps&) = delete;
    FaultFileOps& operator=(const FaultFileOps&) = delete;

    // The nth call of kind from now on (1 for the next) fails with error; with sticky every later one too.
    void FailAt(FileOp kind, int nth, int error, bool sticky = false);
    // Stops failing and sets every count back to 0.
    void Reset();
    // Calls of kind since made or reset, failed ones included.
    int Calls(FileOp kind) const { return m_calls[Index(kind)]; }
    // Calls that were made to fail.
    int Failures() const { return m_failures; }
    // The nth call from now on, of any kind, kills the process with SIGKILL; for a child process.
    void KillAt(int nth) { m_killAt = m_allCalls + nth; }
    // Calls of every kind since made or reset.
    int AllCalls() const { return m_allCalls; }
    // From now on every volume has that many bytes free; a negative number measures again.
    void SetFreeSpace(long long bytes) { m_freeSpace = bytes; }

    int Open(const char* path, int flags, mode_t mode, int& fd) override;
    int MakeUniqueFile(char* pattern, int& fd) override;
    int MakeUniqueDirectory(char* pattern) override;
    int Rename(const char* from, const char* to) override;
    int Link(const char* from, const char* to) override;
    int RemoveFile(const char* path) override;
    int RemoveDirectory(const char* path) override;
    int MakeDirectory(const char* path, mode_t mode) override;
    int SyncFile(const char* path) override;
    int SyncDescriptor(int fd) override;
    int SyncDirectory(const char* path) override;
    int Lock(int fd, int operation) override;
    int Unlock(int fd) override;
    int FreeSpace(const char* path, uint64_t& bytes) override;

private:
    static size_t Index(FileOp kind) { return static_cast<size_t>(kind); }
    // Counts a call; answers the errno it must fail with, or 0 to pass it on.
    int Injected(FileOp kind);

    struct Fault {
        int at = 0;  // the call number that fails; 0 for none
        int error = 0;
        bool sticky = false;
    };
    VrFileOps& m_inner;
    std::array<int, static_cast<size_t>(FileOp::count)> m_calls{};
    std::array<Fault, static_cast<size_t>(FileOp::count)> m_faults{};
    int m_failures = 0;
    int m_allCalls = 0;
    int m_killAt = 0;
    long long m_freeSpace = -1;
};

}  // namespace vrtest
