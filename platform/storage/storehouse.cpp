#include "platform/storage/storehouse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/byte_io.h"
#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/storage/folder.h"
#include "platform/storage/store_file.h"
#include "platform/storage/stream.h"

namespace {

// Version 2 stores a page as the count of zero bytes in front of its stored bytes (4 bytes, little-endian)
// and those bytes, so that a page holding a few bytes far from its start stores only them. Version 1 stores
// the bytes from the page's start; its stores are read and written as they are.
constexpr int kFormatVersion = 2;
constexpr int kOldestVersion = 1;
constexpr const char* kFormatName = "kvt-store";
constexpr int64_t kMaxNodeId = (int64_t(1) << 47) - 1;
constexpr size_t kMaxNameBytes = 1024;
constexpr int kBusyMs = 10000;
// Buffers of dropped pages kept for the next pages cached.
constexpr size_t kSpareRooms = 16;
// Page buffers of closed stores kept for the stores opened next, up to about one cache budget: a store that
// began with fresh memory would have the kernel fault in and zero every page of its cache as it fills.
constexpr size_t kPooledRooms = 256;

struct RoomPool {
    std::mutex mutex;
    std::vector<std::unique_ptr<uint8_t[]>> rooms;
};

// Never destroyed: a store may close during the destruction of statics.
RoomPool& PooledRooms() {
    static RoomPool* pool = new RoomPool;
    return *pool;
}

const char* const kSchema =
    "CREATE TABLE vr_meta(key TEXT PRIMARY KEY NOT NULL, value NOT NULL);"
    "CREATE TABLE vr_node(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " name TEXT NOT NULL, length INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX vr_node_name ON vr_node(parent, name COLLATE NOCASE);"
    "CREATE TABLE vr_page(key INTEGER PRIMARY KEY, data BLOB NOT NULL);"
    "INSERT INTO vr_node(id, parent, kind, name) VALUES(1, 0, 0, '');";

// Owns one prepared statement. A failed prepare leaves it null; binding to it then does nothing
// and Run answers false, so a chain of Bind calls needs only its last result checked.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr); }
    ~Stmt() { sqlite3_finalize(m_s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return m_s != nullptr; }
    sqlite3_stmt* get() const { return m_s; }
    Stmt& Bind(int i, int64_t v) {
        sqlite3_bind_int64(m_s, i, v);
        return *this;
    }
    Stmt& Bind(int i, const char* text) {
        // SQLite takes its own copy of the text, so the caller's buffer need not outlive the call.
        sqlite3_bind_text(m_s, i, text, -1, SQLITE_TRANSIENT);
        return *this;
    }
    // One step of a statement that changes data.
    bool Run() { return m_s && sqlite3_step(m_s) == SQLITE_DONE; }

private:
    sqlite3_stmt* m_s = nullptr;
};

// Zero bytes at the front of the n bytes at p, a word at a time: pages are often mostly zeros.
size_t LeadingZeros(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (w) break;
    }
    while (i < n && p[i] == 0) ++i;
    return i;
}

// The end of the last non-zero byte of the n bytes at p.
size_t EndOfNonZero(const uint8_t* p, size_t n) {
    for (uint64_t w; n >= 8; n -= 8) {
        std::memcpy(&w, p + n - 8, 8);
        if (w) break;
    }
    while (n > 0 && p[n - 1] == 0) --n;
    return n;
}

}  // namespace

CVrssStorehouse::CVrssStorehouse() = default;

CVrssStorehouse::~CVrssStorehouse() {
    Close(FALSE);
}

// The limit never falls below one page. Lowering it on a writable store evicts at once, which can
// write dirty pages into the open transaction but commits nothing.
void CVrssStorehouse::SetCacheBytes(size_t bytes) {
    m_cacheLimit = std::max<size_t>(bytes, size_t(kPageBytes));
    if (Writable()) Trim();
}

bool CVrssStorehouse::Exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A plain BEGIN takes no lock by itself: the first read takes SQLite's shared lock and the first
// change its write lock, which is then held until the commit or rollback.
bool CVrssStorehouse::Begin() {
    return Exec("BEGIN");
}

bool CVrssStorehouse::OpenDatabase(const std::string& path, bool write, bool create) {
    int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | (create ? SQLITE_OPEN_CREATE : 0) |
                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // The file may come from anywhere: no schema code of its own runs.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_busy_timeout(m_db, kBusyMs);
    if (create) Exec("PRAGMA page_size=65536");
    // EXTRA also syncs the folder after the journal is deleted, the commit point, so a Save that answered
    // survives a power loss.
    if (write)
        Exec(m_synced ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA"
                      : "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-8192; PRAGMA mmap_size=2147418112");
    return true;
}

BOOL CVrssStorehouse::Create(const CString& path, UINT /*flags*/) {
    return MakeStore(path, true);
}

BOOL CVrssStorehouse::CreateUnsynced(const CString& path, UINT /*flags*/) {
    if (MakeStore(path, false)) return TRUE;
    m_synced = true;
    return FALSE;
}

BOOL CVrssStorehouse::MakeStore(const CString& path, bool synced) {
    Close(FALSE);
    m_synced = synced;
    const std::string target = path.str();
    if (target.empty() || vrss::FileInUse(target)) return FALSE;
    // Built beside the target and renamed over it, so a failure leaves any old file as it was.
    std::string temp = target + ".XXXXXX";
    int fd;
    if (VrGetFileOps().MakeUniqueFile(temp.data(), fd) != 0) return FALSE;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    bool ok = OpenDatabase(temp, true, true) && Exec("BEGIN") && Exec(kSchema);
    if (ok) {
        Stmt meta(
            m_db,
            "INSERT INTO vr_meta(key, value) VALUES('format', ?1), ('version', ?2), ('page_bytes', ?3)");
        ok = meta && meta.Bind(1, kFormatName).Bind(2, kFormatVersion).Bind(3, kPageBytes).Run();
    }
    ok = ok && Exec("COMMIT");
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
    if (!ok || !VrRenameFile(temp.c_str(), target.c_str())) {
        VrDeleteFile(temp.c_str());
        return FALSE;
    }
    // The new file replaced any old one; answering TRUE promises that a power loss keeps it so.
    if (synced && !VrSyncParentDirectory(target.c_str())) return FALSE;
    return Open(path, 0x12);
}

BOOL CVrssStorehouse::Open(const CString& path, UINT mode) {
    Close(FALSE);
    const std::string p = path.str();
    const bool write = (mode & 3) != 0;
    if (p.empty() || !m_lock.Acquire(p, write, vrss::ShareFromMode(mode))) return FALSE;
    m_path = p;
    m_readOnly = !write;
    bool ok = OpenDatabase(p, write, false) && Begin() && LoadTree();
    if (!ok && !write && m_db && sqlite3_extended_errcode(m_db) == SQLITE_READONLY_ROLLBACK) {
        // A crash left a journal that a read-only connection cannot play back: play it back first.
        Reset();
        if (OpenDatabase(p, true, false)) {
            Exec("SELECT count(*) FROM sqlite_master");
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        ok = OpenDatabase(p, false, false) && Begin() && LoadTree();
    }
    if (!ok) {
        Reset();
        m_lock.Release();
        return FALSE;
    }
    const char* journal = sqlite3_filename_journal(sqlite3_db_filename(m_db, "main"));
    // The tree was read, so a hot journal was played back: one still there is no hot journal (a crash
    // zeroed its header at a commit), which SQLite would keep until the next write. This open is the only
    // writer, so it goes now.
    if (write && journal && VrFileExists(journal)) VrDeleteFile(journal);
    m_file = std::make_unique<CVrssStoreFile>(m_lock.fd(), p, journal, [this] { return m_sqlWritten; });
    return TRUE;
}

bool CVrssStorehouse::LoadTree() {
    {
        // Our three tables and nothing that runs code.
        Stmt s(m_db, "SELECT type, name FROM sqlite_master");
        if (!s) return false;
        int tables = 0, rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            auto* type = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
            if (!type || !name) return false;
            if (!std::strcmp(type, "view") || !std::strcmp(type, "trigger")) return false;
            if (!std::strcmp(type, "table") &&
                (!std::strcmp(name, "vr_meta") || !std::strcmp(name, "vr_node") ||
                 !std::strcmp(name, "vr_page")))
                ++tables;
        }
        if (rc != SQLITE_DONE || tables != 3) return false;
    }
    {
        Stmt s(m_db, "SELECT key, value FROM vr_meta");
        if (!s) return false;
        int seen = 0, rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            if (!key) return false;
            if (!std::strcmp(key, "format")) {
                auto* v = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
                if (!v || std::strcmp(v, kFormatName) != 0) return false;
                seen |= 1;
            } else if (!std::strcmp(key, "version")) {
                const int64_t version = sqlite3_column_int64(s.get(), 1);
                if (sqlite3_column_type(s.get(), 1) != SQLITE_INTEGER || version < kOldestVersion ||
                    version > kFormatVersion)
                    return false;
                m_leadingZeros = version >= 2;
                seen |= 2;
            } else if (!std::strcmp(key, "page_bytes")) {
                if (sqlite3_column_type(s.get(), 1) != SQLITE_INTEGER ||
                    sqlite3_column_int64(s.get(), 1) != kPageBytes)
                    return false;
                seen |= 4;
            }
        }
        if (rc != SQLITE_DONE || seen != 7) return false;
    }
    Stmt s(m_db, "SELECT id, parent, kind, name, length FROM vr_node ORDER BY id");
    if (!s) return false;
    std::vector<std::pair<vrss::Node*, int64_t>> parents;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        sqlite3_stmt* q = s.get();
        for (int c : {0, 1, 2, 4})
            if (sqlite3_column_type(q, c) != SQLITE_INTEGER) return false;
        if (sqlite3_column_type(q, 3) != SQLITE_TEXT) return false;
        auto node = std::make_unique<vrss::Node>();
        node->id = sqlite3_column_int64(q, 0);
        int64_t parent = sqlite3_column_int64(q, 1), kind = sqlite3_column_int64(q, 2);
        node->length = sqlite3_column_int64(q, 4);
        size_t nameBytes = size_t(sqlite3_column_bytes(q, 3));
        node->name.assign(reinterpret_cast<const char*>(sqlite3_column_text(q, 3)), nameBytes);
        node->isFolder = kind == 0;
        const bool root = node->id == 1;
        if (node->id < 1 || node->id > kMaxNodeId || (kind != 0 && kind != 1) || nameBytes > kMaxNameBytes ||
            node->name.find('\0') != std::string::npos)
            return false;
        if (root != (parent == 0) || (root && !node->isFolder) || (!root && nameBytes == 0)) return false;
        if (node->isFolder ? node->length != 0 : (node->length < 0 || node->length > kMaxStreamLength))
            return false;
        // A damaged table can hold two rows of one ID: the second is refused, not loaded over the first.
        vrss::Node* raw = node.get();
        if (!m_nodes.emplace(raw->id, std::move(node)).second) return false;
        parents.emplace_back(raw, parent);
    }
    if (rc != SQLITE_DONE) return false;
    auto rootIt = m_nodes.find(1);
    if (rootIt == m_nodes.end()) return false;
    m_root = rootIt->second.get();
    for (auto& [node, parentId] : parents) {
        if (node == m_root) continue;
        auto it = m_nodes.find(parentId);
        if (it == m_nodes.end() || !it->second->isFolder) return false;
        vrss::Node* parent = it->second.get();
        if (FindChild(parent, node->name.c_str())) return false;  // two names equal without case
        node->parent = parent;
        parent->children.push_back(node);
    }
    // Every node must reach the root: a cycle of parents is a damaged tree.
    std::unordered_map<int64_t, bool> reaches;
    reaches[1] = true;
    for (auto& [node, parentId] : parents) {
        std::vector<int64_t> path;
        vrss::Node* n = node;
        while (!reaches.count(n->id)) {
            if (path.size() > m_nodes.size()) return false;
            path.push_back(n->id);
            n = n->parent;
        }
        for (int64_t id : path) reaches[id] = true;
    }
    for (auto& [id, node] : m_nodes)
        if (node->isFolder) node->folder = std::make_unique<CVrssFolder>(this, node.get());
    return true;
}

void CVrssStorehouse::Reset() {
    CloseBlob();
    if (m_putPage) sqlite3_finalize(m_putPage);
    m_putPage = nullptr;
    for (auto& [id, node] : m_nodes) DetachHandles(node.get());
    m_nodes.clear();
    m_removedFiles.clear();
    m_removedFolders.clear();
    m_root = nullptr;
    {
        RoomPool& pool = PooledRooms();
        std::lock_guard<std::mutex> lock(pool.mutex);
        for (auto& [key, page] : m_cache)
            if (pool.rooms.size() < kPooledRooms) pool.rooms.push_back(std::move(page.room));
        for (auto& room : m_spareRooms)
            if (pool.rooms.size() < kPooledRooms) pool.rooms.push_back(std::move(room));
    }
    m_cache.clear();
    m_lru.clear();
    m_cacheBytes = 0;
    m_spareRooms.clear();
    m_file.reset();
    if (m_db) {
        if (!sqlite3_get_autocommit(m_db)) Exec("ROLLBACK");
        sqlite3_close(m_db);
    }
    m_db = nullptr;
    m_sqlWritten = false;
}

BOOL CVrssStorehouse::Close(BOOL save) {
    if (!m_db) return TRUE;
    BOOL ok = TRUE;
    if (save && !m_readOnly) ok = Save();  // a store whose transaction SQLite rolled back fails here
    Reset();
    m_lock.Release();
    m_path.clear();
    m_synced = true;
    return ok;
}

BOOL CVrssStorehouse::Save() {
    if (!m_db || m_readOnly) return FALSE;
    m_rolledBack = false;
    // A failure that left the transaction open keeps the changes for the next try; one after which SQLite
    // rolled it back (a full disk during a write or the commit) lost them.
    auto fail = [this] {
        RollBackIfLost();
        return FALSE;
    };
    if (!InTransaction()) return fail();
    CloseBlob();
    std::vector<int64_t> dirty;
    for (auto& [key, page] : m_cache)
        if (page.dirty) dirty.push_back(key);
    std::sort(dirty.begin(), dirty.end());
    for (int64_t key : dirty)
        if (!WritePage(key, m_cache[key])) return fail();
    for (auto& [id, node] : m_nodes) {
        if (!node->lengthDirty) continue;
        Stmt s(m_db, "UPDATE vr_node SET length = ?1 WHERE id = ?2");
        if (!s.Bind(1, node->length).Bind(2, id).Run()) return fail();
        node->lengthDirty = false;
        m_sqlWritten = true;
    }
    if (!Exec("COMMIT")) return fail();
    m_sqlWritten = false;
    return Begin();
}

bool CVrssStorehouse::RollBackIfLost() {
    if (!m_db || m_readOnly || InTransaction()) return false;
    m_rolledBack = true;
    RollBackToCommitted();
    return true;
}

bool CVrssStorehouse::RollBackToCommitted() {
    CloseBlob();
    if (m_putPage) sqlite3_finalize(m_putPage);
    m_putPage = nullptr;
    if (InTransaction()) Exec("ROLLBACK");
    m_cache.clear();
    m_lru.clear();
    m_cacheBytes = 0;
    m_sqlWritten = false;
    if (!InTransaction() && Begin() && ReloadTree()) return true;
    Reset();
    m_lock.Release();
    m_path.clear();
    return false;
}

bool CVrssStorehouse::ReloadTree() {
    struct Row {
        int64_t parent;
        bool isFolder;
        std::string name;
        int64_t length;
    };
    std::map<int64_t, Row> rows;
    {
        Stmt s(m_db, "SELECT id, parent, kind, name, length FROM vr_node ORDER BY id");
        if (!s) return false;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            sqlite3_stmt* q = s.get();
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q, 3));
            rows[sqlite3_column_int64(q, 0)] =
                Row{sqlite3_column_int64(q, 1), sqlite3_column_int64(q, 2) == 0, name ? name : "",
                    sqlite3_column_int64(q, 4)};
        }
        if (rc != SQLITE_DONE || !rows.count(1)) return false;
    }
    // Nodes made since the commit leave as a removal makes them leave.
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        auto row = rows.find(it->first);
        if (row != rows.end() && row->second.isFolder == it->second->isFolder) {
            ++it;
            continue;
        }
        vrss::Node* n = it->second.get();
        DetachHandles(n);
        for (auto& h : n->ownHandles) m_removedFiles.push_back(std::move(h));
        if (n->folder) {
            n->folder->m_node = nullptr;
            m_removedFolders.push_back(std::move(n->folder));
        }
        it = m_nodes.erase(it);
    }
    // Nodes removed since come back as new ones; every node takes its committed name, length and place.
    for (auto& [id, row] : rows) {
        auto& node = m_nodes[id];
        if (!node) {
            node = std::make_unique<vrss::Node>();
            node->id = id;
            node->isFolder = row.isFolder;
            if (row.isFolder) node->folder = std::make_unique<CVrssFolder>(this, node.get());
        }
        node->children.clear();
    }
    for (auto& [id, row] : rows) {
        vrss::Node* n = m_nodes[id].get();
        n->name = row.name;
        n->length = row.length;
        n->lengthDirty = false;
        n->stamp = vrss::NextStamp();
        n->parent = nullptr;
        if (id == 1) continue;
        auto parent = m_nodes.find(row.parent);
        if (parent == m_nodes.end() || !parent->second->isFolder) return false;
        n->parent = parent->second.get();
        n->parent->children.push_back(n);
    }
    m_root = m_nodes[1].get();
    return true;
}

CVrssFolder* CVrssStorehouse::GetRootFolder() const {
    return m_root ? m_root->folder.get() : nullptr;
}

CFile* CVrssStorehouse::GetFile() const {
    return m_file.get();
}

// ---- folders and streams

vrss::Node* CVrssStorehouse::FindChild(const vrss::Node* folder, const char* name) const {
    for (vrss::Node* c : folder->children)
        if (VrCompareNoCase(c->name, name) == 0) return c;
    return nullptr;
}

vrss::Node* CVrssStorehouse::AddNode(vrss::Node* parent, const char* name, bool isFolder) {
    if (!Writable() || !name || !*name || std::strlen(name) > kMaxNameBytes || FindChild(parent, name))
        return nullptr;
    Stmt s(m_db, "INSERT INTO vr_node(parent, kind, name, length) VALUES(?1, ?2, ?3, 0)");
    if (!s.Bind(1, parent->id).Bind(2, isFolder ? 0 : 1).Bind(3, name).Run()) return nullptr;
    m_sqlWritten = true;
    auto node = std::make_unique<vrss::Node>();
    node->id = sqlite3_last_insert_rowid(m_db);
    // A damaged table may hand out an ID that is already loaded: the loaded node must not be replaced.
    if (node->id > kMaxNodeId || m_nodes.count(node->id)) {
        Stmt undo(m_db, "DELETE FROM vr_node WHERE rowid = ?1");
        undo.Bind(1, node->id).Run();
        return nullptr;
    }
    node->isFolder = isFolder;
    node->name = name;
    node->parent = parent;
    if (isFolder) node->folder = std::make_unique<CVrssFolder>(this, node.get());
    vrss::Node* raw = node.get();
    m_nodes.emplace(raw->id, std::move(node));
    parent->children.push_back(raw);
    return raw;
}

bool CVrssStorehouse::RenameNode(vrss::Node* node, const char* name) {
    if (!Writable() || !name || !*name || std::strlen(name) > kMaxNameBytes) return false;
    if (node->parent) {
        vrss::Node* other = FindChild(node->parent, name);
        // Finding the node itself is no clash, which allows a change of letter case alone, such as
        // "a" to "A".
        if (other && other != node) return false;
    }
    Stmt s(m_db, "UPDATE vr_node SET name = ?1 WHERE id = ?2");
    if (!s.Bind(1, name).Bind(2, node->id).Run()) return false;
    m_sqlWritten = true;
    node->name = name;
    return true;
}

// Removes a node with everything below it; the root cannot be removed. The rows go first under a
// savepoint, and memory follows only after all deletes succeeded.
bool CVrssStorehouse::RemoveNode(vrss::Node* node) {
    if (!Writable() || !node->parent) return false;
    std::vector<vrss::Node*> all{node};
    // The list grows while it is walked, so it ends up holding the whole subtree with each parent
    // ahead of its children.
    for (size_t i = 0; i < all.size(); ++i)
        for (vrss::Node* c : all[i]->children) all.push_back(c);
    CloseBlob();
    // A savepoint lets a failed removal be undone without losing the other unsaved changes of the
    // transaction.
    if (!Exec("SAVEPOINT vr_remove")) return false;
    m_sqlWritten = true;
    bool ok = true;
    for (vrss::Node* n : all) {
        Stmt del(m_db, "DELETE FROM vr_node WHERE id = ?1");
        ok = ok && del.Bind(1, n->id).Run();
        if (!n->isFolder) {
            // The range runs from the stream's first page key up to the first of the next id.
            // Since ids can be reused, a row left behind would turn up as data in a later stream.
            Stmt pages(m_db, "DELETE FROM vr_page WHERE key >= ?1 AND key < ?2");
            ok = ok && pages.Bind(1, PageKey(n->id, 0)).Bind(2, PageKey(n->id + 1, 0)).Run();
        }
    }
    if (!ok) {
        // Rolling back to a savepoint leaves it in place, so it has to be released as well.
        Exec("ROLLBACK TO vr_remove; RELEASE vr_remove");
        return false;
    }
    Exec("RELEASE vr_remove");
    auto& siblings = node->parent->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    // Backwards, so children are freed before their parents.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        vrss::Node* n = *it;
        if (!n->isFolder) {
            // Rounds up: length 0 gives no pages, 1 byte gives one, kPageBytes + 1 gives two.
            // Cached pages are dropped unwritten, dirty or not.
            int64_t pages = (n->length + kPageBytes - 1) / kPageBytes;
            for (int64_t p = 0; p < pages; ++p) DropPage(PageKey(n->id, p));
        }
        DetachHandles(n);
        // Handles and folder objects are kept rather than destroyed, so pointers that callers
        // still hold stay valid until Reset. They are detached and no longer lead to the node.
        for (auto& h : n->ownHandles) m_removedFiles.push_back(std::move(h));
        if (n->folder) {
            n->folder->m_node = nullptr;
            m_removedFolders.push_back(std::move(n->folder));
        }
        m_nodes.erase(n->id);
    }
    return true;
}

void CVrssStorehouse::DetachHandles(vrss::Node* node) {
    // Walks a copy, so that a change to the list during Detach cannot upset the loop.
    for (CVrssFile* h : std::vector<CVrssFile*>(node->attached)) h->Detach();
    node->attached.clear();
}

// ---- stream bytes

void CVrssStorehouse::CloseBlob() {
    if (m_blob) sqlite3_blob_close(m_blob);
    m_blob = nullptr;
    m_blobKey = -1;
    m_blobLead = 0;
}

void CVrssStorehouse::DropPage(int64_t key) {
    auto it = m_cache.find(key);
    if (it == m_cache.end()) return;
    m_lru.erase(it->second.lru);
    if (m_spareRooms.size() < kSpareRooms) m_spareRooms.push_back(std::move(it->second.room));
    m_cache.erase(it);
    m_cacheBytes -= size_t(kPageBytes);
}

bool CVrssStorehouse::ReadStored(int64_t key, int64_t offset, uint8_t* out, int64_t n, int64_t* storedSize) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int rc = SQLITE_OK;
        if (!m_blob || m_blobKey != key) {
            if (m_blob) {
                rc = sqlite3_blob_reopen(m_blob, key);
                if (rc != SQLITE_OK) CloseBlob();
            }
            if (!m_blob) rc = sqlite3_blob_open(m_db, "main", "vr_page", "data", key, 0, &m_blob);
            if (rc != SQLITE_OK) {
                if (m_blob) sqlite3_blob_close(m_blob);
                m_blob = nullptr;
                m_blobKey = -1;
                if ((rc & 0xff) != SQLITE_ERROR) return false;
                // No such page (or not a blob): bytes never written read as zeros.
                if (storedSize) *storedSize = 0;
                if (n > 0) std::memset(out, 0, size_t(n));
                return true;
            }
            m_blobKey = key;
            m_blobLead = 0;
            if (m_leadingZeros) {
                uint8_t lead[kRowHeadBytes];
                rc = sqlite3_blob_bytes(m_blob) < int64_t(kRowHeadBytes)
                         ? SQLITE_CORRUPT
                         : sqlite3_blob_read(m_blob, lead, int(kRowHeadBytes), 0);
                if (rc == SQLITE_OK) {
                    m_blobLead = int64_t(vrbase::LoadU32(lead));
                    // A damaged row: its bytes cannot lie where it says.
                    if (m_blobLead + sqlite3_blob_bytes(m_blob) - int64_t(kRowHeadBytes) > kPageBytes)
                        rc = SQLITE_CORRUPT;
                }
                if (rc == SQLITE_CORRUPT) {
                    CloseBlob();
                    return false;
                }
                if (rc != SQLITE_OK) {
                    CloseBlob();
                    continue;
                }
            }
        }
        // The page's bytes: zeros up to lead, the stored ones from there to size, zeros after.
        const int64_t head = m_leadingZeros ? int64_t(kRowHeadBytes) : 0, lead = m_blobLead;
        const int64_t size = std::min<int64_t>(lead + sqlite3_blob_bytes(m_blob) - head, kPageBytes);
        const int64_t from = std::clamp<int64_t>(lead - offset, 0, n);
        const int64_t to = std::clamp<int64_t>(size - offset, from, n);
        if (to > from)
            rc = sqlite3_blob_read(m_blob, out + from, int(to - from), int(head + offset + from - lead));
        if (rc == SQLITE_OK) {
            if (from > 0) std::memset(out, 0, size_t(from));
            if (to < n) std::memset(out + to, 0, size_t(n - to));
            if (storedSize) *storedSize = size;
            return true;
        }
        CloseBlob();  // expired by a change of the row: open it afresh once
    }
    return false;
}

CVrssStorehouse::CachedPage* CVrssStorehouse::CachePage(int64_t key, int64_t storedBytes, bool needOld) {
    CachedPage page;
    if (!m_spareRooms.empty()) {
        page.room = std::move(m_spareRooms.back());
        m_spareRooms.pop_back();
    } else {
        RoomPool& pool = PooledRooms();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.rooms.empty()) {
            page.room = std::move(pool.rooms.back());
            pool.rooms.pop_back();
        }
    }
    if (!page.room) page.room.reset(new uint8_t[kRowHeadBytes + size_t(kPageBytes)]);
    if (needOld && storedBytes > 0) {
        // Only the stored bytes are read: the zeros around them stay outside the page's held bytes.
        int64_t end = 0;
        uint8_t none;
        if (!ReadStored(key, 0, &none, 0, &end)) {
            m_spareRooms.push_back(std::move(page.room));
            return nullptr;
        }
        end = std::min(end, storedBytes);
        const int64_t begin = std::min(m_blobKey == key ? m_blobLead : 0, end);
        if (end > begin) {
            if (!ReadStored(key, begin, page.bytes() + begin, end - begin, nullptr)) {
                m_spareRooms.push_back(std::move(page.room));
                return nullptr;
            }
            page.begin = size_t(begin);
            page.size = size_t(end);
        }
    }
    m_lru.push_back(key);
    page.lru = std::prev(m_lru.end());
    m_cacheBytes += size_t(kPageBytes);
    return &(m_cache[key] = std::move(page));
}

bool CVrssStorehouse::WritePage(int64_t key, CachedPage& page) {
    if (!m_putPage && sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO vr_page(key, data) VALUES(?1, ?2)", -1,
                                         &m_putPage, nullptr) != SQLITE_OK)
        return false;
    if (m_blobKey == key) CloseBlob();
    uint8_t* const bytes = page.bytes();
    if (!m_leadingZeros && page.begin > 0) {
        // Version 1 stores a page from its start.
        std::memset(bytes, 0, page.begin);
        page.begin = 0;
    }
    // Bytes past a page's stored end read as zeros: zeros at its end are not stored, nor, from version 2,
    // those in front, such as before the head of a block record laid out in an empty stream.
    const size_t begin = page.begin;
    const size_t end = begin + EndOfNonZero(bytes + begin, page.size - begin);
    const uint8_t* row = bytes;
    size_t rowBytes = end;
    uint8_t* head = nullptr;
    if (m_leadingZeros) {
        // The count goes into the four bytes in front of the stored ones: zeros of the page, or the room.
        const size_t lead = begin + LeadingZeros(bytes + begin, end - begin);
        head = bytes + lead - kRowHeadBytes;
        vrbase::StoreU32(head, uint32_t(lead));
        row = head;
        rowBytes = kRowHeadBytes + end - lead;
    }
    static const uint8_t kNone = 0;
    sqlite3_bind_int64(m_putPage, 1, key);
    sqlite3_bind_blob64(m_putPage, 2, rowBytes ? row : &kNone, rowBytes, SQLITE_STATIC);
    int rc = sqlite3_step(m_putPage);
    sqlite3_reset(m_putPage);
    sqlite3_clear_bindings(m_putPage);
    if (head) std::memset(head, 0, kRowHeadBytes);
    m_sqlWritten = true;
    if (rc != SQLITE_DONE) return false;
    page.dirty = false;
    return true;
}

// Evicts from the front of the list, the pages written longest ago, as reads do not reorder it. A
// dirty page whose write fails stays cached. Pointers to cached pages may die here, so writers
// call it last.
bool CVrssStorehouse::Trim() {
    while (m_cacheBytes > m_cacheLimit && !m_lru.empty()) {
        int64_t key = m_lru.front();
        CachedPage& page = m_cache[key];
        if (page.dirty && !WritePage(key, page)) return false;
        DropPage(key);
    }
    return true;
}

int64_t CVrssStorehouse::ReadStream(vrss::Node* s, int64_t pos, void* buf, int64_t n) {
    // Without the transaction, stored pages are the last commit's and cached ones may be lost changes.
    if (!InTransaction() || pos < 0 || pos >= s->length || n <= 0) return 0;
    n = std::min(n, s->length - pos);
    auto* out = static_cast<uint8_t*>(buf);
    int64_t done = 0;
    while (done < n) {
        int64_t at = pos + done, page = at / kPageBytes, off = at % kPageBytes;
        int64_t chunk = std::min(n - done, kPageBytes - off);
        int64_t key = PageKey(s->id, page);
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            const CachedPage& p = it->second;
            const int64_t from = std::clamp<int64_t>(int64_t(p.begin) - off, 0, chunk);
            const int64_t to = std::clamp<int64_t>(int64_t(p.size) - off, from, chunk);
            if (from > 0) std::memset(out + done, 0, size_t(from));
            if (to > from) std::memcpy(out + done + from, p.bytes() + off + from, size_t(to - from));
            if (to < chunk) std::memset(out + done + to, 0, size_t(chunk - to));
        } else if (!ReadStored(key, off, out + done, chunk, nullptr)) {
            break;
        }
        done += chunk;
    }
    return done;
}

bool CVrssStorehouse::WriteStream(vrss::Node* s, int64_t pos, const void* buf, int64_t n) {
    if (!Writable() || pos < 0 || n < 0 || pos + n > kMaxStreamLength) return false;
    s->stamp = vrss::NextStamp();
    auto* in = static_cast<const uint8_t*>(buf);
    int64_t done = 0;
    while (done < n) {
        int64_t at = pos + done, page = at / kPageBytes, off = at % kPageBytes;
        int64_t chunk = std::min(n - done, kPageBytes - off);
        int64_t key = PageKey(s->id, page);
        CachedPage* p;
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            p = &it->second;
            m_lru.splice(m_lru.end(), m_lru, p->lru);
        } else {
            int64_t stored = std::clamp<int64_t>(s->length - page * kPageBytes, 0, kPageBytes);
            p = CachePage(key, stored, !(off == 0 && chunk >= stored));
            if (!p) return false;
        }
        // The held bytes grow to take the write; zeros fill any gap between them and it.
        const size_t from = size_t(off), to = size_t(off + chunk);
        if (p->size == 0) {
            p->begin = from;
            p->size = to;
        } else {
            if (to < p->begin) std::memset(p->bytes() + to, 0, p->begin - to);
            if (from > p->size) std::memset(p->bytes() + p->size, 0, from - p->size);
            p->begin = std::min(p->begin, from);
            p->size = std::max(p->size, to);
        }
        std::memcpy(p->bytes() + off, in + done, size_t(chunk));
        p->dirty = true;
        done += chunk;
        if (at + chunk > s->length) s->length = at + chunk, s->lengthDirty = true;
    }
    return Trim();
}

bool CVrssStorehouse::SetStreamLength(vrss::Node* s, int64_t length) {
    if (!Writable() || length < 0 || length > kMaxStreamLength) return false;
    s->stamp = vrss::NextStamp();
    if (length < s->length) {
        int64_t keep = (length + kPageBytes - 1) / kPageBytes,
                had = (s->length + kPageBytes - 1) / kPageBytes;
        CloseBlob();
        Stmt del(m_db, "DELETE FROM vr_page WHERE key >= ?1 AND key < ?2");
        if (!del.Bind(1, PageKey(s->id, keep)).Bind(2, PageKey(s->id + 1, 0)).Run()) return false;
        m_sqlWritten = true;
        for (int64_t p = keep; p < had; ++p) DropPage(PageKey(s->id, p));
        // Bytes past the new end must not come back as data if the stream grows again.
        int64_t tail = length % kPageBytes;
        if (tail != 0) {
            int64_t key = PageKey(s->id, keep - 1);
            auto it = m_cache.find(key);
            CachedPage* p = it != m_cache.end() ? &it->second : nullptr;
            if (!p) {
                uint8_t probe;
                int64_t stored = 0;
                if (!ReadStored(key, 0, &probe, 0, &stored)) return false;
                if (stored > tail && !(p = CachePage(key, tail, true))) return false;
            }
            if (p && int64_t(p->size) > tail) p->size = size_t(tail);
            if (p && p->size <= p->begin) p->begin = p->size = 0;
            if (p) p->dirty = true;
        }
    }
    if (length != s->length) s->length = length, s->lengthDirty = true;
    return Trim();
}

// Moves the stream's dirty pages into the open transaction without committing. A changed length
// stays in memory until Save.
bool CVrssStorehouse::FlushStream(vrss::Node* s) {
    if (!Writable()) return false;
    int64_t pages = (s->length + kPageBytes - 1) / kPageBytes;
    for (int64_t p = 0; p < pages; ++p) {
        auto it = m_cache.find(PageKey(s->id, p));
        if (it != m_cache.end() && it->second.dirty && !WritePage(it->first, it->second)) return false;
    }
    return true;
}
