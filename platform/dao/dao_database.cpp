#include "platform/dao/dao_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/base/file_ops.h"
#include "platform/base/os.h"
#include "platform/dao/dao_workspace.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/jet_functions.h"
#include "platform/dao/jet_schema.h"
#include "platform/toolkit/password.h"

namespace {
constexpr const char* kPasswordKey = "password";
constexpr size_t kCacheLimit = 512;
// As far as SQLite maps a file; the attribute database is read through the map.
constexpr sqlite3_int64 kMappedBytes = 2147418112;

// Milliseconds of the coarse monotonic clock: read on every write, so it must cost less than a row does; its
// few milliseconds of resolution are nothing against the commit window.
int64_t CoarseMs() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // For example, 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

// Splits the text at ';' and each item at its first '=', so ";PWD=a=b" gives "a=b" for PWD. Spaces
// are trimmed around the key but kept in the value. The first matching key wins, and value is left
// untouched when none matches.
bool VrConnectValue(const CString& connect, const char* key, CString& value) {
    const std::string& s = connect.str();
    size_t i = 0;
    // The bound includes s.size() so that an empty last item still ends the loop: end becomes
    // s.size() and i moves one past it.
    while (i <= s.size()) {
        size_t end = s.find(';', i);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(i, end - i);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            std::string k = item.substr(0, eq);
            while (!k.empty() && k.front() == ' ') k.erase(0, 1);
            while (!k.empty() && k.back() == ' ') k.pop_back();
            if (VrCompareNoCase(k, key) == 0) {
                value = CString(item.substr(eq + 1));
                return true;
            }
        }
        i = end + 1;
    }
    return false;
}

CDaoDatabase::CDaoDatabase(CDaoWorkspace* pWorkspace) : m_pWorkspace(pWorkspace) {
    if (m_pWorkspace) m_pWorkspace->Attach(this);
}

CDaoDatabase::~CDaoDatabase() {
    // Close can throw from its commit, and an exception must not leave a destructor.
    try {
        Close();
    } catch (...) {
        ReleaseAll();  // what was not committed is lost, as after a crash
    }
    if (m_pWorkspace) m_pWorkspace->Detach(this);
}

void CDaoDatabase::CheckOpen() const {
    if (!m_db) VrThrowDao(jet_err::kObjectInvalid);
}

void CDaoDatabase::Lock(const std::string& path, bool exclusive) {
    VrFileOps& ops = VrGetFileOps();
    if (ops.Open(path.c_str(), O_RDONLY, 0, m_lockFd) != 0) VrThrowDao(jet_err::kFileNotFound, CString(path));
    if (ops.Lock(m_lockFd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return;
    // Tell "someone has it exclusively" from "someone has it open".
    bool shared = exclusive && ops.Lock(m_lockFd, LOCK_SH | LOCK_NB) == 0;
    ::close(m_lockFd);
    m_lockFd = -1;
    if (shared) VrThrowDao(jet_err::kFileInUse, CString(path));
    VrThrowDao(jet_err::kOpenedExclusively);
}

void CDaoDatabase::OpenConnection(const std::string& path, bool create, bool readOnly) {
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        JetThrowSqlite(nullptr, rc, jet_err::kUnrecognizedFormat, path);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Open refuses a file with triggers or views; these keep one planted by another process while we have the
    // file open from running inside our writes.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // A double-quoted word is a name, never a text that SQLite guesses.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Room for the pages of a table of a million rows, so that walking or counting one again reads memory;
    // pages are taken as they are used.
    sqlite3_exec(m_db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    // Rows searched by key read the file's pages where the kernel keeps them, with no copy into the cache:
    // the cost of a search then stays flat when the table outgrows the cache.
    const std::string map = "PRAGMA mmap_size=" + std::to_string(kMappedBytes);
    sqlite3_exec(m_db, map.c_str(), nullptr, nullptr, nullptr);
    JetRegisterFunctions(m_db);
    sqlite3_set_authorizer(m_db, &CDaoDatabase::Authorize, this);
}

void CDaoDatabase::ReleaseAll() {
    m_cache.clear();
    m_synced = true;
    for (auto& [k, s] : m_internal) sqlite3_finalize(s);
    m_internal.clear();
    m_spans.clear();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_lockFd = -1;
    m_inTransaction = false;
    m_readTransaction = false;
    m_pendingRows = 0;
    m_changesLost = false;
    m_catalogStale = false;
    m_catalog.Clear();
}

void CDaoDatabase::Create(LPCTSTR lpszName, LPCTSTR lpszLocale, int dwOptions) {
    MakeDatabase(lpszName, lpszLocale, dwOptions, true);
}

void CDaoDatabase::CreateUnsynced(LPCTSTR lpszName, LPCTSTR lpszLocale, int dwOptions) {
    MakeDatabase(lpszName, lpszLocale, dwOptions, false);
}

void CDaoDatabase::MakeDatabase(LPCTSTR lpszName, LPCTSTR lpszLocale, int dwOptions, bool synced) {
    Close();
    m_synced = synced;
    std::string path = lpszName ? lpszName : "";
    if (path.empty()) VrThrowDao(jet_err::kInvalidArgument);
    int fd;
    if (const int err = VrGetFileOps().Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644, fd)) {
        if (err == EEXIST) VrThrowDao(jet_err::kDatabaseExists);
        throw CDaoException(3044, VrDaoMessage(3044) + "'" + CString(path) + "' is not a valid path.");
    }
    ::close(fd);
    try {
        Lock(path, true);
        OpenConnection(path, false, false);
        JetExec(m_db, m_synced ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA; BEGIN"
                               : "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN");
        JetCatalog::CreateIn(m_db);
        JetCatalog::SetMeta(m_db, "locale", lpszLocale ? lpszLocale : "");
        JetCatalog::SetMeta(m_db, "options", std::to_string(dwOptions));
        JetExec(m_db, "COMMIT");
        m_catalog.Load(m_db, path);
    } catch (...) {
        ReleaseAll();
        VrDeleteFile(path.c_str());
        throw;
    }
    m_name = path.c_str();
    m_connect = "";
    m_readOnly = false;
    m_exclusive = true;
}

void CDaoDatabase::Open(LPCTSTR lpszName, BOOL bExclusive, BOOL bReadOnly, LPCTSTR lpszConnect) {
    // Commits and closes whatever was open before. If that commit throws, the old database stays
    // open.
    Close();
    std::string path = lpszName ? lpszName : "";
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        VrThrowDao(jet_err::kFileNotFound, CString(path));
    try {
        Lock(path, bExclusive);
        OpenConnection(path, false, bReadOnly);
        // EXTRA syncs the folder after the journal is deleted, which is the commit point of the journal mode,
        // so a commit that answered is one that a power loss keeps.
        if (!bReadOnly) JetExec(m_db, "PRAGMA synchronous=EXTRA");
        m_catalog.Load(m_db, path);
        // An empty verifier means that there is no password, and then a PWD in the connect text is
        // not looked at.
        std::string verifier = JetCatalog::GetMeta(m_db, kPasswordKey);
        if (!verifier.empty()) {
            CString pwd;
            VrConnectValue(CString(lpszConnect ? lpszConnect : ""), "PWD", pwd);
            if (!CVrPassword::IsWellFormedVerifier(verifier.c_str()))
                VrThrowDao(jet_err::kCorrupt, CString(path));
            if (!CVrPassword::CheckVerifier(pwd, verifier.c_str())) VrThrowDao(jet_err::kBadPassword);
        }
    } catch (...) {
        // A refused password must not leave a usable connection or a held lock behind.
        ReleaseAll();
        throw;
    }
    // Set once nothing can fail any more. NoticeRollback needs m_name later to load the catalogue
    // again.
    m_name = path.c_str();
    m_connect = lpszConnect ? lpszConnect : "";
    m_readOnly = bReadOnly;
    m_exclusive = bExclusive;
}

void CDaoDatabase::Close() {
    if (!m_db) return;
    // When this throws, ReleaseAll is not reached and the database stays open, so the caller can
    // try again after a busy file. After lost changes the second call goes through, as they are
    // reported once.
    CommitPending();
    ReleaseAll();
}

CString CDaoDatabase::GetLocale() const {
    CheckOpen();
    return CString(JetCatalog::GetMeta(m_db, "locale"));
}

int CDaoDatabase::GetCreateOptions() const {
    CheckOpen();
    // Create stored the number as decimal text; a missing entry gives 0.
    return std::atoi(JetCatalog::GetMeta(m_db, "options").c_str());
}

void CDaoDatabase::NoticeRollback() {
    if (!m_db) return;
    if (m_inTransaction && sqlite3_get_autocommit(m_db)) {
        m_inTransaction = false;
        m_pendingRows = 0;
        // A transaction that only read lost nothing.
        m_changesLost = !m_readTransaction;
        m_readTransaction = false;
        m_catalogStale = true;
    }
    if (m_catalogStale) {
        m_catalog.Load(m_db, m_name.str());
        m_catalogStale = false;
    }
}

void CDaoDatabase::NoticeRollbackAfterFailure() noexcept {
    try {
        NoticeRollback();
    } catch (...) {
        // the catalogue stays marked stale and is read again on the next call
    }
}

void CDaoDatabase::ReportLostChanges() {
    NoticeRollback();
    if (!m_changesLost) return;
    // Cleared before the throw, so the loss is reported once and the next write can start a new
    // transaction.
    m_changesLost = false;
    throw CDaoException(jet_err::kChangesLost,
                        "Could not save; a full disk or a disk error undid the changes made since the last "
                        "commit.");
}

void CDaoDatabase::BeginWrite() {
    CheckOpen();
    if (m_readOnly) VrThrowDao(jet_err::kReadOnly);
    ReportLostChanges();
    // A write takes the file for writing at once, as ever: the reading transaction ends first.
    if (m_readTransaction) CommitPending();
    if (m_inTransaction) return;
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) JetThrowSqlite(m_db, rc);
    m_inTransaction = true;
    m_pendingRows = 0;
    m_transactionStartMs = CoarseMs();
}

void CDaoDatabase::BeginRead() {
    if (!m_db || m_readOnly || m_inTransaction || !sqlite3_get_autocommit(m_db)) return;
    // Without it the reads take their locks row by row, as they would anyway.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    m_inTransaction = true;
    m_readTransaction = true;
    m_pendingRows = 0;
    m_transactionStartMs = CoarseMs();
}

void CDaoDatabase::EndWrite(long rows) {
    if (!m_inTransaction) return;
    // A write that changed no rows still counts as one, so a run of them reaches the row bound
    // too.
    m_pendingRows += rows > 0 ? rows : 1;
    // With the default 2000 ms, a write 1999 ms after the transaction began stays pending and one
    // at 2000 ms commits. No timer runs: after a last write the changes wait for CommitPending or
    // Close.
    if (m_pendingRows >= m_commitRows || CoarseMs() - m_transactionStartMs >= m_commitMs) CommitPending();
}

BOOL CDaoDatabase::IsProtected() const {
    CheckOpen();
    return JetCatalog::GetMeta(m_db, kPasswordKey).empty() ? FALSE : TRUE;
}

void CDaoDatabase::CopyTo(LPCTSTR lpszPath) {
    CheckOpen();
    const std::string path = lpszPath ? lpszPath : "";
    struct stat st;
    if (path.empty()) VrThrowDao(jet_err::kInvalidArgument);
    if (::stat(path.c_str(), &st) == 0) VrThrowDao(jet_err::kDatabaseExists);
    // VACUUM cannot run inside a transaction, and the copy should hold the pending writes as well.
    CommitPending();
    const int rc =
        sqlite3_exec(m_db, ("VACUUM INTO " + SqlQuoteText(path)).c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A partly written copy must not stay behind, where it could pass for a whole one and
        // block the next attempt.
        VrDeleteFile(path.c_str());
        JetThrowSqlite(m_db, rc);
    }
    if (!VrSyncFile(path.c_str())) {
        VrDeleteFile(path.c_str());
        VrThrowDao(jet_err::kDiskError);
    }
}

void CDaoDatabase::CommitPending() {
    if (!m_db) return;
    ReportLostChanges();
    if (!m_inTransaction) return;
    int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        try {
            JetThrowSqlite(m_db, rc);
        } catch (...) {
            NoticeRollbackAfterFailure();  // a commit that failed busy leaves the transaction open
            throw;
        }
    }
    m_inTransaction = false;
    m_readTransaction = false;
    m_pendingRows = 0;
}

void CDaoDatabase::SetCommitBounds(long rows, long milliseconds) {
    // The smallest bounds, 1 row or 0 ms, each make every write commit at once.
    m_commitRows = rows > 0 ? rows : 1;
    m_commitMs = milliseconds >= 0 ? milliseconds : 0;
}

// SQLite calls this while it compiles a statement, once for each action in it. It lets everything
// pass unless Prepare has set m_untrusted, so this layer's own statements can reach the hidden
// tables.
int CDaoDatabase::Authorize(void* self, int action, const char* a, const char*, const char*, const char*) {
    auto* db = static_cast<CDaoDatabase*>(self);
    if (!db->m_untrusted) return SQLITE_OK;
    auto hidden = [](const char* t) {
        if (!t) return false;
        std::string_view n(t);
        // These two names are let through before JetIsHiddenTable is asked; a null name counts as
        // not hidden.
        if (n == "vr`src" || VrCompareNoCase(n, "sqlite_sequence") == 0) return false;
        return JetIsHiddenTable(n);
    };
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_READ:
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // For these four actions the first argument is the table name. A denial makes the
            // prepare call fail.
            return hidden(a) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_FUNCTION:
            return SQLITE_OK;  // the translator lets only known functions through
        default:
            return SQLITE_DENY;  // ATTACH, PRAGMA, DDL, transactions
    }
}

std::unique_ptr<JetPrepared> CDaoDatabase::Prepare(std::string_view sql, const std::vector<JetToken>& tokens,
                                                   const std::vector<char>& mask, JetStatementKind kind) {
    auto p = std::make_unique<JetPrepared>();
    p->plan = JetTranslate(tokens, mask, kind, m_catalog);
    p->generation = m_catalog.Generation();
    long syntax = kind == JetStatementKind::Insert   ? jet_err::kSyntaxInsert
                  : kind == JetStatementKind::Update ? jet_err::kSyntaxUpdate
                                                     : jet_err::kSyntaxExpression;
    const char* tail = nullptr;
    m_untrusted = true;
    int rc = sqlite3_prepare_v3(m_db, p->plan.sql.c_str(), static_cast<int>(p->plan.sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &p->stmt, &tail);
    m_untrusted = false;
    if (rc != SQLITE_OK) JetThrowSqlite(m_db, rc, syntax, JetFailedClause(sql, tokens, sqlite3_errmsg(m_db)));
    if (!p->stmt || (tail && *tail)) VrThrowDao(jet_err::kTextAfterEnd);
    return p;
}

std::unique_ptr<JetPrepared> CDaoDatabase::PrepareJet(const CString& sql, std::vector<JetValue>& literals) {
    CheckOpen();
    NoticeRollback();
    std::vector<JetToken> tokens = JetTokenize(sql.str());
    JetStatementKind kind = JetClassify(tokens);
    if (kind == JetStatementKind::Ddl) VrThrowDao(jet_err::kInvalidOperation);
    std::vector<char> mask = JetParamMask(tokens);
    literals = JetLiterals(tokens, mask);
    return Prepare(sql.str(), tokens, mask, kind);
}

CDaoDatabase::RowidSpan CDaoDatabase::GetRowidSpan(const std::string& table, const std::string& rowid) {
    CheckOpen();
    // One statement, so that the three answers come from one moment of the file.
    const std::string sql = "SELECT (SELECT count(*) FROM " + table + "), (SELECT min(" + rowid + ") FROM " +
                            table + "), (SELECT max(" + rowid + ") FROM " + table + ")";
    // The data version moves with the commits of other connections to the file, the change count with every
    // row this one writes.
    sqlite3_stmt* v = PrepareInternal("PRAGMA data_version");
    const int vrc = sqlite3_step(v);
    const int64_t version = vrc == SQLITE_ROW ? sqlite3_column_int64(v, 0) : -1;
    sqlite3_reset(v);
    if (vrc != SQLITE_ROW) JetThrowSqlite(m_db, vrc);
    const int64_t changes = sqlite3_total_changes64(m_db);
    auto kept = m_spans.find(sql);
    if (kept != m_spans.end() && kept->second.changes == changes && kept->second.dataVersion == version &&
        kept->second.generation == m_catalog.Generation())
        return kept->second.span;
    sqlite3_stmt* s = PrepareInternal(sql);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        JetThrowSqlite(m_db, rc);
    }
    RowidSpan span{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)};
    sqlite3_reset(s);
    // The count read every page of the table; they need not stay in memory for it.
    ReleasePages();
    m_spans[sql] = KeptSpan{span, changes, version, m_catalog.Generation()};
    return span;
}

void CDaoDatabase::ReleasePages() {
    if (!m_db) return;
    sqlite3_db_release_memory(m_db);
    // Mapped pages once read stay resident while the file is mapped: mapping it afresh lets them go. SQLite
    // maps again only while no mapped page is in use, so a cursor in the middle of a read keeps its pages.
    for (sqlite3_int64 limit : {kMappedBytes - 1, kMappedBytes})
        sqlite3_file_control(m_db, "main", SQLITE_FCNTL_MMAP_SIZE, &limit);
}

// The statement belongs to m_internal: callers reset it and do not finalize it. Calls with the
// same text share one statement, so a second call restarts one that is still being stepped.
sqlite3_stmt* CDaoDatabase::PrepareInternal(const std::string& sql) {
    CheckOpen();
    auto it = m_internal.find(sql);
    if (it != m_internal.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &s, nullptr);
    if (rc != SQLITE_OK) JetThrowSqlite(m_db, rc);
    m_internal[sql] = s;
    return s;
}

void CDaoDatabase::Execute(LPCTSTR lpszSQL, int) {
    CheckOpen();
    NoticeRollback();
    m_recordsAffected = 0;
    std::string_view sql(lpszSQL ? lpszSQL : "");
    // A statement of a known form runs from the cache without being translated again.
    JetScanStatement(sql, m_key, m_literals);
    auto it = m_cache.find(m_key);
    if (it == m_cache.end() || it->second->generation != m_catalog.Generation()) {
        std::vector<JetToken> tokens = JetTokenize(sql);
        JetStatementKind kind = JetClassify(tokens);
        if (kind == JetStatementKind::Select) VrThrowDao(jet_err::kSelectExecuted);
        if (kind == JetStatementKind::Ddl) {
            BeginWrite();
            try {
                JetExecuteDdl(*this, tokens);
            } catch (...) {
                NoticeRollbackAfterFailure();
                throw;
            }
            EndWrite(1);
            return;
        }
        if (it != m_cache.end()) m_cache.erase(it);
        if (m_cache.size() >= kCacheLimit) m_cache.clear();
        std::unique_ptr<JetPrepared> p = Prepare(sql, tokens, JetParamMask(tokens), kind);
        // A statement whose text ended in ';' has the same plan as without it; the key keeps them apart.
        it = m_cache.emplace(m_key, std::move(p)).first;
    }
    JetPrepared& p = *it->second;
    if (p.plan.refuseCode) VrThrowDao(p.plan.refuseCode, CString(p.plan.refuseText));
    sqlite3_stmt* s = p.stmt;
    JetBindPlan(s, p.plan, m_literals, m_bound);
    BeginWrite();
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        long syntax =
            p.plan.kind == JetStatementKind::Insert ? jet_err::kSyntaxInsert : jet_err::kSyntaxUpdate;
        try {
            JetThrowSqlite(m_db, rc, syntax);
        } catch (...) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            NoticeRollbackAfterFailure();
            throw;
        }
    }
    m_recordsAffected = sqlite3_changes(m_db);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    EndWrite(m_recordsAffected);
}

void CDaoDatabase::DeleteTableDef(LPCTSTR lpszName) {
    CheckOpen();
    BeginWrite();
    try {
        jet_schema::DropTable(*this, lpszName ? lpszName : "", jet_err::kItemNotFound);
    } catch (...) {
        // Reloads the catalogue if SQLite rolled back; otherwise the earlier pending writes stay
        // pending.
        NoticeRollbackAfterFailure();
        throw;
    }
    EndWrite(1);
}

short CDaoDatabase::GetTableDefCount() {
    CheckOpen();
    NoticeRollback();
    return static_cast<short>(m_catalog.Tables().size());
}

namespace {
// Each level includes the ones below it. Fields above the asked level keep their defaults from the
// fresh info object. Counting reads the whole table, so it waits for the highest level.
void FillTableDefInfo(CDaoDatabase& db, const JetTable& t, CDaoTableDefInfo& info, DWORD level) {
    info = CDaoTableDefInfo();
    info.m_strName = t.name.c_str();
    info.m_bUpdatable = db.CanUpdate();
    info.m_lAttributes = t.attributes;
    if (level >= AFX_DAO_SECONDARY_INFO) {
        info.m_dateCreated = COleDateTime(t.created);
        info.m_dateLastUpdated = COleDateTime(t.updated);
    }
    if (level >= AFX_DAO_ALL_INFO) {
        sqlite3_stmt* s = db.PrepareInternal("SELECT count(*) FROM " + SqlQuoteName(t.name));
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) JetThrowSqlite(db.GetHandle(), rc);
        info.m_lRecordCount = static_cast<long>(sqlite3_column_int64(s, 0));
        sqlite3_reset(s);
    }
}
}  // namespace

void CDaoDatabase::GetTableDefInfo(int nIndex, CDaoTableDefInfo& info, DWORD dwInfoOptions) {
    CheckOpen();
    // Must come before the table pointers are taken, since it may reload the catalogue they point
    // into.
    NoticeRollback();
    std::vector<const JetTable*> tables = m_catalog.Tables();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= tables.size()) VrThrowDao(jet_err::kItemNotFound);
    FillTableDefInfo(*this, *tables[static_cast<size_t>(nIndex)], info, dwInfoOptions);
}

void CDaoDatabase::GetTableDefInfo(LPCTSTR lpszName, CDaoTableDefInfo& info, DWORD dwInfoOptions) {
    CheckOpen();
    NoticeRollback();
    const JetTable* t = m_catalog.Find(lpszName ? lpszName : "");
    if (!t) VrThrowDao(jet_err::kItemNotFound);
    FillTableDefInfo(*this, *t, info, dwInfoOptions);
}

void CDaoDatabase::NewPassword(const CString& oldPassword, const CString& newPassword) {
    CheckOpen();
    if (m_readOnly) VrThrowDao(jet_err::kReadOnly);
    std::string verifier = JetCatalog::GetMeta(m_db, kPasswordKey);
    // Without a stored verifier the old password must be empty. This and the length check, which
    // takes 20 and refuses 21, come before BeginWrite, so a refusal writes nothing.
    bool ok =
        verifier.empty() ? oldPassword.IsEmpty() : CVrPassword::CheckVerifier(oldPassword, verifier.c_str());
    if (!ok) VrThrowDao(jet_err::kBadPassword);
    if (newPassword.GetLength() > 20) VrThrowDao(jet_err::kInvalidArgument);
    BeginWrite();
    try {
        // An empty new password is stored as an empty verifier, which Open and IsProtected read as
        // no password.
        JetCatalog::SetMeta(
            m_db, kPasswordKey,
            newPassword.IsEmpty() ? std::string() : CVrPassword::MakeVerifier(newPassword).str());
    } catch (...) {
        NoticeRollbackAfterFailure();
        throw;
    }
    // Does not wait for the bounds, and commits any earlier pending writes along with the
    // password.
    CommitPending();
}
