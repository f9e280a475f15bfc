// Recordsets beside raw SQLite on the same schema, in one run: 1,000,000 AddNew/SetFieldValue x3/Update
// against prepared inserts, a dynaset walk reading three fields against a SELECT walk (over the whole table,
// whose ids are one run, and with a condition that every row meets, whose key set is a list), 1,000,000
// table-cursor Seeks by VrID against rowid lookups, and the memory both dynasets over 1,000,000 rows hold.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "figure.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/recordset.h"
#include "roads_table.h"

namespace {

constexpr int kRows = 1000000;

size_t HeapInUse() {
    // Counts the whole process, so it is used as a difference of two calls with nothing but the
    // measured object created between them.
    return mallinfo2().uordblks;
}

}  // namespace

int main() {
    std::string ours = vrbench::TempDatabasePath("rs_bench_ours"),
                raw = vrbench::TempDatabasePath("rs_bench_raw");
    unlink(ours.c_str());
    unlink(raw.c_str());
    // The names are made before any clock starts, so neither side's insert time includes
    // formatting. The raw side binds pointers into these strings, so the vector must stay
    // unchanged until its inserts are done.
    std::vector<std::string> names(kRows);
    char buf[32];
    for (int i = 0; i < kRows; ++i) {
        std::snprintf(buf, sizeof buf, "road %d", i + 1);
        names[static_cast<size_t>(i)] = buf;
    }
    std::vector<long> keys(kRows);
    std::mt19937 rng(7);
    // rng() % 1,000,000 is 0 to 999,999, and adding 1 gives the ids 1 to 1,000,000 that both
    // tables hold, so a key always has its row. Keys may repeat. The fixed seed gives both sides
    // the same order of lookups.
    for (long& k : keys) k = static_cast<long>(rng() % kRows) + 1;

    const char* kWhole = "SELECT * FROM [Roads]";
    const char* kListed = "SELECT * FROM [Roads] WHERE [VrUserID] = 0";
    double addOurs = 0, walkOurs = 0, listedOurs = 0, seekOurs = 0, bytesPerRow = 0, listedBytesPerRow = 0;
    // Takes up every value read on both sides and is printed at the end, which keeps the compiler
    // from dropping the reads as unused.
    double sum = 0;
    {
        CDaoDatabase db;
        db.Create(ours.c_str());
        vrbench::MakeRoadsTable(db);
        db.SetCommitBounds(kRows * 2, 3600 * 1000);  // one transaction, as the raw side has
        {
            CDaoRecordset rs(&db);
            rs.Open(dbOpenDynaset, "SELECT * FROM [Roads]");
            addOurs = vrbench::seconds([&] {
                for (int i = 0; i < kRows; ++i) {
                    rs.AddNew();
                    // Fields go by position: 0 takes the id, 2 the length and 3 the name, the same
                    // three positions the walk reads back.
                    rs.SetFieldValue(0, COleVariant(static_cast<long>(i + 1)));
                    rs.SetFieldValue(2, COleVariant((i + 1) * 0.5));
                    rs.SetFieldValue(3, names[static_cast<size_t>(i)].c_str());
                    rs.Update();
                }
                // Inside the clock, as the COMMIT is on the raw side.
                db.CommitPending();
            });
        }
        auto walk = [&](const char* sql) {
            // Each of the three runs opens a new recordset, so the time includes building the key
            // set as well as walking it; the best run counts.
            return vrbench::seconds(
                [&] {
                    CDaoRecordset rs(&db);
                    rs.Open(dbOpenDynaset, sql);
                    for (; !rs.IsEOF(); rs.MoveNext()) {
                        COleVariant id = rs.GetFieldValue(0), len = rs.GetFieldValue(2),
                                    name = rs.GetFieldValue(3);
                        // Only the type tag of the name is added: GetFieldValue has by then
                        // fetched the value, and the sum needs just some use of it.
                        sum += id.lVal + len.dblVal + static_cast<double>(name.vt);
                    }
                },
                3);
        };
        walkOurs = walk(kWhole);
        listedOurs = walk(kListed);
        auto bytes = [&](const char* sql) {
            size_t before = HeapInUse();
            CDaoRecordset rs(&db);
            rs.Open(dbOpenDynaset, sql);
            // The second reading is taken while rs is still open, so the difference is what the
            // open dynaset holds. 8,000,000 bytes over 1,000,000 rows would give 8 bytes a row.
            return static_cast<double>(HeapInUse() - before) / kRows;
        };
        bytesPerRow = bytes(kWhole);
        listedBytesPerRow = bytes(kListed);
        {
            CDaoRecordset rs(&db);
            rs.Open(dbOpenTable, "Roads");
            // Seek looks keys up in the current index, so this comes before the first one. Opening
            // and choosing the index stay outside the clock.
            rs.SetCurrentIndex("VrID_Index");
            seekOurs = vrbench::seconds(
                [&] {
                    for (long k : keys) {
                        COleVariant key(k);
                        if (rs.Seek("=", &key)) sum += rs.GetFieldValue(2).dblVal;
                    }
                },
                3);
        }
    }
    double addRaw = 0, walkRaw = 0, listedRaw = 0, seekRaw = 0;
    {
        {
            // The inner block ends the layer's use of the file before SQLite opens it directly.
            CDaoDatabase db;
            db.Create(raw.c_str());
            vrbench::MakeRoadsTable(db);
        }
        sqlite3* h = nullptr;
        sqlite3_open(raw.c_str(), &h);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO Roads (VrID, VrUserID, VrLength, Name) VALUES (?, 0, ?, ?)", -1,
                           &s, nullptr);
        addRaw = vrbench::seconds([&] {
            sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < kRows; ++i) {
                sqlite3_bind_int(s, 1, i + 1);
                sqlite3_bind_double(s, 2, (i + 1) * 0.5);
                // SQLITE_STATIC makes SQLite read the name where it lies, without a copy; that
                // holds because names outlives the statement.
                sqlite3_bind_text(s, 3, names[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        });
        sqlite3_finalize(s);
        auto walk = [&](const char* sql) {
            // Prepared once, outside the clock, and stepped through in three runs. The queries
            // name just three columns, so the length is column 1 and the name column 2 here, not 2
            // and 3 as in the recordset.
            sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
            double t = vrbench::seconds(
                [&] {
                    while (sqlite3_step(s) == SQLITE_ROW) {
                        // The text is copied because SQLite's pointer is valid only until the next
                        // step; the copy also gives this side a value of its own for each row.
                        // Every row was inserted with a name, so the pointer is not null.
                        std::string name(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
                        sum += sqlite3_column_int(s, 0) + sqlite3_column_double(s, 1) +
                               static_cast<double>(name.size());
                    }
                    // Rewinds the statement for the next of the three runs.
                    sqlite3_reset(s);
                },
                3);
            sqlite3_finalize(s);
            return t;
        };
        walkRaw = walk("SELECT VrID, VrLength, Name FROM Roads");
        listedRaw = walk("SELECT VrID, VrLength, Name FROM Roads WHERE VrUserID = 0");
        sqlite3_prepare_v2(h, "SELECT VrID, VrUserID, VrLength, Name FROM Roads WHERE rowid = ?", -1, &s,
                           nullptr);
        seekRaw = vrbench::seconds(
            [&] {
                for (long k : keys) {
                    sqlite3_bind_int64(s, 1, k);
                    if (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_double(s, 2);
                    // After a hit the statement still stands on its row and would refuse the next
                    // binding until reset.
                    sqlite3_reset(s);
                }
            },
            3);
        sqlite3_finalize(s);
        sqlite3_close(h);
    }
    unlink(ours.c_str());
    unlink(raw.c_str());
    std::printf("checksum %.1f\n", sum);
    vrbench::figure("dao_recordset", "addnew_update", addOurs / kRows * 1e6, "us/row");
    vrbench::figure("dao_recordset", "raw_prepared_insert", addRaw / kRows * 1e6, "us/row");
    vrbench::ratio("dao_recordset", "insert_rate", "raw sqlite prepared", addRaw / addOurs);
    vrbench::figure("dao_recordset", "dynaset_walk", walkOurs / kRows * 1e6, "us/row");
    vrbench::figure("dao_recordset", "raw_select_walk", walkRaw / kRows * 1e6, "us/row");
    // Raw time over recordset time, as in the other rate ratios: 0.3 s raw against 0.6 s prints
    // 0.500.
    vrbench::ratio("dao_recordset", "walk_rate", "raw sqlite select", walkRaw / walkOurs);
    vrbench::figure("dao_recordset", "dynaset_walk_listed", listedOurs / kRows * 1e6, "us/row");
    vrbench::figure("dao_recordset", "raw_select_walk_where", listedRaw / kRows * 1e6, "us/row");
    vrbench::ratio("dao_recordset", "walk_rate_listed", "raw sqlite select", listedRaw / listedOurs);
    vrbench::figure("dao_recordset", "table_seek", seekOurs / kRows * 1e6, "us/seek");
    vrbench::figure("dao_recordset", "raw_rowid_lookup", seekRaw / kRows * 1e6, "us/seek");
    vrbench::ratio("dao_recordset", "seek_rate", "raw sqlite rowid lookup", seekRaw / seekOurs);
    vrbench::figure("dao_recordset", "dynaset_memory", bytesPerRow, "bytes/row");
    // Memory is set against a fixed 32 bytes a row instead of a raw figure: 8 bytes a row prints
    // 4.000, and 64 would print 0.500.
    vrbench::ratio("dao_recordset", "dynaset_memory", "32 bytes a row", 32.0 / bytesPerRow);
    vrbench::figure("dao_recordset", "dynaset_memory_listed", listedBytesPerRow, "bytes/row");
    vrbench::ratio("dao_recordset", "dynaset_memory_listed", "32 bytes a row", 32.0 / listedBytesPerRow);
    return 0;
}
