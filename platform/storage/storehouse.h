#pragma once
// The structured-storage container: one .kvt file is one SQLite database holding a tree of folders and
// streams. Changes live in one open transaction; Save commits them atomically, Close(false) drops them.
#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/file.h"
#include "platform/storage/share_lock.h"
#include "platform/storage/store_node.h"

class CVrssFolder;
class CVrssFile;
class CVrssStoreFile;

class CVrssStorehouse {
public:
    // Bytes of stream held by one stored page; a page and its row fit one 64 KiB SQLite page.
    static constexpr int64_t kPageBytes = 65024;
    static constexpr int64_t kMaxStreamLength = int64_t(1) << 31;

    CVrssStorehouse();
    ~CVrssStorehouse();
    CVrssStorehouse(const CVrssStorehouse&) = delete;
    CVrssStorehouse& operator=(const CVrssStorehouse&) = delete;

    // Makes an empty store at path (replacing a file that no one has open) and opens it read-write and
    // exclusive. The flags are accepted as the engine passes them.
    BOOL Create(const CString& path, UINT flags);
    // As Create, but no commit of this open syncs: for a store that no one sees until its maker has synced
    // the file and the folder that holds it.
    BOOL CreateUnsynced(const CString& path, UINT flags);
    // mode: 0 read or 2 read-write, plus 0x10 exclusive, 0x20 deny write, 0x30 deny read or 0x40 deny none.
    BOOL Open(const CString& path, UINT mode);
    // save: commit first (a read-only store has nothing to commit); otherwise unsaved changes are dropped.
    // False when the commit failed; the store is closed either way.
    BOOL Close(BOOL save);
    // Commits. When the commit fails with its transaction still open (a busy file, a full disk SQLite
    // recovered from) the changes stay and a later Save tries again; when SQLite rolled them back, the store
    // goes back to its last commit, readable and writable again, and WasRolledBack answers true.
    [[nodiscard]] BOOL Save();
    // The last failed Save lost the changes since the commit before it (see Save).
    bool WasRolledBack() const { return m_rolledBack; }
    // When SQLite rolled the open transaction back after a failed write, takes the store back to its last
    // commit as a failed Save does, and answers true; false while the transaction holds.
    bool RollBackIfLost();
    BOOL IsOpen() const { return m_db != nullptr; }
    BOOL IsReadOnly() const { return m_readOnly; }
    CVrssFolder* GetRootFolder() const;
    // The database file: status times and the committed bytes. Null while closed.
    CFile* GetFile() const;
    CString GetPath() const { return m_path.c_str(); }

    // Budget of the page cache; dirty pages beyond it go into the open transaction.
    void SetCacheBytes(size_t bytes);

private:
    friend class CVrssFolder;
    friend class CVrssFile;
    // The bytes of a page from begin to size; those before begin and from size on are zeros, not held, so
    // that a page holding a block head among zeros costs no more than the head. In front of the page's
    // bytes is room for the count of leading zeros a stored row begins with, so that a row goes to SQLite
    // from the page itself.
    static constexpr size_t kRowHeadBytes = 4;
    struct CachedPage {
        std::unique_ptr<uint8_t[]> room;
        size_t begin = 0;
        size_t size = 0;
        bool dirty = false;
        std::list<int64_t>::iterator lru;
        uint8_t* bytes() const { return room.get() + kRowHeadBytes; }
    };

    BOOL MakeStore(const CString& path, bool synced);
    bool OpenDatabase(const std::string& path, bool write, bool create);
    bool LoadTree();
    // The tree as last committed, keeping the folder and stream objects of nodes that are still there and
    // detaching those of nodes made since.
    bool ReloadTree();
    // After SQLite rolled the transaction back: drops what was lost and begins again from the last commit;
    // closes the store when it cannot.
    bool RollBackToCommitted();
    void Reset();
    bool Exec(const char* sql);
    bool Begin();

    // Folder and stream services.
    vrss::Node* FindChild(const vrss::Node* folder, const char* name) const;
    vrss::Node* AddNode(vrss::Node* parent, const char* name, bool isFolder);
    bool RemoveNode(vrss::Node* node);
    bool RenameNode(vrss::Node* node, const char* name);
    void DetachHandles(vrss::Node* node);

    // Stream bytes.
    int64_t ReadStream(vrss::Node* s, int64_t pos, void* buf, int64_t n);
    [[nodiscard]] bool WriteStream(vrss::Node* s, int64_t pos, const void* buf, int64_t n);
    [[nodiscard]] bool SetStreamLength(vrss::Node* s, int64_t length);
    [[nodiscard]] bool FlushStream(vrss::Node* s);
    static int64_t PageKey(int64_t node, int64_t page) { return (node << 16) | page; }
    CachedPage* CachePage(int64_t key, int64_t storedBytes, bool needOld);
    bool ReadStored(int64_t key, int64_t offset, uint8_t* out, int64_t n, int64_t* storedSize);
    [[nodiscard]] bool WritePage(int64_t key, CachedPage& page);
    bool Trim();
    void DropPage(int64_t key);
    void CloseBlob();
    // Every open holds a transaction, and SQLite ends it by itself when a write or commit fails on the
    // disk (full, I/O error); then the cache no longer matches the file. Only Open and a commit that
    // succeeded begin one, so such a store refuses from then on until it is reopened.
    bool InTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }
    bool Writable() const { return InTransaction() && !m_readOnly; }

    sqlite3* m_db = nullptr;
    bool m_readOnly = true;
    bool m_synced = true;       // commits sync (all but a CreateUnsynced open)
    bool m_sqlWritten = false;  // something reached SQLite since the last commit
    bool m_rolledBack = false;
    std::string m_path;
    vrss::ShareLock m_lock;
    std::unique_ptr<CVrssStoreFile> m_file;
    std::unordered_map<int64_t, std::unique_ptr<vrss::Node>> m_nodes;
    vrss::Node* m_root = nullptr;
    // Objects of removed elements, detached: a stale pointer answers as closed until the store closes.
    std::vector<std::unique_ptr<CVrssFolder>> m_removedFolders;
    std::vector<std::unique_ptr<CVrssFile>> m_removedFiles;

    std::unordered_map<int64_t, CachedPage> m_cache;
    std::list<int64_t> m_lru;  // front: least recently used
    size_t m_cacheBytes = 0;
    size_t m_cacheLimit = size_t(16) << 20;
    sqlite3_blob* m_blob = nullptr;
    int64_t m_blobKey = -1;
    int64_t m_blobLead = 0;       // zeros in front of the open blob's page
    bool m_leadingZeros = false;  // pages begin with their count of leading zeros (version 2)
    // Page buffers of dropped pages, for the next pages cached.
    std::vector<std::unique_ptr<uint8_t[]>> m_spareRooms;
    sqlite3_stmt* m_putPage = nullptr;
};
