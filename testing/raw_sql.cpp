/*
 * Plants SQL or damage in SQLite files for tests, reporting failures through gtest. The damage
 * takes two steps: SQLite lists the table's pages and the page size, then, with the connection
 * closed, plain file writes zero three of them beneath SQLite.
 */
#include "testing/raw_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <vector>

namespace vrtest {

void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // err stays null when the SQL succeeds, and sqlite3_free ignores null.
    sqlite3_free(err);
    sqlite3_close(db);
}

void DamageTablePage(const std::string& path, const char* table, const char* kind) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY pageno",
                           -1, &st, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(st, 1, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, kind, -1, SQLITE_TRANSIENT);
    std::vector<int64_t> pages;
    while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int64_t size = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_GT(pages.size(), 5u) << table;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Three in a row, so that a chain of overflow pages loses a link.
    const std::string zeros(size_t(size), '\0');
    // Six pages give indexes 3, 4 and 5, the last three. They are neighbours in page number order,
    // not necessarily adjacent in the file.
    for (size_t k = pages.size() / 2; k < pages.size() / 2 + 3; ++k) {
        // SQLite numbers pages from 1, so page 3 of 4096 bytes starts at 8192.
        f.seekp((pages[k] - 1) * size);
        f.write(zeros.data(), std::streamsize(zeros.size()));
    }
    ASSERT_TRUE(f.good());
}

}  // namespace vrtest
