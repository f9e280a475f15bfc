/*
 * Drives CDaoDatabase and CDaoWorkspace against files in temporary folders and checks the error
 * codes, row counts and file bytes that come out. MakeDatabase gives most tests their starting
 * point, a closed file whose VrFieldInfo table holds one row, so expected counts build on 1.
 * ErrorOf turns a thrown failure into its number, 0 for none. A connection sees its own pending
 * writes, so what is committed is judged through a second connection. RunSql changes a file past
 * this layer, to plant schema code or act as another program. The last tests damage files or make
 * file operations fail around repair and compaction.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/dao/dao_workspace.h"
#include "platform/dao/recordset.h"
#include "platform/dao/testing/dao_test_fixture.h"
#include "testing/fault_file_ops.h"
#include "testing/power_cut.h"
#include "testing/raw_sql.h"

using daotest::ErrorOf;
using daotest::Value;

namespace {

// A database with one table of one row, protected with pwd unless it is empty.
std::string MakeDatabase(const vrtest::TempDir& dir, const char* name, const CString& pwd) {
    std::string path = dir.file(name);
    CDaoDatabase db;
    // Create leaves the file open exclusively, so callers can open the path only because db is
    // destroyed when this function returns. The row is still pending at that point and reaches the
    // file through that close.
    db.Create(path.c_str(), dbLangGeneral, pwd.IsEmpty() ? 0 : dbEncrypt);
    // A new database has no password, so the old one passed here must be empty.
    if (!pwd.IsEmpty()) db.NewPassword("", pwd);
    daotest::MakeFieldInfoTable(db);
    db.Execute(
        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
        "('t','f','c','')");
    return path;
}

// If this fired, the insert that set it off would leave the table empty. A count above zero after
// an insert therefore shows that it did not run.
const char* const kPlantedTrigger =
    "CREATE TRIGGER planted AFTER INSERT ON VrFieldInfo BEGIN DELETE FROM VrFieldInfo; END";

// Adds a second row to the one from MakeDatabase, so a count of 2 means this insert is visible and
// 1 means it is not.
const CString kInsertField =
    "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES ('t','g','c','')";

TEST(DaoDatabase, SchemaCodeThisLayerDidNotWriteIsRefusedAndNeverRuns) {
    vrtest::TempDir dir;
    const char* const planted[] = {kPlantedTrigger, "CREATE VIEW planted AS SELECT * FROM VrFieldInfo"};
    for (size_t i = 0; i < std::size(planted); ++i) {
        SCOPED_TRACE(planted[i]);
        // Each planted statement gets a file of its own (p0.kvu, p1.kvu), so that a refusal can be
        // put down to that statement alone.
        std::string path = MakeDatabase(dir, ("p" + std::to_string(i) + ".kvu").c_str(), "");
        vrtest::RunSql(path, planted[i]);
        CDaoDatabase db;
        EXPECT_EQ(ErrorOf([&] { db.Open(path.c_str()); }), jet_err::kCorrupt);
        EXPECT_FALSE(db.IsOpen());
        // Repair refuses the file too, so it is no way to bring a foreign trigger or view into a
        // database that then opens.
        EXPECT_EQ(ErrorOf([&] { CDaoWorkspace::RepairDatabase(path.c_str()); }), jet_err::kCorrupt);
    }

    // Planted by another process while the file is open: the engine's writes do not fire it.
    std::string path = MakeDatabase(dir, "open.kvu", "");
    CDaoDatabase db;
    db.Open(path.c_str());
    // db is open shared and has nothing pending here, so the other connection can change the
    // schema. The count below is 1 + 1 = 2; a fired trigger would have made it 0.
    vrtest::RunSql(path, kPlantedTrigger);
    db.Execute(kInsertField);
    EXPECT_NO_THROW(db.CommitPending());
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(2)));
    db.Close();
    // The schema is examined on opening: the same file that served the connection above is refused
    // once it is closed and opened again.
    EXPECT_EQ(ErrorOf([&] { db.Open(path.c_str()); }), jet_err::kCorrupt);
}

TEST(DaoDatabase, CommitWindowIsBoundedInTime) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "");
    CDaoDatabase writer;
    EXPECT_NO_THROW(writer.CommitPending());  // not open: nothing to commit
    writer.Open(path.c_str());
    // A million rows is out of reach here, which leaves the 200 ms bound as the only one that can
    // commit.
    writer.SetCommitBounds(1000000, 200);
    // Opens a fresh read-only connection for each call, so it counts committed rows only, and
    // closes it on return so that it is not in the writer's way.
    auto committedRows = [&] {
        CDaoDatabase reader;
        reader.Open(path.c_str(), FALSE, TRUE);
        return Value(reader, "SELECT Count(*) FROM VrFieldInfo").lVal;
    };
    writer.Execute(kInsertField);
    EXPECT_EQ(committedRows(), 1);  // inside the window
    // Sleeps 50 ms past the bound. The bound is tested by the next write and not by a timer, so
    // the pending row is still uncommitted after the sleep.
    usleep(250000);
    // One write of one row after the bound commits the window, as a CreateField does.
    CDaoTableDef td(&writer);
    td.Open("VrFieldInfo");
    // Adding the field joins the transaction that the insert began, finds it older than 200 ms and
    // commits both together, hence 2 rows for the reader.
    daotest::AddField(td, "Extra", dbLong, 4, 0, false, false, "");
    td.Close();
    EXPECT_EQ(committedRows(), 2);
    EXPECT_NO_THROW(writer.CommitPending());
}

TEST(DaoDatabase, PasswordMatrix) {
    vrtest::TempDir dir;
    std::string plain = MakeDatabase(dir, "plain.kvu", "");
    std::string locked = MakeDatabase(dir, "locked.kvu", "Secret12");
    // An error of 0 stands for an open that succeeds. The paths are held by pointer, so both
    // strings must outlive the table.
    struct Case {
        const std::string* path;
        const char* connect;
        long error;
    };
    // The last row covers the parsing of the connect text: the key may follow other entries and
    // have spaces around it, and the value ends at the next semicolon.
    const Case cases[] = {
        {&plain, "", 0},
        {&plain, ";PWD=Secret12", 0},  // a password given to an unprotected database is ignored
        {&plain, ";PWD=wrong", 0},
        {&locked, "", jet_err::kBadPassword},
        {&locked, ";PWD=", jet_err::kBadPassword},
        {&locked, ";PWD=wrong", jet_err::kBadPassword},
        {&locked, ";PWD=secret12", jet_err::kBadPassword},  // the password itself keeps its case
        {&locked, ";PWD=Secret12", 0},
        {&locked, ";pwd=Secret12", 0},  // the key has none
        {&locked, "ODBC;UID=x; Pwd =Secret12;", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        CDaoDatabase db;
        EXPECT_EQ(ErrorOf([&] { db.Open(c.path->c_str(), FALSE, FALSE, c.connect); }), c.error);
        EXPECT_EQ(db.IsOpen(), c.error == 0);
        if (db.IsOpen()) {
            // Reading a row count shows that the accepted connection can really be used, beyond
            // IsOpen being true.
            EXPECT_EQ(Value(db, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(1)));
        }
    }
    // The password is not in the file in the clear.
    std::ifstream in(locked, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Secret12"), std::string::npos);
}

TEST(DaoDatabase, AVerifierOfMoreIterationsThanTheEngineWritesIsADamagedFile) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "locked.kvu", "Secret12");
    // Replaces the stored password record directly in the file, since NewPassword would write only
    // a record of the engine's own making.
    vrtest::RunSql(path,
                   "UPDATE \"vr`meta\" SET v = 'pbkdf2-sha256$10000000$0102030405060708$"
                   "00000000000000000000000000000000000000000000000000000000000000ff' WHERE k = 'password'");
    // The password set above and a wrong one both give kCorrupt and not kBadPassword, so the
    // outcome hangs on the stored record and not on what the caller typed.
    for (const char* connect : {";PWD=Secret12", ";PWD=wrong"}) {
        CDaoDatabase db;
        EXPECT_EQ(ErrorOf([&] { db.Open(path.c_str(), FALSE, FALSE, connect); }), jet_err::kCorrupt);
        EXPECT_FALSE(db.IsOpen());
    }
}

TEST(DaoDatabase, PasswordChangesBothWays) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "");
    // Opens with a connection of its own and closes it on return, so each answer reflects the
    // password stored in the file at that moment.
    auto opens = [&](const char* connect) {
        CDaoDatabase db;
        return ErrorOf([&] { db.Open(path.c_str(), FALSE, FALSE, connect); }) == 0;
    };
    {
        CDaoDatabase db;
        db.Open(path.c_str());
        // On an unprotected database the old password must be empty, so "x" is refused. The
        // refusal changes nothing, which is why the next call still succeeds with an empty one.
        EXPECT_EQ(ErrorOf([&] { db.NewPassword("x", "abc"); }), jet_err::kBadPassword);
        db.NewPassword("", "abc");
    }
    EXPECT_FALSE(opens(""));
    EXPECT_TRUE(opens(";PWD=abc"));
    {
        CDaoDatabase db;
        db.Open(path.c_str(), FALSE, FALSE, ";PWD=abc");
        // Having opened with the right password is not enough: the old one must be given again,
        // even when the new password is empty.
        EXPECT_EQ(ErrorOf([&] { db.NewPassword("", ""); }), jet_err::kBadPassword);
        db.NewPassword("abc", "xyz");
    }
    EXPECT_FALSE(opens(";PWD=abc"));
    {
        CDaoDatabase db;
        db.Open(path.c_str(), FALSE, FALSE, ";PWD=xyz");
        db.NewPassword("xyz", "");
    }
    // With the protection removed, no password is needed and any text given as one is ignored.
    EXPECT_TRUE(opens(""));
    EXPECT_TRUE(opens(";PWD=anything"));
}

TEST(DaoDatabase, CreateOpenAndClose) {
    vrtest::TempDir dir;
    std::string path = dir.file("a.kvu");
    CDaoDatabase db;
    db.Create(path.c_str(), dbLangGeneral, dbEncrypt);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetName(), CString(path));
    EXPECT_EQ(db.GetLocale(), dbLangGeneral);
    EXPECT_EQ(db.GetCreateOptions(), dbEncrypt);
    EXPECT_EQ(db.GetTableDefCount(), 0);  // the catalogue and SQLite's own tables are hidden
    db.Close();
    // A second Close must do nothing, as the destructor and a workspace may also close a database
    // that its user has closed.
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    // The closed state is reported before the statement is looked at: table x does not exist, yet
    // the error is about the database object.
    EXPECT_EQ(ErrorOf([&] { db.Execute("DELETE FROM x"); }), jet_err::kObjectInvalid);
    EXPECT_EQ(ErrorOf([&] { db.Create(path.c_str()); }), jet_err::kDatabaseExists);
    EXPECT_EQ(ErrorOf([&] { db.Open(dir.file("none.kvu").c_str()); }), jet_err::kFileNotFound);
    // The temporary stream is flushed and closed at the end of this statement, so the next line
    // opens a file with all its text in place.
    std::ofstream(dir.file("junk.kvu")) << "this is not a database at all, just some text to fill a page";
    EXPECT_EQ(ErrorOf([&] { db.Open(dir.file("junk.kvu").c_str()); }), jet_err::kUnrecognizedFormat);
    EXPECT_FALSE(db.IsOpen());
}

// A database made unsynced commits without a sync until it closes; its next open syncs its commits again,
// and so does a database made the usual way.
TEST(DaoDatabase, OnlyTheOpenOfADatabaseMadeUnsyncedCommitsWithoutSyncing) {
    const std::unique_ptr<vrtest::TempDir> dir = vrtest::TempDirInMemory(), hold = vrtest::TempDirInMemory();
    const std::string path = dir->file("a.kvu"), other = dir->file("b.kvu");
    // The body runs in a child process, so a failure there is passed on through an exit code and
    // the text written to fd, which the parent compares below.
    const vrtest::CutRun run =
        vrtest::RunCut(hold->path(), 1, vrtest::CutAt::never, 0, [&](vrtest::PowerLoss& power, int fd) {
            CDaoDatabase db;
            auto step = [&](const char* name, const std::function<void()>& open) {
                // The count is taken before the open and compared after Close, so the syncs of
                // creating, writing and the commit on closing all fall into one step.
                const int before = power.Syncs();
                try {
                    open();
                    // The reopened file already has the table from the first step; making it again
                    // would fail.
                    if (std::string(name) != "reopened") daotest::MakeFieldInfoTable(db);
                    db.Execute(
                        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) "
                        "VALUES ('t','f','c','')");
                    db.Close();
                } catch (...) {
                    ::_exit(2);
                }
                vrtest::Report(fd, std::string(name) + (power.Syncs() > before ? " synced" : " unsynced"));
            };
            // The order matters: the second step opens the file that the first one made. All three
            // share one db object, so this also shows that the unsynced mode does not carry over
            // to its next open.
            step("made", [&] { db.CreateUnsynced(path.c_str()); });
            step("reopened", [&] { db.Open(path.c_str(), TRUE, FALSE); });
            step("remade", [&] { db.Create(other.c_str()); });
        });
    // The child's reports, then the counts of its run.
    EXPECT_EQ(run.reports.substr(0, run.reports.find("counts")),
              "made unsynced\nreopened synced\nremade synced\n")
        << run.failure;
    CDaoDatabase db;
    db.Open(path.c_str(), FALSE, TRUE);
    // One row from "made" and one from "reopened": commits without a sync still write their data.
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(2)));
}

TEST(DaoDatabase, ExclusiveAndReadOnlyOpens) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "");
    {
        CDaoDatabase a, b;
        a.Open(path.c_str(), TRUE);
        // An exclusive holder keeps out read-only opens as well as writing ones.
        EXPECT_EQ(ErrorOf([&] { b.Open(path.c_str()); }), jet_err::kOpenedExclusively);
        EXPECT_EQ(ErrorOf([&] { b.Open(path.c_str(), FALSE, TRUE); }), jet_err::kOpenedExclusively);
    }
    {
        CDaoDatabase a, b, c;
        a.Open(path.c_str(), FALSE, TRUE);
        b.Open(path.c_str());
        // The opposite order gives a different error: kFileInUse means others have the file open,
        // kOpenedExclusively means one holder has it to itself. The first of the two users here is
        // read-only.
        EXPECT_EQ(ErrorOf([&] { c.Open(path.c_str(), TRUE); }), jet_err::kFileInUse);
        EXPECT_FALSE(a.CanUpdate());
        EXPECT_EQ(ErrorOf([&] { a.Execute("DELETE FROM VrFieldInfo"); }), jet_err::kReadOnly);
        EXPECT_EQ(Value(a, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(1)));
    }
}

TEST(DaoDatabase, WritesAreSeenAtOnceAndCommittedLazily) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "");
    CDaoDatabase writer;
    writer.Open(path.c_str());
    // One million rows and one hour keep both bounds out of reach, so the delete stays pending
    // until CommitPending.
    writer.SetCommitBounds(1000000, 3600000);
    writer.Execute("DELETE FROM VrFieldInfo");
    EXPECT_EQ(Value(writer, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(0)));
    {
        CDaoDatabase reader;
        reader.Open(path.c_str(), FALSE, TRUE);
        EXPECT_EQ(Value(reader, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(1)));
    }
    writer.CommitPending();
    {
        CDaoDatabase reader;
        reader.Open(path.c_str(), FALSE, TRUE);
        EXPECT_EQ(Value(reader, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(0)));
    }
    // A bound of rows commits by itself.
    writer.SetCommitBounds(2, 3600000);
    // The first insert leaves one changed row pending, below the bound of 2. The second reaches it
    // and commits both, without CommitPending or Close being called.
    writer.Execute(
        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
        "('t','f','c','')");
    writer.Execute(
        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
        "('t','g','c','')");
    CDaoDatabase reader;
    reader.Open(path.c_str(), FALSE, TRUE);
    EXPECT_EQ(Value(reader, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(2)));
}

// A writer reads its rows inside a transaction of its own: readers still read its last commit, and what it
// writes after reading commits as before. A read-only connection that walked rows never holds back the
// writer's commit.
TEST(DaoDatabase, WalksHoldNoLockThatBlocksTheOtherSide) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "");
    // Reads VrID from each row, so the walk fetches rows one at a time through the cursor, and
    // returns how many had a positive value.
    auto walk = [](CDaoDatabase& db) {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "SELECT * FROM VrFieldInfo");
        long n = 0;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) n += rs.GetFieldValue("VrID").lVal > 0 ? 1 : 0;
        return n;
    };
    const char* insert =
        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
        "('t','f','c','')";
    CDaoDatabase writer, reader;
    writer.Open(path.c_str());
    writer.SetCommitBounds(1000000, 3600000);
    reader.Open(path.c_str(), FALSE, TRUE);
    EXPECT_EQ(walk(writer), 1);
    EXPECT_EQ(walk(reader), 1);
    // SQLite's autocommit flag is nonzero when no transaction is open, so the walk has left none
    // behind on the read-only connection.
    EXPECT_NE(sqlite3_get_autocommit(reader.GetHandle()), 0);
    // The walk above has left the writer inside a read transaction; this write must turn it into a
    // pending one that the next commit takes up.
    writer.Execute(insert);
    EXPECT_EQ(walk(writer), 2);
    EXPECT_EQ(walk(reader), 1);
    // The reader walked last; the writer's commit goes through at once.
    ASSERT_NO_THROW(writer.CommitPending());
    EXPECT_EQ(walk(reader), 2);
    // Reading again after the commit, then writing: the write is committed by the next commit.
    EXPECT_EQ(walk(writer), 2);
    // The commit ended the earlier transaction and the walk began another for reading. If that one
    // were still taken for a read alone after this insert, CommitPending would skip it and the
    // reader would stay at 2.
    writer.Execute(insert);
    EXPECT_EQ(walk(reader), 2);
    ASSERT_NO_THROW(writer.CommitPending());
    EXPECT_EQ(walk(reader), 3);
    writer.Close();
    CDaoDatabase again;
    again.Open(path.c_str(), FALSE, TRUE);
    EXPECT_EQ(walk(again), 3);
}

// The table's pages are read through a map of the file: letting them go in the middle of a walk, between
// commits of another program that grow the file, leaves every row the walk reads as it is.
TEST(DaoDatabase, PagesLetGoInTheMiddleOfAWalk) {
    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "");
    // Makes rows f1 to f3000 with captions padded to 200 digits, at least 600,000 bytes, so the
    // table spans many pages.
    const char* const rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) "
        "SELECT 't', 'f' || i, printf('%0200d', i), '' FROM n";
    vrtest::RunSql(path, rows);
    CDaoDatabase reader;
    reader.Open(path.c_str(), FALSE, TRUE);
    CDaoRecordset rs(&reader);
    // The condition leaves out the row from MakeDatabase, named 'f', and the 'u' rows added during
    // the walk. The nth row read must then be named "f" followed by n.
    rs.Open(dbOpenDynaset, "SELECT * FROM VrFieldInfo WHERE VrTableName = 't' AND VrFieldName <> 'f'");
    long n = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        ++n;
        ASSERT_EQ(rs.GetFieldValue("VrFieldName"), COleVariant(("f" + std::to_string(n)).c_str())) << n;
        // Happens at rows 700, 1400, 2100 and 2800, while the cursor stands in the middle of the
        // table.
        if (n % 700 == 0) {
            reader.ReleasePages();
            // Commits from another connection while the recordset is open. About 30 rows with
            // captions of 2000 digits are added in the first round, some 60,000 bytes, so the file
            // outgrows the size it had when the reader opened it.
            vrtest::RunSql(path,
                           "UPDATE VrFieldInfo SET VrTableName = 'u' WHERE VrTableName = 'u'; "
                           "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) "
                           "SELECT 'u', 'g' || rowid, printf('%02000d', rowid), '' FROM VrFieldInfo "
                           "WHERE rowid % 100 = 7");
        }
    }
    EXPECT_EQ(n, 3000);
}

TEST(DaoWorkspace, AccountsRepairAndCompaction) {
    CDaoWorkspace ws;
    // Both another user name and a password for Admin are refused; the account accepted below is
    // Admin with an empty password.
    EXPECT_EQ(ErrorOf([&] { ws.Create("W", "Guest", ""); }), jet_err::kBadAccount);
    EXPECT_EQ(ErrorOf([&] { ws.Create("W", "Admin", "x"); }), jet_err::kBadAccount);
    ws.Create("RepairWorkspace", "Admin", "");
    ws.Append();
    CDaoWorkspace other;
    other.Create("repairworkspace", "admin", "");
    // Create accepts the duplicate name and Append refuses it, so the clash shows only on joining
    // the list of workspaces. Names are compared without case.
    EXPECT_EQ(ErrorOf([&] { other.Append(); }), jet_err::kAlreadyExists);

    vrtest::TempDir dir;
    std::string path = MakeDatabase(dir, "a.kvu", "pw");
    // Repair needs no password and keeps the one in the file: compaction without it is still
    // refused further down.
    CDaoWorkspace::RepairDatabase(path.c_str());
    CDaoDatabase db(&ws);
    db.Open(path.c_str(), TRUE, FALSE, ";pwd=pw");
    EXPECT_EQ(ErrorOf([] { CDaoWorkspace::RepairDatabase("/nonexistent/x.kvu"); }), jet_err::kFileNotFound);
    // Must come while db holds the file exclusively: repair replaces the file, so it is refused
    // while someone has it open.
    EXPECT_EQ(ErrorOf([&] { CDaoWorkspace::RepairDatabase(path.c_str()); }), jet_err::kFileInUse);
    ws.Close();  // closes the databases opened in it
    EXPECT_FALSE(db.IsOpen());

    std::string copy = dir.file("b.kvu");
    EXPECT_EQ(ErrorOf([&] { CDaoWorkspace::CompactDatabase(path.c_str(), copy.c_str()); }),
              jet_err::kBadPassword);
    // The copy is made with the source's password as the last argument, and is opened with the
    // same one below.
    CDaoWorkspace::CompactDatabase(path.c_str(), copy.c_str(), dbLangGeneral, 0, "pw");
    db.Open(copy.c_str(), FALSE, FALSE, ";PWD=pw");
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM VrFieldInfo"), COleVariant(LONG(1)));
}

// A database of 300 rows whose last page, an index or row page of the table, is damaged.
std::string MakeDamagedDatabase(const vrtest::TempDir& dir, const char* name) {
    std::string path = MakeDatabase(dir, name, "");
    {
        CDaoDatabase db;
        db.Open(path.c_str());
        // With the row from MakeDatabase this makes 301 rows, the upper limit that the repair test
        // checks against. The block must end before the file is measured, as closing commits them.
        for (int i = 0; i < 300; ++i)
            db.Execute(
                "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
                "('t','f" +
                CString(std::to_string(i)) + "','a long caption to fill pages','')");
    }
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    {
        // Opening for both reading and writing keeps the contents; output alone would empty the
        // file.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Keeps the first 8 bytes of the last 4096-byte page and overwrites the 200 after them. In
        // a SQLite leaf page the cell pointers begin there, so the page still looks like one but
        // its contents cannot be found.
        f.seekp(st.st_size - 4096 + 8);
        std::string junk(200, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    return path;
}

TEST(DaoWorkspace, RepairRebuildsADamagedFile) {
    vrtest::TempDir dir;
    std::string path = MakeDamagedDatabase(dir, "a.kvu");
    CDaoWorkspace::RepairDatabase(path.c_str());
    CDaoDatabase db;
    db.Open(path.c_str());
    COleVariant n = Value(db, "SELECT Count(*) FROM VrFieldInfo");
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_GT(n.lVal, 0);
    // Rows on the damaged page may be lost, so the exact count is left open: at least one must
    // survive, and more than 301 would mean that some were recovered twice.
    EXPECT_LE(n.lVal, 301);
    sqlite3_stmt* s = nullptr;
    // Asks SQLite itself, on the raw handle, whether tables and indexes agree; a sound file gives
    // the single row "ok".
    ASSERT_EQ(sqlite3_prepare_v2(db.GetHandle(), "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    // The rebuilt file must also take new rows, not just be readable.
    db.Execute(
        "INSERT INTO VrFieldInfo (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
        "('t','new','c','')");
}

TEST(DaoWorkspace, RepairAndCompactionKeepTheOldFileWhenTheSwapFails) {
    using vrtest::FileOp;
    vrtest::TempDir dir;
    const std::string path = MakeDamagedDatabase(dir, "a.kvu");
    // Kept as bytes, since a failed repair must leave the file exactly as it was, damage included.
    const std::string damaged = vrtest::FileBytes(path);
    // Fails the first sync of the new file, then the rename that puts it in place. As a failed
    // repair changes nothing, both rounds start from the same damaged file.
    for (FileOp kind : {FileOp::syncFile, FileOp::rename}) {
        vrtest::FaultFileOps ops;
        ops.FailAt(kind, 1, EIO);
        EXPECT_EQ(ErrorOf([&] { CDaoWorkspace::RepairDatabase(path.c_str()); }), jet_err::kDiskError);
        EXPECT_EQ(vrtest::FileBytes(path), damaged);
        // The folder holds only the original again, so the unfinished new file was removed.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.kvu"});
    }
    {
        // With no failure set, ops only counts calls. This success must come after the failing
        // rounds, because it changes the file they compare against.
        vrtest::FaultFileOps ops;
        CDaoWorkspace::RepairDatabase(path.c_str());
        EXPECT_EQ(ops.Calls(FileOp::syncDirectory), 1);
        EXPECT_NE(vrtest::FileBytes(path), damaged);
    }

    const std::string copy = dir.file("b.kvu");
    // Compaction puts its copy in place with a link where repair uses a rename: a link fails when
    // the target exists, while a rename would replace it.
    for (FileOp kind : {FileOp::syncFile, FileOp::link}) {
        vrtest::FaultFileOps ops;
        ops.FailAt(kind, 1, EIO);
        EXPECT_EQ(ErrorOf([&] { CDaoWorkspace::CompactDatabase(path.c_str(), copy.c_str()); }),
                  jet_err::kDiskError);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.kvu"});
    }
    vrtest::FaultFileOps ops;
    CDaoWorkspace::CompactDatabase(path.c_str(), copy.c_str());
    // The folder is synced once after the swap, so that the new name as well as the contents
    // reaches the disk.
    EXPECT_EQ(ops.Calls(FileOp::syncDirectory), 1);
    // The outer parentheses keep the macro from taking the comma between the two names as a
    // separator of its arguments.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.kvu", "b.kvu"}));
    CDaoDatabase db;
    db.Open(copy.c_str());
    EXPECT_GT(Value(db, "SELECT Count(*) FROM VrFieldInfo").lVal, 0);
}

}  // namespace
