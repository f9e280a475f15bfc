#pragma once
// A forward-only cursor over a Jet SELECT, with values in the Jet types of their columns. The recordsets are
// built on the same pieces; tests and statistics read single answers through it.
#include <memory>
#include <vector>

#include "platform/dao/dao_database.h"

class CJetQuery {
public:
    // Translates and prepares the statement (3065-style refusals and syntax errors are thrown here).
    CJetQuery(CDaoDatabase& db, const CString& sql);
    CJetQuery(const CJetQuery&) = delete;
    CJetQuery& operator=(const CJetQuery&) = delete;

    // Moves to the next row; false after the last.
    bool Step();
    // Starts again before the first row.
    void Reset();

    int GetColumnCount() const;
    CString GetColumnName(int column) const;
    // The Jet type of a column: that of the table column it reads, or the one the statement decides
    // (Count as Long, Avg as Double, Min/Max of a column in its type); 0 when the value decides.
    short GetColumnType(int column) const;
    COleVariant GetValue(int column) const;

private:
    CDaoDatabase& m_db;
    std::vector<JetValue> m_literals;
    std::unique_ptr<JetPrepared> m_prepared;
    std::vector<short> m_types;
    std::vector<JetValue> m_bound;
};
