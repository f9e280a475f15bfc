#pragma once
// The attribute table the database benchmarks share: Roads (VrID primary, VrUserID, VrLength, Name).
#include <string>

class CDaoDatabase;

namespace vrbench {

void MakeRoadsTable(CDaoDatabase& db);
// A path under the temporary folder, unique to this process: <tmp>/<name><pid>.kvu
std::string TempDatabasePath(const char* name);

}  // namespace vrbench
