// Jet's DDL statements, parsed from tokens and run through the schema operations.
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_types.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_schema.h"

namespace {

// Reads one statement front to back with a single cursor, m_i. Each branch reads its tokens to the
// end and calls End before handing over to jet_schema, so a syntax error found here leaves the
// schema untouched. The catalogue lookups made earlier only read.
class Ddl {
public:
    // Both arguments are kept by reference, so the database and the token vector must outlive the
    // object. JetExecuteDdl meets this with a temporary that lives for one expression.
    Ddl(CDaoDatabase& db, const std::vector<JetToken>& t) : m_db(db), m_t(t) {}

    void Run() {
        if (Word("create")) {
            // UNIQUE is read before the object kind is known, so CREATE UNIQUE TABLE has to be
            // turned away by the !unique test below. It then ends in the same syntax error as an
            // unknown kind.
            bool unique = Word("unique");
            if (Word("index")) return CreateIndex(unique);
            if (!unique && Word("table")) return CreateTable();
            Fail(jet_err::kSyntaxCreateTable);
        }
        if (Word("alter")) return Alter();
        if (Word("drop")) return Drop();
        Fail(jet_err::kInvalidStatement);
    }

private:
    // Moves the cursor only on a match. Callers can therefore try one keyword after another
    // without backing up, and a call whose result is ignored, such as Word("column"), makes that
    // keyword optional.
    bool Word(const char* w) {
        if (m_i < m_t.size() && JetIsWord(m_t[m_i], w)) return ++m_i, true;
        return false;
    }
    bool Sym(const char* s) {
        if (m_i < m_t.size() && JetIsSymbol(m_t[m_i], s)) return ++m_i, true;
        return false;
    }
    [[noreturn]] void Fail(long code) { VrThrowDao(code); }
    // The caller passes the error code because the same missing name is reported differently by
    // CREATE, ALTER and DROP, and inside a field definition.
    std::string Name(long code) {
        if (m_i >= m_t.size() || !JetIsName(m_t[m_i])) Fail(code);
        return m_t[m_i++].text;
    }
    // Rejects tokens left over after a complete statement. It must run before the schema call, or
    // the change would be made and the error raised afterwards.
    void End(long code) {
        if (m_i != m_t.size()) Fail(code);
    }

    // A Jet type word with its size: TEXT(50), LONG, ...; fills type, size and the counter attribute.
    void Type(JetField& f, long code) {
        // The word goes through JetKey because the table below is in lower case and is compared
        // exactly.
        std::string w = JetKey(Name(code));
        struct Word {
            const char* w;
            short type;
        };
        static const Word kWords[] = {
            {"bit", dbBoolean},
            {"boolean", dbBoolean},
            {"logical", dbBoolean},
            {"yesno", dbBoolean},
            {"byte", dbByte},
            {"integer1", dbByte},
            {"tinyint", dbByte},
            {"short", dbInteger},
            {"smallint", dbInteger},
            {"integer2", dbInteger},
            {"long", dbLong},
            {"int", dbLong},
            {"integer", dbLong},
            {"integer4", dbLong},
            {"counter", dbLong},
            {"autoincrement", dbLong},
            {"currency", dbCurrency},
            {"money", dbCurrency},
            {"single", dbSingle},
            {"real", dbSingle},
            {"float4", dbSingle},
            {"ieeesingle", dbSingle},
            {"double", dbDouble},
            {"float", dbDouble},
            {"float8", dbDouble},
            {"ieeedouble", dbDouble},
            {"number", dbDouble},
            {"numeric", dbDouble},
            {"date", dbDate},
            {"datetime", dbDate},
            {"time", dbDate},
            {"timestamp", dbDate},
            {"binary", dbBinary},
            {"varbinary", dbBinary},
            {"text", dbText},
            {"varchar", dbText},
            {"char", dbText},
            {"string", dbText},
            {"alphanumeric", dbText},
            {"nvarchar", dbText},
            {"memo", dbMemo},
            {"longtext", dbMemo},
            {"note", dbMemo},
            {"longchar", dbMemo},
            {"longbinary", dbLongBinary},
            {"image", dbLongBinary},
            {"oleobject", dbLongBinary},
            {"general", dbLongBinary},
            {"guid", dbGUID},
            {"uniqueidentifier", dbGUID},
        };
        // Zero stands for "no word matched", which works because DAO's type codes start at 1. It
        // also wipes the old type when ALTER COLUMN passes in a copy of an existing field.
        f.type = 0;
        for (const Word& k : kWords)
            if (w == k.w) f.type = k.type;
        if (!f.type) Fail(code);
        // Both counter words map to dbLong like LONG does, so the attribute is what sets a counter
        // apart; JetField::IsCounter tests it.
        if (w == "counter" || w == "autoincrement") f.attributes = dbAutoIncrField;
        // TEXT without a size gets 255 and the other types get 0. A size in brackets then replaces
        // this: TEXT(50) ends with 50, plain TEXT with 255.
        f.size = f.type == dbText ? 255 : 0;
        if (Sym("(")) {
            // Only an integer literal is taken as a size, so TEXT(2.5) or TEXT() fails with the
            // caller's code.
            if (m_i >= m_t.size() || m_t[m_i].kind != JetTokKind::Number ||
                m_t[m_i].value.kind != JetValue::Int)
                Fail(code);
            f.size = static_cast<long>(m_t[m_i++].value.i);
            if (!Sym(")")) Fail(code);
        }
    }

    // [NOT NULL] after a field definition.
    void Constraints(JetField& f, long code) {
        // NULL must follow NOT. With neither word present nothing is consumed and required keeps
        // the value it came with, which is why Alter clears it first.
        if (Word("not")) {
            if (!Word("null")) Fail(code);
            f.required = true;
        }
    }

    void Alter() {
        if (!Word("table")) Fail(jet_err::kSyntaxAlterTable);
        std::string table = Name(jet_err::kSyntaxAlterTable);
        const JetTable* t = m_db.GetCatalog().Find(table);
        // An unknown table is reported here, ahead of any syntax error in the rest of the
        // statement.
        if (!t) VrThrowDao(jet_err::kObjectNotFound, CString(table));
        if (Word("alter")) {
            Word("column");
            std::string field = Name(jet_err::kSyntaxAlterTable);
            int fi = t->FindField(field);
            if (fi < 0) VrThrowDao(jet_err::kItemNotFound);
            // Starts from a copy of the stored field, so its name, default value and validation
            // texts carry over to the new definition.
            JetField f = t->fields[static_cast<size_t>(fi)];
            // Type only ever sets the counter attribute and Constraints only ever sets required,
            // so both are cleared first. Otherwise a counter changed to TEXT would remain a
            // counter, and a column restated without NOT NULL would stay required.
            f.attributes = 0;
            f.required = false;
            Type(f, jet_err::kSyntaxAlterTable);
            Constraints(f, jet_err::kSyntaxAlterTable);
            End(jet_err::kSyntaxAlterTable);
            return jet_schema::AlterField(m_db, t->name, field, f);
        }
        if (Word("add")) {
            Word("column");
            JetField f;
            f.name = Name(jet_err::kSyntaxAlterTable);
            Type(f, jet_err::kSyntaxAlterTable);
            Constraints(f, jet_err::kSyntaxAlterTable);
            End(jet_err::kSyntaxAlterTable);
            return jet_schema::AddField(m_db, t->name, f);
        }
        if (Word("drop")) {
            Word("column");
            std::string field = Name(jet_err::kSyntaxAlterTable);
            End(jet_err::kSyntaxAlterTable);
            return jet_schema::DropField(m_db, t->name, field);
        }
        Fail(jet_err::kSyntaxAlterTable);
    }

    void Drop() {
        if (Word("table")) {
            std::string table = Name(jet_err::kSyntaxDrop);
            End(jet_err::kSyntaxDrop);
            // The error code for a missing table is handed down, since DropTable does the lookup
            // itself.
            return jet_schema::DropTable(m_db, table, jet_err::kTableNotExist);
        }
        if (Word("index")) {
            std::string index = Name(jet_err::kSyntaxDrop);
            // Jet's index names are unique only within their table, so the statement has to name
            // the table too.
            if (!Word("on")) Fail(jet_err::kSyntaxDrop);
            std::string table = Name(jet_err::kSyntaxDrop);
            End(jet_err::kSyntaxDrop);
            if (!m_db.GetCatalog().Find(table)) VrThrowDao(jet_err::kObjectNotFound, CString(table));
            return jet_schema::DropIndex(m_db, table, index);
        }
        Fail(jet_err::kSyntaxDrop);
    }

    void CreateIndex(bool unique) {
        JetIndex ix;
        ix.unique = unique;
        ix.name = Name(jet_err::kSyntaxCreateTable);
        if (!Word("on")) Fail(jet_err::kSyntaxCreateTable);
        std::string table = Name(jet_err::kSyntaxCreateTable);
        if (!Sym("(")) Fail(jet_err::kSyntaxCreateTable);
        do {
            JetIndexField f;
            f.name = Name(jet_err::kSyntaxCreateTable);
            // ASC is the default and is consumed only so that it does not stop the field list; (a
            // DESC, b ASC) gives descending true, then false.
            if (Word("desc"))
                f.descending = true;
            else
                Word("asc");
            ix.fields.push_back(f);
        } while (Sym(","));
        if (!Sym(")")) Fail(jet_err::kSyntaxCreateTable);
        if (Word("with")) {
            // The options follow one another without commas until the tokens run out. The loop
            // body runs at least once, so WITH and nothing after it is a syntax error.
            do {
                if (Word("primary"))
                    ix.primary = true;
                else if (Word("disallow") && Word("null"))
                    ix.required = true;
                else if (Word("ignore") && Word("null"))
                    ix.ignoreNulls = true;
                else
                    Fail(jet_err::kSyntaxCreateTable);
            } while (m_i < m_t.size());
        }
        End(jet_err::kSyntaxCreateTable);
        if (!m_db.GetCatalog().Find(table)) VrThrowDao(jet_err::kObjectNotFound, CString(table));
        jet_schema::AddIndex(m_db, table, ix);
    }

    void CreateTable() {
        JetTable def;
        def.name = Name(jet_err::kSyntaxCreateTable);
        if (!Sym("(")) Fail(jet_err::kSyntaxCreateTable);
        do {
            JetField f;
            f.name = Name(jet_err::kSyntaxFieldDefinition);
            Type(f, jet_err::kSyntaxFieldDefinition);
            Constraints(f, jet_err::kSyntaxFieldDefinition);
            if (Word("primary")) {
                if (!Word("key")) Fail(jet_err::kSyntaxFieldDefinition);
                // PRIMARY KEY after a field becomes a one-field ascending index that is also
                // unique and required. It goes into def.indexes, so the table and its key reach
                // jet_schema::CreateTable in one definition.
                JetIndex ix;
                ix.name = "PrimaryKey";
                ix.primary = ix.unique = ix.required = true;
                ix.fields.push_back({f.name, false});
                def.indexes.push_back(ix);
            }
            def.fields.push_back(f);
        } while (Sym(","));
        if (!Sym(")")) Fail(jet_err::kSyntaxCreateTable);
        End(jet_err::kSyntaxCreateTable);
        jet_schema::CreateTable(m_db, def);
    }

    CDaoDatabase& m_db;
    const std::vector<JetToken>& m_t;
    size_t m_i = 0;
};

}  // namespace

void JetExecuteDdl(CDaoDatabase& db, const std::vector<JetToken>& tokens) {
    Ddl(db, tokens).Run();
}
