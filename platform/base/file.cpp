/*
 * Implements the class library's file classes on POSIX descriptors, on a byte vector in memory and
 * on a stdio stream. CFile owns the descriptor; CStdioFile opens through CFile and then wraps the
 * same descriptor in a FILE, which from then on does the closing. Open reports failure by its
 * return value and an optional exception object, while most other operations throw CFileException.
 * Operating system errors pass through one mapping to a portable cause, with the original number
 * kept beside it.
 */
#include "platform/base/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/base/file_ops.h"

// ---- CFileException ----

int CFileException::OsErrorToException(LONG osError) {
    // Several errno values share a cause, so the mapping can't be reversed; callers that need the
    // exact error use the number stored with the exception. ENOSPC, EDQUOT and EFBIG, for example,
    // all become diskFull.
    switch (osError) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case EBUSY:
            return removeCurrentDir;
        case ESPIPE:
        case EINVAL:
            return badSeek;
        case EIO:
            return hardIO;
        case EWOULDBLOCK:
            return sharingViolation;
        case ENOLCK:
            return lockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

CString CFileException::GetMessageText() const {
    // Indexed by the cause, so the order must follow the enum from none to endOfFile. A new cause
    // needs its text at the same place.
    static const char* const texts[] = {
        "No error occurred.",
        "An unspecified error occurred.",
        "The file could not be found.",
        "All or part of the path is invalid.",
        "Too many files are open.",
        "Access to the file was denied.",
        "An invalid file handle was used.",
        "The current working directory cannot be removed.",
        "There are no more directory entries.",
        "There was an error trying to set the file pointer.",
        "There was a hardware error.",
        "A sharing violation occurred.",
        "A locking violation occurred.",
        "The disk is full.",
        "The end of the file was reached.",
    };
    // A cause outside the table falls back to the generic text instead of reading past the array.
    const char* text = m_cause >= 0 && m_cause <= endOfFile ? texts[m_cause] : texts[genericException];
    CString s;
    if (m_strFileName.IsEmpty())
        s = text;
    else
        s.Format("%s: %s", m_strFileName.c_str(), text);
    return s;
}

// ---- CFile ----

CFile::CFile(const char* path, UINT flags) {
    // Throws if the file can't be opened, so a CFile built this way is open from the start.
    CFileException e;
    if (!Open(path, flags, &e)) throw e;
}

CFile::~CFile() {
    // Uses Abort and not Close, because Close can throw and a destructor must not.
    Abort();
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
    // Fills the caller's exception object, if there is one, and gives FALSE, so each failing step
    // can return in one statement.
    auto fail = [&](int err) {
        if (error) *error = CFileException(CFileException::OsErrorToException(err), err, path);
        return FALSE;
    };
    if (IsOpen()) return fail(EBUSY);
    if (!path || !*path) return fail(ENOENT);
    // The low two bits of the flags hold the access mode and the bits of 0x70 the sharing mode.
    // O_CLOEXEC keeps the descriptor from leaking into programs started later.
    int access = flags & 3;
    int oflags = O_CLOEXEC | (access == modeWrite ? O_WRONLY : access == modeReadWrite ? O_RDWR : O_RDONLY);
    // Emptied only once the lock is held, so a refused open never truncates a file another holder uses.
    bool truncate = (flags & modeCreate) && !(flags & modeNoTruncate);
    if (flags & modeCreate) oflags |= O_CREAT;
    VrFileOps& ops = VrGetFileOps();
    int fd;
    if (const int err = ops.Open(path, oflags, 0666, fd)) return fail(err);
    struct stat st;
    // Opening a directory for reading succeeds on POSIX, so directories are turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(err);
    }
    UINT share = flags & 0x70;
    // Sharing is expressed as a flock lock, which is advisory: it holds off other openers that
    // also ask for a lock, not every program. An open with neither exclusive nor deny sharing
    // takes no lock.
    int lock = share == shareExclusive                               ? LOCK_EX
               : (share == shareDenyWrite || share == shareDenyRead) ? LOCK_SH
                                                                     : 0;
    // LOCK_NB makes a conflict fail at once with EWOULDBLOCK, reported as a sharing violation,
    // instead of waiting for the holder.
    if (const int err = lock ? ops.Lock(fd, lock | LOCK_NB) : 0) {
        ::close(fd);
        return fail(err);
    }
    // ftruncate needs a writable descriptor, so a file opened for reading keeps its content even
    // with modeCreate.
    if (truncate && access != modeRead && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    // The members are set only after every step has succeeded, so a failed open leaves the object
    // closed.
    m_fd = fd;
    m_strFileName = path;
    return TRUE;
}

void CFile::ThrowOsError(int err) const {
    throw CFileException(CFileException::OsErrorToException(err), err, m_strFileName.c_str());
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!IsOpen()) ThrowOsError(EBADF);
    auto* p = static_cast<char*>(buffer);
    UINT done = 0;
    // read may return fewer bytes than asked, so the loop goes on until the count is met or the
    // file ends. With 10 bytes left and a count of 16, the first pass gets 10, the second gets 0,
    // and the result is 10. A signal interruption is retried.
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (!IsOpen()) ThrowOsError(EBADF);
    const auto* p = static_cast<const char*>(buffer);
    UINT done = 0;
    // A partial write is continued from where it stopped. If a later pass throws, the bytes of the
    // earlier passes are already in the file.
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (!IsOpen()) ThrowOsError(EBADF);
    // An origin other than current or end counts as the beginning.
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (r < 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetPosition() const {
    if (!IsOpen()) ThrowOsError(EBADF);
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetLength() const {
    struct stat st;
    if (!IsOpen()) ThrowOsError(EBADF);
    if (::fstat(m_fd, &st) != 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG length) {
    if (!IsOpen()) ThrowOsError(EBADF);
    // Checked before the cast, since a length above the range of off_t would turn negative.
    if (length > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) ThrowOsError(EFBIG);
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) ThrowOsError(errno);
}

void CFile::Flush() {
    if (!IsOpen()) return;
    // EINVAL is what fsync answers for a descriptor that does not support syncing, such as a pipe,
    // so it is not treated as an error.
    if (const int err = VrGetFileOps().SyncDescriptor(m_fd); err && err != EINVAL) ThrowOsError(err);
}

void CFile::Close() {
    if (m_fd < 0) return;
    // The member is cleared before the call, so if close fails and this throws, the destructor
    // does not close the same number again, which might by then belong to another file. EINTR is
    // ignored because Linux has released the descriptor by then.
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowOsError(errno);
}

void CFile::Abort() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

CString CFile::GetFileName() const {
    // A path without a slash is already the file name; otherwise the part after the last slash is
    // returned.
    int slash = m_strFileName.ReverseFind('/');
    return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

namespace {

// m_ctime gets the status change time first; fillBirthTime, called afterwards, replaces it where a
// birth time is known.
void fillStatus(const struct stat& st, CFileStatus& status) {
    status.m_mtime = st.st_mtime;
    status.m_atime = st.st_atime;
    status.m_ctime = st.st_ctime;
    status.m_size = static_cast<ULONGLONG>(st.st_size);
}

// The birth time when the file system records it (statx), else the status change time stays.
void fillBirthTime(int dirfd, const char* path, int flags, CFileStatus& status) {
#ifdef STATX_BTIME
    struct statx sx;
    if (::statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        status.m_ctime = static_cast<time_t>(sx.stx_btime.tv_sec);
#else
    (void)dirfd, (void)path, (void)flags, (void)status;
#endif
}

}  // namespace

BOOL CFile::GetStatus(CFileStatus& status) const {
    struct stat st;
    if (!IsOpen() || ::fstat(m_fd, &st) != 0) return FALSE;
    fillStatus(st, status);
    // An empty path with AT_EMPTY_PATH makes statx describe the open descriptor itself, so the
    // answer holds even if the file has been renamed.
    fillBirthTime(m_fd, "", AT_EMPTY_PATH, status);
    status.m_szFullName = m_strFileName;
    return TRUE;
}

BOOL CFile::GetStatus(const char* path, CFileStatus& status) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return FALSE;
    fillStatus(st, status);
    fillBirthTime(AT_FDCWD, path, 0, status);
    status.m_szFullName = path;
    return TRUE;
}

// ---- CMemFile ----

CMemFile::CMemFile(const BYTE* data, UINT size, UINT growBytes) : m_grow(growBytes ? growBytes : 1024) {
    if (data && size) m_data.assign(data, data + size);
    m_open = true;
}

BOOL CMemFile::Open(const char*, UINT, CFileException* error) {
    // A memory file has no path to open.
    if (error) *error = CFileException(CFileException::genericException, 0);
    return FALSE;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    // Covers a position past the end, which Seek allows; without it the subtraction below would
    // wrap.
    if (m_pos >= m_data.size()) return 0;
    size_t n = std::min(static_cast<size_t>(count), m_data.size() - m_pos);
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (!m_open) throw CFileException(CFileException::invalidFile, EBADF);
    if (!count) return;
    size_t end = m_pos + count;
    // After a seek past the end, resize fills the gap with zeros: 4 bytes held, position 10 and 2
    // bytes written give a length of 12 with bytes 4 to 9 zero. Reserving at least m_grow extra
    // bytes saves reallocating on each small write.
    if (end > m_data.size()) {
        if (end > m_data.capacity()) m_data.reserve(std::max(end, m_data.size() + m_grow));
        m_data.resize(end);
    }
    std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos = end;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == current ? static_cast<LONGLONG>(m_pos)
                    : from == end   ? static_cast<LONGLONG>(m_data.size())
                                    : 0;
    LONGLONG target = base + offset;
    // A position before the start is refused, and m_pos keeps its old value.
    if (target < 0) throw CFileException(CFileException::badSeek, EINVAL);
    m_pos = static_cast<size_t>(target);
    return m_pos;
}

void CMemFile::SetLength(ULONGLONG length) {
    m_data.resize(static_cast<size_t>(length));
    // A shortened file pulls the position back to its new end, so the next write does not recreate
    // the part cut off.
    m_pos = std::min(m_pos, m_data.size());
}

void CMemFile::Close() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_pos = 0;
    m_open = false;
}

std::vector<BYTE> CMemFile::Detach() {
    std::vector<BYTE> out;
    // The swap hands over the buffer without copying and leaves the file empty. It is not closed,
    // so writing can start again at position 0.
    out.swap(m_data);
    m_pos = 0;
    return out;
}

// ---- CStdioFile ----

CStdioFile::CStdioFile(const char* path, UINT flags) {
    CFileException e;
    if (!Open(path, flags, &e)) throw e;
}

CStdioFile::~CStdioFile() {
    Abort();
}

BOOL CStdioFile::Open(const char* path, UINT flags, CFileException* error) {
    if (!CFile::Open(path, flags, error)) return FALSE;
    int access = flags & 3;
    const char* mode = access == modeWrite ? "w" : access == modeReadWrite ? "r+" : "r";
    // fdopen takes over the descriptor CFile opened and locked. Its "w" mode does not truncate, so
    // the content is emptied or kept as CFile::Open decided.
    m_stream = ::fdopen(m_fd, mode);
    if (!m_stream) {
        int err = errno;
        // No stream owns the descriptor yet, so the base class closes it.
        CFile::Abort();
        if (error) *error = CFileException(CFileException::OsErrorToException(err), err, path);
        return FALSE;
    }
    m_text = !(flags & typeBinary);
    return TRUE;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (!m_stream) ThrowOsError(EBADF);
    size_t n = std::fread(buffer, 1, count, m_stream);
    if (n < count && std::ferror(m_stream)) ThrowOsError(EIO);
    return static_cast<UINT>(n);
}

void CStdioFile::Write(const void* buffer, UINT count) {
    if (!m_stream) ThrowOsError(EBADF);
    const auto* p = static_cast<const char*>(buffer);
    // Binary mode passes the bytes on unchanged.
    if (!m_text) {
        if (std::fwrite(p, 1, count, m_stream) != count) ThrowOsError(errno ? errno : EIO);
        return;
    }
    const char* end = p + count;
    while (p < end) {
        // Text mode writes the run up to each newline and then CR LF in its place, so "a\nb" goes
        // out as four bytes. A last run without a newline is written as it is.
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        size_t n = static_cast<size_t>((nl ? nl : end) - p);
        if (n && std::fwrite(p, 1, n, m_stream) != n) ThrowOsError(errno ? errno : EIO);
        if (!nl) break;
        if (std::fwrite("\r\n", 1, 2, m_stream) != 2) ThrowOsError(errno ? errno : EIO);
        p = nl + 1;
    }
}

void CStdioFile::WriteString(const char* text) {
    if (text) Write(text, static_cast<UINT>(std::strlen(text)));
}

BOOL CStdioFile::ReadString(CString& line) {
    if (!m_stream) ThrowOsError(EBADF);
    std::string s;
    int c;
    bool any = false;
    // Returns TRUE for an empty line and for a last line without a newline; FALSE means the end
    // was reached before any character. In text mode "a\r\n\r\n" gives "a", then an empty line,
    // then FALSE.
    while ((c = std::fgetc(m_stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        s += static_cast<char>(c);
    }
    if (std::ferror(m_stream)) ThrowOsError(EIO);
    if (m_text && !s.empty() && s.back() == '\r') s.pop_back();
    line = CString(std::move(s));
    return any;
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    if (!m_stream) ThrowOsError(EBADF);
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    if (::fseeko(m_stream, static_cast<off_t>(offset), whence) != 0) ThrowOsError(errno);
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const {
    if (!m_stream) ThrowOsError(EBADF);
    off_t r = ::ftello(m_stream);
    if (r < 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CStdioFile::GetLength() const {
    if (!m_stream) ThrowOsError(EBADF);
    // Bytes still in the stdio buffer are unknown to fstat, so they are pushed out before the
    // length is read.
    std::fflush(m_stream);
    return CFile::GetLength();
}

void CStdioFile::SetLength(ULONGLONG length) {
    // Flushing first keeps buffered bytes from being written after the cut, which would lengthen
    // the file again.
    Flush();
    CFile::SetLength(length);
}

void CStdioFile::Flush() {
    // Passes the buffer to the operating system; unlike CFile::Flush it does not sync the
    // descriptor.
    if (m_stream && std::fflush(m_stream) != 0) ThrowOsError(errno);
}

void CStdioFile::Close() {
    if (!m_stream) return;
    // Both members are cleared before fclose, so a throw from it leaves the object closed. fclose
    // also writes the last buffered bytes, so a full disk may show up only here.
    FILE* f = m_stream;
    m_stream = nullptr;
    m_fd = -1;  // fclose closes the descriptor
    if (std::fclose(f) != 0) ThrowOsError(errno ? errno : EIO);
}

void CStdioFile::Abort() {
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
    // Cleared so that the base destructor, which runs next during destruction, does not close the
    // descriptor a second time.
    m_fd = -1;
}
