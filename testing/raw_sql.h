#pragma once
#include <string>

namespace vrtest {

// Runs SQL on a SQLite file through a connection of its own, as another program would (to plant or damage
// what a test needs); a failure is a test failure.
void RunSql(const std::string& path, const char* sql);

}  // namespace vrtest
