#pragma once
// The file-system calls that publish, remove and lock the engine's files, and the measure of free space,
// behind one replaceable object so that a test can make any of them fail. Every method answers 0 or the
// errno of the failure.
#include <sys/types.h>

#include <cstdint>

class VrFileOps {
public:
    virtual ~VrFileOps() = default;
    // open(2), always close-on-exec; fd gets the descriptor.
    virtual int Open(const char* path, int flags, mode_t mode, int& fd);
    // mkstemp and mkdtemp: a new private file (opened, into fd) or folder named after pattern, whose
    // trailing XXXXXX it fills in.
    virtual int MakeUniqueFile(char* pattern, int& fd);
    virtual int MakeUniqueDirectory(char* pattern);
    virtual int Rename(const char* from, const char* to);
    // A second name for a file; refuses an existing target (EEXIST), so it publishes without overwriting.
    virtual int Link(const char* from, const char* to);
    virtual int RemoveFile(const char* path);
    // Removes an empty folder.
    virtual int RemoveDirectory(const char* path);
    virtual int MakeDirectory(const char* path, mode_t mode);
    // fsync of a file named by path, or of an open descriptor.
    virtual int SyncFile(const char* path);
    virtual int SyncDescriptor(int fd);
    // fsync of a folder, so that renames and removals in it survive a power loss.
    virtual int SyncDirectory(const char* path);
    // flock(fd, operation): LOCK_SH or LOCK_EX, with LOCK_NB to fail at once (EWOULDBLOCK) when held.
    virtual int Lock(int fd, int operation);
    virtual int Unlock(int fd);
    // Bytes free for an unprivileged user on the volume of an existing path (statvfs).
    virtual int FreeSpace(const char* path, uint64_t& bytes);
};

// The file operations in use: the POSIX ones unless a test has set others.
VrFileOps& VrGetFileOps();
// Sets the file operations in use; nullptr restores the POSIX ones. For tests: the object must outlive its
// use.
void VrSetFileOps(VrFileOps* ops);
