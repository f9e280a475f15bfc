#pragma once
// SQLite's failures as Jet's errors.
#include <sqlite3.h>

#include <string>

// Throws the CDaoException for a SQLite result code and the connection's message. syntaxCode is the Jet error
// for a statement that SQLite cannot parse (3075, 3134, 3144, ...), with context as its text.
[[noreturn]] void JetThrowSqlite(sqlite3* db, int rc, long syntaxCode = 3075,
                                 const std::string& context = {});

// Raises a Jet error from inside a user function; JetThrowSqlite turns it back into the same exception.
void JetResultError(sqlite3_context* ctx, long code, const std::string& description);
