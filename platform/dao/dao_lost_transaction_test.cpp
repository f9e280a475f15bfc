// A disk that refuses to grow the file: SQLite rolls the pending transaction back by itself. The database
// must say that the writes since the last commit are lost, and then write again inside a transaction of its
// own with definitions that match the file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/dao/testing/dao_test_fixture.h"
#include "testing/child_process.h"

using daotest::ErrorOf;
using daotest::Value;

namespace {

enum class FailsIn {
    Execute,         // a statement whose writes spill out of SQLite's page cache
    Commit,          // CommitPending
    LayerStatement,  // a statement of the layer itself, as the recordsets run them
};

struct Case {
    const char* name;
    FailsIn where;
};
// A test's name and a failure show the case by its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const CString kBigText = CString(std::string(20000, 'x'));

CString InsertName(const char* name) {
    return CString("INSERT INTO T (Name) VALUES ('") + name + "')";
}

// Makes one failing write under a file size limit; answers what went wrong.
std::string FailOnce(CDaoDatabase& db, const std::string& path, FailsIn where) {
    vrtest::FileSizeLimit limit(path);
    if (!limit.error().empty()) return limit.error();
    std::string errors;
    if (where == FailsIn::Execute) {
        long code = 0;
        for (int i = 0; i < 40 && code == 0; ++i)
            code = ErrorOf([&] { db.Execute("INSERT INTO T (Body) VALUES ('" + kBigText + "')"); });
        if (code == 0) errors += "no statement failed past the limit; ";
    } else if (where == FailsIn::Commit) {
        db.Execute("INSERT INTO T (Body) VALUES ('" + kBigText + "')");
        if (ErrorOf([&] { db.CommitPending(); }) == 0) errors += "the commit past the limit succeeded; ";
    } else {
        int rc = SQLITE_DONE;
        for (int i = 0; i < 40 && rc == SQLITE_DONE; ++i) {
            db.BeginWrite();
            sqlite3_stmt* s = db.PrepareInternal("INSERT INTO T (Body) VALUES (?)");
            sqlite3_bind_text(s, 1, kBigText.c_str(), kBigText.GetLength(), SQLITE_STATIC);
            rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc == SQLITE_DONE) db.EndWrite(1);
        }
        if (rc == SQLITE_DONE) errors += "no statement failed past the limit; ";
    }
    if (!sqlite3_get_autocommit(db.GetHandle())) errors += "SQLite kept the transaction; ";
    return errors;
}

// Runs in a forked child, so that the file size limit binds no one else.
std::string LoseTheTransaction(const std::string& path, const Case& c) {
    std::string errors;
    auto check = [&errors](bool ok, const char* what) {
        if (!ok) errors += std::string(what) + "; ";
    };
    try {
        CDaoDatabase db;
        db.Open(path.c_str());
        db.SetCommitBounds(1000000, 3600000);
        db.Execute(InsertName("lost"));
        db.Execute("CREATE TABLE Lost (A LONG)");
        // A small page cache makes a statement spill to the file before the commit.
        if (c.where != FailsIn::Commit) JetExec(db.GetHandle(), "PRAGMA cache_size=8");
        errors += FailOnce(db, path, c.where);
        if (c.where == FailsIn::Execute)
            check(!db.GetCatalog().Find("Lost"), "the catalogue kept a table of the lost transaction");

        // The next write says what was lost and does not run; the one after runs in a new transaction.
        check(ErrorOf([&] { db.Execute(InsertName("refused")); }) == jet_err::kChangesLost,
              "the next write did not report the lost changes");
        check(!db.GetCatalog().Find("Lost"), "the catalogue holds a table of the lost transaction");
        db.Execute(InsertName("after"));
        check(!sqlite3_get_autocommit(db.GetHandle()), "a write ran outside a transaction");
        db.Execute("CREATE TABLE Lost (A LONG)");
        db.Execute("INSERT INTO Lost (A) VALUES (7)");
        check(ErrorOf([&] { db.CommitPending(); }) == 0, "the commit after the loss failed");
        check(sqlite3_get_autocommit(db.GetHandle()), "the commit left a transaction open");
        db.Close();
    } catch (const CDaoException& e) {
        errors += "unexpected error " + std::to_string(e.GetErrorCode()) + ": " + e.GetMessageText().str();
    }
    return errors;
}

class LostTransaction : public ::testing::TestWithParam<Case> {};

TEST_P(LostTransaction, IsReportedOnceAndLaterWritesAreKept) {
    vrtest::TempDir dir;
    const std::string path = dir.file("full.kvu");
    {
        CDaoDatabase db;
        db.Create(path.c_str());
        db.Execute("CREATE TABLE T (ID COUNTER, Name TEXT(50), Body MEMO)");
        db.Execute(InsertName("kept"));
    }
    EXPECT_EQ(vrtest::RunInChild([&] { return LoseTheTransaction(path, GetParam()); }), "");

    CDaoDatabase db;
    db.Open(path.c_str());
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM T"), COleVariant(LONG(2)));
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM T WHERE Name IN ('kept', 'after')"), COleVariant(LONG(2)));
    EXPECT_EQ(Value(db, "SELECT A FROM Lost"), COleVariant(LONG(7)));
}

INSTANTIATE_TEST_SUITE_P(Database, LostTransaction,
                         ::testing::Values(Case{"InExecute", FailsIn::Execute},
                                           Case{"AtCommit", FailsIn::Commit},
                                           Case{"InLayerStatement", FailsIn::LayerStatement}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
