/*
 * Carries out changes of table definitions on the SQLite table and on the catalogue that describes
 * it in Jet's terms. A change to an existing table takes its JetTable from the catalogue, checks
 * the request and edits a copy, then runs the SQL and stores the copy inside one savepoint. Checks
 * of the definition come before the savepoint, so a refused one writes nothing. What SQLite can do
 * in place is done there; other changes go through Rebuild, which copies the rows into a new
 * table. A vector of old field positions ties the new fields to the old ones.
 */
#include "platform/dao/jet_schema.h"

#include "platform/base/ole_datetime.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"
#include "platform/dao/jet_lexer.h"

namespace jet_schema {
namespace {

// Runs body inside a savepoint; a failure rolls the database back to where it was and rethrows.
template <class Fn>
void Atomically(CDaoDatabase& db, Fn&& body) {
    db.BeginWrite();
    JetExec(db.GetHandle(), "SAVEPOINT vr_schema");
    try {
        body();
    } catch (...) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow.
        // The result is ignored, so that the exception under way is the one the caller sees.
        sqlite3_exec(db.GetHandle(), "ROLLBACK TO vr_schema; RELEASE vr_schema", nullptr, nullptr, nullptr);
        throw;
    }
    JetExec(db.GetHandle(), "RELEASE vr_schema");
    db.EndWrite(1);
}

// The reference points into the catalogue, not to a copy: callers that edit the definition copy it
// first. The caller chooses the error code for a missing table.
const JetTable& Existing(CDaoDatabase& db, const std::string& name, long missing = jet_err::kItemNotFound) {
    const JetTable* t = db.GetCatalog().Find(name);
    if (!t) VrThrowDao(missing, CString(name));
    return *t;
}

// Gives every index that is not the rowid a SQLite name.
void NameIndexes(CDaoDatabase& db, JetTable& t) {
    int rowid = t.RowidField();
    for (JetIndex& ix : t.indexes) {
        // The rowid index is the primary one over a single ascending field that is also the
        // table's rowid field. SQLite keeps that key in the table itself, so it has no index to
        // name. An index that already has a name keeps it, since an index of that name may exist
        // in the database.
        bool isRowid = rowid >= 0 && ix.primary && ix.fields.size() == 1 && !ix.fields[0].descending &&
                       VrCompareNoCase(ix.fields[0].name, t.fields[static_cast<size_t>(rowid)].name) == 0;
        if (isRowid)
            ix.sqlName.clear();
        else if (ix.sqlName.empty())
            ix.sqlName = JetCatalog::NewIndexName(db.GetHandle());
    }
}

// Compares each pair of names once and without case, so "Name" and "NAME" in one table are
// refused. The indexes are checked last, against fields known to be distinct.
void CheckFields(const JetTable& t) {
    if (t.fields.empty()) VrThrowDao(jet_err::kNoFieldDefined);
    for (size_t i = 0; i < t.fields.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (VrCompareNoCase(t.fields[i].name, t.fields[k].name) == 0)
                VrThrowDao(jet_err::kFieldDefinedTwice);
    for (const JetIndex& ix : t.indexes) CheckIndex(t, ix);
}

// Makes the SQLite table of def under a scratch name, fills it from old (source[i]: the old field of new
// field i, or -1 for a new one), and puts it in old's place.
void Rebuild(CDaoDatabase& db, const JetTable& old, JetTable def, const std::vector<int>& source) {
    NameIndexes(db, def);
    sqlite3* h = db.GetHandle();
    const std::string scratch = "vr`rebuild";
    JetExec(h, def.CreateSql(scratch));
    std::string cols, exprs;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const JetField& f = def.fields[i];
        if (i) {
            cols += ", ";
            exprs += ", ";
        }
        cols += SqlQuoteName(f.name);
        int s = source[i];
        // A field with no old one has nothing to copy: existing rows get 0 for a Boolean and NULL
        // for other types.
        if (s < 0) {
            exprs += f.type == dbBoolean ? "0" : "NULL";
            continue;
        }
        const JetField& o = old.fields[static_cast<size_t>(s)];
        std::string src = SqlQuoteName(o.name);
        // A value that must fit already is copied as it stands. Text widened from 20 to 50 takes
        // this path; text narrowed from 50 to 20 goes through jet_fit below, as does a change of
        // type.
        if (o.type == f.type && (f.type != dbText || f.size >= o.size)) {
            exprs += src;
            continue;
        }
        if (o.type == dbDate && (f.type == dbText || f.type == dbMemo))
            src = "jet_datetext(" + src + ")";  // dates become their text
        JetFitSpec spec = def.FitSpec(static_cast<int>(i));
        // The third number is a set of bits: 1 for required, 4 for a key that may not be NULL, and
        // 2 in each case. A required field outside such a key passes 3, and one inside it 7.
        exprs += "jet_fit(" + src + ", " + std::to_string(spec.type) + ", " + std::to_string(spec.size) +
                 ", " + std::to_string((spec.required ? 1 : 0) | 2 | (spec.keyNotNull ? 4 : 0)) + ", " +
                 SqlQuoteText(spec.name) + ")";
    }
    JetExec(h, "INSERT INTO " + SqlQuoteName(scratch) + " (" + cols + ") SELECT " + exprs + " FROM " +
                   SqlQuoteName(old.name));
    // The order matters. The old table goes after its rows are copied, and takes its indexes with
    // it, which frees their names. The new table then gets its final name, and the indexes are
    // made last, because names carried over from the old definition would still be taken before
    // the drop.
    JetExec(h, "DROP TABLE " + SqlQuoteName(old.name));
    JetExec(h, "ALTER TABLE " + SqlQuoteName(scratch) + " RENAME TO " + SqlQuoteName(def.name));
    for (const std::string& s : def.IndexSql()) JetExec(h, s);
    def.updated = COleDateTime::GetCurrentTime().m_dt;
    db.Catalog().Store(h, def, old.name);
}

// Whether a new field can be added with ALTER TABLE ... ADD COLUMN, which leaves the rows where they are, and
// still give what a rebuild gives: existing rows read NULL (a Boolean 0), new rows take the field's default.
// ADD COLUMN gives existing rows the column's default, so a field with a default of its own is rebuilt, but a
// Boolean whose default is False. A counter may become the rowid (the table's key) and is always rebuilt.
bool AddsInPlace(const JetField& f) {
    if (f.IsCounter()) return false;
    // A Long with a default of 5 gives a non-empty text and is rebuilt; without a default it is
    // added in place.
    std::string def = JetDefaultSql(f);
    return f.type == dbBoolean ? def == "(0)" : def.empty();
}

// The source vector for unchanged fields: three fields give 0, 1, 2. Callers then append -1 for a
// new field or erase the entry of a dropped one.
std::vector<int> Identity(const JetTable& t) {
    std::vector<int> s;
    for (size_t i = 0; i < t.fields.size(); ++i) s.push_back(static_cast<int>(i));
    return s;
}

}  // namespace

// Works on the field in place and throws at the first thing refused. Name and type are checked
// first, because the size and attribute steps depend on a valid type.
void NormalizeField(JetField& f) {
    if (!JetIsValidName(f.name)) VrThrowDao(jet_err::kInvalidName, CString(f.name));
    if (!JetIsValidType(f.type)) VrThrowDao(jet_err::kInvalidFieldType);
    // The given size is checked before JetFieldSize replaces it, so a text width of 300 is refused
    // here.
    if ((f.type == dbText || f.type == dbBinary) && f.size > 255) VrThrowDao(jet_err::kInvalidArgument);
    if (f.type == dbText && f.size < 1) VrThrowDao(jet_err::kInvalidArgument);  // Jet's text is 1-255 wide
    f.size = JetFieldSize(f.type, f.size);
    f.attributes = JetFieldAttributes(f.type, f.attributes);
    if (f.type != dbText && f.type != dbMemo) f.allowZeroLength = false;
    JetDefaultSql(f);  // refuses a default the field cannot take
}

// ix must be an element of t.indexes, not a copy, because the loop knows it by its address. A copy
// would meet its own name in the table and be refused as kIndexExists.
void CheckIndex(const JetTable& t, const JetIndex& ix) {
    if (!JetIsValidName(ix.name)) VrThrowDao(jet_err::kInvalidName, CString(ix.name));
    if (ix.fields.empty()) VrThrowDao(jet_err::kNoFieldDefined);
    int same = 0, primaries = 0;
    for (const JetIndex& o : t.indexes) {
        if (&o == &ix) continue;
        same += VrCompareNoCase(o.name, ix.name) == 0;
        primaries += o.primary;
    }
    if (same) VrThrowDao(jet_err::kIndexExists);
    if (ix.primary && primaries) VrThrowDao(jet_err::kPrimaryExists);
    for (const JetIndexField& f : ix.fields) {
        int fi = t.FindField(f.name);
        if (fi < 0) VrThrowDao(jet_err::kItemNotFound);
        // Memo and long binary fields cannot be part of an index, so AlterField runs this check
        // again when a field changes type.
        short type = t.fields[static_cast<size_t>(fi)].type;
        if (type == dbMemo || type == dbLongBinary)
            throw CDaoException(3105,
                                "Invalid field definition '" + CString(f.name) + "' in definition of index.");
    }
}

// def is taken by value, because the fields are normalized and the indexes named in it before it
// is stored.
void CreateTable(CDaoDatabase& db, JetTable def) {
    if (!JetIsValidName(def.name) || JetIsHiddenTable(def.name))
        VrThrowDao(jet_err::kInvalidName, CString(def.name));
    if (db.GetCatalog().Find(def.name)) VrThrowDao(jet_err::kTableExists, CString(def.name));
    for (JetField& f : def.fields) NormalizeField(f);
    CheckFields(def);
    Atomically(db, [&] {
        NameIndexes(db, def);
        def.created = def.updated = COleDateTime::GetCurrentTime().m_dt;
        JetExec(db.GetHandle(), def.CreateSql(def.name));
        for (const std::string& s : def.IndexSql()) JetExec(db.GetHandle(), s);
        db.Catalog().Store(db.GetHandle(), def);
    });
}

void DropTable(CDaoDatabase& db, const std::string& name, long missingCode) {
    const JetTable& t = Existing(db, name, missingCode);
    // Copied because t lies in the catalogue entry that Remove takes away. It also gives the
    // stored spelling of the name, which may differ in case from the caller's.
    std::string real = t.name;
    Atomically(db, [&] {
        JetExec(db.GetHandle(), "DROP TABLE " + SqlQuoteName(real));
        db.Catalog().Remove(db.GetHandle(), real);
    });
}

void RenameTable(CDaoDatabase& db, const std::string& name, const std::string& newName) {
    const JetTable& t = Existing(db, name);
    if (!JetIsValidName(newName) || JetIsHiddenTable(newName))
        VrThrowDao(jet_err::kInvalidName, CString(newName));
    const JetTable* other = db.GetCatalog().Find(newName);
    // Finding the table itself is no clash: "roads" may become "Roads".
    if (other && other != &t) VrThrowDao(jet_err::kTableExists, CString(newName));
    JetTable def = t;
    def.name = newName;
    def.updated = COleDateTime::GetCurrentTime().m_dt;
    Atomically(db, [&] {
        sqlite3* h = db.GetHandle();
        // SQLite compares names without case: a change of case alone goes through a scratch name.
        JetExec(h, "ALTER TABLE " + SqlQuoteName(t.name) + " RENAME TO \"vr`rename\"");
        JetExec(h, "ALTER TABLE \"vr`rename\" RENAME TO " + SqlQuoteName(newName));
        db.Catalog().Store(h, def, t.name);
    });
}

void AddField(CDaoDatabase& db, const std::string& table, JetField f) {
    const JetTable& t = Existing(db, table);
    NormalizeField(f);
    if (t.FindField(f.name) >= 0) VrThrowDao(jet_err::kFieldExists, CString(f.name));
    JetTable def = t;
    std::vector<int> source = Identity(t);
    // fields and source grow together, so that source[i] belongs to def.fields[i] in Rebuild.
    def.fields.push_back(f);
    source.push_back(-1);
    if (!AddsInPlace(f)) return Atomically(db, [&] { Rebuild(db, t, def, source); });
    Atomically(db, [&] {
        sqlite3* h = db.GetHandle();
        JetExec(h, "ALTER TABLE " + SqlQuoteName(t.name) + " ADD COLUMN " + JetColumnSql(f));
        def.updated = COleDateTime::GetCurrentTime().m_dt;
        db.Catalog().Store(h, def, t.name);
    });
}

void DropField(CDaoDatabase& db, const std::string& table, const std::string& field) {
    const JetTable& t = Existing(db, table);
    int fi = t.FindField(field);
    if (fi < 0) VrThrowDao(jet_err::kItemNotFound);
    // An indexed field is refused, not taken out of its indexes; the index has to be dropped
    // first.
    for (const JetIndex& ix : t.indexes)
        for (const JetIndexField& k : ix.fields)
            if (VrCompareNoCase(k.name, field) == 0) VrThrowDao(jet_err::kFieldInIndex);
    if (t.fields.size() == 1) VrThrowDao(jet_err::kFieldInIndex);
    JetTable def = t;
    std::vector<int> source = Identity(t);
    // Both are erased at the same position: dropping field 1 of three leaves the sources 0 and 2.
    def.fields.erase(def.fields.begin() + fi);
    source.erase(source.begin() + fi);
    Atomically(db, [&] { Rebuild(db, t, def, source); });
}

void AlterField(CDaoDatabase& db, const std::string& table, const std::string& field, JetField f) {
    const JetTable& t = Existing(db, table);
    int fi = t.FindField(field);
    if (fi < 0) VrThrowDao(jet_err::kItemNotFound);
    NormalizeField(f);
    int other = t.FindField(f.name);
    // A match at fi is the field itself, so a new definition may keep its name or change only its
    // case.
    if (other >= 0 && other != fi) VrThrowDao(jet_err::kFieldExists, CString(f.name));
    JetTable def = t;
    std::string oldName = def.fields[static_cast<size_t>(fi)].name;
    def.fields[static_cast<size_t>(fi)] = f;
    // Indexes refer to fields by name, so they have to follow a rename before CheckIndex looks the
    // names up.
    for (JetIndex& ix : def.indexes)
        for (JetIndexField& k : ix.fields)
            if (VrCompareNoCase(k.name, oldName) == 0) k.name = f.name;
    for (const JetIndex& ix : def.indexes) CheckIndex(def, ix);
    Atomically(db, [&] {
        // This handler sits inside the savepoint's body, so the translated error still passes
        // through Atomically and rolls the rebuild back. Other errors go on unchanged.
        try {
            Rebuild(db, t, def, Identity(t));
        } catch (const CDaoException& e) {
            if (e.GetErrorCode() == jet_err::kTypeMismatch || e.GetErrorCode() == jet_err::kOverflow)
                VrThrowDao(jet_err::kConversion);
            throw;
        }
    });
}

void AddIndex(CDaoDatabase& db, const std::string& table, JetIndex ix) {
    const JetTable& t = Existing(db, table);
    // A primary key implies these flags whatever the caller gave; they are set before ix is copied
    // into def.
    if (ix.primary) {
        ix.unique = true;
        ix.required = true;
        ix.ignoreNulls = false;
    }
    JetTable def = t;
    def.indexes.push_back(ix);
    CheckIndex(def, def.indexes.back());
    Atomically(db, [&] {
        if (ix.primary || ix.required) {
            // Existing rows must already hold a key (before a rebuild, whose rowid would number them).
            for (const JetIndexField& k : ix.fields) {
                sqlite3_stmt* s = db.PrepareInternal("SELECT 1 FROM " + SqlQuoteName(t.name) + " WHERE " +
                                                     SqlQuoteName(k.name) + " IS NULL LIMIT 1");
                bool hasNull = sqlite3_step(s) == SQLITE_ROW;
                // Reset before the throw, so that no read is left open on the table while the
                // savepoint rolls back.
                sqlite3_reset(s);
                if (hasNull) VrThrowDao(jet_err::kIndexNull);
            }
        }
        // A new rowid field changes the table itself, which SQLite cannot do in place. Rebuild
        // also names the indexes and stores the definition, so nothing is left to do here.
        if (def.RowidField() != t.RowidField()) return Rebuild(db, t, def, Identity(t));
        NameIndexes(db, def);
        std::vector<std::string> sql = def.IndexSql();
        // IndexSql gives the statements of the whole table, and the older indexes exist already.
        // Only the statement that holds the new index's quoted name is run.
        for (const std::string& s : sql)
            if (!def.indexes.back().sqlName.empty() &&
                s.find(SqlQuoteName(def.indexes.back().sqlName)) != std::string::npos)
                JetExec(db.GetHandle(), s);
        def.updated = COleDateTime::GetCurrentTime().m_dt;
        db.Catalog().Store(db.GetHandle(), def);
    });
}

void DropIndex(CDaoDatabase& db, const std::string& table, const std::string& index) {
    const JetTable& t = Existing(db, table);
    int xi = t.FindIndex(index);
    if (xi < 0) VrThrowDao(jet_err::kItemNotFound);
    JetTable def = t;
    // Copied before the erase, since its SQLite name is needed for the DROP INDEX below.
    JetIndex gone = def.indexes[static_cast<size_t>(xi)];
    def.indexes.erase(def.indexes.begin() + xi);
    Atomically(db, [&] {
        if (def.RowidField() != t.RowidField()) return Rebuild(db, t, def, Identity(t));
        // An empty name means that SQLite has no separate index to drop.
        if (!gone.sqlName.empty()) JetExec(db.GetHandle(), "DROP INDEX " + SqlQuoteName(gone.sqlName));
        def.updated = COleDateTime::GetCurrentTime().m_dt;
        db.Catalog().Store(db.GetHandle(), def);
    });
}

}  // namespace jet_schema
