/*
 * Opens the database, executes the SQL and closes it, reporting failures through gtest checks.
 */
#include "testing/raw_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vrtest {

void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // Still null after success, which sqlite3_free accepts.
    sqlite3_free(err);
    sqlite3_close(db);
}

}  // namespace vrtest
