/*
 * Writes the cursor's rows through a buffer. AddNew or Edit fills m_buf and sets the edit mode,
 * SetValue stores fitted values there and marks them in m_dirty, and Update checks the buffer,
 * runs an INSERT or UPDATE and clears the mode. Delete skips the buffer and works by row id, while
 * Exclude only hides the row from the cursor. Statements are prepared at first use and kept in
 * members. After a write the key list is adjusted through AppendKey, MarkDeleted or m_keysStale,
 * and the block of rows already read is dropped.
 */
#include <algorithm>

#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/recordset.h"

namespace {

sqlite3_stmt* PrepareOwn(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) JetThrowSqlite(db, rc);
    return s;
}

// Runs a bound write; the statement is reset whatever happens.
void RunWrite(sqlite3* db, sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    // The result of the step is already in rc; a statement left without a reset could keep its
    // locks and could not be bound again.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) JetThrowSqlite(db, rc);
}

}  // namespace

void CDaoRecordset::CheckUpdatable() const {
    CheckOpen();
    if (!m_updatable || !m_pDatabase->CanUpdate()) VrThrowDao(jet_err::kReadOnly);
}

void CDaoRecordset::AddNew() {
    CheckUpdatable();
    DropEdit();
    // Only the fields listed in m_clockDefaults are evaluated again for each new row; the other
    // defaults are reused.
    for (size_t f : m_clockDefaults) m_defaults[f] = EvaluateDefault(f);
    m_buf = m_defaults;
    m_dirty.assign(m_table.fields.size(), 0);
    m_editMode = dbEditAdd;
}

void CDaoRecordset::Edit() {
    CheckUpdatable();
    // An earlier edit has to go before the row is copied: while a mode is set, Cell answers from
    // m_buf and not from the stored row. For the same reason the new mode is set last.
    DropEdit();
    CheckCurrent();
    // Fields that no column shows stay Null here. They are not dirty, so Update neither checks nor
    // writes them.
    m_buf.assign(m_table.fields.size(), JetValue());
    for (size_t c = 0; c < m_cols.size(); ++c)
        if (m_cols[c].field >= 0) m_buf[static_cast<size_t>(m_cols[c].field)] = Cell(static_cast<int>(c));
    m_dirty.assign(m_table.fields.size(), 0);
    m_editMode = dbEditInProgress;
}

void CDaoRecordset::CancelUpdate() {
    CheckOpen();
    if (m_editMode == dbEditNone) VrThrowDao(jet_err::kNoEditPending);
    m_editMode = dbEditNone;
}

const JetFitSpec& CDaoRecordset::UpdateSpec(size_t field) {
    // Both lists are built together, one entry per field, and again if the number of fields
    // differs. m_setSpecs holds the looser copies that SetValue uses.
    if (m_updateSpecs.size() != m_table.fields.size()) {
        m_updateSpecs.clear();
        m_setSpecs.clear();
        for (size_t f = 0; f < m_table.fields.size(); ++f) {
            m_updateSpecs.push_back(m_table.FitSpec(static_cast<int>(f)));
            JetFitSpec set = m_updateSpecs.back();
            set.required = set.keyNotNull = false;
            set.allowZeroLength = true;
            m_setSpecs.push_back(std::move(set));
        }
    }
    return m_updateSpecs.at(field);
}

const JetFitSpec& CDaoRecordset::SetSpec(size_t field) {
    // Called for its side effect of filling both lists.
    UpdateSpec(field);
    return m_setSpecs.at(field);
}

void CDaoRecordset::SetValue(int column, JetValue v, short srcType) {
    CheckOpen();
    if (column < 0 || static_cast<size_t>(column) >= m_cols.size()) VrThrowDao(jet_err::kItemNotFound);
    if (m_editMode == dbEditNone) VrThrowDao(jet_err::kNoEditPending);
    int f = m_cols[static_cast<size_t>(column)].field;
    // A negative field marks a column with no table field behind it, so there is nothing to write
    // to.
    if (f < 0) VrThrowDao(jet_err::kFieldNotUpdatable);
    // The type is fitted at once; Required and zero-length texts are Update's to refuse, as in Jet.
    if (v.kind != JetValue::Null) JetFit(SetSpec(static_cast<size_t>(f)), v, srcType);
    m_buf[static_cast<size_t>(f)] = std::move(v);
    m_dirty[static_cast<size_t>(f)] = 1;
}

void CDaoRecordset::SetFieldValue(int nIndex, const COleVariant& varValue) {
    SetValue(nIndex, JetFromVariant(varValue), JetTypeOfVariant(varValue.vt));
}

void CDaoRecordset::SetFieldValue(LPCTSTR lpszName, const COleVariant& varValue) {
    SetFieldValue(ColumnOrThrow(lpszName ? lpszName : ""), varValue);
}

// A null pointer is stored as an empty text, not as Null; SetFieldValueNull is the way to store a
// Null.
void CDaoRecordset::SetFieldValue(int nIndex, LPCTSTR lpszValue) {
    SetValue(nIndex, JetValue::FromText(lpszValue ? lpszValue : ""), dbText);
}

void CDaoRecordset::SetFieldValue(LPCTSTR lpszName, LPCTSTR lpszValue) {
    SetFieldValue(ColumnOrThrow(lpszName ? lpszName : ""), lpszValue);
}

void CDaoRecordset::SetFieldValueNull(int nIndex) {
    SetValue(nIndex, JetValue(), 0);
}

void CDaoRecordset::SetFieldValueNull(LPCTSTR lpszName) {
    SetFieldValueNull(ColumnOrThrow(lpszName ? lpszName : ""));
}

void CDaoRecordset::Update() {
    CheckOpen();
    if (m_editMode == dbEditNone) VrThrowDao(jet_err::kNoEditPending);
    CheckUpdatable();
    sqlite3* db = m_pDatabase->GetHandle();
    size_t nf = m_table.fields.size();
    // Jet's checks of the whole row: Required, zero-length texts, key fields.
    for (size_t f = 0; f < nf; ++f) {
        // In an edit only changed fields are checked, so an old value that breaks a rule does not
        // stop a change to another field.
        if (m_editMode == dbEditInProgress && !m_dirty[f]) continue;
        if (m_table.fields[f].IsCounter() && m_buf[f].kind == JetValue::Null) continue;
        JetFit(UpdateSpec(f), m_buf[f]);
    }
    if (m_editMode == dbEditAdd) {
        // A counter left Null is omitted from the INSERT, so that the database assigns it. For a
        // Null counter ID and fields Name and Age the statement names Name and Age with two marks.
        // A counter given a value goes through m_insert, which lists all fields; hence the two
        // kept statements.
        int counter = -1;
        for (size_t f = 0; f < nf; ++f)
            if (m_table.fields[f].IsCounter() && m_buf[f].kind == JetValue::Null)
                counter = static_cast<int>(f);
        sqlite3_stmt*& s = counter >= 0 ? m_insertCounter : m_insert;
        if (!s) {
            std::string names, marks;
            for (size_t f = 0; f < nf; ++f) {
                if (static_cast<int>(f) == counter) continue;
                names += (names.empty() ? "" : ", ") + SqlQuoteName(m_table.fields[f].name);
                marks += marks.empty() ? "?" : ", ?";
            }
            s = PrepareOwn(
                db, "INSERT INTO " + SqlQuoteName(m_table.name) + " (" + names + ") VALUES (" + marks + ")");
        }
        int k = 1;
        for (size_t f = 0; f < nf; ++f)
            if (static_cast<int>(f) != counter) JetBindValue(s, k++, m_buf[f], false);
        m_pDatabase->BeginWrite();
        RunWrite(db, s);
        m_pDatabase->EndWrite(1);
        int64_t key = sqlite3_last_insert_rowid(db);
        m_editMode = dbEditNone;
        AppendKey(key);
        // These three let MoveLast stand on the new row without reading it, for as long as
        // AddedRowStands agrees.
        m_addedKey = key;
        m_addedChanges = sqlite3_total_changes64(db);
        m_addedInTransaction = !sqlite3_get_autocommit(db);
    } else {
        CheckCurrent();
        size_t pos = static_cast<size_t>(m_pos);
        // One byte per field, used as the key of the kept UPDATE. With fields a, b, c and flags 0,
        // 1, 1 it sets b and c, and the row id takes the third mark. Another set of fields needs
        // another statement.
        std::string mask(m_dirty.begin(), m_dirty.end());
        bool any = std::find(m_dirty.begin(), m_dirty.end(), 1) != m_dirty.end();
        if (any) {
            if (!m_update || mask != m_updateMask) {
                sqlite3_finalize(m_update);
                // Cleared before preparing, because PrepareOwn may throw and the member must not
                // keep a finalized statement.
                m_update = nullptr;
                std::string set;
                for (size_t f = 0; f < nf; ++f)
                    if (m_dirty[f])
                        set += (set.empty() ? "" : ", ") + SqlQuoteName(m_table.fields[f].name) + " = ?";
                m_update = PrepareOwn(db, "UPDATE " + SqlQuoteName(m_table.name) + " SET " + set + " WHERE " +
                                              RowidSql() + " = ?");
                m_updateMask = mask;
            }
            int k = 1;
            for (size_t f = 0; f < nf; ++f)
                if (m_dirty[f]) JetBindValue(m_update, k++, m_buf[f], false);
            sqlite3_bind_int64(m_update, k, Key(pos));
            m_pDatabase->BeginWrite();
            RunWrite(db, m_update);
            // No row had this key any more. The edit is ended and the position marked before the
            // error, so the cursor does not offer the row again.
            if (sqlite3_changes(db) == 0) {
                m_pDatabase->EndWrite(1);
                m_editMode = dbEditNone;
                MarkDeleted(pos);
                VrThrowDao(jet_err::kRecordDeleted);
            }
            m_pDatabase->EndWrite(1);
            // The row id itself was changed: the position takes the new key in place, which needs
            // the keys as a list and not as a run. Keys 1, 2, 3 with 2 changed to 9 become 1, 9, 3
            // and are no longer sorted.
            if (m_rowidField >= 0 && m_dirty[static_cast<size_t>(m_rowidField)]) {
                ListKeys();
                m_keys[pos] = m_buf[static_cast<size_t>(m_rowidField)].i;
                // PositionOf judges this index by its size alone, and a replaced key leaves the
                // size as it was.
                m_posIndex.clear();
                if (m_kind == Kind::Table)
                    m_keysStale = true;
                else
                    m_keysSorted = m_keysSorted && std::is_sorted(m_keys.begin(), m_keys.end());
            }
            if (m_kind == Kind::Table && m_index >= 0) {
                for (const JetIndexField& f : m_table.indexes[static_cast<size_t>(m_index)].fields) {
                    int fi = m_table.FindField(f.name);
                    if (fi >= 0 && m_dirty[static_cast<size_t>(fi)]) m_keysStale = true;
                }
            }
        }
        m_editMode = dbEditNone;
    }
    InvalidateCache();
}

void CDaoRecordset::AppendKey(int64_t key) {
    m_posIndex.clear();
    // A run is stored as a first key and a count. With first key 1 and count 5 only key 6 extends
    // it; an empty run takes any key.
    if (m_keysRun && (m_runCount == 0 || key == m_runFirst + static_cast<int64_t>(m_runCount))) {
        // The next id of a run, as a counter gives it.
        bool atEnd = m_pos >= static_cast<int64_t>(m_runCount);
        if (m_runCount == 0) m_runFirst = key;
        ++m_runCount;
        m_deleted.push_back(false);
        // A cursor past the end stays past the end, so the added row does not become current by
        // itself.
        if (atEnd) m_pos = static_cast<int64_t>(m_runCount);
        return;
    }
    ListKeys();
    if (m_kind == Kind::Keyset || !m_keysSorted) {
        // A key set shows added rows at its end; a table cursor in another order than the row id sorts them
        // in before its next move.
        bool atEnd = m_pos >= static_cast<int64_t>(m_keys.size());
        if (!m_keys.empty() && key <= m_keys.back()) m_keysSorted = false;
        m_keys.push_back(key);
        m_deleted.push_back(false);
        if (atEnd) m_pos = static_cast<int64_t>(m_keys.size());
        if (m_kind == Kind::Table) m_keysStale = true;
        return;
    }
    // In keys 2, 4, 8 the key 5 goes in at position 2. A cursor on 8 moves from 2 to 3 to stay on
    // its row, and deleted positions from 2 on shift likewise.
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), key);
    size_t at = static_cast<size_t>(it - m_keys.begin());
    m_keys.insert(it, key);
    m_deleted.insert(m_deleted.begin() + static_cast<std::ptrdiff_t>(at), false);
    for (size_t& d : m_deletedAt)
        if (d >= at) ++d;
    if (m_pos >= static_cast<int64_t>(at)) ++m_pos;
}

void CDaoRecordset::Exclude() {
    CheckCurrent();
    if (m_kind == Kind::Stream) VrThrowDao(jet_err::kInvalidOperation);
    DropEdit();
    MarkDeleted(static_cast<size_t>(m_pos));
    InvalidateCache();
}

void CDaoRecordset::Delete() {
    CheckUpdatable();
    DropEdit();
    CheckCurrent();
    size_t pos = static_cast<size_t>(m_pos);
    sqlite3* db = m_pDatabase->GetHandle();
    if (!m_delete)
        m_delete =
            PrepareOwn(db, "DELETE FROM " + SqlQuoteName(m_table.name) + " WHERE " + RowidSql() + " = ?");
    sqlite3_bind_int64(m_delete, 1, Key(pos));
    m_pDatabase->BeginWrite();
    RunWrite(db, m_delete);
    // The row was already gone from the table. It is still marked and the cache dropped before the
    // error is thrown; m_pos stays, so the next move goes on from there.
    bool gone = sqlite3_changes(db) == 0;
    m_pDatabase->EndWrite(1);
    MarkDeleted(pos);
    InvalidateCache();
    if (gone) VrThrowDao(jet_err::kRecordDeleted);
}
