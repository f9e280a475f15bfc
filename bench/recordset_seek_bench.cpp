// Placing a recordset on a record by its ID: random SeekID calls with the field value read, on a recordset
// with a table cursor and on one with a cursor over composed SQL, beside a raw SQLite rowid lookup of the
// same rows in the same run.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/engine/vr_recordset.h"

namespace {

// Builds the data source in two halves, entries through the dataset and attribute rows through
// plain SQLite, then times one list of random IDs through two recordsets and a prepared statement.
// The IDs 1 to kRecords have to be the same in both halves. The data source is closed before
// FillRows writes to its .kvu file and reopened after that.
constexpr long kRecords = 1000000;
constexpr int kSeeks = 100000;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "recordset_seek_bench: %s\n", what);
    std::exit(1);
}

// The attribute rows, written straight into the attribute database.
void FillRows(const std::string& path) {
    sqlite3* h = nullptr;
    if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) Die("open attribute database");
    sqlite3_stmt* s = nullptr;
    // The table and its Code column have to exist already; main creates them with CreateDataset
    // and CreateField. If they are missing, the statement stays null.
    sqlite3_prepare_v2(h, "INSERT INTO points (VrID, VrUserID, Code) VALUES (?, 0, ?)", -1, &s, nullptr);
    if (!s) Die("prepare insert");
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    for (long id = 1; id <= kRecords; ++id) {
        sqlite3_bind_int64(s, 1, id);
        // Three times the ID is never 0, so a zero sum later proves that no value was read. The
        // largest, 3,000,000, fits the 4-byte field.
        sqlite3_bind_int64(s, 2, id * 3);
        if (sqlite3_step(s) != SQLITE_DONE) Die("insert");
        sqlite3_reset(s);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(s);
    sqlite3_close(h);
}

}  // namespace

int main() {
    std::string dir = (std::filesystem::temp_directory_path() / "recordset_seek_benchXXXXXX").string();
    if (!mkdtemp(dir.data())) Die("temporary folder");
    const std::string base = dir + "/bench";
    {
        CKvtDataSourcePlus ds;
        if (ds.Create(base.c_str(), 0, "") != 1) Die("create data source");
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.CreateDataset("points", 1, 0, CRect2D(0, 0, 1, 1)));
        if (!d || !d->CreateField("Code", dbLong, 4, 0)) Die("create dataset");
        for (long id = 1; id <= kRecords; ++id)
            if (!d->AddNewIDandPos(id, 16)) Die("append entry");
        // The entries were appended directly and the rows follow only in FillRows, so the counts
        // are set by hand. The next ID is one past the last, 1000001.
        d->GetDatasetInfo().SetElementCount(kRecords);
        d->GetDatasetInfo().SetRecordCount(kRecords);
        d->GetDatasetInfo().SetNextID(kRecords + 1);
        d->SetModifiedFlag();
        if (!d->SaveInfo()) Die("save");
        ds.Close();
    }
    FillRows(base + ".kvu");

    CKvtDataSourcePlus ds;
    if (ds.Open(base.c_str(), 0u, "") != 1) Die("reopen");
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDatasetAt(0));
    if (!d || !d->Open()) Die("open dataset");

    std::mt19937 rng(11);
    std::vector<long> ids(kSeeks);
    for (long& id : ids) id = long(rng() % kRecords) + 1;

    // Shared by both recordsets, so they do the same work. The sum runs on over the repeats and is
    // only tested against 0.
    auto seeks = [&](CVrRecordset* r) {
        long sum = 0;
        double s = vrbench::seconds(
            [&] {
                for (long id : ids) {
                    COleVariant v;
                    if (!r->SeekID(id) || !r->GetFieldValue(CString("Code"), v)) Die("seek");
                    sum += v.lVal;
                }
            },
            3);
        if (sum == 0) Die("nothing read");
        return s;
    };
    // Both queries are made before the timing starts, so the figures hold the seeks alone.
    CVrRecordset* table = d->Query(CVrQueryDef());
    CVrQueryDef fields;
    fields.m_strFields = {"Code"};
    CVrRecordset* sql = d->Query(fields);
    if (!table || !sql) Die("query");
    const double tableSeconds = seeks(table);
    const double sqlSeconds = seeks(sql);

    sqlite3* h = nullptr;
    sqlite3_open_v2((base + ".kvu").c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT Code FROM points WHERE VrID = ?", -1, &s, nullptr);
    if (!s) Die("prepare lookup");
    long rawSum = 0;
    const double rawSeconds = vrbench::seconds(
        [&] {
            for (long id : ids) {
                sqlite3_bind_int64(s, 1, id);
                if (sqlite3_step(s) != SQLITE_ROW) Die("lookup");
                rawSum += sqlite3_column_int64(s, 0);
                // A statement that has returned a row has to be reset before the next ID can be
                // bound.
                sqlite3_reset(s);
            }
        },
        3);
    sqlite3_finalize(s);
    sqlite3_close(h);
    if (rawSum == 0) Die("nothing looked up");

    vrbench::figure("recordset", "seek_id", tableSeconds / kSeeks * 1e6, "us/seek");
    vrbench::figure("recordset", "seek_id over composed SQL", sqlSeconds / kSeeks * 1e6, "us/seek");
    // Raw over ours: 0.05 s against 0.1 s gives 0.5, a seek at half the speed of the plain lookup.
    vrbench::ratio("recordset", "seek_id", "raw sqlite rowid lookup", rawSeconds / tableSeconds);
    vrbench::ratio("recordset", "seek_id over composed SQL", "raw sqlite rowid lookup",
                   rawSeconds / sqlSeconds);
    // Closes the data source before its files are deleted.
    ds.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
