#pragma once
// The operating-system services the engine calls: temporary path, free space, file copy and removal,
// MulDiv and the tick count. Failures leave their errno in the last error (VrGetLastError). Renames, removals
// and syncs go through the file operations of platform/base/file_ops.h.
#include <cstdint>

#include "platform/base/cstring.h"

// The system's last error as the helpers below left it (an errno value; 0 for none).
int VrGetLastError();
void VrSetLastError(int error);

// The temporary folder with its trailing '/': $TMPDIR when it names a folder, else /tmp.
CString VrGetTempPath();
// Free bytes for an unprivileged user on the volume that holds path (statvfs). A path that does not exist is
// measured on its nearest existing parent folder. False when nothing can be measured.
bool VrGetDiskFreeSpace(const char* path, uint64_t& freeBytes);
// Size of a file; false when it cannot be read.
bool VrGetFileSize(const char* path, uint64_t& size);
bool VrFileExists(const char* path);
bool VrDirectoryExists(const char* path);
// True when both paths exist and name one file (the same device and inode: links and other spellings of a
// path included).
bool VrIsSameFile(const char* a, const char* b);
// True when writing to a and to b would reach one file: the same file when both exist, the same name in the
// same folder when neither does yet.
bool VrIsSameTarget(const char* a, const char* b);
// True when path itself is a symbolic link (whatever it points to).
bool VrIsSymbolicLink(const char* path);

// Copies source to target through a sibling of the target that is renamed over it, so a reader never sees a
// partial target and a failed copy leaves the old target as it was. With failIfExists an existing target is
// kept and the call fails (EEXIST). The copy takes the source's permission bits, and it and the target's
// folder are synced before the call answers true.
bool VrCopyFile(const char* source, const char* target, bool failIfExists);
bool VrDeleteFile(const char* path);
bool VrRenameFile(const char* from, const char* to);
// fsync of a file, of a folder, and of the folder that holds path.
bool VrSyncFile(const char* path);
bool VrSyncDirectory(const char* path);
bool VrSyncParentDirectory(const char* path);
// Creates one folder (mode 0777 less the umask); false when it exists or cannot be made.
bool VrCreateDirectory(const char* path);
// Makes a new private folder (mode 0700, mkdtemp) named prefix + six random characters under the temporary
// path; answers its path with a trailing '/', or empty on failure.
CString VrMakeTempDirectory(const char* prefix);
// Removes an empty folder.
bool VrRemoveDirectory(const char* path);

// a * b / c computed in 64 bits and rounded to the nearest integer, halves away from zero; -1 when c is 0 or
// the result does not fit in 32 bits, as the system's MulDiv answers.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
// Milliseconds of a monotonic clock; the 32-bit form wraps after 49.7 days.
uint32_t GetTickCount();
uint64_t GetTickCount64();
