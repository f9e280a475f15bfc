// Recordsets of a point dataset beside raw SQLite plus a plain file, in one run: 1,000,000 points with three
// user fields added through AddNew/SetFieldValue/Update against prepared inserts and the geometry bytes
// appended to a file; all of them walked back with geometry and fields against a SELECT walk reading the
// file along; random SeekID against rowid lookups. The walk of the recordset runs in a process of its own
// (this program, started again), so that its peak resident memory is the walk's alone.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/element/geo_point.h"
#include "platform/engine/vr_recordset.h"

namespace {

// Adds and seeks through the recordset, walks the result in a child process, then repeats the
// three steps on raw SQLite, all with the points of PointOf and NameOf. The data source has to be
// saved and closed before the child opens it by path. The child is this same program entered
// through Walk; it answers with one text line on a pipe, which main parses. Times are collected
// along the way and reported together at the end.
constexpr int kRecords = 1000000;
constexpr int kSeeks = 200000;
const char* kBench = "recordset";

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "recordset_bench: %s\n", what);
    std::exit(1);
}

// A grid of 1000 by 1000 points: i = 1234 gives (117, 0.25). The largest is (499.5, 249.75),
// inside the bounds passed to CreateDataset.
CPoint2D PointOf(int i) {
    return CPoint2D((i % 1000) * 0.5, (i / 1000) * 0.25);
}

// Gives 6 to 11 characters, "site 0" to "site 999999", well within the 40 of the Name field.
CString NameOf(int i) {
    CString s;
    s.Format("site %d", i);
    return s;
}

// Both asks for geometry and fields together, which the walk needs for each record.
CVrRecordset* QueryAll(CDatasetVector* d) {
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Both;
    return d->Query(def);
}

// The peak resident memory of this process's own memory map (VmHWM). Not ru_maxrss: that keeps the peak
// of the map an exec replaced, here the benchmark's own, which popen's shell shared until it ran the walk.
double PeakRssMiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) Die("read /proc/self/status");
    char line[256];
    double kib = -1;
    // Lines with other labels convert nothing and are passed over. If none matches, kib keeps its
    // -1 and the process stops instead of reporting a wrong peak.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    std::fclose(f);
    if (kib < 0) Die("no VmHWM in /proc/self/status");
    return kib / 1024.0;
}

// The walk in its own process: prints its seconds, the checksum and the peak memory.
int Walk(const std::string& path) {
    CKvtDataSourcePlus ds;
    if (ds.Open(path.c_str(), 0u, "") != 1) Die("reopen");
    auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("points"));
    if (!d || !d->Open()) Die("open dataset");
    double sum = 0;
    long seen = 0;
    const double seconds = vrbench::seconds([&] {
        CVrRecordset* rs = QueryAll(d);
        if (!rs) Die("query");
        // The same pointer goes by reference into every GetGeometry call and is deleted once after
        // the loop, so the walk owns what the last call leaves in it.
        CElemGeometry* g = nullptr;
        COleVariant name, code, value;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            if (!rs->GetGeometry(g) || !rs->GetFieldValue(CString("Name"), name) ||
                !rs->GetFieldValue(CString("Code"), code) || !rs->GetFieldValue(CString("Value"), value))
                Die("read a record");
            // The cast holds because the add loop stores nothing but CGeoPoint objects in this
            // dataset.
            const CPoint2D& p = static_cast<CGeoPoint*>(g)->GetPoint();
            sum += p.x + p.y + double(code.lVal) + value.dblVal + double(name.GetString().GetLength());
            ++seen;
        }
        delete g;
    });
    // The count also relies on the closure running once: a repeat would go on counting from the
    // first pass.
    if (seen != kRecords) Die("walk saw another count");
    // The word and the order of the three numbers have to match the sscanf in main. The peak is
    // read after the walk, so it includes it.
    std::printf("walk %.9f %.1f %.3f\n", seconds, sum, PeakRssMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before anything is created, so the child makes no folder of its own.
    if (argc == 3 && std::strcmp(argv[1], "--walk") == 0) return Walk(argv[2]);
    // --keep leaves the data source in place and names it, for profiling a walk of it.
    const bool keep = argc == 2 && std::strcmp(argv[1], "--keep") == 0;

    std::string dir = (std::filesystem::temp_directory_path() / "recordset_benchXXXXXX").string();
    // Replaces the six X's in the string itself, so dir holds the real name from here on.
    if (!mkdtemp(dir.data())) Die("temporary folder");
    const std::string path = dir + "/bench";

    // --- ours: add ---
    double addOurs = 0, seekOurs = 0, sum = 0;
    std::vector<long> seekIDs(kSeeks);
    // A fixed seed gives the same IDs in every run, and both sides go through the same list.
    std::mt19937 rng(7);
    // The remainder is 0 to 999999, so adding 1 gives IDs 1 to 1000000, the range the raw table
    // uses.
    for (long& id : seekIDs) id = long(rng() % kRecords) + 1;
    {
        CKvtDataSourcePlus ds;
        if (ds.Create(path.c_str(), 0, "") != 1) Die("create data source");
        CDatasetVector* d = ds.CreateDataset("points", 1, 0, CRect2D(0, 250, 500, 0));
        if (!d || !d->CreateField("Name", dbText, 40, 0) || !d->CreateField("Code", dbLong, 4, 0) ||
            !d->CreateField("Value", dbDouble, 8, 0) || !ds.SaveInfo())
            Die("create dataset");
        addOurs = vrbench::seconds([&] {
            CVrRecordset* rs = QueryAll(d);
            if (!rs) Die("query");
            CGeoPoint point;
            for (int i = 0; i < kRecords; ++i) {
                point.SetPoint(PointOf(i));
                // The field values belong to the record AddNew has begun, and Update completes it,
                // so this order has to stay. Negative results mean failure.
                if (rs->AddNew(&point) < 0 || !rs->SetFieldValue(CString("Name"), COleVariant(NameOf(i))) ||
                    !rs->SetFieldValue(CString("Code"), COleVariant(long(i), VT_I4)) ||
                    !rs->SetFieldValue(CString("Value"), COleVariant(i * 0.5)) || rs->Update() < 0)
                    Die("add a record");
            }
            // Saving is part of the timed work, as COMMIT and fclose are on the raw side.
            if (!ds.SaveInfo()) Die("save");
        });
        CVrRecordset* rs = QueryAll(d);
        if (!rs) Die("query for seeks");
        seekOurs = vrbench::seconds([&] {
            COleVariant v;
            for (long id : seekIDs) {
                if (!rs->SeekID(id) || !rs->GetFieldValue(CString("Value"), v)) Die("seek");
                sum += v.dblVal;
            }
        });
        // Has to come before the child starts, which opens the same files by path.
        ds.Close();
    }

    // --- ours: walk, in a fresh process ---
    double walkOurs = 0, walkSum = 0, walkRss = 0;
    {
        // The link names the running binary itself, so the child starts whatever the current
        // folder or argv[0] is.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The quotes keep a path with spaces together as one argument in the shell popen starts.
        const std::string command = "'" + self + "' --walk '" + path + "'";
        FILE* child = popen(command.c_str(), "r");
        if (!child) Die("start the walk");
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, child) != nullptr;
        // pclose stands first in the condition, so the child is waited for even when no line came.
        // Die in the child exits with 1 and shows up here as a nonzero status.
        if (pclose(child) != 0 || !read ||
            std::sscanf(line, "walk %lf %lf %lf", &walkOurs, &walkSum, &walkRss) != 3)
            Die("the walk failed");
    }

    // --- raw SQLite plus a plain file ---
    double addRaw = 0, walkRaw = 0, seekRaw = 0, rawSum = 0;
    {
        const std::string db = dir + "/raw.db", file = dir + "/raw.geo";
        sqlite3* h = nullptr;
        if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) Die("raw database");
        sqlite3_exec(
            h,
            "CREATE TABLE points (VrID INTEGER PRIMARY KEY, VrUserID INTEGER, Name TEXT, Code INTEGER, "
            "Value REAL)",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        // VrUserID is a literal 0, so parameters 2, 3 and 4 are Name, Code and Value.
        sqlite3_prepare_v2(h, "INSERT INTO points VALUES (?, 0, ?, ?, ?)", -1, &s, nullptr);
        addRaw = vrbench::seconds([&] {
            FILE* f = std::fopen(file.c_str(), "wb");
            if (!f) Die("raw file");
            // One transaction around all inserts; without it SQLite would commit each row on its
            // own.
            sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < kRecords; ++i) {
                const CPoint2D p = PointOf(i);
                const double xy[2] = {p.x, p.y};
                // Sixteen bytes per point with no header, so the point of VrID 3 starts at byte
                // 32.
                std::fwrite(xy, sizeof xy, 1, f);
                const CString name = NameOf(i);
                sqlite3_bind_int(s, 1, i + 1);
                // SQLITE_TRANSIENT makes SQLite copy the text, since name is gone at the end of
                // the iteration.
                sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(s, 3, i);
                sqlite3_bind_double(s, 4, i * 0.5);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
            std::fclose(f);
        });
        sqlite3_finalize(s);
        // The walk pairs each row with the next 16 bytes of the file, so it relies on the table
        // scan going in VrID order, the order of the inserts.
        sqlite3_prepare_v2(h, "SELECT VrID, Name, Code, Value FROM points", -1, &s, nullptr);
        walkRaw = vrbench::seconds([&] {
            FILE* f = std::fopen(file.c_str(), "rb");
            if (!f) Die("raw file");
            while (sqlite3_step(s) == SQLITE_ROW) {
                double xy[2];
                if (std::fread(xy, sizeof xy, 1, f) != 1) Die("raw read");
                // The text belongs to SQLite only until the next step, so it is copied. Result
                // columns count from 0, bound parameters from 1.
                std::string name(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
                rawSum += xy[0] + xy[1] + sqlite3_column_int(s, 2) + sqlite3_column_double(s, 3) +
                          double(name.size());
            }
            sqlite3_reset(s);
            std::fclose(f);
        });
        sqlite3_finalize(s);
        sqlite3_prepare_v2(h, "SELECT Value FROM points WHERE rowid = ?", -1, &s, nullptr);
        seekRaw = vrbench::seconds([&] {
            for (long id : seekIDs) {
                sqlite3_bind_int64(s, 1, id);
                if (sqlite3_step(s) == SQLITE_ROW) rawSum += sqlite3_column_double(s, 0);
                sqlite3_reset(s);
            }
        });
        // sqlite3_close refuses to close while a statement is still open, so each one is finalized
        // first.
        sqlite3_finalize(s);
        sqlite3_close(h);
    }
    if (keep)
        std::printf("kept %s\n", path.c_str());
    else
        std::filesystem::remove_all(dir);
    // The third total holds the raw walk and the raw seeks together, so it corresponds to the
    // first two added up.
    std::printf("checksums %.1f %.1f %.1f\n", sum, walkSum, rawSum);

    // Seconds over all records become microseconds for one: 2 s for 1,000,000 records is 2 us.
    vrbench::figure(kBench, "add", addOurs / kRecords * 1e6, "us/record");
    vrbench::figure(kBench, "raw_add", addRaw / kRecords * 1e6, "us/record");
    // Raw over ours, so a value below 1 means the recordset is slower.
    vrbench::ratio(kBench, "add", "raw sqlite+file", addRaw / addOurs);
    vrbench::figure(kBench, "walk", walkOurs / kRecords * 1e6, "us/record");
    vrbench::figure(kBench, "raw_walk", walkRaw / kRecords * 1e6, "us/record");
    vrbench::ratio(kBench, "walk", "raw sqlite+file", walkRaw / walkOurs);
    vrbench::figure(kBench, "walk_peak_rss", walkRss, "MiB");
    vrbench::figure(kBench, "seek_id", seekOurs / kSeeks * 1e6, "us/seek");
    vrbench::figure(kBench, "raw_rowid_lookup", seekRaw / kSeeks * 1e6, "us/seek");
    vrbench::ratio(kBench, "seek_id", "raw sqlite rowid lookup", seekRaw / seekOurs);
    return 0;
}
