/*
 * Keeps Jet table definitions in four hidden SQLite tables and in a map in memory, and builds from
 * them the SQL of the real tables and indexes. Load fills the map from the file; lookups then read
 * the map alone, while Store and Remove change the file first, then the map, and raise the
 * generation. The SQL builders only return text, which the caller has to run. An index that is not
 * the rowid needs its sqlName, as NewIndexName makes it, before IndexSql will emit it. Store and
 * Remove run several statements without a transaction of their own, so a caller that wants all or
 * nothing must open one.
 */
#include "platform/dao/jet_catalog.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/jet_lexer.h"

namespace {

// CreateIn stores this under "format" and Load compares it whole, so changing it makes existing
// files refused.
constexpr const char* kFormat = "vr-jet-1";

// Owns one prepared statement and turns SQLite's failures into exceptions. Parameters count from 1
// and columns from 0, as in SQLite.
struct Stmt {
    Stmt(sqlite3* db, const std::string& sql) : db(db) {
        int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
        // The destructor does not run when a constructor throws, but SQLite leaves s null when
        // preparing fails, so nothing leaks.
        if (rc != SQLITE_OK) JetThrowSqlite(db, rc);
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Step() {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) JetThrowSqlite(db, rc);
        return false;
    }
    // For statements whose rows are not wanted. The reset is needed before new values can be
    // bound, and clearing keeps a value of one row from carrying over into the next.
    void Run() {
        Step();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary may be passed, as Store does
    // with the encoded index fields.
    void Text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Int(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    void Real(int i, double v) { sqlite3_bind_double(s, i, v); }
    std::string ColText(int i) {
        // The text is fetched before its length because sqlite3_column_bytes then counts the
        // converted form. A NULL column reads as an empty string.
        const unsigned char* p = sqlite3_column_text(s, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(s, i)))
                 : std::string();
    }
    int64_t ColInt(int i) { return sqlite3_column_int64(s, i); }
    sqlite3* db;
    sqlite3_stmt* s = nullptr;
};

std::string SqlLiteral(const JetValue& v) {
    char buf[48];
    switch (v.kind) {
        case JetValue::Int:
            return std::to_string(v.i);
        case JetValue::Real:
            // Seventeen significant digits bring the same double back when SQLite reads the text.
            std::snprintf(buf, sizeof buf, "%.17g", v.d);
            return buf;
        case JetValue::Text:
            return SqlQuoteText(v.s);
        case JetValue::Blob: {
            std::string s = "X'";
            // The unsigned type matters: a negative char would be widened and print as eight hex
            // digits instead of two.
            for (unsigned char c : v.s) {
                std::snprintf(buf, sizeof buf, "%02X", c);
                s += buf;
            }
            return s + "'";
        }
        default:
            return "NULL";
    }
}

// Packs the key fields into one text column: A ascending and B descending become A 1F 0 1E B 1F 1.
// The separators are control characters, which JetIsValidName refuses in names, so a valid name
// cannot split an item.
std::string EncodeIndexFields(const std::vector<JetIndexField>& fields) {
    std::string s;
    for (const JetIndexField& f : fields) {
        if (!s.empty()) s += '\x1E';
        s += f.name;
        s += '\x1F';
        s += f.descending ? '1' : '0';
    }
    return s;
}

// The reverse of EncodeIndexFields. An empty string gives no fields, and an item without a
// separator is taken as an ascending field.
std::vector<JetIndexField> DecodeIndexFields(const std::string& s) {
    std::vector<JetIndexField> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find('\x1E', i);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(i, end - i);
        size_t sep = item.find('\x1F');
        JetIndexField f;
        f.name = item.substr(0, sep);
        f.descending = sep != std::string::npos && sep + 1 < item.size() && item[sep + 1] == '1';
        out.push_back(f);
        // For the last item end is the string's size, so this steps past it and ends the loop.
        i = end + 1;
    }
    return out;
}

}  // namespace

// Folds the 26 ASCII letters only, whatever the locale. SQLite's NOCASE collation does the same,
// so the map and the hidden tables agree on which names are equal.
std::string JetKey(std::string_view name) {
    std::string k(name);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

void JetExec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message can go before the throw, because JetThrowSqlite reads it again from the
    // connection.
    sqlite3_free(err);
    if (rc != SQLITE_OK) JetThrowSqlite(db, rc);
}

// A valid Jet name has no backtick, so no user table can fall under the first prefix. The second
// is SQLite's own and is compared without regard to case.
bool JetIsHiddenTable(std::string_view n) {
    return n.rfind("vr`", 0) == 0 || JetKey(n.substr(0, 7)) == "sqlite_";
}

bool JetIsValidName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == ' ') return false;
    // Read as unsigned, the bytes of a UTF-8 character lie above 0x7F and pass; as signed chars
    // they would be negative and fail the first test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '.' || c == '!' || c == '`' || c == '[' || c == ']') return false;
    return true;
}

int JetTable::FindField(std::string_view n) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (VrCompareNoCase(fields[i].name, n) == 0) return static_cast<int>(i);
    return -1;
}

int JetTable::FindIndex(std::string_view n) const {
    for (size_t i = 0; i < indexes.size(); ++i)
        if (VrCompareNoCase(indexes[i].name, n) == 0) return static_cast<int>(i);
    return -1;
}

// SQLite stores a table by its rowid, so at most one field can take that part. The counter is
// looked for first: with a counter ID and a primary key on Code, ID becomes the rowid and the key
// on Code does not.
int JetTable::RowidField() const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type == dbLong && fields[i].IsCounter()) return static_cast<int>(i);
    for (const JetIndex& ix : indexes) {
        // A composite or descending key cannot stand for the rowid and needs an index of its own.
        if (!ix.primary || ix.fields.size() != 1 || ix.fields[0].descending) continue;
        int f = FindField(ix.fields[0].name);
        if (f >= 0 && fields[static_cast<size_t>(f)].type == dbLong) return f;
    }
    return -1;
}

JetFitSpec JetTable::FitSpec(int field) const {
    // at() throws std::out_of_range on a bad position, so the -1 of FindField must be handled
    // before calling.
    const JetField& f = fields.at(static_cast<size_t>(field));
    JetFitSpec s;
    s.type = f.type;
    s.size = f.size;
    s.required = f.required && !f.IsCounter();  // a counter is filled by the database, never left Null
    s.allowZeroLength = f.allowZeroLength;
    s.name = f.name;
    for (const JetIndex& ix : indexes) {
        // A merely unique index does not forbid Null; a primary or required one does, for all of
        // its fields.
        if (!ix.primary && !ix.required) continue;
        for (const JetIndexField& k : ix.fields)
            if (VrCompareNoCase(k.name, f.name) == 0) s.keyNotNull = true;
    }
    return s;
}

// Works in three steps: the text is cut into tokens, the tokens become one value, and the value is
// fitted to the field's type. The text "-5" is two tokens, so the sign sets negative and the
// literal 5 is negated before the fit. The result stands in parentheses, which SQLite requires
// around a default that is an expression.
std::string JetDefaultSql(const JetField& field) {
    if (field.defaultValue.empty()) return "";
    std::vector<JetToken> t = JetTokenize(field.defaultValue);
    // VrThrowDao throws, so a call of bad() ends the function.
    auto bad = [&]() { VrThrowDao(jet_err::kSyntaxExpression, CString(field.defaultValue)); };
    if (t.empty()) return "";
    // Functions of the clock are evaluated on each insert.
    if (t.size() == 3 && t[0].kind == JetTokKind::Name && JetIsSymbol(t[1], "(") && JetIsSymbol(t[2], ")")) {
        // The subtraction turns SQLite's Julian day into Jet's date number, whose whole part is
        // the day and whose fraction is the time; Date therefore takes the floor.
        const char* now = "(julianday('now','localtime') - 2415018.5)";
        if (field.type != dbDate && field.type != dbDouble) bad();
        if (JetIsWord(t[0], "Now")) return now;
        if (JetIsWord(t[0], "Date")) return "(floor(julianday('now','localtime') - 2415018.5))";
        bad();
    }
    size_t i = 0;
    bool negative = false;
    if (t.size() == 2 && (JetIsSymbol(t[0], "-") || JetIsSymbol(t[0], "+"))) {
        negative = JetIsSymbol(t[0], "-");
        i = 1;
    }
    // Exactly one token may remain after an optional sign, so a sum such as "1 + 2" is refused.
    if (t.size() != i + 1) bad();
    const JetToken& k = t[i];
    JetValue v;
    if (JetIsLiteral(k)) {
        v = k.value;
    } else if (JetIsWord(k, "true") || JetIsWord(k, "yes") || JetIsWord(k, "on")) {
        v = JetValue::FromInt(-1);
    } else if (JetIsWord(k, "false") || JetIsWord(k, "no") || JetIsWord(k, "off")) {
        v = JetValue::FromInt(0);
    } else if (JetIsWord(k, "null") && i == 0) {
        // A column without a DEFAULT clause already starts as NULL, so none is written. A signed
        // null does not come here and is refused.
        return "";
    } else {
        bad();
    }
    // Only numbers can be negated; a minus before a text is refused, while a plus changes nothing.
    if (negative) {
        if (v.kind == JetValue::Int)
            v.i = -v.i;
        else if (v.kind == JetValue::Real)
            v.d = -v.d;
        else
            bad();
    }
    JetFitSpec spec;
    spec.type = field.type;
    spec.size = field.size;
    // The spec carries type, size and name only. An empty text may thus be a default even where
    // the field refuses zero length; that rule, like required, comes from FitSpec.
    spec.allowZeroLength = true;
    spec.name = field.name;
    JetFit(spec, v);
    std::string out = "(";
    out += SqlLiteral(v);
    out += ")";
    return out;
}

// The table name is a parameter, so the same definition can be built under another name. Sizes,
// required and validation rules do not appear in the SQL.
std::string JetTable::CreateSql(const std::string& sqliteName) const {
    int rowid = RowidField();
    std::string s = "CREATE TABLE " + SqlQuoteName(sqliteName) + " (";
    for (size_t i = 0; i < fields.size(); ++i) {
        const JetField& f = fields[i];
        if (i) s += ", ";
        if (static_cast<int>(i) != rowid) {
            s += JetColumnSql(f);
            continue;
        }
        // The key is declared on the column itself, because SQLite makes only an INTEGER PRIMARY
        // KEY column an alias of the rowid. AUTOINCREMENT is allowed on such a column alone, and
        // keeps numbers of deleted rows from being given out again.
        s += SqlQuoteName(f.name) + ' ' + JetStorageClass(f.type) + " PRIMARY KEY";
        if (f.IsCounter()) s += " AUTOINCREMENT";
        std::string def = JetDefaultSql(f);  // the rowid is a Long: no collation
        if (!def.empty()) s += " DEFAULT " + def;
    }
    return s + ") STRICT";
}

std::string JetColumnSql(const JetField& f) {
    std::string s = SqlQuoteName(f.name) + ' ' + JetStorageClass(f.type);
    // The collation also governs indexes on the column, so "abc" and "ABC" collide in a unique
    // index.
    if (f.type == dbText || f.type == dbMemo || f.type == dbGUID) s += " COLLATE NOCASE";
    std::string def = JetDefaultSql(f);
    if (!def.empty()) s += " DEFAULT " + def;
    return s;
}

std::vector<std::string> JetTable::IndexSql() const {
    std::vector<std::string> out;
    for (const JetIndex& ix : indexes) {
        if (ix.sqlName.empty()) continue;
        // A primary key outside the rowid is only a unique index here. SQLite lets such an index
        // hold many NULLs, so keeping Null out of the key rests on keyNotNull in FitSpec.
        std::string s = (ix.unique || ix.primary) ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
        // The index names the definition's own table, so a table built under another name must
        // bear this one by the time the statement runs.
        s += SqlQuoteName(ix.sqlName) + " ON " + SqlQuoteName(name) + " (";
        for (size_t i = 0; i < ix.fields.size(); ++i) {
            if (i) s += ", ";
            s += SqlQuoteName(ix.fields[i].name);
            if (ix.fields[i].descending) s += " DESC";
        }
        out.push_back(s + ")");
    }
    return out;
}

void JetCatalog::CreateIn(sqlite3* db) {
    JetExec(
        db,
        "CREATE TABLE \"vr`meta\" (k TEXT PRIMARY KEY, v TEXT);"
        "CREATE TABLE \"vr`tables\" (name TEXT PRIMARY KEY COLLATE NOCASE, attributes INTEGER, created REAL,"
        " updated REAL);"
        "CREATE TABLE \"vr`fields\" (tname TEXT COLLATE NOCASE, ord INTEGER, name TEXT, type INTEGER,"
        " size INTEGER, attributes INTEGER, required INTEGER, azl INTEGER, defval TEXT, vrule TEXT,"
        " vtext TEXT, PRIMARY KEY (tname, ord));"
        "CREATE TABLE \"vr`indexes\" (tname TEXT COLLATE NOCASE, ord INTEGER, name TEXT, sqlname TEXT,"
        " flags INTEGER, fields TEXT, PRIMARY KEY (tname, ord));");
    // Written last, so a file whose creation stopped earlier has no format entry and Load refuses
    // it.
    SetMeta(db, "format", kFormat);
}

// The old definitions go first, so a Load that throws leaves the catalogue empty or partly filled,
// but without anything from the previous file.
void JetCatalog::Load(sqlite3* db, const std::string& path) {
    m_tables.clear();
    ++m_generation;
    {
        // Prepared by hand and not through Stmt: in a foreign SQLite file the hidden table is
        // missing, and that has to end as an unrecognized format, not as a missing table.
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT v FROM \"vr`meta\" WHERE k = 'format'", -1, &s, nullptr);
        bool ours = false;
        if (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* v = sqlite3_column_text(s, 0);
            ours = v && std::string(reinterpret_cast<const char*>(v)) == kFormat;
        }
        // No Stmt owns this statement, so it is released before either throw below.
        sqlite3_finalize(s);
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) JetThrowSqlite(db, rc, 3343, path);
        if (!ours) VrThrowDao(jet_err::kUnrecognizedFormat, CString(path));
    }
    {
        // This layer writes tables and indexes only; a trigger or view in the file was planted and could act
        // on the engine's own writes.
        Stmt code(db, "SELECT count(*) FROM sqlite_master WHERE type NOT IN ('table', 'index')");
        if (!code.Step() || code.ColInt(0) != 0) VrThrowDao(jet_err::kCorrupt, CString(path));
    }
    Stmt t(db, "SELECT name, attributes, created, updated FROM \"vr`tables\"");
    while (t.Step()) {
        JetTable tab;
        tab.name = t.ColText(0);
        tab.attributes = static_cast<long>(t.ColInt(1));
        tab.created = sqlite3_column_double(t.s, 2);
        tab.updated = sqlite3_column_double(t.s, 3);
        m_tables[JetKey(tab.name)] = std::move(tab);
    }
    Stmt f(
        db,
        "SELECT tname, name, type, size, attributes, required, azl, defval, vrule, vtext FROM \"vr`fields\" "
        "ORDER BY tname, ord");
    // Rows arrive ordered by ord, so appending restores the field positions that Store saved. Rows
    // of a table that has no entry are skipped.
    while (f.Step()) {
        auto it = m_tables.find(JetKey(f.ColText(0)));
        if (it == m_tables.end()) continue;
        JetField fd;
        fd.name = f.ColText(1);
        fd.type = static_cast<short>(f.ColInt(2));
        fd.size = static_cast<long>(f.ColInt(3));
        fd.attributes = static_cast<long>(f.ColInt(4));
        fd.required = f.ColInt(5) != 0;
        fd.allowZeroLength = f.ColInt(6) != 0;
        fd.defaultValue = f.ColText(7);
        fd.validationRule = f.ColText(8);
        fd.validationText = f.ColText(9);
        it->second.fields.push_back(std::move(fd));
    }
    Stmt x(db, "SELECT tname, name, sqlname, flags, fields FROM \"vr`indexes\" ORDER BY tname, ord");
    while (x.Step()) {
        auto it = m_tables.find(JetKey(x.ColText(0)));
        if (it == m_tables.end()) continue;
        JetIndex ix;
        ix.name = x.ColText(1);
        ix.sqlName = x.ColText(2);
        // The bits must match those Store writes: 1 primary, 2 unique, 4 ignoreNulls, 8 required,
        // 16 clustered. A primary, unique and required index is 11.
        int64_t flags = x.ColInt(3);
        ix.primary = flags & 1;
        ix.unique = flags & 2;
        ix.ignoreNulls = flags & 4;
        ix.required = flags & 8;
        ix.clustered = flags & 16;
        ix.fields = DecodeIndexFields(x.ColText(4));
        it->second.indexes.push_back(std::move(ix));
    }
}

// The pointer leads into the map and goes stale when that table is stored or removed, or the
// catalogue is cleared or loaded.
const JetTable* JetCatalog::Find(std::string_view name) const {
    auto it = m_tables.find(JetKey(name));
    return it == m_tables.end() ? nullptr : &it->second;
}

std::vector<const JetTable*> JetCatalog::Tables() const {
    std::vector<const JetTable*> out;
    for (const auto& [k, t] : m_tables) out.push_back(&t);
    return out;
}

// Replaces by deleting and inserting anew. Renaming Orders to Sales deletes the rows under Orders
// and inserts them under Sales. The table passed must be the caller's own copy, not the object
// Find returned, because the map entry is erased before the copy is made.
void JetCatalog::Store(sqlite3* db, const JetTable& table, std::string_view oldName) {
    std::string old(oldName.empty() ? std::string_view(table.name) : oldName);
    for (const char* tab : {"vr`tables", "vr`fields", "vr`indexes"}) {
        Stmt d(db, std::string("DELETE FROM ") + SqlQuoteName(tab) +
                       (std::string_view(tab) == "vr`tables" ? " WHERE name = ?" : " WHERE tname = ?"));
        d.Text(1, old);
        d.Run();
    }
    // The values go in by position, so the order must follow the columns in CreateIn.
    Stmt t(db, "INSERT INTO \"vr`tables\" VALUES (?, ?, ?, ?)");
    t.Text(1, table.name);
    t.Int(2, table.attributes);
    t.Real(3, table.created);
    t.Real(4, table.updated);
    t.Run();
    Stmt f(db, "INSERT INTO \"vr`fields\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (size_t i = 0; i < table.fields.size(); ++i) {
        const JetField& fd = table.fields[i];
        f.Text(1, table.name);
        f.Int(2, static_cast<int64_t>(i));
        f.Text(3, fd.name);
        f.Int(4, fd.type);
        f.Int(5, fd.size);
        f.Int(6, fd.attributes);
        f.Int(7, fd.required);
        f.Int(8, fd.allowZeroLength);
        f.Text(9, fd.defaultValue);
        f.Text(10, fd.validationRule);
        f.Text(11, fd.validationText);
        f.Run();
    }
    Stmt x(db, "INSERT INTO \"vr`indexes\" VALUES (?, ?, ?, ?, ?, ?)");
    for (size_t i = 0; i < table.indexes.size(); ++i) {
        const JetIndex& ix = table.indexes[i];
        x.Text(1, table.name);
        x.Int(2, static_cast<int64_t>(i));
        x.Text(3, ix.name);
        x.Text(4, ix.sqlName);
        x.Int(5, (ix.primary ? 1 : 0) | (ix.unique ? 2 : 0) | (ix.ignoreNulls ? 4 : 0) |
                     (ix.required ? 8 : 0) | (ix.clustered ? 16 : 0));
        x.Text(6, EncodeIndexFields(ix.fields));
        x.Run();
    }
    // The map changes only after the writes succeeded, so an exception above leaves it as it was.
    m_tables.erase(JetKey(old));
    m_tables[JetKey(table.name)] = table;
    ++m_generation;
}

// Deletes the catalogue rows only and does not drop the SQLite table. An unknown name deletes
// nothing but still raises the generation.
void JetCatalog::Remove(sqlite3* db, std::string_view name) {
    for (const char* tab : {"vr`tables", "vr`fields", "vr`indexes"}) {
        Stmt d(db, std::string("DELETE FROM ") + SqlQuoteName(tab) +
                       (std::string_view(tab) == "vr`tables" ? " WHERE name = ?" : " WHERE tname = ?"));
        d.Text(1, std::string(name));
        d.Run();
    }
    m_tables.erase(JetKey(name));
    ++m_generation;
}

// A missing key and an empty value look the same to the caller.
std::string JetCatalog::GetMeta(sqlite3* db, const char* key) {
    Stmt s(db, "SELECT v FROM \"vr`meta\" WHERE k = ?");
    s.Text(1, key);
    return s.Step() ? s.ColText(0) : std::string();
}

void JetCatalog::SetMeta(sqlite3* db, const char* key, const std::string& value) {
    Stmt s(db, "INSERT OR REPLACE INTO \"vr`meta\" VALUES (?, ?)");
    s.Text(1, key);
    s.Text(2, value);
    s.Run();
}

// Takes the next number from the meta table. On a file without one, next stays 1, "2" is stored,
// and the name ends in ix1.
std::string JetCatalog::NewIndexName(sqlite3* db) {
    std::string n = GetMeta(db, "nextindex");
    long long next = 1;
    if (!n.empty()) {
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), next);
        // The whole text must be a positive number, and the largest one is refused because next +
        // 1 would overflow.
        if (ec != std::errc() || end != n.data() + n.size() || next < 1 || next == LLONG_MAX) {
            const char* file = sqlite3_db_filename(db, "main");
            VrThrowDao(jet_err::kCorrupt, CString(file ? file : ""));
        }
    }
    SetMeta(db, "nextindex", std::to_string(next + 1));
    return "vr`ix" + std::to_string(next);
}
