#include "testing/fault_file_ops.h"

#include <signal.h>

namespace vrtest {

FaultFileOps::FaultFileOps() : m_inner(VrGetFileOps()) {
    VrSetFileOps(this);
}

FaultFileOps::~FaultFileOps() {
    VrSetFileOps(&m_inner);
}

void FaultFileOps::FailAt(FileOp kind, int nth, int error, bool sticky) {
    m_faults[Index(kind)] = Fault{m_calls[Index(kind)] + (nth > 0 ? nth : 1), error, sticky};
}

void FaultFileOps::Reset() {
    m_calls.fill(0);
    m_faults.fill(Fault{});
    m_failures = 0;
    m_allCalls = 0;
    m_killAt = 0;
}

int FaultFileOps::Injected(FileOp kind) {
    if (++m_allCalls == m_killAt) ::raise(SIGKILL);
    int call = ++m_calls[Index(kind)];
    const Fault& f = m_faults[Index(kind)];
    if (f.at == 0 || call < f.at || (call > f.at && !f.sticky)) return 0;
    ++m_failures;
    return f.error;
}

int FaultFileOps::Open(const char* path, int flags, mode_t mode, int& fd) {
    fd = -1;
    int e = Injected(FileOp::open);
    return e ? e : m_inner.Open(path, flags, mode, fd);
}

int FaultFileOps::MakeUniqueFile(char* pattern, int& fd) {
    fd = -1;
    int e = Injected(FileOp::open);
    return e ? e : m_inner.MakeUniqueFile(pattern, fd);
}

int FaultFileOps::MakeUniqueDirectory(char* pattern) {
    int e = Injected(FileOp::makeDirectory);
    return e ? e : m_inner.MakeUniqueDirectory(pattern);
}

int FaultFileOps::Rename(const char* from, const char* to) {
    int e = Injected(FileOp::rename);
    return e ? e : m_inner.Rename(from, to);
}

int FaultFileOps::Link(const char* from, const char* to) {
    int e = Injected(FileOp::link);
    return e ? e : m_inner.Link(from, to);
}

int FaultFileOps::RemoveFile(const char* path) {
    int e = Injected(FileOp::removeFile);
    return e ? e : m_inner.RemoveFile(path);
}

int FaultFileOps::RemoveDirectory(const char* path) {
    int e = Injected(FileOp::removeDirectory);
    return e ? e : m_inner.RemoveDirectory(path);
}

int FaultFileOps::MakeDirectory(const char* path, mode_t mode) {
    int e = Injected(FileOp::makeDirectory);
    return e ? e : m_inner.MakeDirectory(path, mode);
}

int FaultFileOps::SyncFile(const char* path) {
    int e = Injected(FileOp::syncFile);
    return e ? e : m_inner.SyncFile(path);
}

int FaultFileOps::SyncDescriptor(int fd) {
    int e = Injected(FileOp::syncFile);
    return e ? e : m_inner.SyncDescriptor(fd);
}

int FaultFileOps::SyncDirectory(const char* path) {
    int e = Injected(FileOp::syncDirectory);
    return e ? e : m_inner.SyncDirectory(path);
}

int FaultFileOps::Lock(int fd, int operation) {
    int e = Injected(FileOp::lock);
    return e ? e : m_inner.Lock(fd, operation);
}

int FaultFileOps::Unlock(int fd) {
    return m_inner.Unlock(fd);
}

int FaultFileOps::FreeSpace(const char* path, uint64_t& bytes) {
    if (m_freeSpace < 0) return m_inner.FreeSpace(path, bytes);
    bytes = static_cast<uint64_t>(m_freeSpace);
    return 0;
}

}  // namespace vrtest
