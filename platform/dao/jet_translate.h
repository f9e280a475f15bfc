#pragma once
// Translation of one Jet DML statement (SELECT, INSERT, UPDATE, DELETE) into SQLite. The output is made
// from tokens only: every name is re-quoted, every literal becomes a bound parameter (or a re-quoted SQLite
// literal where its place needs a constant), and only known functions and keywords pass, so nothing of the
// input can reach SQLite as text of its own.
#include <string>
#include <vector>

#include "platform/dao/jet_catalog.h"
#include "platform/dao/jet_lexer.h"

enum class JetStatementKind { Select, Insert, Update, Delete, Ddl };

struct JetParamPlan {
    int token = -1;       // which parameter literal (in text order) is bound
    bool fit = false;     // the value is fitted to spec before binding
    bool negate = false;  // a unary minus written before a number
    JetFitSpec spec;
};

struct JetStatementPlan {
    JetStatementKind kind = JetStatementKind::Select;
    std::string sql;
    std::vector<JetParamPlan> params;  // the ? of the text, in their order
    std::string table;                 // target of INSERT, UPDATE, DELETE
    // Jet type of each result column where the text decides it (Count as Long, Avg as Double, Min/Max of a
    // column in its type); 0 where the value's own storage class decides. Empty when the list has a '*'.
    std::vector<short> resultTypes;
    // An INSERT that leaves out a required column without default: the Jet error it raises, with its text.
    long refuseCode = 0;
    std::string refuseText;
};

// Kind of a tokenized statement (by its first word); throws 3129 for anything else and 3142 for text after a
// closing ';'. Removes the closing ';'.
JetStatementKind JetClassify(std::vector<JetToken>& tokens);

// Which tokens are bound as parameters: every literal but those in ORDER BY and GROUP BY and after TOP.
std::vector<char> JetParamMask(const std::vector<JetToken>& tokens);
// Cache key of a statement: its tokens with the parameter literals left out.
std::string JetStatementKey(const std::vector<JetToken>& tokens, const std::vector<char>& mask);
// The key of a statement text and its parameter literals in one pass, without keeping the tokens; equal to
// JetStatementKey and JetLiterals of its tokens. Both are overwritten; passing the same ones again spares
// their storage.
void JetScanStatement(std::string_view sql, std::string& key, std::vector<JetValue>& literals);
std::vector<JetValue> JetLiterals(const std::vector<JetToken>& tokens, const std::vector<char>& mask);

// Translates a DML statement; throws CDaoException with Jet's error for what it refuses.
JetStatementPlan JetTranslate(const std::vector<JetToken>& tokens, const std::vector<char>& mask,
                              JetStatementKind kind, const JetCatalog& catalog);

// Binds the values of a plan, fitted where the plan says. They are bound without a copy: bound holds them and
// must outlive the statement's use of them.
void JetBindPlan(sqlite3_stmt* stmt, const JetStatementPlan& plan, const std::vector<JetValue>& literals,
                 std::vector<JetValue>& bound);
