#pragma once
// Functions and aggregates of Jet that SQLite lacks, registered on every connection of the layer.
#include <sqlite3.h>

// Jet's LIKE (* ? # [..] [!..], without case) as SQLite's like(), the value fitting of writes as
// jet_fit(value, type, size, flags, name), and the jet_* functions that the translator names.
void JetRegisterFunctions(sqlite3* db);

// Jet's LIKE: * any run, ? one character, # one digit, [abc] [a-z] [!abc]; letters without case.
bool JetLike(const char* pattern, const char* text);
