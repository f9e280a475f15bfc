/*
 * Creates the Roads table through DAO definitions and builds a database path for the running
 * process. Fields and the primary index are gathered on the table definition first.
 */
#include "roads_table.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"

namespace vrbench {

void MakeRoadsTable(CDaoDatabase& db) {
    CDaoTableDef td(&db);
    td.Create("Roads");
    auto field = [&](const char* name, short type, long size, bool required, const char* def) {
        CDaoFieldInfo f;
        f.m_strName = name;
        f.m_nType = type;
        f.m_lSize = size;
        f.m_bRequired = required;
        f.m_strDefaultValue = def;
        td.CreateField(f);
    };
    field("VrID", dbLong, 4, true, "");
    field("VrUserID", dbLong, 4, true, "0");
    field("VrLength", dbDouble, 8, true, "0");
    field("Name", dbText, 40, false, "");
    CDaoIndexInfo ix;
    ix.m_strName = "VrID_Index";
    ix.SetFields({{"VrID", FALSE}});
    ix.m_bPrimary = TRUE;
    td.CreateIndex(ix);
    // Append comes last, since it adds the finished definition to the database.
    td.Append();
}

std::string TempDatabasePath(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset: name "roads" in process 123 then gives /tmp/roads123.kvu.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + std::to_string(getpid()) + ".kvu";
}

}  // namespace vrbench
