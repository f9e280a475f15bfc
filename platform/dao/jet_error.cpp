/*
 * Turns SQLite failures into Jet exceptions, looking first for a marked message from a user
 * function, then at the primary result code, then at the wording of the message; what is left
 * becomes the caller's syntax error. JetResultError and JetThrowSqlite are the two ends of one
 * message format and must change together. JetFailedClause finds the part of a statement that such
 * a syntax error should quote. The connection keeps only its latest error, so JetThrowSqlite has
 * to be called before anything else runs on it.
 */
#include "platform/dao/jet_error.h"

#include <cstdlib>
#include <new>

#include "platform/dao/dao_exception.h"

namespace {
constexpr char kMark = '\x01';  // starts the message of an error raised by a user function

// "NOT NULL constraint failed: t.col" with the prefix "failed: " gives "t.col". Without the prefix
// the result is empty.
std::string After(const std::string& msg, const char* prefix) {
    size_t at = msg.find(prefix);
    return at == std::string::npos ? std::string() : msg.substr(at + std::char_traits<char>::length(prefix));
}

// "t.col" of a NOT NULL message gives col.
std::string ColumnOf(const std::string& qualified) {
    size_t dot = qualified.rfind('.');
    return dot == std::string::npos ? qualified : qualified.substr(dot + 1);
}
}  // namespace

// Error 94 with "Invalid use of Null" travels as the mark, then "94:", then the text, since SQLite
// carries just a string from a function to the caller.
void JetResultError(sqlite3_context* ctx, long code, const std::string& description) {
    std::string msg(1, kMark);
    msg.append(std::to_string(code));
    msg.push_back(':');
    msg.append(description);
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
}

void JetThrowSqlite(sqlite3* db, int rc, long syntaxCode, const std::string& context) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Without a connection, both the text and the code come from rc alone.
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    // This comes before the result code because an error raised by a function arrives as a plain
    // SQLITE_ERROR, and only the mark tells it apart. strtol stops at the colon.
    if (!msg.empty() && msg[0] == kMark) {
        size_t colon = msg.find(':');
        long code = std::strtol(msg.c_str() + 1, nullptr, 10);
        throw CDaoException(code, CString(msg.substr(colon == std::string::npos ? 1 : colon + 1)));
    }
    // The low byte is the primary code, so extended codes land in the same case:
    // SQLITE_CONSTRAINT_NOTNULL is 1299, and its low byte is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xFF) {
        case SQLITE_NOMEM:
            throw std::bad_alloc();
        case SQLITE_CONSTRAINT:
            if (ext == SQLITE_CONSTRAINT_NOTNULL)
                VrThrowDao(jet_err::kRequired, CString(ColumnOf(After(msg, "failed: "))));
            if (ext == SQLITE_CONSTRAINT_DATATYPE) VrThrowDao(jet_err::kTypeMismatch);
            // Constraint failures other than the two above are reported as a duplicate key.
            // VrThrowDao does not return, so no case runs on into the next.
            VrThrowDao(jet_err::kDuplicateKey);
        case SQLITE_READONLY:
            VrThrowDao(jet_err::kReadOnly);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            VrThrowDao(jet_err::kLocked);
        case SQLITE_NOTADB:
            VrThrowDao(jet_err::kUnrecognizedFormat, CString(context));
        case SQLITE_CORRUPT:
            VrThrowDao(jet_err::kCorrupt, CString(context));
        case SQLITE_CANTOPEN:
            VrThrowDao(jet_err::kFileNotFound, CString(context));
        case SQLITE_AUTH:
            VrThrowDao(jet_err::kInputTableNotFound, CString(context));
        case SQLITE_FULL:
            throw CDaoException(3035, "System resource exceeded.");
        case SQLITE_IOERR:
            throw CDaoException(3043, "Disk or network error.");
        case SQLITE_TOOBIG:
            VrThrowDao(jet_err::kTooComplex);
        default:
            break;
    }
    // SQLite's own bounds on one statement: its parameters and the depth of its expressions.
    if (msg.rfind("too many SQL variables", 0) == 0 || msg.rfind("Expression tree is too large", 0) == 0 ||
        msg.rfind("parser stack overflow", 0) == 0)
        VrThrowDao(jet_err::kTooComplex);
    // From here the generic error code says nothing more, and the beginning of SQLite's English
    // message decides.
    if (msg.rfind("no such table: ", 0) == 0)
        VrThrowDao(jet_err::kInputTableNotFound, CString(After(msg, ": ")));
    // Jet takes an unknown name for a parameter; the text says which name it was.
    if (msg.rfind("no such column: ", 0) == 0)
        VrThrowDao(jet_err::kTooFewParameters, CString(ColumnOf(After(msg, ": "))));
    if (msg.rfind("no such function: ", 0) == 0 ||
        msg.rfind("wrong number of arguments to function ", 0) == 0)
        VrThrowDao(jet_err::kUndefinedFunction, CString(context));
    if (msg.find("misuse of aggregate") != std::string::npos) {
        throw CDaoException(3122,
                            "You tried to execute a query that does not include the specified expression "
                            "as part of an aggregate function.");
    }
    VrThrowDao(syntaxCode, CString(context));
}

// In "SELECT * FROM t WHERE a = ORDER BY b" SQLite complains near "ORDER". Neither clause body
// holds that word, so the WHERE condition "a =" is returned.
std::string JetFailedClause(std::string_view sql, const std::vector<JetToken>& tokens, const char* message) {
    // Clauses start at these words at the top level, outside brackets.
    struct Clause {
        size_t from, to;
    };
    std::vector<Clause> clauses;
    size_t where = std::string_view::npos;
    // Words inside brackets are skipped, so the WHERE of a subquery does not start a clause.
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const JetToken& t = tokens[i];
        if (JetIsSymbol(t, "(")) ++depth;
        if (JetIsSymbol(t, ")")) --depth;
        if (depth != 0 || t.kind != JetTokKind::Name) continue;
        const bool by = (JetIsWord(t, "ORDER") || JetIsWord(t, "GROUP")) && i + 1 < tokens.size() &&
                        JetIsWord(tokens[i + 1], "BY");
        if (!(by || JetIsWord(t, "WHERE") || JetIsWord(t, "HAVING"))) continue;
        const size_t start = by ? tokens[i + 1].pos + 2 : t.pos + t.text.size();
        // A clause ends where the next one starts; the last runs to the end of the statement.
        if (!clauses.empty()) clauses.back().to = t.pos;
        if (JetIsWord(t, "WHERE")) where = clauses.size();
        clauses.push_back({start, sql.size()});
    }
    auto text = [&](const Clause& c) {
        // The bounds are clipped because substr throws on a start past the end, and a difference
        // below zero would wrap to a huge count.
        std::string_view v = sql.substr(std::min(c.from, sql.size()), c.to - std::min(c.from, c.to));
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == ';')) v.remove_suffix(1);
        return std::string(v);
    };
    // SQLite's message reads: near "<text>": syntax error.
    const std::string msg = message ? message : "";
    const size_t near = msg.find("near \"");
    if (near != std::string::npos) {
        const size_t end = msg.find('"', near + 6);
        // Six is the length of the text before the quoted word. Without a closing quote the word
        // stays empty and the search is skipped, as an empty word would fit the first clause.
        const std::string what = msg.substr(near + 6, end == std::string::npos ? 0 : end - near - 6);
        // The translation may change the case of words.
        auto holds = [&](std::string_view body) {
            // Adding on the left avoids an unsigned subtraction that would wrap when the word is
            // longer than the clause.
            for (size_t i = 0; i + what.size() <= body.size(); ++i)
                if (VrCompareNoCase(body.substr(i, what.size()), what) == 0) return true;
            return false;
        };
        if (!what.empty())
            for (const Clause& c : clauses)
                if (holds(sql.substr(std::min(c.from, sql.size()), c.to - c.from))) return text(c);
    }
    if (where != std::string_view::npos) return text(clauses[where]);
    return text({0, sql.size()});
}
