/*
 * Wraps system calls for files, folders, free space and time behind functions that mostly answer
 * true or false. Operations that fail leave an errno in a per-thread last error through failWith,
 * while plain questions such as VrFileExists leave it alone. Most changes to the disk go through
 * the object from VrGetFileOps, whose calls answer 0 or an errno, which succeeded turns into the
 * bool. VrCopyFile combines these pieces into a copy that appears under its final name once its
 * contents are synced.
 */
#include "platform/base/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/file_ops.h"

namespace {

// Success does not reset this, so it tells something about a call just after that call has failed,
// and on the same thread.
thread_local int g_lastError = 0;

bool failWith(int error) {
    g_lastError = error;
    return false;
}

// The answer of a file operation (0 or an errno) as the helpers answer.
bool succeeded(int error) {
    return error == 0 || failWith(error);
}

// "a/b" gives "a", "/a" gives "/" and "a" gives ".". Both "/" and "." give themselves, which is
// how a climb through the parents knows it has reached the top.
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may take fewer bytes than asked, so the rest is offered again, and a call interrupted by a
// signal is repeated. On false, errno still holds the cause for the caller.
bool writeAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int VrGetLastError() {
    return g_lastError;
}
void VrSetLastError(int error) {
    g_lastError = error;
}

CString VrGetTempPath() {
    std::string dir = "/tmp";
    const char* env = std::getenv("TMPDIR");
    if (env && *env && VrDirectoryExists(env)) dir = env;
    if (dir.back() != '/') dir += '/';
    return CString(dir);
}

bool VrGetDiskFreeSpace(const char* path, uint64_t& freeBytes) {
    if (!path || !*path) return failWith(ENOENT);
    std::string p = path;
    for (int depth = 0; depth < 4096; ++depth) {
        const int err = VrGetFileOps().FreeSpace(p.c_str(), freeBytes);
        if (err == 0) return true;
        // Only a missing path is worth trying one level up. Another error, such as a refused
        // permission, would be hidden by measuring a parent instead.
        if (err != ENOENT && err != ENOTDIR) return failWith(err);
        std::string up = parentOf(p);
        if (up == p) break;
        p = up;
    }
    return failWith(ENOENT);
}

bool VrGetFileSize(const char* path, uint64_t& size) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return failWith(path ? errno : ENOENT);
    if (S_ISDIR(st.st_mode)) return failWith(EISDIR);
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool VrFileExists(const char* path) {
    struct stat st;
    // stat follows links, so a link to nothing does not exist here, and anything but a folder
    // counts as a file.
    return path && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool VrDirectoryExists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool VrIsSameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return a && b && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool VrIsSymbolicLink(const char* path) {
    struct stat st;
    return path && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool VrIsSameTarget(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return false;
    struct stat sa, sb;
    const bool hasA = ::stat(a, &sa) == 0, hasB = ::stat(b, &sb) == 0;
    // If just one of them exists they cannot be the same file. Names are compared only when
    // neither can be found.
    if (hasA || hasB) return hasA && hasB && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    auto split = [](const std::string& p, std::string& folder, std::string& name) {
        const size_t slash = p.find_last_of('/');
        // The slash stays with the folder so that "/a" keeps "/" rather than an empty name.
        // "out.txt" and "./out.txt" split into "." and "./" with one name, and so match.
        folder = slash == std::string::npos ? "." : p.substr(0, slash + 1);
        name = slash == std::string::npos ? p : p.substr(slash + 1);
    };
    std::string folderA, nameA, folderB, nameB;
    split(a, folderA, nameA);
    split(b, folderB, nameB);
    return nameA == nameB && VrIsSameFile(folderA.c_str(), folderB.c_str());
}

bool VrCopyFile(const char* source, const char* target, bool failIfExists) {
    if (!source || !target || !*source || !*target) return failWith(ENOENT);
    // An early answer that saves the work of copying; the link at the end is what settles it.
    if (failIfExists && ::access(target, F_OK) == 0) return failWith(EEXIST);
    VrFileOps& ops = VrGetFileOps();
    int in;
    if (const int err = ops.Open(source, O_RDONLY, 0, in)) return failWith(err);
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        return failWith(err);
    }
    std::string t = target;
    size_t slash = t.find_last_of('/');
    // The temporary file sits in the target's folder because rename and link do not cross file
    // systems. "dir/a.txt" gives the pattern "dir/.a.txt.XXXXXX".
    std::string sibling = (slash == std::string::npos ? std::string() : t.substr(0, slash + 1)) + "." +
                          (slash == std::string::npos ? t : t.substr(slash + 1)) + ".XXXXXX";
    std::vector<char> name(sibling.begin(), sibling.end());
    name.push_back('\0');
    int out;
    if (const int err = ops.MakeUniqueFile(name.data(), out)) {
        ::close(in);
        return failWith(err);
    }
    // Keeps the first failure. errno is saved at once because the closing and removing further
    // down may change it.
    int err = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
            err = errno;
            break;
        }
    }
    if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
    // The contents must reach the disk before the name does, or a power loss could leave the
    // target naming a file with missing data.
    if (!err) err = ops.SyncDescriptor(out);
    // A write error may surface only at close, so its result counts too. The close comes first in
    // the test and so runs after an earlier failure as well.
    if (::close(out) != 0 && !err) err = errno;
    ::close(in);
    // link refuses an existing target, so a target made meanwhile is not overwritten.
    if (!err) err = failIfExists ? ops.Link(name.data(), target) : ops.Rename(name.data(), target);
    ops.RemoveFile(name.data());  // after rename the sibling name is gone; after link it is a second name
    // The new name is an entry in the folder and needs a sync of its own; a failure there has
    // already set the last error.
    if (!err && !VrSyncParentDirectory(target)) return false;
    if (err) return failWith(err);
    return true;
}

bool VrDeleteFile(const char* path) {
    return succeeded(VrGetFileOps().RemoveFile(path));
}

bool VrRenameFile(const char* from, const char* to) {
    return succeeded(VrGetFileOps().Rename(from, to));
}

bool VrSyncFile(const char* path) {
    return succeeded(VrGetFileOps().SyncFile(path));
}

bool VrSyncDirectory(const char* path) {
    return succeeded(VrGetFileOps().SyncDirectory(path));
}

bool VrSyncParentDirectory(const char* path) {
    if (!path || !*path) return failWith(ENOENT);
    return VrSyncDirectory(parentOf(path).c_str());
}

bool VrCreateDirectory(const char* path) {
    return succeeded(VrGetFileOps().MakeDirectory(path, 0777));
}

CString VrMakeTempDirectory(const char* prefix) {
    std::string p = VrGetTempPath().str() + (prefix && *prefix ? prefix : "vr") + "XXXXXX";
    // The search starts behind the temporary path, whose own slashes are fine. A prefix of "a/b"
    // is refused.
    if (p.find('/', VrGetTempPath().str().size()) != std::string::npos) {
        failWith(EINVAL);  // a prefix must not lead out of the temporary folder
        return CString();
    }
    std::vector<char> name(p.begin(), p.end());
    name.push_back('\0');
    if (const int err = VrGetFileOps().MakeUniqueDirectory(name.data())) {
        failWith(err);
        return CString();
    }
    return CString(std::string(name.data()) + "/");
}

bool VrRemoveDirectory(const char* path) {
    return succeeded(VrGetFileOps().RemoveDirectory(path));
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    // The sign is set aside and the division done on magnitudes, so that adding half the divisor
    // rounds away from zero both ways: 5 / 2 becomes (5 + 1) / 2 = 3, and -5 / 2 becomes -3.
    bool negative = (p < 0) != (c < 0);
    uint64_t up = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
    // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
    uint64_t uc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    uint64_t q = (up + uc / 2) / uc;
    if (!negative && q > 2147483647u) return -1;
    // The negative side reaches one further, so that -2147483648 itself is a valid result.
    if (negative && q > 2147483648u) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

uint64_t GetTickCount64() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() {
    // Keeps the low 32 bits. Unsigned subtraction of two readings stays right across one wrap:
    // 0x10 - 0xFFFFFFF0 is 32.
    return static_cast<uint32_t>(GetTickCount64());
}
