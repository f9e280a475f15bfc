/*
 * Puts a counting, failing layer between the program and the file operations that were in use
 * before. Each forwarded call except Unlock and FreeSpace passes Injected first, which counts it,
 * may kill the process, and may answer an errno, in which case the inner operation does not run. A
 * call that succeeds is then reported to the active PowerLoss, if there is one, so that a later
 * cut knows which changes were not yet synced. What must be known about the old state is therefore
 * gathered before the inner call, and the report is made after it.
 */
#include "testing/fault_file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/power_loss.h"

namespace vrtest {

// m_inner is bound before this object installs itself; the other order would make it wrap itself.
// Nested wrappers must end in reverse order, since the destructor puts back the one found here.
FaultFileOps::FaultFileOps() : m_inner(VrGetFileOps()) {
    VrSetFileOps(this);
}

FaultFileOps::~FaultFileOps() {
    VrSetFileOps(&m_inner);
}

void FaultFileOps::FailAt(FileOp kind, int nth, int error, bool sticky) {
    // The fault is stored as an absolute call number: after 3 calls, nth 2 gives 3 + 2 = 5, so
    // call 4 passes and call 5 fails. An nth below 1 counts as 1.
    m_faults[Index(kind)] = Fault{m_calls[Index(kind)] + (nth > 0 ? nth : 1), error, sticky};
}

void FaultFileOps::Reset() {
    m_calls.fill(0);
    m_faults.fill(Fault{});
    m_failures = 0;
    m_allCalls = 0;
    // Call numbers start at 1, so 0 disarms the kill. A free space set by SetFreeSpace stays in
    // force.
    m_killAt = 0;
}

namespace {

bool Exists(const char* path) {
    struct stat st;
    return path && ::lstat(path, &st) == 0;
}

// The path an open descriptor reaches its file by.
std::string PathOf(int fd) {
    char path[4096];
    // readlink adds no terminating zero, so the length comes from n.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

int FaultFileOps::Injected(FileOp kind) {
    if (++m_allCalls == m_killAt) ::raise(SIGKILL);
    // The tracker counts the call before the operation runs, so a cut at this call leaves the
    // operation undone. Calls that are about to fail are counted too.
    if (PowerLoss* power = PowerLoss::Active())
        power->Counted(kind == FileOp::syncFile || kind == FileOp::syncDirectory);
    int call = ++m_calls[Index(kind)];
    const Fault& f = m_faults[Index(kind)];
    if (f.at == 0 || call < f.at || (call > f.at && !f.sticky)) return 0;
    ++m_failures;
    return f.error;
}

int FaultFileOps::Open(const char* path, int flags, mode_t mode, int& fd) {
    fd = -1;
    if (int e = Injected(FileOp::open)) return e;
    // Asked before the open, because afterwards a file made by O_CREAT could not be told from an
    // old one.
    const bool existed = Exists(path);
    const int e = m_inner.Open(path, flags, mode, fd);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->Opened(path, flags, !existed);
    return e;
}

int FaultFileOps::MakeUniqueFile(char* pattern, int& fd) {
    fd = -1;
    if (int e = Injected(FileOp::open)) return e;
    const int e = m_inner.MakeUniqueFile(pattern, fd);
    // O_RDWR makes Opened treat the file as open for writing, so its content stays pending until
    // it is synced.
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->Opened(pattern, O_RDWR, true);
    return e;
}

int FaultFileOps::MakeUniqueDirectory(char* pattern) {
    if (int e = Injected(FileOp::makeDirectory)) return e;
    const int e = m_inner.MakeUniqueDirectory(pattern);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->MadeFolder(pattern);
    return e;
}

int FaultFileOps::Rename(const char* from, const char* to) {
    if (int e = Injected(FileOp::rename)) return e;
    PowerLoss* power = PowerLoss::Active();
    // Held before the rename, which may take the last name of the file at to. The extra link keeps
    // the old content for an undo; when the rename fails, nothing needs undoing and the link is
    // dropped.
    const std::string held = power && to ? power->Hold(to) : std::string();
    const int e = m_inner.Rename(from, to);
    if (power && !e) power->Renamed(from, to, held);
    if (power && e) power->DropHeld(held);
    return e;
}

int FaultFileOps::Link(const char* from, const char* to) {
    if (int e = Injected(FileOp::link)) return e;
    const int e = m_inner.Link(from, to);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->Linked(to);
    return e;
}

int FaultFileOps::RemoveFile(const char* path) {
    if (int e = Injected(FileOp::removeFile)) return e;
    PowerLoss* power = PowerLoss::Active();
    const std::string held = power && path ? power->Hold(path) : std::string();
    const int e = m_inner.RemoveFile(path);
    if (power && !e) power->Removed(path, held);
    if (power && e) power->DropHeld(held);
    return e;
}

int FaultFileOps::RemoveDirectory(const char* path) {
    if (int e = Injected(FileOp::removeDirectory)) return e;
    const int e = m_inner.RemoveDirectory(path);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->RemovedFolder(path);
    return e;
}

int FaultFileOps::MakeDirectory(const char* path, mode_t mode) {
    if (int e = Injected(FileOp::makeDirectory)) return e;
    const int e = m_inner.MakeDirectory(path, mode);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->MadeFolder(path);
    return e;
}

int FaultFileOps::SyncFile(const char* path) {
    if (int e = Injected(FileOp::syncFile)) return e;
    const int e = m_inner.SyncFile(path);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->SyncedFile(path);
    return e;
}

int FaultFileOps::SyncDescriptor(int fd) {
    if (int e = Injected(FileOp::syncFile)) return e;
    const int e = m_inner.SyncDescriptor(fd);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->SyncedFile(PathOf(fd));
    return e;
}

int FaultFileOps::SyncDirectory(const char* path) {
    if (int e = Injected(FileOp::syncDirectory)) return e;
    const int e = m_inner.SyncDirectory(path);
    if (PowerLoss* power = PowerLoss::Active(); power && !e) power->SyncedFolder(path);
    return e;
}

int FaultFileOps::Lock(int fd, int operation) {
    int e = Injected(FileOp::lock);
    return e ? e : m_inner.Lock(fd, operation);
}

int FaultFileOps::Unlock(int fd) {
    return m_inner.Unlock(fd);
}

int FaultFileOps::FreeSpace(const char* path, uint64_t& bytes) {
    // Neither branch passes Injected, so asking for free space moves no count.
    if (m_freeSpace < 0) return m_inner.FreeSpace(path, bytes);
    bytes = static_cast<uint64_t>(m_freeSpace);
    return 0;
}

}  // namespace vrtest
