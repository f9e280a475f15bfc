// Jet statements from outside: whatever the text, the translator answers with a CDaoException or runs the one
// statement, and the hidden catalogue stays intact.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_query.h"

namespace {

std::string g_path;
std::unique_ptr<CDaoDatabase> g_db;
int g_runs = 0;

void Fresh() {
    g_db.reset();
    if (g_path.empty()) g_path = "/tmp/jet_sql_fuzz_" + std::to_string(getpid()) + ".kvu";
    unlink(g_path.c_str());
    g_db = std::make_unique<CDaoDatabase>();
    g_db->Create(g_path.c_str());
    CDaoTableDef td(g_db.get());
    td.Create("T");
    td.CreateField("VrID", dbLong, 4);
    td.CreateField("Name", dbText, 20);
    td.CreateField("Day", dbDate, 8);
    td.CreateField("Flag", dbBoolean, 1);
    td.Append();
    g_db->Execute("INSERT INTO T VALUES (1, 'a', #2000-01-01#, True)");
    g_db->Execute("INSERT INTO T VALUES (2, 'b''c', NULL, False)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    if (!g_db || ++g_runs % 500 == 0) Fresh();
    std::string sql(reinterpret_cast<const char*>(data), size);
    try {
        if (size && (data[0] & 1)) {
            CJetQuery q(*g_db, sql.c_str());
            for (int i = 0; i < 100 && q.Step(); ++i)
                for (int c = 0; c < q.GetColumnCount(); ++c) q.GetValue(c);
        } else {
            g_db->Execute(sql.c_str());
        }
    } catch (const CDaoException&) {
    }
    // The catalogue is never reachable from a statement.
    if (g_db->GetCatalog().Find("T") && JetCatalog::GetMeta(g_db->GetHandle(), "format") != "vr-jet-1")
        __builtin_trap();
    return 0;
}
