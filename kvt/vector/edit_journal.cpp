// The journal of pre-images: one journal table per dataset table, with the table's columns (no key, no rule,
// so that any row copies) and the save number. The table VrEditJournal maps each dataset table to its
// journal, whose own name needs no room beside the dataset's.
#include "kvt/vector/edit_journal.h"

#include <string>
#include <utility>
#include <vector>

#include "kvt/format/store_names.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_catalog.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"

namespace kvtvec {

using namespace kvtfmt;

namespace {

CString OwnerIs(const CString& table) {
    return CString(" WHERE [") + kJournalOwnerColumn + "] = " + JetQuoteText(table);
}

// The journal tables and the tables they serve.
std::vector<std::pair<CString, CString>> Journals(CDaoDatabase& db) {
    // The pairs are collected before they are returned, so callers can delete map rows and journal
    // tables while they walk the list.
    std::vector<std::pair<CString, CString>> out;
    if (!db.GetCatalog().Find(kJournalTable)) return out;
    CJetQuery query(db, CString("SELECT [") + kJournalOwnerColumn + "], [" + kJournalNameColumn + "] FROM [" +
                            kJournalTable + "]");
    while (query.Step()) {
        COleVariant owner = query.GetValue(0), name = query.GetValue(1);
        if (owner.vt == VT_BSTR && name.vt == VT_BSTR) out.emplace_back(owner.GetString(), name.GetString());
    }
    return out;
}

// The bracketed columns that the journal and its table share.
CString SharedColumns(const JetTable& table, const JetTable& journal) {
    CString columns;
    for (const JetField& f : journal.fields) {
        if (VrCompareNoCase(f.name, kJournalSaveColumn) == 0 || table.FindField(f.name) < 0) continue;
        if (!columns.IsEmpty()) columns += ", ";
        columns += JetBracket(f.name.c_str());
    }
    return columns;
}

// The journal of table, made (or widened by the fields the table gained) as needed.
CString JournalOf(CDaoDatabase& db, const CString& table) {
    const JetTable* owner = db.GetCatalog().Find(table.str());
    if (!owner) VrThrowDao(jet_err::kObjectNotFound, table);
    CString name;
    for (const auto& [served, journal] : Journals(db))
        if (served.CompareNoCase(table) == 0 && db.GetCatalog().Find(journal.str())) name = journal;
    if (name.IsEmpty()) {
        if (!db.GetCatalog().Find(kJournalTable)) {
            CDaoTableDef map(&db);
            map.Create(kJournalTable);
            map.CreateField(kJournalOwnerColumn, dbText, 64, 0);
            map.CreateField(kJournalNameColumn, dbText, 64, 0);
            map.Append();
            map.Close();
        }
        for (long n = 1; name.IsEmpty() || db.GetCatalog().Find(name.str()); ++n)
            name.Format("%s%ld", kJournalPrefix, n);
        CDaoTableDef journal(&db);
        journal.Create(name);
        journal.CreateField(kJournalSaveColumn, dbLong, 4, 0);
        journal.CreateField(kIDField, dbLong, 4, 0);
        CDaoIndexInfo byID;
        byID.m_strName = kJournalIndex;
        byID.SetFields({{kIDField, FALSE}, {kJournalSaveColumn, FALSE}});
        journal.CreateIndex(byID);
        journal.Append();
        journal.Close();
        db.Execute(CString("DELETE FROM [") + kJournalTable + "]" + OwnerIs(table), dbFailOnError);
        db.Execute(CString("INSERT INTO [") + kJournalTable + "] ([" + kJournalOwnerColumn + "], [" +
                       kJournalNameColumn + "]) VALUES (" + JetQuoteText(table) + ", " + JetQuoteText(name) +
                       ")",
                   dbFailOnError);
    }
    std::vector<const JetField*> missing;
    const JetTable* journal = db.GetCatalog().Find(name.str());
    for (const JetField& f : db.GetCatalog().Find(table.str())->fields)
        if (journal->FindField(f.name) < 0) missing.push_back(&f);
    if (!missing.empty()) {
        // Copies: the catalogue changes under the pointers as fields are added.
        std::vector<JetField> fields;
        for (const JetField* f : missing) fields.push_back(*f);
        CDaoTableDef def(&db);
        def.Open(name);
        for (const JetField& f : fields) def.CreateField(f.name.c_str(), f.type, f.size, 0);
        def.Close();
    }
    return name;
}

}  // namespace

// The test ignores case and wants at least one digit after the prefix and nothing else: vrundo12
// is a journal name, VrUndo and VrUndoA are not.
bool IsJournalTableName(const CString& name) {
    if (name.CompareNoCase(kJournalTable) == 0) return true;
    const std::string n = name.str(), prefix = kJournalPrefix;
    if (n.size() <= prefix.size() || VrCompareNoCase(n.substr(0, prefix.size()), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < n.size(); ++i)
        if (n[i] < '0' || n[i] > '9') return false;
    return true;
}

void JournalRows(CDaoDatabase& db, const CString& table, long save, const CString& filter, long id) {
    const CString journal = JournalOf(db, table);
    const CString columns =
        SharedColumns(*db.GetCatalog().Find(table.str()), *db.GetCatalog().Find(journal.str()));
    // Rows that hold a pre-image of this save already keep it, as do rows noted as absent at it: the first
    // is the saved state.
    CString held;
    held.Format("SELECT [%s] FROM %s WHERE ([%s] = %ld OR [%s] = %ld)", kIDField, JetBracket(journal).c_str(),
                kJournalSaveColumn, save, kJournalSaveColumn, -save);
    CString where = filter;
    if (id > 0) {
        CString one;
        one.Format("[%s] = %ld", kIDField, id);
        where = one;
        held += " AND " + one;
    }
    CString sql;
    sql.Format("INSERT INTO %s (%s, [%s]) SELECT %s, %ld FROM %s WHERE (%s) AND [%s] NOT IN (%s)",
               JetBracket(journal).c_str(), columns.c_str(), kJournalSaveColumn, columns.c_str(), save,
               JetBracket(table).c_str(), where.c_str(), kIDField, held.c_str());
    db.Execute(sql, dbFailOnError);
}

void JournalAbsentRow(CDaoDatabase& db, const CString& table, long save, long id) {
    const CString journal = JournalOf(db, table);
    CString sql;
    sql.Format("INSERT INTO %s ([%s], [%s]) VALUES (%ld, %ld)", JetBracket(journal).c_str(), kIDField,
               kJournalSaveColumn, id, -save);
    db.Execute(sql, dbFailOnError);
}

void ClearJournals(CDaoDatabase& db, long committed) {
    for (const auto& [table, journal] : Journals(db)) {
        if (!db.GetCatalog().Find(journal.str())) continue;
        CString sql;
        sql.Format("DELETE FROM %s WHERE [%s] <= %ld AND [%s] >= %ld", JetBracket(journal).c_str(),
                   kJournalSaveColumn, committed, kJournalSaveColumn, -committed);
        db.Execute(sql, dbFailOnError);
    }
}

long RestoreJournals(CDaoDatabase& db, long committed) {
    long restored = 0;
    for (const auto& [table, journal] : Journals(db)) {
        const JetTable* owner = db.GetCatalog().Find(table.str());
        const JetTable* pre = db.GetCatalog().Find(journal.str());
        if (owner && pre) {
            const CString columns = SharedColumns(*owner, *pre);
            // A later save's pre-image has its number, a row it notes as absent the number negated.
            CString later, present;
            later.Format("FROM %s WHERE [%s] > %ld OR [%s] < %ld", JetBracket(journal).c_str(),
                         kJournalSaveColumn, committed, kJournalSaveColumn, -committed);
            present.Format("FROM %s WHERE [%s] > %ld", JetBracket(journal).c_str(), kJournalSaveColumn,
                           committed);
            CJetQuery count(db, "SELECT Count(*) " + later);
            COleVariant n;
            if (count.Step()) n = count.GetValue(0);
            if (n.vt != VT_EMPTY && n.vt != VT_NULL && (n.ChangeType(VT_I4), n.lVal > 0)) {
                restored += n.lVal;
                db.Execute("DELETE FROM " + JetBracket(table) + " WHERE " + JetBracket(kIDField) +
                               " IN (SELECT " + JetBracket(kIDField) + " " + later + ")",
                           dbFailOnError);
                db.Execute("INSERT INTO " + JetBracket(table) + " (" + columns + ") SELECT " + columns + " " +
                               present,
                           dbFailOnError);
            }
            db.Execute("DELETE FROM " + JetBracket(journal), dbFailOnError);
            continue;
        }
        // The table went with its dataset: its journal goes too.
        if (pre) db.DeleteTableDef(journal);
        db.Execute(CString("DELETE FROM [") + kJournalTable + "]" + OwnerIs(table), dbFailOnError);
    }
    return restored;
}

void RenameJournalOwner(CDaoDatabase& db, const CString& from, const CString& to) {
    if (!db.GetCatalog().Find(kJournalTable)) return;
    db.Execute(CString("UPDATE [") + kJournalTable + "] SET [" + kJournalOwnerColumn +
                   "] = " + JetQuoteText(to) + OwnerIs(from),
               dbFailOnError);
}

}  // namespace kvtvec

#include "kvt/vector/kvt_dataset_vector_plus.h"

void CKvtDatasetVectorPlus::JournalRow(long id) {
    if (id > 0) Journal(CString(), id);
}

void CKvtDatasetVectorPlus::JournalRows(const CString& filter) {
    // The filter ends up inside brackets in the SQL, where an empty text would be a syntax error,
    // so an empty one becomes a condition that holds for all rows.
    Journal(filter.IsEmpty() ? CString("1 = 1") : filter, 0);
}

void CKvtDatasetVectorPlus::JournalAbsentRow(long id) {
    CDaoDatabase* db = GetDatabase();
    const long save = JournalSave();
    if (!db || save <= 0 || id <= 0) return;
    kvtvec::JournalAbsentRow(*db, GetTableName(), save, id);
    // Marks the ID as handled, so a later change of the new row in the same save does not store it
    // as a pre-image.
    m_Journaled.insert(id);
}

// The set of handled IDs is valid for one save number. As soon as the host reports another, the
// set is emptied; without a host the number is 0, which turns journaling off.
long CKvtDatasetVectorPlus::JournalSave() {
    CKvtVectorHost* host = Host();
    const long save = host ? host->GetEditSave() : 0;
    if (save != m_nJournalSave) {
        m_nJournalSave = save;
        m_Journaled.clear();
    }
    return save;
}

void CKvtDatasetVectorPlus::Journal(const CString& filter, long id) {
    CDaoDatabase* db = GetDatabase();
    const long save = JournalSave();
    if (!db || save <= 0) return;
    // Spares the database a statement when a row is changed repeatedly within a save. Filtered
    // calls do not fill the set, and the NOT IN test in the SQL catches their repeats.
    if (id > 0 && m_Journaled.count(id)) return;
    kvtvec::JournalRows(*db, GetTableName(), save, filter, id);
    // Noted after the call, so an exception from the database leaves the ID open for another try.
    if (id > 0) m_Journaled.insert(id);
}
