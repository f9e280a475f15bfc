#pragma once
// SQLite's failures as Jet's errors.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/jet_lexer.h"

// Throws the CDaoException for a SQLite result code and the connection's message. syntaxCode is the Jet error
// for a statement that SQLite cannot parse (3075, 3134, 3144, ...), with context as its text.
[[noreturn]] void JetThrowSqlite(sqlite3* db, int rc, long syntaxCode = 3075,
                                 const std::string& context = {});

// Raises a Jet error from inside a user function; JetThrowSqlite turns it back into the same exception.
void JetResultError(sqlite3_context* ctx, long code, const std::string& description);

// The part of statement sql (its tokens) that a SQLite refusal points at: the clause (the WHERE condition,
// the ORDER BY or GROUP BY list, ...) holding the text SQLite names "near", else the WHERE condition, else
// the whole statement; so that a syntax error names the caller's own expression.
std::string JetFailedClause(std::string_view sql, const std::vector<JetToken>& tokens, const char* message);
