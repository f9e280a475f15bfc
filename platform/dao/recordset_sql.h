#pragma once
// The clauses of a Jet SELECT at its top level, and the statements a cursor makes from them: the query with a
// filter and a sort applied, its key set, and the rows that meet a search condition.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/jet_lexer.h"

struct JetSelectShape {
    // Token indexes; npos where the clause is absent. listBegin is the first token of the select list.
    static constexpr size_t npos = static_cast<size_t>(-1);
    size_t listBegin = 0;
    size_t from = npos, where = npos, group = npos, having = npos, order = npos, end = 0;
    bool distinct = false;
    bool aggregate = false;  // an aggregate function in the select list
    bool compound = false;   // UNION
    std::string top;         // "TOP n " when given
    std::string table;       // the single table of FROM, empty for a join or several tables
};

JetSelectShape JetShapeOf(const std::vector<JetToken>& tokens);

// The statement with filter added to its WHERE (both in parentheses) and, when sort is not empty, its ORDER
// BY replaced. select, when not empty, takes the place of the select list (and of DISTINCT, TOP).
std::string JetComposeSelect(std::string_view sql, const std::vector<JetToken>& tokens,
                             const JetSelectShape& shape, const std::string& filter, const std::string& sort,
                             const std::string& select = {}, bool keepOrder = true);
