// The simulated power cut itself: what was synced survives every cut, and what was not is lost in some.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/base/file_ops.h"
#include "testing/power_cut.h"
#include "testing/temp_dir.h"

namespace {

// Rows of table t, or -1 when the database does not read whole.
long RowsOf(const std::string& path) {
    sqlite3* db = nullptr;
    long rows = -1;
    // Writable, because SQLite may have to roll back a journal left by the cut. Without
    // SQLITE_OPEN_CREATE a missing file is an error and not a new, empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        // The check answers a single row "ok" for a sound database and otherwise describes
        // problems, so the first row decides. Rows are counted only after it passes.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok") {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &count, nullptr) == SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW)
                rows = sqlite3_column_int(count, 0);
            sqlite3_finalize(count);
        }
        sqlite3_finalize(check);
    }
    // Comes after both statements are finalized, as sqlite3_close refuses a connection that still
    // has open ones.
    sqlite3_close(db);
    return rows;
}

TEST(PowerLoss, ACommitOfSqliteSurvivesEveryCutOnlyWhenSynced) {
    const std::unique_ptr<vrtest::TempDir> dir = vrtest::TempDirInMemory(), hold = vrtest::TempDirInMemory();
    const std::string path = dir->file("t.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a, b); INSERT INTO t VALUES(0, zeroblob(3000))", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Taken once the connection is closed, so every run starts from the same database of one row.
    const vrtest::FolderImage image(dir->path());
    for (const char* synchronous : {"EXTRA", "OFF"}) {
        SCOPED_TRACE(synchronous);
        // The distinct outcomes over all seeds: a single member means that every cut left the same
        // state.
        std::set<long> seen;
        for (unsigned seed = 1; seed <= 24; ++seed) {
            image.Restore();
            const vrtest::CutRun run = vrtest::RunCut(
                hold->path(), seed, vrtest::CutAt::sync, 1000, [&](vrtest::PowerLoss&, int fd) {
                    sqlite3* db = nullptr;
                    sqlite3_open(path.c_str(), &db);
                    // One transaction that also rewrites the existing row. The first INSERT
                    // doubles 1 row to 2, the second doubles 2 to 4, so 4 rows mean the whole
                    // commit, 1 the state before it, and -1 a damaged database.
                    const std::string sql = std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") +
                                            synchronous +
                                            "; BEGIN; UPDATE t SET b = randomblob(3000); INSERT INTO t "
                                            "SELECT a + 1, randomblob(3000) FROM t; INSERT INTO t SELECT a + "
                                            "2, randomblob(3000) FROM t; COMMIT";
                    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
                        vrtest::Report(fd, "committed");
                });
            ASSERT_TRUE(run.cut) << run.failure;
            // Only a cut after COMMIT has returned says anything about durability, so the report
            // must have come through.
            ASSERT_NE(run.reports.find("committed"), std::string::npos);
            seen.insert(RowsOf(path));
        }
        if (std::string(synchronous) == "EXTRA") {
            EXPECT_EQ(seen, std::set<long>{4});
        } else {
            // Which outcomes appear depends on the seeds, so the test asks only for more than one.
            EXPECT_GT(seen.size(), 1u) << "a commit that was never synced survived every cut";
        }
    }
}

// True for files and folders alike, which lets the test use it for the made folder as well as the
// removed file.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A file written beside its target, synced and renamed over it; a file removed; a folder made. Without a
// sync of their folder each of them may be undone by a cut; after it, none is.
TEST(PowerLoss, FolderChangesSurviveACutOnlyAfterTheFolderIsSynced) {
    const std::unique_ptr<vrtest::TempDir> dir = vrtest::TempDirInMemory(), hold = vrtest::TempDirInMemory();
    // All four names lie in the same folder, so one sync of that folder covers the rename, the
    // removal and the new folder.
    const std::string target = dir->file("target"), sibling = dir->file(".target.new"),
                      gone = dir->file("gone"), made = dir->file("made");
    for (const std::string& path : {target, gone}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    const vrtest::FolderImage image(dir->path());
    for (const bool syncFolder : {true, false}) {
        SCOPED_TRACE(syncFolder);
        std::set<std::string> seen;
        for (unsigned seed = 1; seed <= 24; ++seed) {
            image.Restore();
            // The body makes the cut itself, at a known point after its last step. A step that
            // fails exits at once and never reaches that cut.
            const vrtest::CutRun run = vrtest::RunCut(
                hold->path(), seed, vrtest::CutAt::never, 0, [&](vrtest::PowerLoss& power, int) {
                    VrFileOps& ops = VrGetFileOps();
                    int fd = -1;
                    if (ops.Open(sibling.c_str(), O_CREAT | O_WRONLY, 0600, fd) != 0) ::_exit(2);
                    // The bytes are synced before the rename. Otherwise the new name could survive
                    // a cut without its contents, and the target would be neither "old" nor "new".
                    if (::write(fd, "new", 3) != 3 || ops.SyncDescriptor(fd) != 0) ::_exit(2);
                    ::close(fd);
                    if (ops.Rename(sibling.c_str(), target.c_str()) != 0 ||
                        ops.RemoveFile(gone.c_str()) != 0 || ops.MakeDirectory(made.c_str(), 0700) != 0)
                        ::_exit(2);
                    if (syncFolder && ops.SyncDirectory(dir->path().c_str()) != 0) ::_exit(2);
                    power.Cut();
                });
            ASSERT_TRUE(run.cut) << run.failure;
            const std::string bytes = vrtest::FileBytes(target);
            // A rename swaps the target in one step, so even an undone one must leave a whole file
            // and never a mixture or an empty one.
            ASSERT_TRUE(bytes == "old" || bytes == "new") << bytes;
            // A rename undone brings the sibling back whole, unless its creation was undone too.
            if (bytes == "old" && Exists(sibling)) {
                EXPECT_EQ(vrtest::FileBytes(sibling), "new");
            }
            // Spells out which of the three changes lasted. None gives "old gone back", the rename
            // alone "new gone back", the rename and the removal "new", and all three "new made".
            seen.insert(bytes + (Exists(gone) ? " gone back" : "") + (Exists(made) ? " made" : ""));
        }
        if (syncFolder) {
            // With the folder synced before the cut, all 24 seeds must agree that every change
            // lasted.
            EXPECT_EQ(seen, std::set<std::string>{"new made"});
        } else {
            // The changes reach the disk in order: each first part of them is seen in some cut.
            EXPECT_EQ(seen, (std::set<std::string>{"old gone back", "new gone back", "new", "new made"}));
        }
    }
}

}  // namespace
