// Adding a field to an attribute table of 400,000 rows: a Text field, which is added in place, beside a
// Boolean defaulting to True, which the table has to be rebuilt for, on the same table in one run.
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "figure.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "roads_table.h"

namespace {

constexpr int kRows = 400000;

// Milliseconds of one CreateField; its commit, which the lazy window defers, is not counted.
double AddField(CDaoDatabase& db, const char* name, short type, long size, const char* def) {
    CDaoTableDef td(&db);
    td.Open("Roads");
    CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    f.m_bAllowZeroLength = TRUE;
    f.m_strDefaultValue = def;
    double ms = vrbench::seconds([&] { td.CreateField(f); }) * 1000;
    db.CommitPending();
    return ms;
}

}  // namespace

int main() {
    std::string path = vrbench::TempDatabasePath("create_field_bench");
    unlink(path.c_str());
    double inPlace = 0, rebuilt = 0;
    {
        CDaoDatabase db;
        db.Create(path.c_str());
        vrbench::MakeRoadsTable(db);
        db.SetCommitBounds(kRows * 2, 3600 * 1000);
        sqlite3_stmt* s =
            db.PrepareInternal("INSERT INTO Roads (VrID, VrUserID, VrLength, Name) VALUES (?, 0, ?, ?)");
        db.BeginWrite();
        for (int i = 1; i <= kRows; ++i) {
            std::string name = "road " + std::to_string(i);
            sqlite3_bind_int(s, 1, i);
            sqlite3_bind_double(s, 2, i * 0.5);
            sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        db.EndWrite(kRows);
        db.CommitPending();
        inPlace = AddField(db, "Remark", dbText, 50, "");
        rebuilt = AddField(db, "Checked", dbBoolean, 1, "True");
    }
    unlink(path.c_str());
    vrbench::figure("vector", "create_field_400k", inPlace, "ms");
    vrbench::figure("vector", "create_field_400k_rebuilt", rebuilt, "ms");
    return 0;
}
