#pragma once
// The I/O of every SQLite file opened while it lives (the store and the attribute database alike), through
// a VFS of its own that fails a chosen call on demand, as a full disk or a failing device would. Made
// before the files it is to fail are opened, since a connection keeps the VFS it was opened with.
#include <sqlite3.h>

#include <array>
#include <string>

namespace vrtest {

enum class SqliteOp { write, sync, truncate, remove, count };

class FaultSqliteVfs {
public:
    FaultSqliteVfs();
    ~FaultSqliteVfs();
    FaultSqliteVfs(const FaultSqliteVfs&) = delete;
    FaultSqliteVfs& operator=(const FaultSqliteVfs&) = delete;

    // The nth call of kind from now on (1 for the next) on a file whose path holds part (a file and its
    // journal) fails with error (SQLITE_FULL or an SQLITE_IOERR code); with sticky every later one too.
    // Counts start again.
    void FailAt(SqliteOp kind, int nth, const std::string& part, int error, bool sticky = false);
    // Stops failing and sets every count back to 0.
    void Reset();
    // Calls of kind on the files of the last FailAt (any file before one) since then.
    int Calls(SqliteOp kind) const { return m_calls[size_t(kind)]; }
    int Failures() const { return m_failures; }

    // For the VFS's own functions: counts a call on path, and answers the code it must fail with, or 0.
    int Injected(SqliteOp kind, const char* path);

private:
    sqlite3_vfs m_vfs{};
    sqlite3_vfs* m_inner = nullptr;
    std::array<int, size_t(SqliteOp::count)> m_calls{};
    SqliteOp m_kind = SqliteOp::count;
    int m_at = 0, m_error = 0, m_failures = 0;
    bool m_sticky = false;
    std::string m_part;
};

}  // namespace vrtest
