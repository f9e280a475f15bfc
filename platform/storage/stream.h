#pragma once
// A stream of a store: a byte array of up to 2^31 bytes with a position. Handed out by its folder (the store
// keeps it until it closes), or a standalone object attached with Open. A handle of a removed stream or a
// closed store answers as closed.
#include "platform/base/cstring.h"
#include "platform/base/types.h"
#include "platform/storage/store_node.h"

class CVrssStorehouse;
class CVrssFolder;

class CVrssFile {
public:
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CVrssFile() = default;
    ~CVrssFile();
    CVrssFile(const CVrssFile&) = delete;
    CVrssFile& operator=(const CVrssFile&) = delete;

    // Attaches this object to the stream of that name in folder, at position 0.
    BOOL Open(const CString& name, CVrssFolder* folder);
    void Close();
    BOOL IsOpen() const { return m_node != nullptr; }
    CString GetName() const;

    // Bytes read, fewer at the end of the stream.
    UINT Read(void* buffer, UINT count);
    // Writes at the position, extending the stream; answers count, or 0 when refused (read-only store,
    // beyond 2^31 bytes, or a storage failure).
    [[nodiscard]] UINT Write(const void* buffer, UINT count);
    // The new position, or -1 (position unchanged) for a position below 0 or beyond 2^31.
    LONGLONG Seek(LONGLONG offset, UINT from);
    LONGLONG GetPosition() const { return m_pos; }
    LONGLONG GetLength() const;
    void SeekToBegin() { Seek(0, begin); }
    LONGLONG SeekToEnd() { return Seek(0, end); }
    // Cuts or extends (with zeros); the position is not moved.
    [[nodiscard]] BOOL SetLength(LONGLONG length);
    // Hands the stream's cached changes to the open transaction; Save of the store commits them.
    [[nodiscard]] BOOL Flush();
    // Changes with every write or change of length through any handle, and differs between streams, so
    // that bytes read earlier are known to be still the stream's while it is unchanged; 0 when closed.
    uint64_t GetStamp() const { return m_node ? m_node->stamp : 0; }

private:
    friend class CVrssFolder;
    friend class CVrssStorehouse;
    void Attach(CVrssStorehouse* store, vrss::Node* node);
    void Detach();

    CVrssStorehouse* m_store = nullptr;
    vrss::Node* m_node = nullptr;
    LONGLONG m_pos = 0;
    bool m_owned = false;  // kept by the stream's node and reused by OpenFile once closed
};
