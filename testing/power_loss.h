#pragma once
// A simulated power cut, for a child process. While it lives, every SQLite file goes through the fault VFS
// and every file operation of the engine through the fault file seam; both tell it what they do. It keeps,
// for each file, what was written or truncated since the file's last sync, and, for each folder, the
// creations, renames, links and removals since the folder's last sync. At the cut it decides, seeded, what of
// that reached the disk: each pending SQLite write is kept, dropped, or kept with part of a sector garbled; a
// file written through a descriptor of its own keeps its synced content, all of its new content or a prefix
// of it; of the pending folder changes a first part is kept and the rest undone, newest first. Then the
// process ends at once with kCutStatus, as if the power had gone.
#include <sqlite3.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testing/fault_file_ops.h"
#include "testing/fault_sqlite_vfs.h"

namespace vrtest {

class PowerLoss {
public:
    // The exit status of a process whose power was cut.
    static constexpr int kCutStatus = 86;

    // hold: an empty folder on the file system of the files, where removed and overwritten files wait for
    // their folder's sync.
    PowerLoss(unsigned seed, const std::string& hold);
    // Counts calls and kills at a count, keeping nothing: for kill tests, which cannot cut.
    PowerLoss();
    ~PowerLoss();
    PowerLoss(const PowerLoss&) = delete;
    PowerLoss& operator=(const PowerLoss&) = delete;

    // Cuts the power at the nth sync from now (1 for the next), in place of it.
    void CutAtSync(int nth) { m_cutSync = m_syncs + nth; }
    // Cuts the power at the nth counted call from now, of any kind (writes, truncates, syncs, opens and the
    // other file operations), in place of it.
    void CutAtCall(int nth) { m_cutCall = m_calls + nth; }
    // Syncs and counted calls since made.
    int Syncs() const { return m_syncs; }
    int Calls() const { return m_calls; }
    // Cuts the power now.
    [[noreturn]] void Cut();

    // The one in force, or nullptr; for the fault VFS and the fault file seam.
    static PowerLoss* Active();

    // From the fault VFS and the fault file seam. Counted comes before each counted call (and may cut
    // there); the rest after the call succeeded. Hold comes before a removal or a rename over a file: it
    // keeps the file under a second name (answered, or empty) until the change is synced or undone;
    // DropHeld lets it go when the call failed.
    void Counted(bool sync);
    std::string Hold(const std::string& path);
    void DropHeld(const std::string& held);
    // created: the file did not exist before the open.
    void SqliteOpened(const std::string& path, bool created);
    void SqliteWrite(sqlite3_file* inner, const std::string& path, const void* data, int n,
                     sqlite3_int64 offset);
    void SqliteTruncate(sqlite3_file* inner, const std::string& path, sqlite3_int64 size);
    // folderToo: the first sync of a new journal, which SQLite's own VFS follows with one of its folder.
    void SqliteSync(const std::string& path, bool folderToo);
    // syncedFolder: SQLite synced the folder after the removal.
    void SqliteRemoved(const std::string& path, const std::string& held, bool syncedFolder);
    void Opened(const std::string& path, int flags, bool created);
    void SyncedFile(const std::string& path);
    void SyncedFolder(const std::string& path);
    void Renamed(const std::string& from, const std::string& to, const std::string& held);
    void Linked(const std::string& to);
    void Removed(const std::string& path, const std::string& held);
    void MadeFolder(const std::string& path);
    void RemovedFolder(const std::string& path);
    // Kills the process with SIGKILL at the nth counted call from now, losing nothing that was written.
    void KillAtCall(int nth) { m_killCall = m_calls + nth; }

private:
    // What was written to a file since its last sync: the synced image, and SQLite's writes and truncates
    // in order; or, for a file written outside SQLite, only that it was written.
    struct Write {
        sqlite3_int64 offset;
        std::string bytes;
        bool truncate;  // to offset
    };
    struct Pending {
        std::string synced;
        std::vector<Write> writes;
        bool opaque = false;
    };
    enum class Change { created, madeFolder, renamed, removed, removedFolder };
    struct FolderChange {
        Change kind;
        std::string path, from;  // from: the old name of a rename
        std::string held;        // where a removed or overwritten file waits
        std::set<std::string> folders;
    };

    Pending& TouchSqlite(sqlite3_file* inner, const std::string& path);
    void Note(Change kind, const std::string& path, const std::string& from = std::string(),
              const std::string& held = std::string());
    void MovePending(const std::string& from, const std::string& to);
    void WriteBack(const std::string& path, const Pending& pending);
    void Undo(const FolderChange& change);

    std::mt19937 m_random;
    std::string m_hold;
    bool m_tracking = false;
    int m_held = 0;
    int m_syncs = 0, m_calls = 0, m_cutSync = 0, m_cutCall = 0, m_killCall = 0;
    std::map<std::string, Pending> m_pending;
    std::vector<FolderChange> m_changes;
    FaultSqliteVfs m_vfs;
    FaultFileOps m_ops;
};

}  // namespace vrtest
