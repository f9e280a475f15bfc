/*
 * Runs one Jet SELECT as a cursor on a prepared SQLite statement. The constructor has the database
 * translate the text and split off its literals, settles a Jet type for each column, and binds the
 * literals through Reset. Step then moves row by row, and GetValue reads the current row using the
 * stored types, so it needs a Step that returned true.
 */
#include "platform/dao/jet_query.h"

#include "platform/dao/jet_error.h"

CJetQuery::CJetQuery(CDaoDatabase& db, const CString& sql) : m_db(db) {
    m_prepared = db.PrepareJet(sql, m_literals);
    if (m_prepared->plan.kind != JetStatementKind::Select) VrThrowDao(jet_err::kInvalidOperation);
    sqlite3_stmt* s = m_prepared->stmt;
    int n = sqlite3_column_count(s);
    for (int i = 0; i < n; ++i) {
        short type = 0;
        const char* table = sqlite3_column_table_name(s, i);
        const char* column = sqlite3_column_origin_name(s, i);
        // SQLite names a source table and column just for results that read a column directly;
        // expressions give null and fall through to the plan's hints, or stay 0.
        if (table && column) {
            if (const JetTable* t = db.GetCatalog().Find(table)) {
                int f = t->FindField(column);
                if (f >= 0) type = t->fields[static_cast<size_t>(f)].type;
            }
        }
        const std::vector<short>& hints = m_prepared->plan.resultTypes;
        if (!type && static_cast<size_t>(i) < hints.size()) type = hints[static_cast<size_t>(i)];
        m_types.push_back(type);
    }
    Reset();
}

void CJetQuery::Reset() {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes first.
    sqlite3_reset(m_prepared->stmt);
    JetBindPlan(m_prepared->stmt, m_prepared->plan, m_literals, m_bound);
}

bool CJetQuery::Step() {
    int rc = sqlite3_step(m_prepared->stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement is reset before the throw so that it does not stay active after a failed step.
    sqlite3_reset(m_prepared->stmt);
    JetThrowSqlite(m_db.GetHandle(), rc);
}

int CJetQuery::GetColumnCount() const {
    return static_cast<int>(m_types.size());
}

CString CJetQuery::GetColumnName(int column) const {
    const char* n = sqlite3_column_name(m_prepared->stmt, column);
    return n ? n : "";
}

short CJetQuery::GetColumnType(int column) const {
    if (column < 0 || column >= GetColumnCount()) VrThrowDao(jet_err::kItemNotFound);
    return m_types[static_cast<size_t>(column)];
}

COleVariant CJetQuery::GetValue(int column) const {
    // GetColumnType also checks the range, so a bad index throws before the statement is read.
    short type = GetColumnType(column);
    return JetToVariant(JetReadColumn(m_prepared->stmt, column), type);
}
