/*
 * Registers a default SQLite VFS that stands in front of the previous default one and hands its
 * work on. Open builds a File around the inner file, and from then on SQLite reaches that file
 * through kMethods. Writes, truncations, syncs and deletions first ask the one living
 * FaultSqliteVfs, through g_faults, whether to fail. Those that go on are told to the active
 * PowerLoss, with changes recorded before they happen and syncs and deletions once they have
 * succeeded. Reads, locks and the remaining calls pass straight through.
 */
#include "testing/fault_sqlite_vfs.h"

#include <unistd.h>

#include <cstring>

#include "testing/power_loss.h"

namespace vrtest {

namespace {

FaultSqliteVfs* g_faults = nullptr;

// A file of the VFS: the inner VFS's file follows it in the same allocation.
struct File {
    // Must stay the first member: SQLite knows only a sqlite3_file*, which the functions below
    // cast back to File*.
    sqlite3_file base;
    sqlite3_file* inner;
    // A pointer, because SQLite supplies this struct as raw memory and no constructor or
    // destructor runs on it. Open allocates the string; Close, or a failed Open, deletes it.
    std::string* path;
    bool tracked;     // a named file, whose changes a power cut may lose
    bool syncFolder;  // a new journal: its first sync syncs its folder too
};

// Null for untracked files as well as when no PowerLoss is active, so callers need just one test.
PowerLoss* Power(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->tracked ? PowerLoss::Active() : nullptr;
}

sqlite3_file* Inner(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->inner;
}

int Fail(sqlite3_file* f, SqliteOp kind) {
    const std::string* path = reinterpret_cast<File*>(f)->path;
    return g_faults ? g_faults->Injected(kind, path->c_str()) : 0;
}

int Close(sqlite3_file* f) {
    File* file = reinterpret_cast<File*>(f);
    // pMethods is null when the inner VFS opened nothing, and then there is nothing to close.
    const int rc = file->inner->pMethods ? file->inner->pMethods->xClose(file->inner) : SQLITE_OK;
    delete file->path;
    return rc;
}
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
    return Inner(f)->pMethods->xRead(Inner(f), b, n, at);
}
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
    if (const int rc = Fail(f, SqliteOp::write)) return rc;
    if (PowerLoss* power = Power(f)) {
        power->Counted(false);
        // Recorded before the inner write, because the first change after a sync makes the tracker
        // read the file's present content as its synced image. After the write that content would
        // be gone.
        power->SqliteWrite(Inner(f), *reinterpret_cast<File*>(f)->path, b, n, at);
    }
    return Inner(f)->pMethods->xWrite(Inner(f), b, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = Fail(f, SqliteOp::truncate)) return rc;
    if (PowerLoss* power = Power(f)) {
        power->Counted(false);
        power->SqliteTruncate(Inner(f), *reinterpret_cast<File*>(f)->path, size);
    }
    return Inner(f)->pMethods->xTruncate(Inner(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (const int rc = Fail(f, SqliteOp::sync)) return rc;
    PowerLoss* power = Power(f);
    // Counted before the sync runs, so a cut at this sync still finds the earlier writes pending.
    if (power) power->Counted(true);
    const int rc = Inner(f)->pMethods->xSync(Inner(f), flags);
    if (power && rc == SQLITE_OK) {
        File* file = reinterpret_cast<File*>(f);
        power->SqliteSync(*file->path, file->syncFolder);
        // Cleared only after a sync that succeeded, so a failed first sync leaves the folder sync
        // to the next one.
        file->syncFolder = false;
    }
    return rc;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Inner(f)->pMethods->xFileSize(Inner(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return Inner(f)->pMethods->xLock(Inner(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Inner(f)->pMethods->xUnlock(Inner(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Inner(f)->pMethods->xFileControl(Inner(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Inner(f)->pMethods->xSectorSize(Inner(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f));
}

// Version 1 only: no shared memory (rollback journals need none) and no memory mapping, so that every
// write goes through Write.
sqlite3_io_methods Methods() {
    sqlite3_io_methods m{};
    m.iVersion = 1;
    m.xClose = Close;
    m.xRead = Read;
    m.xWrite = Write;
    m.xTruncate = Truncate;
    m.xSync = Sync;
    m.xFileSize = FileSize;
    m.xLock = Lock;
    m.xUnlock = Unlock;
    m.xCheckReservedLock = CheckReservedLock;
    m.xFileControl = FileControl;
    m.xSectorSize = SectorSize;
    m.xDeviceCharacteristics = DeviceCharacteristics;
    return m;
}
const sqlite3_io_methods kMethods = Methods();

sqlite3_vfs* InnerVfs(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    // The inner file starts right behind this struct; szOsFile, set in the constructor, makes
    // SQLite allocate room for both.
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    file->inner->pMethods = nullptr;
    file->path = new std::string(name ? name : "");
    file->tracked = name && !(flags & SQLITE_OPEN_DELETEONCLOSE);
    // Checked before xOpen, which may create the file. Both the folder sync of a new journal and
    // the report of a created file depend on it.
    const bool existed = name && ::access(name, F_OK) == 0;
    file->syncFolder = !existed && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL));
    f->pMethods = nullptr;
    PowerLoss* power = file->tracked ? PowerLoss::Active() : nullptr;
    if (power) power->Counted(false);
    const int rc = InnerVfs(vfs)->xOpen(InnerVfs(vfs), name, file->inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        // f->pMethods is still null here, which tells SQLite not to call xClose, so the path must
        // be freed now.
        delete file->path;
        return rc;
    }
    f->pMethods = &kMethods;
    if (power) power->SqliteOpened(*file->path, !existed);
    return SQLITE_OK;
}
int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    if (g_faults)
        if (const int rc = g_faults->Injected(SqliteOp::remove, name)) return rc;
    PowerLoss* power = name ? PowerLoss::Active() : nullptr;
    if (!power) return InnerVfs(vfs)->xDelete(InnerVfs(vfs), name, syncDir);
    power->Counted(syncDir != 0);
    // With syncDir the removal is durable as soon as it succeeds and no copy is needed. Otherwise
    // a cut may have to bring the file back, so a link to it is taken before the name goes.
    const std::string held = syncDir ? std::string() : power->Hold(name);
    const int rc = InnerVfs(vfs)->xDelete(InnerVfs(vfs), name, syncDir);
    if (rc == SQLITE_OK)
        power->SqliteRemoved(name, held, syncDir != 0);
    else
        power->DropHeld(held);
    return rc;
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return InnerVfs(vfs)->xAccess(InnerVfs(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    return InnerVfs(vfs)->xFullPathname(InnerVfs(vfs), name, n, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) {
    return InnerVfs(vfs)->xDlOpen(InnerVfs(vfs), name);
}
void DlError(sqlite3_vfs* vfs, int n, char* out) {
    InnerVfs(vfs)->xDlError(InnerVfs(vfs), n, out);
}
// Returns a pointer to a function: the outer (void) belongs to the function found, the inner list
// to DlSym itself.
void (*DlSym(sqlite3_vfs* vfs, void* h, const char* s))(void) {
    return InnerVfs(vfs)->xDlSym(InnerVfs(vfs), h, s);
}
void DlClose(sqlite3_vfs* vfs, void* h) {
    InnerVfs(vfs)->xDlClose(InnerVfs(vfs), h);
}
int Randomness(sqlite3_vfs* vfs, int n, char* out) {
    return InnerVfs(vfs)->xRandomness(InnerVfs(vfs), n, out);
}
int Sleep(sqlite3_vfs* vfs, int us) {
    return InnerVfs(vfs)->xSleep(InnerVfs(vfs), us);
}
int CurrentTime(sqlite3_vfs* vfs, double* out) {
    return InnerVfs(vfs)->xCurrentTime(InnerVfs(vfs), out);
}
int LastError(sqlite3_vfs* vfs, int n, char* out) {
    return InnerVfs(vfs)->xGetLastError(InnerVfs(vfs), n, out);
}

bool Contains(const char* path, const std::string& part) {
    return std::strstr(path, part.c_str()) != nullptr;
}

}  // namespace

FaultSqliteVfs::FaultSqliteVfs() {
    m_inner = sqlite3_vfs_find(nullptr);
    // Version 1 ends at xGetLastError, so SQLite does not look for the later members, which are
    // left null.
    m_vfs.iVersion = 1;
    m_vfs.szOsFile = int(sizeof(File)) + m_inner->szOsFile;
    m_vfs.mxPathname = m_inner->mxPathname;
    m_vfs.zName = "vr_fault";
    m_vfs.pAppData = m_inner;
    m_vfs.xOpen = Open;
    m_vfs.xDelete = Delete;
    m_vfs.xAccess = Access;
    m_vfs.xFullPathname = FullPathname;
    m_vfs.xDlOpen = DlOpen;
    m_vfs.xDlError = DlError;
    m_vfs.xDlSym = DlSym;
    m_vfs.xDlClose = DlClose;
    m_vfs.xRandomness = Randomness;
    m_vfs.xSleep = Sleep;
    m_vfs.xCurrentTime = CurrentTime;
    m_vfs.xGetLastError = LastError;
    g_faults = this;
    // Registered as the default, so connections opened without naming a VFS use it. g_faults is
    // set first, so the VFS is complete when SQLite can reach it.
    sqlite3_vfs_register(&m_vfs, 1);
}

FaultSqliteVfs::~FaultSqliteVfs() {
    sqlite3_vfs_unregister(&m_vfs);
    // Registering the inner VFS again makes it the default once more.
    sqlite3_vfs_register(m_inner, 1);
    g_faults = nullptr;
}

void FaultSqliteVfs::FailAt(SqliteOp kind, int nth, const std::string& part, int error, bool sticky) {
    // Reset comes first, since it would wipe the settings made below.
    Reset();
    m_kind = kind;
    m_at = nth;
    m_part = part;
    m_error = error;
    m_sticky = sticky;
}

void FaultSqliteVfs::Reset() {
    m_calls.fill(0);
    // No call is ever of kind count, so nothing matches until the next FailAt.
    m_kind = SqliteOp::count;
    m_at = 0;
    m_failures = 0;
    m_sticky = false;
    m_part.clear();
}

int FaultSqliteVfs::Injected(SqliteOp kind, const char* path) {
    // Calls on other paths are not even counted, so nth refers to matching files alone.
    if (!Contains(path, m_part)) return 0;
    const int n = ++m_calls[size_t(kind)];
    // With kind write and m_at 3, writes 1 and 2 pass and write 3 fails; write 4 fails only when
    // sticky. Other kinds are counted but pass.
    if (kind != m_kind || m_at <= 0 || n < m_at || (n > m_at && !m_sticky)) return 0;
    ++m_failures;
    return m_error;
}

}  // namespace vrtest
