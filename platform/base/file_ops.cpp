/*
 * Wraps POSIX calls one by one and keeps the file-wide pointer that decides which object
 * VrGetFileOps hands out. Path-taking calls answer ENOENT for a null path before reaching the
 * system. No state but that pointer lasts between calls, so a caller owns each descriptor it is
 * given and must close it.
 */
#include "platform/base/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Must take the call's result directly: another library call in between could overwrite errno.
int Result(int rc) {
    return rc == 0 ? 0 : errno;
}

// fsync through a descriptor opened only for it; a folder opens read-only.
int SyncPath(const char* path, int flags) {
    int fd;
    // A temporary base object opens the path, so an installed replacement's Open is not consulted
    // here.
    if (const int err = VrFileOps().Open(path, flags, 0, fd)) return err;
    // The errno is saved before close, which may change it.
    int err = Result(::fsync(fd));
    ::close(fd);
    return err;
}

VrFileOps g_posix;
VrFileOps* g_current = &g_posix;

}  // namespace

int VrFileOps::Open(const char* path, int flags, mode_t mode, int& fd) {
    fd = -1;
    if (!path) return ENOENT;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

int VrFileOps::MakeUniqueFile(char* pattern, int& fd) {
    fd = -1;
    if (!pattern) return ENOENT;
    fd = ::mkostemp(pattern, O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

int VrFileOps::MakeUniqueDirectory(char* pattern) {
    if (!pattern) return ENOENT;
    return ::mkdtemp(pattern) ? 0 : errno;
}

int VrFileOps::Rename(const char* from, const char* to) {
    if (!from || !to) return ENOENT;
    return Result(::rename(from, to));
}

int VrFileOps::Link(const char* from, const char* to) {
    if (!from || !to) return ENOENT;
    return Result(::link(from, to));
}

int VrFileOps::RemoveFile(const char* path) {
    if (!path) return ENOENT;
    return Result(::unlink(path));
}

int VrFileOps::RemoveDirectory(const char* path) {
    if (!path) return ENOENT;
    return Result(::rmdir(path));
}

int VrFileOps::MakeDirectory(const char* path, mode_t mode) {
    if (!path) return ENOENT;
    return Result(::mkdir(path, mode));
}

int VrFileOps::SyncFile(const char* path) {
    // A file opened read-only can be synced on Linux; that keeps a read-only file syncable.
    return SyncPath(path, O_RDONLY);
}

int VrFileOps::SyncDescriptor(int fd) {
    return Result(::fsync(fd));
}

int VrFileOps::SyncDirectory(const char* path) {
    return SyncPath(path, O_RDONLY | O_DIRECTORY);
}

int VrFileOps::Lock(int fd, int operation) {
    int rc;
    // A signal can interrupt a blocking wait, so it starts again; EWOULDBLOCK under LOCK_NB leaves
    // the loop and is returned.
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return Result(rc);
}

int VrFileOps::Unlock(int fd) {
    return Result(::flock(fd, LOCK_UN));
}

int VrFileOps::FreeSpace(const char* path, uint64_t& bytes) {
    if (!path) return ENOENT;
    struct statvfs vs;
    if (::statvfs(path, &vs) != 0) return errno;
    // f_bavail counts units of f_frsize; widening both first keeps the product in 64 bits: 1000
    // units of 4096 give 4096000 bytes.
    bytes = static_cast<uint64_t>(vs.f_bavail) * static_cast<uint64_t>(vs.f_frsize);
    return 0;
}

VrFileOps& VrGetFileOps() {
    return *g_current;
}

void VrSetFileOps(VrFileOps* ops) {
    g_current = ops ? ops : &g_posix;
}
