#pragma once
#include <string>

namespace vrtest {

// Runs SQL on a SQLite file through a connection of its own, as another program would (to plant or damage
// what a test needs); a failure is a test failure.
void RunSql(const std::string& path, const char* sql);

// Zeroes three pages of a kind ("leaf", "overflow") in the middle of a table's pages in a closed SQLite
// file, as a damaged disk would; a table of fewer than six such pages is a test failure.
void DamageTablePage(const std::string& path, const char* table, const char* kind);

}  // namespace vrtest
