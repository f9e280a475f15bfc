/*
 * Keeps a process-wide list of named workspaces and does the file-level work on databases, which
 * are SQLite files. Create followed by Append lists a workspace, Open takes name and user from a
 * listed one, and Close shuts the databases and removes the entry. Repair and compaction both
 * write a complete sibling file, sync it, and only then give it the final name. Repair renames it
 * over the damaged file, whereas compaction links it so that an existing destination is refused.
 */
#include "platform/dao/dao_workspace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_catalog.h"
#include "platform/dao/jet_error.h"

namespace {

// The pointers are not owned. An appended workspace must take itself out before it dies, which its
// destructor does through Close.
std::vector<CDaoWorkspace*>& Collection() {
    static std::vector<CDaoWorkspace*> all;
    return all;
}

// Holds an exclusive flock on a file for the time of a file-level operation.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        if (VrGetFileOps().Open(path.c_str(), O_RDONLY, 0, m_fd) != 0)
            VrThrowDao(jet_err::kFileNotFound, CString(path));
        // The lock is tried once without waiting, so a file locked elsewhere is reported at once.
        // The descriptor is closed by hand because the destructor does not run when a constructor
        // throws.
        if (VrGetFileOps().Lock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            VrThrowDao(jet_err::kFileInUse, CString(path));
        }
    }
    // Closing the descriptor also gives up the lock.
    ~FileLock() { ::close(m_fd); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

struct Connection {
    explicit Connection(const std::string& path, int flags) {
        int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite can return a handle even when opening fails, and that handle still has to be
            // closed. The error is then raised from the code alone.
            sqlite3_close(db);
            db = nullptr;
            JetThrowSqlite(nullptr, rc, jet_err::kUnrecognizedFormat, path);
        }
        sqlite3_extended_result_codes(db, 1);
    }
    ~Connection() { sqlite3_close_v2(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* db = nullptr;
};

// A sound database gives a single row "ok", and a damaged one gives descriptions of its problems,
// so the first row decides. A check that cannot run counts as damage.
bool IntegrityOk(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) return false;
    bool ok = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "ok";
    sqlite3_finalize(s);
    return ok;
}

// Copies what can be read of every table of src into a new file at dst, row by row where a table does not
// copy whole.
void Salvage(sqlite3* src, const std::string& dst) {
    // If anything below throws, the partly written file at dst is left for the caller to delete.
    Connection out(dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    JetExec(out.db, "BEGIN");
    std::vector<std::pair<std::string, std::string>> tables, indexes;
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(src, "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL", -1, &s,
                               nullptr) != SQLITE_OK)
            VrThrowDao(jet_err::kCorrupt, "");
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            // Names starting with sqlite_ are reserved, and SQLite creates such objects itself;
            // running their SQL would fail.
            if (name.rfind("sqlite_", 0) == 0) continue;
            if (type == "table")
                tables.push_back({name, sql});
            else if (type == "index")
                indexes.push_back({name, sql});  // triggers and views are not carried over
        }
        sqlite3_finalize(s);
    }
    for (auto& [name, sql] : tables) {
        JetExec(out.db, sql);
        sqlite3_stmt* rd = nullptr;
        if (sqlite3_prepare_v2(src, ("SELECT * FROM " + SqlQuoteName(name)).c_str(), -1, &rd, nullptr) !=
            SQLITE_OK)
            continue;
        int n = sqlite3_column_count(rd);
        // A row that breaks a uniqueness or NOT NULL rule in the new table is passed over, so the
        // rows after it are still copied.
        std::string ins = "INSERT OR IGNORE INTO " + SqlQuoteName(name) + " VALUES (";
        for (int i = 0; i < n; ++i) ins += i ? ", ?" : "?";
        sqlite3_stmt* wr = nullptr;
        if (sqlite3_prepare_v2(out.db, (ins + ")").c_str(), -1, &wr, nullptr) == SQLITE_OK) {
            while (sqlite3_step(rd) == SQLITE_ROW) {  // a damaged page ends the table's rows here
                // Parameters count from 1 and columns from 0. Binding the value as read keeps its
                // storage type.
                for (int i = 0; i < n; ++i) sqlite3_bind_value(wr, i + 1, sqlite3_column_value(rd, i));
                sqlite3_step(wr);
                sqlite3_reset(wr);
            }
        }
        sqlite3_finalize(wr);
        sqlite3_finalize(rd);
    }
    // Indexes are built from the copied rows, and one that cannot be built does not stop the
    // others.
    for (auto& [name, sql] : indexes) sqlite3_exec(out.db, sql.c_str(), nullptr, nullptr, nullptr);
    JetExec(out.db, "COMMIT");
}

// The name stays in the directory of path, so the later rename or link does not cross file
// systems. For "a.db" and process 42 the first try is "a.db.new42_0", then "a.db.new42_1".
std::string SiblingPath(const std::string& path) {
    for (int i = 0;; ++i) {
        std::string p = path + ".new" + std::to_string(::getpid()) + "_" + std::to_string(i);
        struct stat st;
        if (::stat(p.c_str(), &st) != 0) return p;
    }
}

}  // namespace

CDaoWorkspace::~CDaoWorkspace() {
    Close();
    // Databases still listed after Close must not keep a pointer to this object.
    for (CDaoDatabase* db : m_databases) db->m_pWorkspace = nullptr;
}

void CDaoWorkspace::Create(LPCTSTR lpszName, LPCTSTR lpszUserName, LPCTSTR lpszPassword) {
    CString user = lpszUserName ? lpszUserName : "";
    CString pwd = lpszPassword ? lpszPassword : "";
    // The one account accepted is Admin, in any case, with an empty password. A null user name
    // counts as empty and is refused.
    if (user.CompareNoCase("Admin") != 0 || !pwd.IsEmpty()) VrThrowDao(jet_err::kBadAccount);
    m_name = lpszName ? lpszName : "";
    m_user = user;
    m_open = true;
}

void CDaoWorkspace::Append() {
    if (!m_open) VrThrowDao(jet_err::kObjectInvalid);
    if (m_appended) return;
    for (CDaoWorkspace* w : Collection())
        if (w->m_name.CompareNoCase(m_name) == 0) VrThrowDao(jet_err::kAlreadyExists);
    Collection().push_back(this);
    m_appended = true;
}

void CDaoWorkspace::Open(LPCTSTR lpszName) {
    CString name = lpszName ? lpszName : "";
    if (name.IsEmpty() || name == "#Default Workspace#") {
        m_name = "#Default Workspace#";
        m_user = "Admin";
        m_open = true;
        return;
    }
    // Only the name and user are copied. This object does not count as appended, so closing it
    // leaves the listed workspace in place.
    for (CDaoWorkspace* w : Collection()) {
        if (w->m_name.CompareNoCase(name) != 0) continue;
        m_name = w->m_name;
        m_user = w->m_user;
        m_open = true;
        return;
    }
    VrThrowDao(jet_err::kItemNotFound);
}

void CDaoWorkspace::Close() {
    // The loop runs over a copy because Detach erases from m_databases, which would invalidate the
    // iteration if a close led there.
    std::vector<CDaoDatabase*> dbs = m_databases;
    for (CDaoDatabase* db : dbs) {
        try {
            db->Close();
        } catch (...) {
            // Close also runs from the destructor, where an escaping exception would end the
            // program, so a failed close falls back to releasing the database.
            db->ReleaseAll();
        }
    }
    if (m_appended) {
        auto& all = Collection();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
        m_appended = false;
    }
    m_open = false;
}

void CDaoWorkspace::Detach(CDaoDatabase* db) {
    m_databases.erase(std::remove(m_databases.begin(), m_databases.end(), db), m_databases.end());
}

void CDaoWorkspace::RepairDatabase(LPCTSTR lpszName) {
    std::string path = lpszName ? lpszName : "";
    // Held until the function returns, so the lock covers the check, the copy and the rename.
    FileLock lock(path);
    std::string fresh;
    {
        Connection c(path, SQLITE_OPEN_READWRITE);  // a hot journal of a crashed writer is rolled back here
        if (IntegrityOk(c.db)) {
            // A file that passes SQLite's check must also load as a catalogue; it is then left as
            // it is.
            JetCatalog probe;
            probe.Load(c.db, path);
            return;
        }
        // VACUUM would carry damaged index pages over as they are: rows are copied and indexes made anew.
        fresh = SiblingPath(path);
        try {
            Salvage(c.db, fresh);
        } catch (...) {
            VrDeleteFile(fresh.c_str());
            throw;
        }
    }
    {
        // The copy must load as a catalogue before it may replace the original, which is still
        // untouched at this point.
        Connection check(fresh, SQLITE_OPEN_READONLY);
        JetCatalog probe;
        try {
            probe.Load(check.db, path);
        } catch (...) {
            VrDeleteFile(fresh.c_str());
            throw;
        }
    }
    // The copy is on disk before it takes the name, and the name change is on disk before we answer.
    if (!VrSyncFile(fresh.c_str()) || !VrRenameFile(fresh.c_str(), path.c_str())) {
        VrDeleteFile(fresh.c_str());
        VrThrowDao(jet_err::kDiskError);
    }
    // The repaired file already has the name here, so this error says only that the change may not
    // be on disk yet.
    if (!VrSyncParentDirectory(path.c_str())) VrThrowDao(jet_err::kDiskError);
}

void CDaoWorkspace::CompactDatabase(LPCTSTR lpszSrcName, LPCTSTR lpszDestName, LPCTSTR lpszLocale,
                                    int nOptions) {
    CompactDatabase(lpszSrcName, lpszDestName, lpszLocale, nOptions, "");
}

void CDaoWorkspace::CompactDatabase(LPCTSTR lpszSrcName, LPCTSTR lpszDestName, LPCTSTR, int,
                                    LPCTSTR lpszPassword) {
    std::string dst = lpszDestName ? lpszDestName : "";
    struct stat st;
    if (dst.empty()) VrThrowDao(jet_err::kInvalidArgument);
    // An early answer that saves the copying; the link further down settles the matter if dst
    // appears in the meantime.
    if (::stat(dst.c_str(), &st) == 0) VrThrowDao(jet_err::kDatabaseExists);
    CDaoDatabase src;
    src.Open(lpszSrcName, TRUE, TRUE, (CString(";PWD=") + (lpszPassword ? lpszPassword : "")).c_str());
    // Written under a sibling name and linked to dst once complete and on disk, so that dst is never seen
    // half written and a file made at dst meanwhile is not overwritten.
    const std::string temp = SiblingPath(dst);
    int rc = sqlite3_exec(src.GetHandle(), ("VACUUM INTO " + SqlQuoteText(temp)).c_str(), nullptr, nullptr,
                          nullptr);
    if (rc != SQLITE_OK) {
        VrDeleteFile(temp.c_str());
        JetThrowSqlite(src.GetHandle(), rc);
    }
    VrFileOps& ops = VrGetFileOps();
    // A link fails with EEXIST where a rename would replace the file. A failed sync skips the link
    // and ends as a disk error.
    int err = VrSyncFile(temp.c_str()) ? ops.Link(temp.c_str(), dst.c_str()) : EIO;
    // After a successful link both names lead to the same file, so removing this one leaves dst
    // complete.
    VrDeleteFile(temp.c_str());
    if (err == EEXIST) VrThrowDao(jet_err::kDatabaseExists);
    if (err || !VrSyncParentDirectory(dst.c_str())) VrThrowDao(jet_err::kDiskError);
}
