/*
 * Finds where the clauses of a tokenized SELECT begin, then builds new statements by cutting the
 * original text at those places. JetShapeOf makes one pass over the tokens and records indexes;
 * JetComposeSelect needs that shape together with the same text and tokens, since Between turns
 * the indexes back into text positions. Text that is kept is copied as written, spacing included.
 */
#include "platform/dao/recordset_sql.h"

namespace {

bool IsAggregate(const JetToken& t) {
    static const char* const kNames[] = {"count",  "sum", "avg",  "min",   "max", "stdev",
                                         "stdevp", "var", "varp", "first", "last"};
    for (const char* n : kNames)
        if (JetIsWord(t, n)) return true;
    return false;
}

// Runs from the start of token a up to the start of token b, so blanks before b come along. An
// index past the tokens, npos included, stands for the end of the text.
std::string_view Between(std::string_view sql, const std::vector<JetToken>& t, size_t a, size_t b) {
    size_t from = a < t.size() ? t[a].pos : sql.size();
    size_t to = b < t.size() ? t[b].pos : sql.size();
    return to > from ? sql.substr(from, to - from) : std::string_view();
}

}  // namespace

JetSelectShape JetShapeOf(const std::vector<JetToken>& t) {
    JetSelectShape s;
    s.end = t.size();
    // Token 0 is taken to be SELECT and is not checked.
    size_t i = 1;
    if (i < t.size() && (JetIsWord(t[i], "distinct") || JetIsWord(t[i], "distinctrow"))) {
        s.distinct = JetIsWord(t[i], "distinct");
        ++i;
    }
    if (i + 1 < t.size() && JetIsWord(t[i], "top")) {
        s.top = "TOP " + t[i + 1].text + " ";
        i += 2;
    }
    s.listBegin = i;
    int depth = 0;
    size_t fromEnd = JetSelectShape::npos;
    bool several = false;
    for (; i < t.size(); ++i) {
        if (JetIsSymbol(t[i], "(")) ++depth;
        if (JetIsSymbol(t[i], ")")) --depth;
        // Words inside parentheses are passed over, so a subquery's own FROM or WHERE is not taken
        // for the outer one.
        if (depth != 0) continue;
        if (s.from == JetSelectShape::npos) {
            if (JetIsWord(t[i], "from"))
                s.from = i;
            else if (IsAggregate(t[i]) && i + 1 < t.size() && JetIsSymbol(t[i + 1], "("))
                s.aggregate = true;
            continue;
        }
        size_t* clause = nullptr;
        if (JetIsWord(t[i], "where")) clause = &s.where;
        if (JetIsWord(t[i], "having")) clause = &s.having;
        if (i + 1 < t.size() && JetIsWord(t[i + 1], "by")) {
            if (JetIsWord(t[i], "group")) clause = &s.group;
            if (JetIsWord(t[i], "order")) clause = &s.order;
        }
        if (JetIsWord(t[i], "union")) s.compound = true;
        if (clause) {
            if (*clause == JetSelectShape::npos) *clause = i;
            if (fromEnd == JetSelectShape::npos) fromEnd = i;
            continue;
        }
        if (fromEnd == JetSelectShape::npos && (JetIsSymbol(t[i], ",") || JetIsWord(t[i], "join")))
            several = true;
    }
    if (fromEnd == JetSelectShape::npos) fromEnd = t.size();
    // FROM name [[AS] alias]
    if (s.from != JetSelectShape::npos && !several && s.from + 1 < fromEnd && JetIsName(t[s.from + 1])) {
        // For "SELECT * FROM Lakes ORDER BY VrID" from is 2 and fromEnd 4, so n is 1: a bare table
        // name.
        size_t n = fromEnd - s.from - 1;
        bool alias = n == 1 || (n == 2 && JetIsName(t[s.from + 2])) ||
                     (n == 3 && JetIsWord(t[s.from + 2], "as") && JetIsName(t[s.from + 3]));
        if (alias) s.table = t[s.from + 1].text;
    }
    return s;
}

std::string JetComposeSelect(std::string_view sql, const std::vector<JetToken>& t, const JetSelectShape& s,
                             const std::string& filter, const std::string& sort, const std::string& select,
                             bool keepOrder) {
    constexpr size_t npos = JetSelectShape::npos;
    auto first = [&](std::initializer_list<size_t> xs) {
        size_t m = s.end;
        for (size_t x : xs)
            if (x != npos && x < m) m = x;
        return m;
    };
    std::string out;
    if (select.empty()) {
        out = std::string(Between(sql, t, 0, s.from));
    } else {
        // The new list follows s.top, so a TOP n still limits the rows, while DISTINCT is not
        // carried over.
        out = "SELECT " + s.top + select + " ";
    }
    size_t fromEnd = first({s.where, s.group, s.having, s.order});
    out += Between(sql, t, s.from, fromEnd);
    std::string where;
    if (s.where != npos)
        where = std::string(Between(sql, t, s.where + 1, first({s.group, s.having, s.order})));
    // The parentheses keep an OR on either side from regrouping: "a OR b" with filter "c" gives
    // "(a OR b) AND (c)".
    if (!filter.empty()) where = where.empty() ? filter : "(" + where + ") AND (" + filter + ")";
    if (!where.empty()) out += " WHERE " + where + " ";
    // A HAVING after GROUP BY lies before tail and is copied along with it.
    size_t tail = s.order != npos ? s.order : s.end;
    if (s.group != npos)
        out += Between(sql, t, s.group, tail);
    else if (s.having != npos)
        out += Between(sql, t, s.having, tail);
    if (!sort.empty()) {
        out += " ORDER BY " + sort;
    } else if (keepOrder && s.order != npos) {
        out += " ";
        out += Between(sql, t, s.order, s.end);
    }
    return out;
}
