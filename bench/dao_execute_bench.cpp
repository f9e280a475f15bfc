// 1,000,000 rows inserted through Execute of INSERT texts with their values written in, as the engine
// composes its statements, beside raw SQLite prepared inserts in one transaction on the same schema.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "figure.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "roads_table.h"

namespace {

constexpr int kRows = 1000000;
// A chunk has to divide kRows evenly: 1,000,000 / 10,000 gives 100 chunks, the last starting at id
// 990,001 and ending at 1,000,000.
constexpr int kChunk = 10000;

}  // namespace

int main() {
    std::string ours = vrbench::TempDatabasePath("dao_bench_ours"),
                raw = vrbench::TempDatabasePath("dao_bench_raw");
    unlink(ours.c_str());
    unlink(raw.c_str());

    double tOurs = 0, tRaw = 0;
    {
        CDaoDatabase db;
        db.Create(ours.c_str());
        vrbench::MakeRoadsTable(db);
        db.SetCommitBounds(kRows * 2, 3600 * 1000);  // one transaction, as the raw side has
        // The texts are composed in chunks outside the clock: the figure is Execute's own cost.
        std::vector<std::string> sql(kChunk);
        // The longest text the format yields for these ids is 105 characters, so none is cut off.
        char buf[256];
        for (int base = 1; base <= kRows; base += kChunk) {
            for (int k = 0; k < kChunk; ++k) {
                int i = base + k;
                std::snprintf(
                    buf, sizeof buf,
                    "INSERT INTO [Roads] ([VrID],[VrUserID],[VrLength],[Name]) VALUES (%d,%d,%f,'road %d')",
                    i, i % 100, i * 0.5, i);
                // For base 10001 and k = 4, i is 10005 and the text ends in
                // (10005,5,5002.500000,'road 10005').
                sql[static_cast<size_t>(k)] = buf;
            }
            tOurs += vrbench::seconds([&] {
                for (const std::string& t : sql) db.Execute(t.c_str());
            });
        }
        // The inserts stay pending until here; the commit is added to the sum because the raw
        // side's COMMIT is counted too.
        tOurs += vrbench::seconds([&] { db.CommitPending(); });
    }
    {
        // The same schema, made by the layer, filled by prepared statements.
        {
            CDaoDatabase db;
            db.Create(raw.c_str());
            vrbench::MakeRoadsTable(db);
        }
        sqlite3* h = nullptr;
        sqlite3_open(raw.c_str(), &h);
        sqlite3_exec(h, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO Roads (VrID, VrUserID, VrLength, Name) VALUES (?, ?, ?, ?)", -1,
                           &s, nullptr);
        std::vector<std::string> names(kChunk);
        char buf[32];
        // Without an open transaction SQLite would commit after every single insert, and the loop
        // would measure commits.
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        for (int base = 1; base <= kRows; base += kChunk) {
            for (int k = 0; k < kChunk; ++k) {
                std::snprintf(buf, sizeof buf, "road %d", base + k);
                names[static_cast<size_t>(k)] = buf;
            }
            tRaw += vrbench::seconds([&] {
                for (int k = 0; k < kChunk; ++k) {
                    int i = base + k;
                    sqlite3_bind_int(s, 1, i);
                    sqlite3_bind_int(s, 2, i % 100);
                    sqlite3_bind_double(s, 3, i * 0.5);
                    sqlite3_bind_text(s, 4, names[static_cast<size_t>(k)].c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_step(s);
                    // A stepped statement has to be reset before it takes new bindings; otherwise
                    // the next sqlite3_bind calls fail and the row is not written.
                    sqlite3_reset(s);
                }
            });
        }
        tRaw += vrbench::seconds([&] { sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr); });
        // The statement goes before its connection, since sqlite3_close refuses to close one with
        // unfinalized statements.
        sqlite3_finalize(s);
        sqlite3_close(h);
    }
    unlink(ours.c_str());
    unlink(raw.c_str());
    // Seconds over all rows become microseconds a row: 2.5 s for 1,000,000 rows prints 2.5.
    vrbench::figure("dao_execute", "execute_insert", tOurs / kRows * 1e6, "us/row");
    vrbench::figure("dao_execute", "raw_prepared_insert", tRaw / kRows * 1e6, "us/row");
    // Raw time over Execute time: 1 s raw against 2 s here prints 0.500, half the raw speed.
    vrbench::ratio("dao_execute", "insert_rate", "raw sqlite prepared", tRaw / tOurs);
    return 0;
}
