#pragma once
// The class library's files: CFile on a POSIX descriptor, CMemFile in memory, CStdioFile for text lines.
// Failures of an open file throw CFileException by value; Open answers false and fills the exception instead.
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/exception.h"

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException() = default;
    CFileException(int cause, LONG osError, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The cause that an errno value stands for.
    static int OsErrorToException(LONG osError);
    CString GetMessageText() const override;
    LONG GetErrorNumber() const override { return m_lOsError; }

    int m_cause = none;
    LONG m_lOsError = 0;
    CString m_strFileName;
};

struct CFileStatus {
    time_t m_ctime = 0;  // creation (birth) time where the file system keeps one, else the last change
    time_t m_mtime = 0;
    time_t m_atime = 0;
    ULONGLONG m_size = 0;
    CString m_szFullName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Opens or throws CFileException.
    CFile(const char* path, UINT flags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate makes the file (mode 0666 less the umask) and empties it unless modeNoTruncate is given.
    // shareExclusive takes an exclusive flock, shareDenyWrite a shared one, held until Close; a lock held
    // elsewhere answers sharingViolation.
    virtual BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG length);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();
    virtual bool IsOpen() const { return m_fd >= 0; }

    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    BOOL GetStatus(CFileStatus& status) const;
    static BOOL GetStatus(const char* path, CFileStatus& status);
    CString GetFilePath() const { return m_strFileName; }
    // The last path component.
    CString GetFileName() const;

protected:
    [[noreturn]] void ThrowOsError(int err) const;

    int m_fd = -1;
    CString m_strFileName;
};

// A file in memory that grows as it is written.
class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024) : m_grow(growBytes ? growBytes : 1024) { m_open = true; }
    // A file holding a copy of the bytes.
    CMemFile(const BYTE* data, UINT size, UINT growBytes = 0);

    BOOL Open(const char*, UINT, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_pos; }
    ULONGLONG GetLength() const override { return m_data.size(); }
    void SetLength(ULONGLONG length) override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }
    bool IsOpen() const override { return m_open; }

    const std::vector<BYTE>& GetData() const { return m_data; }
    // Takes the bytes out; the file is empty afterwards.
    std::vector<BYTE> Detach();

private:
    std::vector<BYTE> m_data;
    size_t m_pos = 0;
    UINT m_grow = 1024;
    bool m_open = false;
};

// A buffered file for lines of text. In text mode (the default unless typeBinary) "\n" is written as "\r\n"
// and ReadString drops the "\r" before a line break.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const char* path, UINT flags);
    ~CStdioFile() override;

    BOOL Open(const char* path, UINT flags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG length) override;
    void Flush() override;
    void Close() override;
    void Abort() override;
    bool IsOpen() const override { return m_stream != nullptr; }

    void WriteString(const char* text);
    // The next line without its line break; false at the end of the file.
    BOOL ReadString(CString& line);

private:
    FILE* m_stream = nullptr;
    bool m_text = true;
};
