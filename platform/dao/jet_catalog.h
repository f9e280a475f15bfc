#pragma once
// The layer's own catalogue of Jet table definitions, kept in hidden tables of the SQLite file. SQLite knows
// storage classes and global index names only; Jet's types, sizes, field properties, per-table index names
// and dates live here, and every SQLite table and index is made from them.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/jet_value.h"

struct JetField {
    std::string name;
    short type = 0;
    long size = 0;
    long attributes = 0;  // as Jet reports them (JetFieldAttributes)
    bool required = false;
    bool allowZeroLength = false;
    std::string defaultValue;  // Jet's text: "0", "true", "\"######.#####\""
    std::string validationRule;
    std::string validationText;

    bool IsCounter() const { return (attributes & 0x10) != 0; }
};

struct JetIndexField {
    std::string name;
    bool descending = false;
};

struct JetIndex {
    std::string name;
    std::string sqlName;  // the SQLite index; empty when the key is the table's rowid
    std::vector<JetIndexField> fields;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool clustered = false;
};

struct JetTable {
    std::string name;
    long attributes = 0;
    double created = 0;
    double updated = 0;
    std::vector<JetField> fields;
    std::vector<JetIndex> indexes;

    int FindField(std::string_view name) const;
    int FindIndex(std::string_view name) const;
    // The field that is SQLite's rowid: the counter field, else the one Long field of an ascending primary
    // index; -1 when none.
    int RowidField() const;
    // What the field takes on a write, key rules included.
    JetFitSpec FitSpec(int field) const;
    // CREATE TABLE of this definition under sqliteName (a STRICT table).
    std::string CreateSql(const std::string& sqliteName) const;
    // CREATE INDEX statements of the indexes that are not the rowid (their sqlName must be set).
    std::vector<std::string> IndexSql() const;
};

// SQLite literal of a Jet default value fitted to the field, or "" when there is none; throws CDaoException
// 3075 when the text is not a constant Jet can take as a default.
std::string JetDefaultSql(const JetField& field);
// A column of a field that is not the table's rowid, as CREATE TABLE and ADD COLUMN take it.
std::string JetColumnSql(const JetField& field);

bool JetIsHiddenTable(std::string_view sqliteName);
// Jet's rules for object names: no . ! ` [ ], no control characters, no leading blank, 1 to 64 bytes.
bool JetIsValidName(std::string_view name);

class JetCatalog {
public:
    // Makes the hidden tables in a new file.
    static void CreateIn(sqlite3* db);
    // Reads the catalogue; throws 3343 when the file is not a database of this layer.
    void Load(sqlite3* db, const std::string& path);
    void Clear() {
        m_tables.clear();
        ++m_generation;
    }

    const JetTable* Find(std::string_view name) const;
    std::vector<const JetTable*> Tables() const;

    // Writes the definition (replacing what the catalogue held under oldName, or under its own name).
    void Store(sqlite3* db, const JetTable& table, std::string_view oldName = {});
    void Remove(sqlite3* db, std::string_view name);

    static std::string GetMeta(sqlite3* db, const char* key);
    static void SetMeta(sqlite3* db, const char* key, const std::string& value);
    // A fresh global name for a SQLite index.
    static std::string NewIndexName(sqlite3* db);

    // Changes whenever a definition changes, so that cached statements know they are stale.
    uint64_t Generation() const { return m_generation; }

private:
    std::map<std::string, JetTable> m_tables;  // by lower-case name
    uint64_t m_generation = 1;
};

// Runs one internal statement; throws CDaoException mapped from SQLite's error.
void JetExec(sqlite3* db, const std::string& sql);
// Lower-case ASCII key of a name.
std::string JetKey(std::string_view name);
