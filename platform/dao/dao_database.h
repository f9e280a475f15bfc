#pragma once
// A Jet database on a SQLite file: the catalogue of table definitions, the Jet dialect, the password check,
// locks between processes, and writes committed lazily.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"
#include "platform/dao/jet_catalog.h"
#include "platform/dao/jet_translate.h"

class CDaoWorkspace;

// A translated statement prepared on the database's connection.
struct JetPrepared {
    JetPrepared() = default;
    JetPrepared(const JetPrepared&) = delete;
    JetPrepared& operator=(const JetPrepared&) = delete;
    ~JetPrepared() { sqlite3_finalize(stmt); }
    sqlite3_stmt* stmt = nullptr;
    JetStatementPlan plan;
    uint64_t generation = 0;
};

class CDaoDatabase {
public:
    explicit CDaoDatabase(CDaoWorkspace* pWorkspace = nullptr);
    virtual ~CDaoDatabase();
    CDaoDatabase(const CDaoDatabase&) = delete;
    CDaoDatabase& operator=(const CDaoDatabase&) = delete;

    // Makes a new database file (3204 when the file exists) and leaves it open, exclusively. The locale text
    // and the options (2 encrypt) are recorded.
    virtual void Create(LPCTSTR lpszName, LPCTSTR lpszLocale = dbLangGeneral, int dwOptions = 0);
    // As Create, but no commit of this open syncs: for a database that no one sees until its maker has
    // synced the file and the folder that holds it.
    void CreateUnsynced(LPCTSTR lpszName, LPCTSTR lpszLocale = dbLangGeneral, int dwOptions = 0);
    // Opens a database; the connect text may hold ";PWD=<password>" (keys without case). A protected database
    // refuses a missing or wrong password with 3031; a password given to an unprotected one is ignored.
    virtual void Open(LPCTSTR lpszName, BOOL bExclusive = FALSE, BOOL bReadOnly = FALSE,
                      LPCTSTR lpszConnect = "");
    // Commits what is pending and closes; nothing happens when closed.
    virtual void Close();

    BOOL IsOpen() const { return m_db != nullptr; }
    CString GetName() const { return m_name; }
    CString GetConnect() const { return m_connect; }
    BOOL CanUpdate() const { return IsOpen() && !m_readOnly; }
    BOOL IsExclusive() const { return m_exclusive; }
    CString GetLocale() const;
    int GetCreateOptions() const;

    // Runs one Jet statement that changes data or the schema (SELECT is refused with 3065). Every error is
    // thrown, with or without dbFailOnError; a failed statement changes nothing.
    void Execute(LPCTSTR lpszSQL, int nOptions = dbFailOnError);
    long GetRecordsAffected() const { return m_recordsAffected; }
    // Rows inserted, updated or deleted through this connection since it opened: a value that moves with
    // every write of data, so that a copy made from the database can tell it is out of date.
    int64_t GetChangeCount() const { return m_db ? sqlite3_total_changes64(m_db) : 0; }

    void DeleteTableDef(LPCTSTR lpszName);
    short GetTableDefCount();
    void GetTableDefInfo(int nIndex, CDaoTableDefInfo& info, DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO);
    void GetTableDefInfo(LPCTSTR lpszName, CDaoTableDefInfo& info,
                         DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO);

    // Jet's NewPassword: old must be the current password (empty when none), else 3031. An empty new password
    // removes the protection. Committed at once.
    void NewPassword(const CString& oldPassword, const CString& newPassword);
    // True when the database carries a password.
    BOOL IsProtected() const;
    // Commits what is pending, then writes a copy of the database as committed (schema, catalogue, password
    // and rows) to a new file at path, synced (3204 when the file exists).
    void CopyTo(LPCTSTR lpszPath);

    // Commits the pending writes now, synced to the disk (the data source calls it on save, close and before
    // copying its files); nothing to do when none is pending or the database is not open. A commit that
    // fails throws, the one way this layer reports failure: 3026 when SQLite had already rolled the writes
    // back, 3035/3043 for a full disk or an I/O error, 3260 when another process holds the file.
    void CommitPending();
    // Pending writes are also committed by the first write that reaches this many changed rows, or that comes
    // this many milliseconds after the first write of the pending transaction.
    void SetCommitBounds(long rows, long milliseconds);

    // --- For the table definitions and recordsets of this layer ---
    sqlite3* GetHandle() const { return m_db; }
    // Lets go of the table pages held in memory, cached or mapped, after a read that went over a whole table.
    void ReleasePages();
    const JetCatalog& GetCatalog() const { return m_catalog; }
    JetCatalog& Catalog() { return m_catalog; }
    // Throws 3420 when closed.
    void CheckOpen() const;
    // Before a write: 3027 when read-only; opens the pending transaction.
    void BeginWrite();
    // Before reads of this layer's cursors: a connection that may write reads inside a transaction of its
    // own until it writes or commits, so that rows read one at a time do not each take and release the
    // file's locks. A read-only connection does not, so that it never holds back the writer's commits.
    void BeginRead();
    // After a write of rows rows: commits when a bound is reached.
    void EndWrite(long rows);
    // Tokenizes and translates a Jet statement from outside and prepares it under the authorizer; the caller
    // owns the result. literals receives the statement's parameter values, which JetBindPlan binds.
    std::unique_ptr<JetPrepared> PrepareJet(const CString& sql, std::vector<JetValue>& literals);
    // Prepares a statement of this layer's own (not authorized against outside use), cached by its text.
    sqlite3_stmt* PrepareInternal(const std::string& sql);
    // The rows of a table and its lowest and highest row id (rowid: the row id's SQL name). Counting reads
    // the whole table, so the answer is kept until the database's data or definitions change.
    struct RowidSpan {
        int64_t count = 0, lowest = 0, highest = 0;
    };
    RowidSpan GetRowidSpan(const std::string& table, const std::string& rowid);

    CDaoWorkspace* m_pWorkspace;

private:
    friend class CDaoWorkspace;
    void OpenConnection(const std::string& path, bool create, bool readOnly);
    void Lock(const std::string& path, bool exclusive);
    void ReleaseAll();
    // sql is the statement the tokens come from; a refusal names the part of it that failed.
    std::unique_ptr<JetPrepared> Prepare(std::string_view sql, const std::vector<JetToken>& tokens,
                                         const std::vector<char>& mask, JetStatementKind kind);
    static int Authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
    // SQLite rolls the whole pending transaction back by itself after some failures (a full disk, an I/O
    // error). Forgets that transaction and reloads the catalogue, which it may have changed.
    void NoticeRollback();
    void MakeDatabase(LPCTSTR lpszName, LPCTSTR lpszLocale, int dwOptions, bool synced);
    // The same after a failed write, keeping the failure that is being thrown.
    void NoticeRollbackAfterFailure() noexcept;
    // Throws kChangesLost once after such a rollback, before the next write or commit.
    void ReportLostChanges();

    sqlite3* m_db = nullptr;
    int m_lockFd = -1;
    bool m_readOnly = false;
    bool m_exclusive = false;
    bool m_untrusted = false;
    bool m_synced = true;  // commits sync (all but a CreateUnsynced open)
    CString m_name;
    CString m_connect;
    JetCatalog m_catalog;
    long m_recordsAffected = 0;

    bool m_inTransaction = false;
    bool m_readTransaction = false;  // the open transaction was begun by BeginRead and holds no write
    bool m_changesLost = false;
    bool m_catalogStale = false;
    long m_pendingRows = 0;
    int64_t m_transactionStartMs = 0;
    long m_commitRows = 100000;
    long m_commitMs = 2000;

    std::unordered_map<std::string, std::unique_ptr<JetPrepared>> m_cache;
    std::unordered_map<std::string, sqlite3_stmt*> m_internal;
    // Spans by the text that reads them, with the change count, file data version and catalogue generation
    // they were read at.
    struct KeptSpan {
        RowidSpan span;
        int64_t changes = -1;
        int64_t dataVersion = 0;
        uint64_t generation = 0;
    };
    std::unordered_map<std::string, KeptSpan> m_spans;
    std::vector<JetValue> m_bound;
    std::vector<JetValue> m_literals;
    std::string m_key;  // of the last Execute, kept for its storage
};

// The value of key in a connect text such as ";PWD=secret;X=1" (keys without case); false when absent.
bool VrConnectValue(const CString& connect, const char* key, CString& value);
