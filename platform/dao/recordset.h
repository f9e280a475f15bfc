#pragma once
// A Jet cursor over a table (open type 1), a key set fixed at open whose values are fetched by key (2), a
// materialised result (4), or a forward-only stream (option 256). See docs/dao-recordsets.md.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dao/dao_database.h"

class CDaoTableDef;

constexpr int AFX_DAO_USE_DEFAULT_TYPE = -1;
// Find directions.
constexpr int AFX_DAO_NEXT = 1;
constexpr int AFX_DAO_PREV = 2;
constexpr int AFX_DAO_FIRST = 3;
constexpr int AFX_DAO_LAST = 4;
// Edit modes.
constexpr int dbEditNone = 0;
constexpr int dbEditInProgress = 1;
constexpr int dbEditAdd = 2;

class CDaoRecordset {
public:
    // Row ids read by one statement of a read-ahead.
    static constexpr int kFetchManyKeys = 64;

    explicit CDaoRecordset(CDaoDatabase* pDatabase = nullptr);
    virtual ~CDaoRecordset();
    CDaoRecordset(const CDaoRecordset&) = delete;
    CDaoRecordset& operator=(const CDaoRecordset&) = delete;

    // lpszSQL is a Jet SELECT or a table name. m_strFilter and m_strSort are applied when set.
    virtual void Open(int nOpenType = AFX_DAO_USE_DEFAULT_TYPE, LPCTSTR lpszSQL = nullptr, int nOptions = 0);
    virtual void Open(CDaoTableDef* pTableDef, int nOpenType = dbOpenTable, int nOptions = 0);
    virtual void Close();
    BOOL IsOpen() const { return m_open; }
    // Runs the query again (with the present filter and sort) and stands on the first row.
    virtual void Requery();

    short GetType() const { return static_cast<short>(m_type); }
    CString GetSQL() const { return m_sql; }
    CString GetName() const { return m_name; }

    BOOL IsBOF() const;
    BOOL IsEOF() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrev();
    void Move(long lRows);
    // 0-based position among the rows that are not deleted; -1 without a current row.
    long GetAbsolutePosition() const;
    long GetRecordCount() const;

    BOOL FindFirst(LPCTSTR lpszFilter) { return Find(AFX_DAO_FIRST, lpszFilter); }
    BOOL FindLast(LPCTSTR lpszFilter) { return Find(AFX_DAO_LAST, lpszFilter); }
    BOOL FindNext(LPCTSTR lpszFilter) { return Find(AFX_DAO_NEXT, lpszFilter); }
    BOOL FindPrev(LPCTSTR lpszFilter) { return Find(AFX_DAO_PREV, lpszFilter); }
    // A Jet condition, searched in cursor order; not found leaves the current row as it was.
    virtual BOOL Find(long lFindType, LPCTSTR lpszFilter);

    // Table cursors only. Index names compare without case.
    void SetCurrentIndex(LPCTSTR lpszIndex);
    CString GetCurrentIndex() const;
    // Comparison "=", "<", "<=", ">", ">=" on the leading fields of the current index.
    BOOL Seek(LPCTSTR lpszComparison, COleVariant* pKey1, COleVariant* pKey2 = nullptr,
              COleVariant* pKey3 = nullptr);
    BOOL Seek(LPCTSTR lpszComparison, COleVariant* pKeyArray, WORD nKeys);

    // Places a table cursor or a dynaset on the row whose key (the row id of the table it reads) is key,
    // by a search of its key set; column names the field that must be that row id ("Table.Field" or
    // "Field"). 1 found (the cursor stands on the row, a pending edit dropped), 0 the cursor has no such row
    // (its position unchanged), -1 the cursor holds no keys of that field.
    int SeekKey(LPCTSTR column, int64_t key);
    // Whether a table cursor or dynaset holds the row of key read already, so that SeekKey on it reads
    // nothing.
    bool HoldsKey(int64_t key);
    // Whether the cursor reads its rows by key, so that ReadAhead can serve it.
    bool ReadsByKey() const {
        return m_open && (m_kind == Kind::Table || m_kind == Kind::Keyset) && m_rowidField >= 0;
    }
    // Reads the rows of the keys that the caller will seek next (SeekKey), in key order, a block of them
    // through one statement; keys the cursor does not hold are passed over. Rows of keys that lie close
    // together are left to the walk's own blocks.
    void ReadAhead(const int64_t* keys, size_t count);

    // The rows a filtered dynaset read along with its keys at open, to be handed to another cursor over the
    // same table (a table cursor opened after it) so that their values are not read twice.
    struct KeptRows {
        std::string table;
        std::vector<std::string> fields;  // the table's field of each column
        std::vector<int64_t> keys;
        std::vector<JetValue> cells;  // a row of fields.size() values for each key
        int64_t changes = -1;         // the database's change count when they were read
    };
    // Moves out the rows the dynaset read at open when it still holds all of them unchanged; else empty.
    KeptRows TakeKeptRows();
    // Holds the rows of the keys this cursor has as if read ahead, so that placing the cursor on them reads
    // nothing; rows of another table, or read before the database last changed, are let go.
    void AdoptRows(KeptRows rows);

    short GetFieldCount() const;
    void GetFieldInfo(int nIndex, CDaoFieldInfo& fieldinfo, DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO) const;
    void GetFieldInfo(LPCTSTR lpszName, CDaoFieldInfo& fieldinfo,
                      DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO) const;
    COleVariant GetFieldValue(int nIndex) const;
    COleVariant GetFieldValue(LPCTSTR lpszName) const;
    void GetFieldValue(int nIndex, COleVariant& varValue) const;
    void GetFieldValue(LPCTSTR lpszName, COleVariant& varValue) const { varValue = GetFieldValue(lpszName); }
    void SetFieldValue(int nIndex, const COleVariant& varValue);
    void SetFieldValue(LPCTSTR lpszName, const COleVariant& varValue);
    void SetFieldValue(int nIndex, LPCTSTR lpszValue);
    void SetFieldValue(LPCTSTR lpszName, LPCTSTR lpszValue);
    void SetFieldValueNull(int nIndex);
    void SetFieldValueNull(LPCTSTR lpszName);

    void AddNew();
    void Edit();
    void Update();
    void CancelUpdate();
    void Delete();
    // Takes the current row out of the cursor's rows, as Delete does, but leaves it in the table: for a row
    // that an update made stop meeting the cursor's query. Not for a forward-only cursor.
    void Exclude();
    int GetEditMode() const { return m_editMode; }

    BOOL CanUpdate() const;
    BOOL CanAppend() const { return CanUpdate(); }
    BOOL CanTransact() const { return IsOpen(); }
    BOOL CanScroll() const { return IsOpen() && !m_forwardOnly; }

    CDaoDatabase* m_pDatabase;
    CString m_strFilter;
    CString m_strSort;

private:
    struct Column {
        std::string name;    // as the cursor names it ("T.F" when a join has two of one name)
        std::string table;   // the table it reads, or empty
        std::string origin;  // the table's column, or empty for an expression
        short type = 0;
        int field = -1;  // the field of the updatable table
        std::string qualified;
    };
    enum class Kind { Table, Keyset, Rows, Stream };

    void OpenTable(const std::string& name, int options);
    void OpenQuery(int type, const std::string& source, int options);
    void Reset();
    void CheckOpen() const {
        if (!m_open) VrThrowDao(jet_err::kObjectInvalid);
    }
    void ReadColumns(sqlite3_stmt* stmt, int first, const std::vector<short>& hints);
    // Reads the key set of a dynaset; with keep, the statement reads each key's row after it (as a
    // materialised result does), and the rows are held as the block while they fit in it.
    void ReadKeys(sqlite3_stmt* stmt, bool keep);
    // Makes every column one the block reads.
    void WantAllColumns() const;
    void BuildTableKeys();
    void Materialise(sqlite3_stmt* stmt, int first);
    // The columns the fetch statements read, those asked for so far; the statements are made afresh.
    void PrepareFetch() const;
    // The statement that reads those columns by row id: from a row on, one row, or kFetchManyKeys rows.
    enum class FetchKind { Range, One, Many };
    sqlite3_stmt* FetchStatement(FetchKind kind) const;
    void LoadDefaults();
    JetValue EvaluateDefault(size_t field);
    static std::string SqlBracket(const std::string& name);
    // The SQLite name of the row id of the table read.
    std::string RowidSql() const;
    int FindColumn(std::string_view name) const;
    int ColumnOrThrow(std::string_view name) const;

    // Position.
    size_t RowCount() const { return m_kind == Kind::Rows ? m_rowCount : KeyCount(); }
    size_t KeyCount() const { return m_keysRun ? m_runCount : m_keys.size(); }
    int64_t Key(size_t pos) const { return m_keysRun ? m_runFirst + static_cast<int64_t>(pos) : m_keys[pos]; }
    // Before the key set changes or is searched: a run becomes a list.
    void ListKeys();
    // A dynaset over a whole table in row id order whose ids have no gaps holds them as one run, found
    // without reading the rows; false when the ids have gaps.
    bool KeysAsRun();
    // The order text (an ORDER BY clause or a sort) is the row id ascending; an empty one is.
    bool InRowidOrder(const std::string& order) const;
    size_t LiveCount() const { return RowCount() - m_deletedAt.size(); }
    bool IsDeleted(size_t pos) const { return pos < m_deleted.size() && m_deleted[pos]; }
    void MarkDeleted(size_t pos);
    // The next row from pos (exclusive) in direction dir that is not deleted; -1 or RowCount() at the end.
    int64_t Step(int64_t pos, int dir);
    // Step and Refresh for a move: one that throws leaves the cursor past the end in direction dir.
    int64_t StepOrEnd(int64_t pos, int dir);
    void RefreshOrEnd(int dir);
    void EndAfterFailure(int dir);
    // A table cursor's added rows take their places in index order.
    void Refresh();
    int64_t PositionOf(int64_t key);
    bool AddedRowStands() const;
    void DropEdit();
    bool HasCurrent() const;
    void CheckCurrent() const;
    bool StreamNext();

    // Values of the current row.
    const JetValue& Cell(int column) const;
    // Makes sure the block cache holds pos; false when its row no longer exists.
    bool Fetch(size_t pos) const;
    // The block's slot of pos, when the block holds it.
    bool BlockSlot(size_t pos, size_t& slot) const;
    bool FetchMissed(size_t pos, int64_t changes) const;
    void FetchBlock(size_t first, size_t count) const;
    // Reads the rows of the keys k[0, count) into the block's slots from 0, many keys a statement.
    void FetchMany(const int64_t* k, size_t count) const;
    // Makes room for a block of count rows, none read yet.
    void StartBlock(size_t count) const;
    // Reads the fetch statement's current row into the block's slot.
    void ReadRow(sqlite3_stmt* s, size_t slot, int64_t key) const;
    // Adds a column to those the block reads; the cache is read again.
    void WantColumn(size_t column) const;
    void InvalidateCache() const {
        m_blockCount = 0;
        m_blockAt.clear();
    }

    // Editing.
    // What a field of the table takes on Update, and what a value set into it is fitted to at once (Required
    // and zero-length texts left to Update); kept for the cursor's table.
    const JetFitSpec& UpdateSpec(size_t field);
    const JetFitSpec& SetSpec(size_t field);
    void CheckUpdatable() const;
    void SetValue(int column, JetValue v, short srcType);
    void AppendKey(int64_t key);

    // Finding.
    const std::unordered_set<int64_t>& Matches(const std::string& criteria);

    bool m_open = false;
    int m_type = 0;
    Kind m_kind = Kind::Rows;
    bool m_forwardOnly = false;
    bool m_updatable = false;
    CString m_sql;
    CString m_name;
    std::string m_source;  // what Open was given
    int m_options = 0;

    JetTable m_table;  // the table read when updatable, or a table cursor's table
    int m_rowidField = -1;
    int m_index = -1;  // current index of a table cursor
    std::vector<Column> m_cols;
    std::vector<JetValue> m_defaults;     // by table field
    std::vector<size_t> m_clockDefaults;  // fields whose default is evaluated on each AddNew

    // Key set (table and key-set cursors), in cursor order: m_keys, or while m_keysRun the run of m_runCount
    // ids from m_runFirst.
    std::vector<int64_t> m_keys;
    bool m_keysRun = false;
    int64_t m_runFirst = 0;
    size_t m_runCount = 0;
    std::vector<bool> m_deleted;
    std::vector<size_t> m_deletedAt;  // sorted
    bool m_keysSorted = false;        // keys ascend (rowid order)
    bool m_keysStale = false;         // a table cursor's added rows are not yet in index order
    std::vector<std::pair<int64_t, size_t>> m_posIndex;  // key to position, when keys are not sorted

    // Materialised rows.
    std::vector<JetValue> m_cells;
    size_t m_rowCount = 0;

    // Stream.
    std::unique_ptr<JetPrepared> m_stream;
    std::vector<JetValue> m_streamLiterals;
    std::vector<JetValue> m_streamBound;
    bool m_streamRow = false;
    bool m_streamDone = false;
    size_t m_streamSeen = 0;

    std::string m_keyColumn;  // the last column SeekKey found to be the row id

    int64_t m_pos = -1;   // -1 before the first row, RowCount() after the last
    bool m_lost = false;  // a Seek found nothing: there is no current row

    // Block cache of a key set: rows [m_blockFirst, m_blockFirst + m_blockCount), or the rows at the
    // ascending positions m_blockAt when it was read ahead for scattered keys, holding only the columns read
    // so far (m_fetchSlot gives each one's column in the fetch statements, -1 when not read yet).
    mutable size_t m_blockFirst = 0;
    mutable size_t m_blockCount = 0;
    mutable std::vector<JetValue> m_blockCells;
    mutable std::vector<char> m_blockFound;
    mutable std::vector<size_t> m_blockAt;
    mutable size_t m_blockSlot = 0;            // the slot of the row fetched last
    mutable std::vector<int64_t> m_blockKeys;  // the block's keys while the key set is a run
    mutable int64_t m_blockChanges = -1;
    // The row this cursor added last, with the database's change count and transaction state right after:
    // while they hold, the row is known to be there without reading it.
    int64_t m_addedKey = 0;
    int64_t m_addedChanges = -1;
    bool m_addedInTransaction = false;
    mutable int64_t m_lastFetched = -2;
    mutable size_t m_blockRows = 0;  // rows of the next block of a walk; it grows while the walk goes on
    mutable std::vector<int> m_fetchSlot;
    mutable std::vector<std::pair<size_t, int>> m_fetchList;  // (column, statement column) of those read
    mutable sqlite3_stmt* m_fetchRange = nullptr;
    mutable sqlite3_stmt* m_fetchOne = nullptr;
    mutable sqlite3_stmt* m_fetchMany = nullptr;  // kFetchManyKeys row ids at once
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_insertCounter = nullptr;  // leaves the counter to the database
    sqlite3_stmt* m_update = nullptr;
    std::string m_updateMask;  // the fields m_update sets
    sqlite3_stmt* m_delete = nullptr;

    std::vector<JetFitSpec> m_updateSpecs;  // by table field, made when first needed
    std::vector<JetFitSpec> m_setSpecs;

    // Edit buffer over the table's fields.
    int m_editMode = dbEditNone;
    std::vector<JetValue> m_buf;
    std::vector<char> m_dirty;

    // Find: the statement and filter the cursor was opened with, and the rows that meet the last criteria.
    std::string m_findBase;
    std::string m_findFilter;
    bool m_findKeys = false;
    std::string m_findCriteria;
    int64_t m_findChanges = -1;
    std::unordered_set<int64_t> m_findSet;
};
