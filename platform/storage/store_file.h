#pragma once
// The store's underlying file as the class library's file: status times, and the bytes of the state
// committed last, read in pieces. It reads through the store's lock descriptor and is read-only.
#include <functional>
#include <string>

#include "platform/base/file.h"

class CVrssStoreFile : public CFile {
public:
    // fd stays the store's; pending answers whether changes since the last commit may have reached the
    // database file, in which case the rollback journal supplies the committed bytes.
    CVrssStoreFile(int fd, const std::string& path, const std::string& journalPath,
                   std::function<bool()> pending);
    ~CVrssStoreFile() override;

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_pos; }
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG length) override;
    void Flush() override {}
    // The descriptor belongs to the store: closing this object only detaches it.
    void Close() override { m_fd = -1; }
    void Abort() override { m_fd = -1; }

private:
    struct Image;
    bool LoadImage(Image& image) const;

    std::string m_journal;
    std::function<bool()> m_pending;
    ULONGLONG m_pos = 0;
};
