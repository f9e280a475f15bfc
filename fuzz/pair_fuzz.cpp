// A small valid pair (datasets of several kinds with records, record history, an attribute index and a
// built spatial index), damaged by the input, then opened, listed and walked: every recordset with its
// geometry and values. The input is a list of changes: bytes written into a stream of the store, a stream
// cut or lengthened, a value of an attribute row set, a row removed or copied. The first byte picks a
// read-only or a read-write open, and a pair without a password or one with (whose open is slow by design).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/vr_recordset.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"

namespace {

const CRect2D kBounds(0, 0, 100, 100);

// mkdtemp fills in the X's in place, so this has to be a writable array. It has no destructor
// either, so CleanUp can still read it at exit.
char g_dir[] = "/tmp/vr_pair_fuzz_XXXXXX";

void CleanUp() {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

// The static initialiser makes the folder on the first call only. That call comes from inside a
// World constructor, so CleanUp is registered before that World is complete and runs after its
// destructor.
const char* Dir() {
    static const bool made = [] {
        if (!::mkdtemp(g_dir)) std::abort();
        return std::atexit(CleanUp) == 0;
    }();
    (void)made;
    return g_dir;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Shapes move with i: for i = 1 a line runs (10, 3), (14, 5), (18, 3) and a region (10, 3), (16,
// 3), (15, 8), (10, 8). Types other than 1, 3 and 4 fall through to the region, so a dataset
// without geometry must not come here.
std::unique_ptr<CElemGeometry> Shape(int32_t type, int i) {
    const double x = 10.0 * i, y = 3.0 * i;
    if (type == 1) return std::make_unique<CGeoPoint>(CPoint2D(x, y));
    if (type == 3 || type == 4) {
        auto line = std::make_unique<CGeoLine>();
        line->AddPart({{x, y}, {x + 4, y + 2}, {x + 7 + i, y}});
        return line;
    }
    auto region = std::make_unique<CGeoRegion>();
    region->AddPart({{x, y}, {x + 5 + i, y}, {x + 5, y + 5}, {x, y + 5}});
    return region;
}

// Adds n records to d, then edits the first two (the second with a larger geometry) and deletes the last.
void Fill(CDatasetVector& d, int n) {
    // n must be at least 2: records 1 and 2 are edited below, and a failed SeekID aborts.
    if (!d.Open() || !d.CreateField("Code", dbLong, 4, 0) || !d.CreateField("Name", dbText, 16, 0))
        std::abort();
    const bool spatial = d.HasGeometry() != 0;
    CVrQueryDef def;
    if (!spatial) def.m_nOptions = CVrQueryDef::Attribute;
    CVrRecordset* rs = d.Query(def);
    if (!rs) std::abort();
    for (int i = 1; i <= n; ++i) {
        std::unique_ptr<CElemGeometry> g = spatial ? Shape(d.GetType(), i) : nullptr;
        // g keeps the ownership and outlives Update. Update has to return the id AddNew gave;
        // otherwise the seed is broken and the harness stops rather than fuzz it.
        const long id = rs->AddNew(g.get());
        rs->SetFieldValue(CString("Code"), COleVariant(long(i * 7), VT_I4));
        rs->SetFieldValue(CString("Name"), CString("n") + std::to_string(i).c_str());
        if (id <= 0 || rs->Update() != id) std::abort();
    }
    // With n = 5 the Code values start as 7, 14, 21, 28 and 35; the first two become 101 and 102,
    // and the delete leaves records 1 to 4.
    for (long id = 1; id <= 2; ++id) {
        if (!rs->SeekID(id) || !rs->Edit()) std::abort();
        rs->SetFieldValue(CString("Code"), COleVariant(long(100 + id), VT_I4));
        std::unique_ptr<CElemGeometry> g = spatial ? Shape(d.GetType(), int(id) + 5) : nullptr;
        if (g) rs->SetGeometry(*g);
        rs->Update();
    }
    if (rs->SeekID(n)) rs->Delete();
    d.ReleaseRecordset(rs);
}

// at is the chain of folder names down from the root, empty for the root itself; an entry of out
// is that chain plus the stream's name, such as {"A", "s"}. Names are kept instead of pointers
// because each run opens the store anew.
void CollectStreams(CVrssFolder* folder, const std::vector<std::string>& at,
                    std::vector<std::vector<std::string>>& out) {
    for (int i = 0; i < folder->GetFileCount(); ++i) {
        std::vector<std::string> path = at;
        path.push_back(folder->GetFileName(i).str());
        out.push_back(path);
    }
    for (int i = 0; i < folder->GetSubFolderCount(); ++i) {
        CVrssFolder* sub = folder->GetSubFolder(i);
        std::vector<std::string> path = at;
        path.push_back(sub->GetName().str());
        CollectStreams(sub, path, out);
    }
}

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

struct Table {
    std::string name;
    std::vector<std::string> columns;
};

// A valid pair, built once and only read afterwards: a run writes store and database back to disk
// and damages those files. The input picks from streams and tables by index, so neither may be
// empty. A failure while building aborts, as no input can be at fault for it.
struct World {
    std::string password;
    std::string store, database;  // the valid pair's bytes
    std::string path, storePath, databasePath;
    std::vector<std::vector<std::string>> streams;
    std::vector<Table> tables;

    World(const char* name, const char* pass) : password(pass) {
        path = std::string(Dir()) + "/" + name;
        storePath = path + ".kvt";
        databasePath = path + ".kvu";
        {
            CKvtDataSourcePlus ds;
            if (ds.Create(path.c_str(), 0, password.c_str()) != 1) std::abort();
            const std::pair<const char*, int32_t> kinds[] = {{"pts", 1}, {"lines", 3}, {"regs", 5},
                                                             {"tab", 0}, {"net", 4},   {"hist", 1}};
            for (const auto& [name, type] : kinds) {
                CDatasetVector* d = ds.CreateDataset(name, type, 0, kBounds);
                if (!d) std::abort();
                // The option is set before Fill, so that the adds, edits and delete there happen
                // under it.
                if (std::string(name) == "hist" && d->RegisterOption(CElemDatasetInfo::kOptSequence) != 1)
                    std::abort();
                Fill(*d, 5);
            }
            auto* lines = dynamic_cast<CDatasetVector*>(ds.GetDataset("lines"));
            if (!lines->CreateIndex("Code", "ByCode") || !lines->BuildSpatialIndex(VrSpatialIndexInfo()))
                std::abort();
            if (!ds.SaveInfo()) std::abort();
            ds.Close();
        }
        // ds is closed and destroyed by now; bytes read earlier could miss changes still pending.
        store = Slurp(storePath);
        database = Slurp(databasePath);
        {
            CVrssStorehouse s;
            if (!s.Open(storePath.c_str(), 0x40)) std::abort();
            CollectStreams(s.GetRootFolder(), {}, streams);
            s.Close(FALSE);
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(databasePath.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_stmt* q = nullptr;
        // The order by name gives a table the same index in every process, so a saved input hits
        // the same table again.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &q,
                           nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            tables.push_back({reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), {}});
        sqlite3_finalize(q);
        for (Table& t : tables) {
            sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info(" + Quoted(t.name) + ")").c_str(), -1,
                               &q, nullptr);
            while (sqlite3_step(q) == SQLITE_ROW)
                t.columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        if (streams.empty() || tables.empty()) std::abort();
    }
};

// The input read from its front; past its end every read answers 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() { return uint32_t(Byte()) | uint32_t(Byte()) << 8; }
    uint32_t Long() { return Word() | Word() << 16; }
    // Near the end of the input the result is shorter than n: with size 10 and at 7, Bytes(16)
    // gives 3 bytes and leaves at on 10.
    std::string Bytes(size_t n) {
        n = std::min(n, size - std::min(at, size));
        std::string out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return out;
    }
};

void DamageStream(const World& world, CVrssStorehouse& store, Input& in, bool cut) {
    const std::vector<std::string>& path = world.streams[in.Byte() % world.streams.size()];
    CVrssFolder* folder = store.GetRootFolder();
    for (size_t i = 0; folder && i + 1 < path.size(); ++i) folder = folder->GetSubFolder(path[i].c_str());
    CVrssFile* f = nullptr;
    if (!folder || !folder->OpenFile(path.back().c_str(), f)) return;
    // Taken before the change, as both ranges depend on it. For 100 bytes a cut word of 150
    // lengthens the stream to 150, and 170 cuts it to 170 % 165 = 5.
    const LONGLONG length = f->GetLength();
    // A damage the store refuses is simply one fewer damage: what follows reads whatever the stream holds.
    if (cut) {
        (void)f->SetLength(LONGLONG(in.Word()) % (length + 65));
    } else {
        const std::string bytes = in.Bytes(1 + in.Byte() % 16);
        if (f->Seek(LONGLONG(in.Word()) % (length + 1), CVrssFile::begin) >= 0)
            (void)f->Write(bytes.data(), UINT(bytes.size()));
    }
    f->Close();
}

void DamageRow(const World& world, sqlite3* db, Input& in, bool setValue) {
    const Table& t = world.tables[in.Byte() % world.tables.size()];
    const unsigned row = in.Byte() % 16;
    // If the table has no such row, the subquery yields NULL, which equals no rowid, and the
    // statement changes nothing.
    const std::string pick = " WHERE rowid = (SELECT rowid FROM " + Quoted(t.name) +
                             " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(row) + ")";
    std::string sql;
    if (!setValue) {
        // Odd deletes, even copies. The copy repeats the key columns too, so a unique one makes
        // sqlite refuse it.
        sql = in.Byte() & 1 ? "DELETE FROM " + Quoted(t.name) + pick
                            : "INSERT INTO " + Quoted(t.name) + " SELECT * FROM " + Quoted(t.name) + pick;
    } else {
        if (t.columns.empty()) return;
        sql = "UPDATE " + Quoted(t.name) + " SET " + Quoted(t.columns[in.Byte() % t.columns.size()]) +
              " = ?" + pick;
    }
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) return;
    if (setValue) {
        // The value's type ignores the column's declared one, so that readers meet, say, text or a
        // blob where they expect a number.
        switch (in.Byte() % 5) {
            case 0:
                sqlite3_bind_int64(q, 1, int32_t(in.Long()));
                break;
            case 1: {
                const uint64_t bits = uint64_t(in.Long()) | uint64_t(in.Long()) << 32;
                double v;
                std::memcpy(&v, &bits, sizeof v);
                sqlite3_bind_double(q, 1, v);
                break;
            }
            case 2: {
                const std::string text = in.Bytes(in.Byte() % 80);
                // SQLITE_TRANSIENT makes sqlite copy the bytes: text is destroyed when this case
                // ends, before sqlite3_step uses the binding.
                sqlite3_bind_text(q, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            case 3: {
                const std::string blob = in.Bytes(in.Byte() % 80);
                sqlite3_bind_blob(q, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
                break;
            }
            default:
                sqlite3_bind_null(q, 1);
                break;
        }
    }
    sqlite3_step(q);
    sqlite3_finalize(q);
}

// Runs the readers over one opened dataset and drops what they return; what counts is that they
// get through damaged data.
void Walk(CDatasetVector& d) {
    CVrFieldInfos fields;
    d.GetFieldInfos(fields, 0, CVrQueryDef::All);
    d.GetIndexInfos();
    d.IsSpatialIndexDirty();
    CVrQueryDef def;
    if (!d.HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
    // One pointer serves the whole pass by reference and is deleted once after it, so nothing
    // inside the loop may free it.
    CElemGeometry* g = nullptr;
    if (CVrRecordset* rs = d.Query(def)) {
        const long count = rs->GetFieldCount();
        int steps = 0;
        // The seed datasets hold only a handful of records, but damage can make a recordset
        // longer, so the steps are capped.
        for (rs->MoveFirst(); !rs->IsEOF() && steps < 1000; rs->MoveNext(), ++steps) {
            rs->GetID();
            if (rs->GetGeometry(g) && g) {
                std::vector<uint8_t> bytes;
                g->AppendData(bytes);
            }
            CRect2D bounds;
            double minZ = 0, maxZ = 0;
            rs->GetGeometryBounds(bounds, minZ, maxZ);
            for (long i = 0; i < count; ++i) {
                COleVariant v;
                rs->GetFieldValue(i, v);
            }
        }
        d.ReleaseRecordset(rs);
    }
    delete g;
    if (d.HasGeometry())
        if (CVrRecordset* rs = d.QueryWithBounds(CRect2D(-1e9, -1e9, 1e9, 1e9), CVrQueryDef::Both, 0)) {
            int steps = 0;
            for (rs->MoveFirst(); !rs->IsEOF() && steps < 1000; rs->MoveNext(), ++steps) rs->GetID();
            d.ReleaseRecordset(rs);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World plain("plain", ""), guarded("guarded", "fuzz");
    Input in{data, size};
    const uint8_t mode = in.Byte();
    // Both bits must be set, so only a quarter of the mode values take the slow pair: 7 opens
    // guarded read-only, 2 opens plain read-write.
    const World& world = (mode & 6) == 6 ? guarded : plain;
    // Each run starts from the valid bytes, whatever the last one left. The journals must go too,
    // as sqlite would roll a leftover one back into the fresh database.
    Spill(world.storePath, world.store);
    Spill(world.databasePath, world.database);
    ::unlink((world.storePath + "-journal").c_str());
    ::unlink((world.databasePath + "-journal").c_str());

    {
        CVrssStorehouse store;
        sqlite3* db = nullptr;
        if (!store.Open(world.storePath.c_str(), 2 | 0x10) ||
            sqlite3_open(world.databasePath.c_str(), &db) != SQLITE_OK)
            std::abort();
        // A change consumes at least its kind byte, so the loop ends with the input; the cap
        // bounds the time a long one takes.
        for (int changes = 0; in.More() && changes < 64; ++changes) {
            const uint8_t kind = in.Byte() % 4;
            if (kind < 2)
                DamageStream(world, store, in, kind == 1);
            else
                DamageRow(world, db, in, kind == 2);
        }
        // Both handles are closed first, so that the data source below finds the changes in the
        // files and no lock from here in its way.
        store.Close(TRUE);
        sqlite3_close(db);
    }

    CKvtDataSourcePlus ds;
    if (ds.Open(world.path.c_str(), (mode & 1) ? 1u : 0u, world.password.c_str()) == 1) {
        for (int i = 0; i < ds.GetDatasetCount(); ++i) {
            auto* d = dynamic_cast<CDatasetVector*>(ds.GetDatasetAt(i));
            if (!d || !d->Open()) continue;
            Walk(*d);
            d->Close();
        }
        ds.Close();
    }
    return 0;
}
