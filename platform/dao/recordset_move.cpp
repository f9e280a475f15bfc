/*
 * Moves the cursor, reads its values and finds rows by criteria, index or key. Table and Keyset
 * cursors hold row ids and read rows in blocks: Cell asks Fetch, which answers from the current
 * block or has FetchMissed load another through FetchBlock. A Stream steps its statement and keeps
 * one row, and other cursors answer from m_cells. m_pos runs from -1, before the first row, to
 * RowCount(), past the last, and m_lost says that a Seek left no current row. A block counts only
 * while the connection's total of changed rows equals m_blockChanges, and key lookups go through
 * PositionOf.
 */
#include <algorithm>

#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/recordset.h"
#include "platform/dao/recordset_sql.h"

namespace {

// Rows of the first block of a walk; each block that follows the last doubles, up to kBlockCells values.
constexpr size_t kBlockFirst = 16;
constexpr size_t kBlockCells = 16384;

// Reads a column into v, keeping the capacity of its text.
void ReadInto(sqlite3_stmt* s, int c, JetValue& v) {
    JetReadValueInto(sqlite3_column_value(s, c), v);
}

// One read transaction over several statements on a connection that has none open: outside a transaction
// every statement takes and drops the file's shared lock and looks for a hot journal, which costs more than
// reading a row by its key.
class ReadTransaction {
public:
    // Inside a transaction of the caller m_db stays null and the destructor does nothing, so that
    // transaction is neither ended nor nested. The same holds if BEGIN fails: the reads then run
    // without a common transaction.
    explicit ReadTransaction(sqlite3* db) : m_db(sqlite3_get_autocommit(db) ? db : nullptr) {
        if (m_db && sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) m_db = nullptr;
    }
    ~ReadTransaction() {
        // If COMMIT fails, the rollback keeps the connection from staying inside a transaction.
        if (m_db && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* m_db;
};

}  // namespace

void CDaoRecordset::MarkDeleted(size_t pos) {
    // A position may enter m_deletedAt only once, since GetAbsolutePosition counts its entries.
    // The list is kept sorted for the same search.
    if (IsDeleted(pos)) return;
    m_deleted[pos] = true;
    m_deletedAt.insert(std::upper_bound(m_deletedAt.begin(), m_deletedAt.end(), pos), pos);
}

bool CDaoRecordset::BlockSlot(size_t pos, size_t& slot) const {
    // A block has two forms. With m_blockAt empty it covers consecutive positions from
    // m_blockFirst; otherwise m_blockAt lists the positions in ascending order, one per slot.
    if (m_blockAt.empty()) {
        // A position before the block wraps to a huge unsigned number, so one comparison tests
        // both ends. With first 32 and count 16, position 40 gives slot 8, and 31 fails.
        slot = pos - m_blockFirst;
        return slot < m_blockCount;
    }
    // Rows read ahead are asked for in order: the slot of the last one or the next first.
    for (size_t s = m_blockSlot; s < m_blockSlot + 2 && s < m_blockAt.size(); ++s) {
        if (m_blockAt[s] == pos) {
            slot = s;
            return true;
        }
    }
    auto it = std::lower_bound(m_blockAt.begin(), m_blockAt.end(), pos);
    if (it == m_blockAt.end() || *it != pos) return false;
    slot = static_cast<size_t>(it - m_blockAt.begin());
    return true;
}

// Returns whether the row exists, and leaves its slot in m_blockSlot for Cell. Any row changed
// through this connection alters the total and so makes the block out of date.
bool CDaoRecordset::Fetch(size_t pos) const {
    int64_t changes = sqlite3_total_changes64(m_pDatabase->GetHandle());
    size_t slot = 0;
    if (changes != m_blockChanges || !BlockSlot(pos, slot)) return FetchMissed(pos, changes);
    m_lastFetched = static_cast<int64_t>(pos);
    m_blockSlot = slot;
    return m_blockFound[slot] != 0;
}

bool CDaoRecordset::FetchMissed(size_t pos, int64_t changes) const {
    if (changes != m_blockChanges) InvalidateCache();
    size_t slot = 0;
    if (!BlockSlot(pos, slot)) {
        size_t n = KeyCount();
        int64_t p = static_cast<int64_t>(pos);
        const bool range = m_blockAt.empty();
        // A position just past or just before the block means that a walk goes on in that
        // direction.
        bool after = range && m_blockCount && pos == m_blockFirst + m_blockCount;
        bool before = range && m_blockCount && pos + 1 == m_blockFirst;
        // The row limit falls as columns grow: 4 columns allow 4096 rows, while 2000 columns would
        // allow 8 and are raised to 16.
        size_t limit = std::max<size_t>(kBlockFirst, kBlockCells / std::max<size_t>(m_cols.size(), 1));
        // A walk from position 0 reads rows 0 to 15, then 32 rows from 16 to 47, then 64, up to
        // the limit. Anything else starts again at the small size.
        m_blockRows = after || before ? std::min(m_blockRows * 2, limit) : std::min(kBlockFirst, limit);
        // A long walk reads each page once: the pages its earlier blocks left in the cache are let go, so
        // that walking a large table does not fill the cache with it.
        if ((after || before) && m_blockRows == limit) m_pDatabase->ReleasePages();
        if (after || m_lastFetched == p - 1) {
            FetchBlock(pos, std::min(m_blockRows, n - pos));
        } else if (before || m_lastFetched == p + 1) {
            // A backward block ends at pos. With 32 rows and pos 100 it starts at 69; with pos 5
            // it starts at 0 and holds 6 rows.
            size_t first = pos + 1 >= m_blockRows ? pos + 1 - m_blockRows : 0;
            FetchBlock(first, pos - first + 1);
        } else {
            // A jump says nothing about the next request, so only the one row is read.
            FetchBlock(pos, 1);
        }
        m_blockChanges = changes;
        slot = pos - m_blockFirst;
    }
    m_lastFetched = static_cast<int64_t>(pos);
    m_blockSlot = slot;
    return m_blockFound[slot] != 0;
}

// Finds the next live row from pos in direction dir, without moving the cursor. Running out gives
// -1 or RowCount(), the same values m_pos uses for the two ends. With three rows and position 1
// deleted, a step from 0 gives 2.
int64_t CDaoRecordset::Step(int64_t pos, int dir) {
    int64_t n = static_cast<int64_t>(RowCount());
    for (pos += dir; pos >= 0 && pos < n; pos += dir) {
        size_t p = static_cast<size_t>(pos);
        if (IsDeleted(p)) continue;
        // A row another statement removed is skipped as a deleted one.
        if ((m_kind == Kind::Keyset || m_kind == Kind::Table) && !Fetch(p)) {
            MarkDeleted(p);
            continue;
        }
        return pos;
    }
    return pos < 0 ? -1 : n;
}

// A row that cannot be read (a damaged page) ends the walk in its direction, so that a loop that moves
// until the end stops.
void CDaoRecordset::EndAfterFailure(int dir) {
    // The position is set to the end the walk was heading for, so IsEOF or IsBOF becomes true
    // although the error still reaches the caller.
    m_pos = dir > 0 ? static_cast<int64_t>(RowCount()) : -1;
    m_lost = false;
}

void CDaoRecordset::RefreshOrEnd(int dir) {
    try {
        Refresh();
    } catch (const CDaoException&) {
        EndAfterFailure(dir);
        throw;
    }
}

int64_t CDaoRecordset::StepOrEnd(int64_t pos, int dir) {
    try {
        return Step(pos, dir);
    } catch (const CDaoException&) {
        EndAfterFailure(dir);
        throw;
    }
}

void CDaoRecordset::DropEdit() {
    // Unlike CancelUpdate this does not object when no edit is pending, so moves can call it
    // freely.
    m_editMode = dbEditNone;
}

bool CDaoRecordset::HasCurrent() const {
    if (!m_open || m_lost) return false;
    if (m_kind == Kind::Stream) return m_streamRow;
    return m_pos >= 0 && m_pos < static_cast<int64_t>(RowCount()) && !IsDeleted(static_cast<size_t>(m_pos));
}

void CDaoRecordset::CheckCurrent() const {
    CheckOpen();
    // Standing on a deleted row has its own error, apart from having no row; HasCurrent is false
    // for both.
    if (!m_lost && m_kind != Kind::Stream && m_pos >= 0 && m_pos < static_cast<int64_t>(RowCount()) &&
        IsDeleted(static_cast<size_t>(m_pos)))
        VrThrowDao(jet_err::kRecordDeleted);
    if (!HasCurrent()) VrThrowDao(jet_err::kNoCurrentRecord);
}

BOOL CDaoRecordset::IsBOF() const {
    CheckOpen();
    // A stream is before its first row only if it never gave one; after running out it is at the
    // end but not at the beginning.
    if (m_kind == Kind::Stream) return !m_streamRow && m_streamSeen == 0;
    if (m_lost) return FALSE;
    bool onRow = m_pos >= 0 && m_pos < static_cast<int64_t>(RowCount());
    // With no live rows left both ends are reported, except while the cursor still stands on a
    // deleted row. After the last live row is deleted, both stay false until the next move.
    return m_pos < 0 || (LiveCount() == 0 && !onRow);
}

BOOL CDaoRecordset::IsEOF() const {
    CheckOpen();
    if (m_kind == Kind::Stream) return !m_streamRow;
    if (m_lost) return TRUE;
    bool onRow = m_pos >= 0 && m_pos < static_cast<int64_t>(RowCount());
    return m_pos >= static_cast<int64_t>(RowCount()) || (LiveCount() == 0 && !onRow);
}

void CDaoRecordset::Refresh() {
    // Only a table cursor marked stale is listed again. The current place is noted first, because
    // the rebuild gives the rows new positions.
    if (m_kind == Kind::Table && m_keysStale) {
        ListKeys();
        // Added rows take their places in index order; the cursor stays on its row.
        int64_t key = HasCurrent() ? m_keys[static_cast<size_t>(m_pos)] : 0;
        bool had = HasCurrent();
        bool atEnd = m_pos >= static_cast<int64_t>(RowCount());
        // A deleted current row keeps its place before the row that followed it, so that the next move goes
        // on from there.
        bool onDeleted = !m_lost && m_pos >= 0 && !atEnd && IsDeleted(static_cast<size_t>(m_pos));
        // Live keys that followed the deleted row, in the old order; the first one still listed
        // marks where the deleted row goes back.
        std::vector<int64_t> after;
        if (onDeleted) {
            key = m_keys[static_cast<size_t>(m_pos)];
            for (size_t q = static_cast<size_t>(m_pos) + 1; q < m_keys.size(); ++q)
                if (!IsDeleted(q)) after.push_back(m_keys[q]);
        }
        BuildTableKeys();
        ListKeys();
        // The position for a cursor that stood on no row: past the end stays past the new end,
        // anything else goes before the first row.
        m_pos = atEnd ? static_cast<int64_t>(RowCount()) : -1;
        if (had) {
            auto it = std::find(m_keys.begin(), m_keys.end(), key);
            m_pos = it == m_keys.end() ? -1 : it - m_keys.begin();
        } else if (onDeleted) {
            size_t at = m_keys.size();
            // A key that is not found yields the size of the list, so the loop tries the next one.
            // Say the order was 5, 9, 3 with 9 deleted and current: the rebuilt 5, 3 gets 9 back
            // at position 1, marked deleted, and MoveNext then reaches 3.
            for (size_t i = 0; i < after.size() && at == m_keys.size(); ++i)
                at = static_cast<size_t>(std::find(m_keys.begin(), m_keys.end(), after[i]) - m_keys.begin());
            m_keys.insert(m_keys.begin() + static_cast<std::ptrdiff_t>(at), key);
            m_deleted.insert(m_deleted.begin() + static_cast<std::ptrdiff_t>(at), true);
            m_deletedAt.assign(1, at);
            m_keysSorted = m_keysSorted && std::is_sorted(m_keys.begin(), m_keys.end());
            m_pos = static_cast<int64_t>(at);
        }
    }
}

void CDaoRecordset::MoveFirst() {
    CheckOpen();
    DropEdit();
    if (m_kind == Kind::Stream) {
        // A stream cannot go back, so this is accepted only while it is still on its first row.
        if (m_streamSeen > 1) VrThrowDao(jet_err::kInvalidOperation);
        if (!m_streamRow) VrThrowDao(jet_err::kNoCurrentRecord);
        return;
    }
    RefreshOrEnd(1);
    // The result is stored only if there is a row; with none the error leaves m_pos where Refresh
    // put it.
    int64_t p = StepOrEnd(-1, 1);
    if (p >= static_cast<int64_t>(RowCount())) VrThrowDao(jet_err::kNoCurrentRecord);
    m_pos = p;
    m_lost = false;
}

void CDaoRecordset::MoveLast() {
    CheckOpen();
    DropEdit();
    if (m_kind == Kind::Stream) {
        if (!m_streamRow) VrThrowDao(jet_err::kNoCurrentRecord);
        // The last row is kept while the stream runs out.
        std::vector<JetValue> last = m_cells;
        while (StreamNext()) last = m_cells;
        m_cells = std::move(last);
        // Running out cleared this flag. Set again, it makes the kept row current, and the next
        // MoveNext finds the stream done and clears it.
        m_streamRow = true;
        return;
    }
    RefreshOrEnd(-1);
    // After an add, the last row is usually the one just added: nothing needs to be read to stand on it.
    const size_t n = RowCount();
    if (n && (m_kind == Kind::Keyset || m_kind == Kind::Table) && Key(n - 1) == m_addedKey &&
        !IsDeleted(n - 1) && AddedRowStands()) {
        m_pos = static_cast<int64_t>(n - 1);
        m_lost = false;
        return;
    }
    int64_t p = StepOrEnd(static_cast<int64_t>(n), -1);
    if (p < 0) VrThrowDao(jet_err::kNoCurrentRecord);
    m_pos = p;
    m_lost = false;
}

// A rollback does not lower the total of changed rows, so the count alone cannot show that the row
// is gone. A row added inside a transaction is therefore trusted only while one is still open.
bool CDaoRecordset::AddedRowStands() const {
    sqlite3* db = m_pDatabase->GetHandle();
    // A transaction that ended since may have been rolled back, taking the row with it.
    return m_addedChanges >= 0 && sqlite3_total_changes64(db) == m_addedChanges &&
           (!m_addedInTransaction || !sqlite3_get_autocommit(db));
}

void CDaoRecordset::MoveNext() {
    CheckOpen();
    // Tested before the edit is dropped, so a move refused here leaves the pending edit alone.
    // After a failed Seek IsEOF is true, which is why m_lost needs no handling below.
    if (IsEOF()) VrThrowDao(jet_err::kNoCurrentRecord);
    DropEdit();
    if (m_kind == Kind::Stream) {
        StreamNext();
        return;
    }
    RefreshOrEnd(1);
    m_pos = StepOrEnd(m_pos, 1);
}

void CDaoRecordset::MovePrev() {
    CheckOpen();
    if (m_kind == Kind::Stream) VrThrowDao(jet_err::kInvalidOperation);
    if (IsBOF()) VrThrowDao(jet_err::kNoCurrentRecord);
    DropEdit();
    RefreshOrEnd(-1);
    // After a failed Seek the walk back starts past the end and so reaches the last live row.
    if (m_lost) m_pos = static_cast<int64_t>(RowCount());
    m_lost = false;
    m_pos = StepOrEnd(m_pos, -1);
}

void CDaoRecordset::Move(long lRows) {
    CheckOpen();
    // Moving by zero keeps the position but still requires a current row and drops a pending edit.
    if (lRows == 0) {
        CheckCurrent();
        DropEdit();
        return;
    }
    if (m_kind == Kind::Stream) {
        if (lRows < 0) VrThrowDao(jet_err::kInvalidOperation);
        if (!m_streamRow) VrThrowDao(jet_err::kNoCurrentRecord);
        DropEdit();
        while (lRows-- > 0 && StreamNext()) {
        }
        return;
    }
    if ((lRows > 0 && IsEOF()) || (lRows < 0 && IsBOF())) VrThrowDao(jet_err::kNoCurrentRecord);
    DropEdit();
    RefreshOrEnd(lRows > 0 ? 1 : -1);
    if (m_lost) m_pos = static_cast<int64_t>(RowCount());
    m_lost = false;
    int dir = lRows > 0 ? 1 : -1;
    int64_t n = static_cast<int64_t>(RowCount());
    // Goes row by row because deleted and vanished rows do not count as steps. Reaching an end
    // stops the loop without an error: from position 1 of three live rows, a move by 5 stops at 3,
    // where IsEOF is true.
    for (long k = lRows > 0 ? lRows : -lRows; k > 0; --k) {
        m_pos = StepOrEnd(m_pos, dir);
        if (m_pos < 0 || m_pos >= n) break;
    }
}

long CDaoRecordset::GetAbsolutePosition() const {
    CheckOpen();
    if (!HasCurrent()) return -1;
    // The stream's count includes the current row, so the zero-based position is one less.
    if (m_kind == Kind::Stream) return static_cast<long>(m_streamSeen) - 1;
    size_t p = static_cast<size_t>(m_pos);
    // Deleted rows before the cursor are not counted. With deleted positions 1 and 4, position 5
    // is reported as 3.
    size_t before = static_cast<size_t>(std::lower_bound(m_deletedAt.begin(), m_deletedAt.end(), p) -
                                        m_deletedAt.begin());
    return static_cast<long>(p - before);
}

long CDaoRecordset::GetRecordCount() const {
    CheckOpen();
    // For a stream this is the number of rows read so far; it is the full count only after the
    // stream has run out.
    if (m_kind == Kind::Stream) return static_cast<long>(m_streamSeen);
    return static_cast<long>(LiveCount());
}

bool CDaoRecordset::StreamNext() {
    // Stepping a finished statement again could start it from the beginning, so the end is
    // remembered.
    if (m_streamDone) return m_streamRow = false;
    sqlite3_stmt* s = m_stream->stmt;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        size_t n = m_cols.size();
        m_cells.resize(n);
        for (size_t c = 0; c < n; ++c) {
            m_cells[c] = JetReadColumn(s, static_cast<int>(c));
            // A Null decides nothing: the column stays without a type until a row brings a value.
            if (!m_cols[c].type && m_cells[c].kind != JetValue::Null) {
                // The first value decides the type of a computed column.
                JetValue& v = m_cells[c];
                m_cols[c].type = v.kind == JetValue::Int    ? dbLong
                                 : v.kind == JetValue::Real ? dbDouble
                                 : v.kind == JetValue::Text ? dbText
                                                            : dbLongBinary;
            }
        }
        m_streamRow = true;
        ++m_streamSeen;
        return true;
    }
    m_streamRow = false;
    // Both flags are set before a possible throw, so a stream that failed counts as ended and is
    // not stepped again.
    m_streamDone = true;
    if (rc != SQLITE_DONE) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    return false;
}

// Values.

const JetValue& CDaoRecordset::Cell(int column) const {
    size_t c = static_cast<size_t>(column);
    size_t n = m_cols.size();
    // A pending edit or new row is answered from the buffer, even where there is no current row.
    // Columns without a table field still read the cursor's row.
    if (m_editMode != dbEditNone && m_cols[c].field >= 0) return m_buf[static_cast<size_t>(m_cols[c].field)];
    if ((m_kind == Kind::Keyset || m_kind == Kind::Table) && !m_lost && m_pos >= 0 &&
        static_cast<size_t>(m_pos) < KeyCount()) {
        // The current row of a key set, read by key whatever moved the cursor there.
        size_t p = static_cast<size_t>(m_pos);
        if (!m_deleted[p]) {
            // Columns join the fetch statements when first read. This has to come before Fetch,
            // since WantColumn drops the block and Fetch then reads the row with the new column in
            // it. The reference returned points into the block and does not outlast its
            // replacement.
            if (m_fetchSlot[c] < 0) WantColumn(c);
            if (Fetch(p)) return m_blockCells[m_blockSlot * n + c];
        }
        VrThrowDao(jet_err::kRecordDeleted);
    }
    CheckCurrent();
    if (m_kind == Kind::Stream) return m_cells[c];
    // The values lie row after row: with 4 columns, column 1 of row 2 is at index 9.
    return m_cells[static_cast<size_t>(m_pos) * n + c];
}

COleVariant CDaoRecordset::GetFieldValue(int nIndex) const {
    CheckOpen();
    // Cell indexes the columns without a check of its own, so the range is tested here.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_cols.size()) VrThrowDao(jet_err::kItemNotFound);
    return JetToVariant(Cell(nIndex), m_cols[static_cast<size_t>(nIndex)].type);
}

void CDaoRecordset::GetFieldValue(int nIndex, COleVariant& varValue) const {
    CheckOpen();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_cols.size()) VrThrowDao(jet_err::kItemNotFound);
    JetToVariantInto(Cell(nIndex), m_cols[static_cast<size_t>(nIndex)].type, varValue);
}

COleVariant CDaoRecordset::GetFieldValue(LPCTSTR lpszName) const {
    return GetFieldValue(ColumnOrThrow(lpszName ? lpszName : ""));
}

void CDaoRecordset::WantColumn(size_t column) const {
    // Slots are result columns of the fetch statements, and 0 stands for the key. The new one is
    // one above the highest in use: after 0, 1 and 2 it is 3.
    int slot = 1;
    for (const auto& entry : m_fetchList) slot = std::max(slot, entry.second + 1);
    m_fetchSlot[column] = slot;
    m_fetchList.push_back({column, slot});
    // The statements must select the new column, and the block read without it is of no further
    // use.
    PrepareFetch();
    InvalidateCache();
}

void CDaoRecordset::ReadRow(sqlite3_stmt* s, size_t slot, int64_t key) const {
    // Columns outside m_fetchList keep whatever this slot held before; Cell adds a column to the
    // list before it reads one.
    JetValue* out = &m_blockCells[slot * m_cols.size()];
    for (const auto& [c, col] : m_fetchList) {
        if (col > 0) {
            ReadInto(s, col, out[c]);
        } else {
            // Slot 0 is the row id, which the caller already knows, so it is filled in as an
            // integer without a read.
            out[c].kind = JetValue::Int;
            out[c].isDate = false;
            out[c].i = key;
        }
    }
    m_blockFound[slot] = 1;
}

void CDaoRecordset::StartBlock(size_t count) const {
    const size_t n = m_cols.size();
    m_blockCount = count;
    // Not shrunk while blocks stay within a walk's or a read-ahead's largest, so that texts keep their
    // capacity from block to block; the many rows a filter kept are let go once a block takes their place.
    constexpr size_t kLargestBlock = 4 * kBlockCells;  // more than any walk's or read-ahead's block holds
    // The bound is 65536 values. Swapping with an empty vector gives the memory back, which clear
    // would not.
    if (m_blockCells.size() > kLargestBlock && count * n <= kLargestBlock)
        std::vector<JetValue>().swap(m_blockCells);
    if (m_blockCells.size() < count * n) m_blockCells.resize(count * n);
    // Rows start as not found and ReadRow marks those that arrive, so a key the table no longer
    // holds needs no further handling.
    m_blockFound.assign(count, 0);
    m_pDatabase->BeginRead();
}

void CDaoRecordset::FetchBlock(size_t first, size_t count) const {
    // An empty list makes this a block of consecutive positions.
    m_blockAt.clear();
    m_blockFirst = first;
    StartBlock(count);
    sqlite3* db = m_pDatabase->GetHandle();
    auto read = [&](sqlite3_stmt* s, size_t slot, int64_t key) { ReadRow(s, slot, key); };
    if (m_keysRun) {
        // A run stores no keys, so they are worked out for this block; a list is read in place.
        m_blockKeys.resize(count);
        for (size_t i = 0; i < count; ++i) m_blockKeys[i] = Key(first + i);
    }
    const int64_t* k = m_keysRun ? m_blockKeys.data() : m_keys.data() + first;
    bool ascending = true;
    for (size_t i = 1; i < count && ascending; ++i) ascending = k[i] > k[i - 1];
    // Keys that ascend closely are read in one pass from the first, which stops at the last; scattered ones
    // one by one.
    if (count > 1 && ascending && static_cast<uint64_t>(k[count - 1] - k[0]) <= 4 * count) {
        // Keys 10, 12, 15 span 5, which is within 4 times 3, so one range is read and rows between
        // them are passed over. Keys 10, 500, 900 go to FetchMany.
        sqlite3_stmt* range = FetchStatement(FetchKind::Range);
        sqlite3_bind_int64(range, 1, k[0]);
        size_t j = 0;
        int rc;
        while ((rc = sqlite3_step(range)) == SQLITE_ROW) {
            // Rows and keys are merged in ascending order. For keys 10, 12, 15 and rows 10, 11,
            // 15, row 11 matches no key, and row 15 moves j past 12, which stays marked as not
            // found.
            int64_t r = sqlite3_column_int64(range, 0);
            while (j < count && k[j] < r) ++j;
            if (j == count) break;
            if (k[j] == r) read(range, j, r);
            if (j + 1 == count && k[j] <= r) break;
        }
        sqlite3_reset(range);
        // A break out of the loop leaves rc at SQLITE_ROW, which is no error here.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) JetThrowSqlite(db, rc);
        return;
    }
    if (count == 1) {
        sqlite3_stmt* one = FetchStatement(FetchKind::One);
        sqlite3_bind_int64(one, 1, k[0]);
        int rc = sqlite3_step(one);
        if (rc == SQLITE_ROW) read(one, 0, k[0]);
        sqlite3_reset(one);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) JetThrowSqlite(db, rc);
        return;
    }
    // Lives until the function returns, so all runs of the statement below share one transaction.
    ReadTransaction span(db);
    FetchMany(k, count);
}

void CDaoRecordset::FetchMany(const int64_t* k, size_t count) const {
    sqlite3* db = m_pDatabase->GetHandle();
    sqlite3_stmt* many = FetchStatement(FetchKind::Many);
    std::vector<std::pair<int64_t, size_t>> slots;  // key and slot of one statement's rows
    slots.reserve(kFetchManyKeys);
    for (size_t first = 0; first < count; first += kFetchManyKeys) {
        // The last part may hold fewer keys than the statement has marks.
        const size_t part = std::min<size_t>(kFetchManyKeys, count - first);
        slots.clear();
        for (size_t i = 0; i < size_t(kFetchManyKeys); ++i) {
            if (i < part) {
                slots.push_back({k[first + i], first + i});
                sqlite3_bind_int64(many, int(i + 1), k[first + i]);
            } else {
                // A reset keeps the bindings, so spare marks must be overwritten or they would
                // still hold keys of the part before.
                sqlite3_bind_null(many, int(i + 1));
            }
        }
        // The rows are matched by key and not by arrival, so their order does not matter. Slot 0
        // in the search pair makes it land on the first slot of that key.
        std::sort(slots.begin(), slots.end());
        int rc;
        while ((rc = sqlite3_step(many)) == SQLITE_ROW) {
            const int64_t r = sqlite3_column_int64(many, 0);
            // A key the cursor holds twice (deleted and added again) fills both places.
            auto it = std::lower_bound(slots.begin(), slots.end(), std::pair<int64_t, size_t>(r, 0));
            for (; it != slots.end() && it->first == r; ++it) ReadRow(many, it->second, r);
        }
        sqlite3_reset(many);
        if (rc != SQLITE_DONE) JetThrowSqlite(db, rc);
    }
}

// Tells whether a key lies in the current block, without reading the database. True does not
// promise that the row was found, only that Fetch can answer without another read.
bool CDaoRecordset::HoldsKey(int64_t key) {
    if (!m_open || (m_kind != Kind::Table && m_kind != Kind::Keyset) || m_keysStale) return false;
    if (sqlite3_total_changes64(m_pDatabase->GetHandle()) != m_blockChanges) return false;
    const int64_t p = PositionOf(key);
    size_t slot = 0;
    return p >= 0 && BlockSlot(static_cast<size_t>(p), slot);
}

void CDaoRecordset::ReadAhead(const int64_t* keys, size_t count) {
    CheckOpen();
    if ((m_kind != Kind::Table && m_kind != Kind::Keyset) || m_rowidField < 0 || !keys || count < 2) return;
    // Positions are collected below, so a stale order must be rebuilt first.
    Refresh();
    std::vector<size_t> at;
    at.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t p = PositionOf(keys[i]);
        if (p >= 0 && !IsDeleted(static_cast<size_t>(p))) at.push_back(static_cast<size_t>(p));
    }
    // The block's positions must ascend without repeats, because BlockSlot searches them by
    // halves. Fewer than two gain nothing from reading ahead.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (at.size() < 2) return;
    // Rows of keys close together are read by the walk's own blocks, in one pass each.
    bool ascending = true;
    for (size_t i = 1; i < at.size() && ascending; ++i) ascending = Key(at[i]) > Key(at[i - 1]);
    // Keys 100, 101 and 104 span 4, within 4 times 3, so they are left to FetchBlock.
    if (ascending && static_cast<uint64_t>(Key(at.back()) - Key(at.front())) <= 4 * at.size()) return;
    sqlite3* db = m_pDatabase->GetHandle();
    const int64_t changes = sqlite3_total_changes64(db);
    InvalidateCache();
    // Takes the size before the positions are moved out of the vector.
    StartBlock(at.size());
    m_blockAt = std::move(at);
    m_blockFirst = m_blockAt.front();
    std::vector<int64_t> k(m_blockAt.size());
    for (size_t i = 0; i < k.size(); ++i) k[i] = Key(m_blockAt[i]);
    ReadTransaction span(db);
    try {
        FetchMany(k.data(), k.size());
    } catch (const CDaoException&) {
        // A half-filled block would make rows not yet read look removed.
        InvalidateCache();
        throw;
    }
    // The total was taken before the read, and the block counts as valid only from here on.
    m_blockChanges = changes;
    m_blockSlot = 0;
}

CDaoRecordset::KeptRows CDaoRecordset::TakeKeptRows() {
    KeptRows rows;
    const size_t count = KeyCount(), n = m_cols.size();
    // Rows are handed over only if one block covers the whole key set from position 0. A stale
    // block, a column not read yet or one without an origin also gives an empty result, and the
    // cursor is left as it was.
    if (!m_open || m_kind != Kind::Keyset || !m_blockAt.empty() || m_blockFirst != 0 || !count ||
        m_blockCount != count)
        return rows;
    const int64_t changes = sqlite3_total_changes64(m_pDatabase->GetHandle());
    if (changes != m_blockChanges) return rows;
    for (size_t c = 0; c < n; ++c)
        if (m_fetchSlot[c] < 0 || m_cols[c].origin.empty()) return rows;
    rows.table = m_table.name;
    for (const Column& c : m_cols) rows.fields.push_back(c.origin);
    rows.changes = changes;
    rows.keys.reserve(count);
    rows.cells.reserve(count * n);
    for (size_t p = 0; p < count; ++p) {
        if (IsDeleted(p) || !m_blockFound[p]) continue;
        rows.keys.push_back(Key(p));
        // The values are moved and not copied, so the block is hollow afterwards and has to be
        // invalidated below.
        for (size_t c = 0; c < n; ++c) rows.cells.push_back(std::move(m_blockCells[p * n + c]));
    }
    InvalidateCache();
    std::vector<JetValue>().swap(m_blockCells);
    return rows;
}

// Fills the block from rows another cursor kept, so they need not be read again. If the rows do
// not fit, it returns and changes nothing. They fit only for the same table and an unchanged total
// of changed rows.
void CDaoRecordset::AdoptRows(KeptRows rows) {
    if (!m_open || (m_kind != Kind::Table && m_kind != Kind::Keyset) || m_keysStale || rows.keys.empty())
        return;
    if (rows.changes != sqlite3_total_changes64(m_pDatabase->GetHandle()) ||
        VrCompareNoCase(rows.table, m_table.name) != 0)
        return;
    const size_t n = m_cols.size(), width = rows.fields.size();
    // The kept column each of this cursor's columns takes; one read already and not kept cannot be held.
    std::vector<int> from(n, -1);
    for (size_t c = 0; c < n; ++c) {
        for (size_t j = 0; j < width && from[c] < 0; ++j)
            if (!m_cols[c].origin.empty() && VrCompareNoCase(m_cols[c].origin, rows.fields[j]) == 0)
                from[c] = static_cast<int>(j);
        // A column that is already being fetched but is missing from the kept rows would be served
        // without a value, so the rows are refused. Slot 0 is exempt, as it is filled from the
        // key.
        if (from[c] < 0 && m_fetchSlot[c] > 0) return;
    }
    std::vector<std::pair<size_t, size_t>> at;  // position and kept row
    at.reserve(rows.keys.size());
    for (size_t i = 0; i < rows.keys.size(); ++i) {
        const int64_t p = PositionOf(rows.keys[i]);
        if (p >= 0 && !IsDeleted(static_cast<size_t>(p))) at.push_back({static_cast<size_t>(p), i});
    }
    std::sort(at.begin(), at.end());
    // If two kept rows lead to one position, the sort puts the earlier one first and that one
    // stays.
    at.erase(
        std::unique(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        at.end());
    if (at.empty()) return;
    int slot = 1;
    for (const auto& entry : m_fetchList) slot = std::max(slot, entry.second + 1);
    bool added = false;
    for (size_t c = 0; c < n; ++c) {
        // Columns that come with the rows join the fetch list, so Cell treats them as read and
        // later blocks include them.
        if (from[c] < 0 || m_fetchSlot[c] >= 0) continue;
        m_fetchSlot[c] = slot;
        m_fetchList.push_back({c, slot++});
        added = true;
    }
    if (added) PrepareFetch();
    InvalidateCache();
    const size_t count = at.size();
    if (m_blockCells.size() < count * n) m_blockCells.resize(count * n);
    // All rows count as found, because they were found when they were kept.
    m_blockFound.assign(count, 1);
    m_blockAt.resize(count);
    for (size_t s = 0; s < count; ++s) {
        m_blockAt[s] = at[s].first;
        JetValue* out = &m_blockCells[s * n];
        const int64_t key = rows.keys[at[s].second];
        for (size_t c = 0; c < n; ++c) {
            if (from[c] >= 0) {
                // Kept values are also laid out row by row: with 3 kept columns, column 1 of kept
                // row 2 is at index 7.
                out[c] = std::move(rows.cells[at[s].second * width + static_cast<size_t>(from[c])]);
            } else if (m_fetchSlot[c] == 0) {
                out[c].kind = JetValue::Int;
                out[c].isDate = false;
                out[c].i = key;
            }
        }
    }
    m_blockFirst = m_blockAt.front();
    m_blockCount = count;
    m_blockChanges = rows.changes;
    m_blockSlot = 0;
}

// Finding.

const std::unordered_set<int64_t>& CDaoRecordset::Matches(const std::string& criteria) {
    int64_t changes = sqlite3_total_changes64(m_pDatabase->GetHandle());
    // A repeated search, as in a loop of find next, reuses the set until the criteria or the total
    // of changed rows differ.
    if (criteria == m_findCriteria && changes == m_findChanges) return m_findSet;
    // The criteria are cleared together with the set and stored again only after the whole result
    // has been read, so a failure leaves no partial set under them.
    m_findSet.clear();
    m_findCriteria.clear();
    std::vector<JetToken> tokens = JetTokenize(m_findBase);
    JetClassify(tokens);
    JetSelectShape shape = JetShapeOf(tokens);
    // TOP would choose among the matches, not among the cursor's rows; the search keeps to those anyway.
    shape.top.clear();
    // The brackets keep an OR inside its own condition: A=1 OR B=2 joined with C=3 must not become
    // A=1 OR B=2 AND C=3.
    std::string filter = m_findFilter.empty() ? criteria : "(" + m_findFilter + ") AND (" + criteria + ")";
    std::string rowid = m_rowidField >= 0 ? SqlBracket(m_table.fields[static_cast<size_t>(m_rowidField)].name)
                                          : std::string("[_rowid_]");
    std::string sql = JetComposeSelect(m_findBase, tokens, shape, filter, "", rowid, false);
    std::vector<JetValue> literals, bound;
    std::unique_ptr<JetPrepared> p = m_pDatabase->PrepareJet(CString(sql), literals);
    JetBindPlan(p->stmt, p->plan, literals, bound);
    int rc;
    while ((rc = sqlite3_step(p->stmt)) == SQLITE_ROW) m_findSet.insert(sqlite3_column_int64(p->stmt, 0));
    sqlite3_reset(p->stmt);
    if (rc != SQLITE_DONE) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    m_findCriteria = criteria;
    m_findChanges = changes;
    return m_findSet;
}

BOOL CDaoRecordset::Find(long lFindType, LPCTSTR lpszFilter) {
    CheckOpen();
    if (m_kind == Kind::Table || m_kind == Kind::Stream || (m_kind == Kind::Rows && !m_findKeys))
        VrThrowDao(jet_err::kNotSupported);
    std::string criteria = lpszFilter ? lpszFilter : "";
    // Done before the edit is dropped, so criteria that fail to run leave a pending edit in place.
    const std::unordered_set<int64_t>& hits = Matches(criteria);
    DropEdit();
    int64_t n = static_cast<int64_t>(RowCount());
    // Next and previous start from the current row and do not test it; first and last start
    // outside the rows.
    int64_t from = m_pos;
    int dir = 1;
    switch (lFindType) {
        case AFX_DAO_FIRST:
            from = -1;
            break;
        case AFX_DAO_LAST:
            from = n;
            dir = -1;
            break;
        case AFX_DAO_NEXT:
            break;
        case AFX_DAO_PREV:
            dir = -1;
            break;
        default:
            VrThrowDao(jet_err::kInvalidArgument);
    }
    // Walks the cursor's own positions and tests their keys, so the match is the nearest in cursor
    // order, whatever order the query gave. Without a match the position and m_lost stay as they
    // were.
    for (int64_t p = Step(from, dir); p >= 0 && p < n; p = Step(p, dir)) {
        if (hits.count(Key(static_cast<size_t>(p)))) {
            m_pos = p;
            m_lost = false;
            return TRUE;
        }
    }
    return FALSE;
}

// Table cursors.

void CDaoRecordset::SetCurrentIndex(LPCTSTR lpszIndex) {
    CheckOpen();
    if (m_kind != Kind::Table) VrThrowDao(jet_err::kNotSupported);
    std::string name = lpszIndex ? lpszIndex : "";
    int ix = m_table.FindIndex(name);
    if (ix < 0) VrThrowDao(jet_err::kNotAnIndex, CString(name));
    DropEdit();
    // Set before the keys are listed again, since the list follows the current index.
    m_index = ix;
    BuildTableKeys();
    // Goes to the first live row, or past the end if there is none.
    m_pos = Step(-1, 1);
}

CString CDaoRecordset::GetCurrentIndex() const {
    CheckOpen();
    return m_index >= 0 ? CString(m_table.indexes[static_cast<size_t>(m_index)].name) : CString();
}

BOOL CDaoRecordset::Seek(LPCTSTR lpszComparison, COleVariant* pKey1, COleVariant* pKey2, COleVariant* pKey3) {
    COleVariant keys[3];
    WORD n = 0;
    for (COleVariant* k : {pKey1, pKey2, pKey3}) {
        // The first missing key ends the list, so a third key without a second is not used.
        if (!k) break;
        keys[n++] = *k;
    }
    return Seek(lpszComparison, keys, n);
}

BOOL CDaoRecordset::Seek(LPCTSTR lpszComparison, COleVariant* pKeyArray, WORD nKeys) {
    CheckOpen();
    if (m_kind != Kind::Table) VrThrowDao(jet_err::kNotSupported);
    if (m_index < 0) VrThrowDao(jet_err::kNoCurrentIndex);
    const JetIndex& ix = m_table.indexes[static_cast<size_t>(m_index)];
    std::string cmp = lpszComparison ? lpszComparison : "";
    if (cmp != "=" && cmp != "<" && cmp != "<=" && cmp != ">" && cmp != ">=")
        VrThrowDao(jet_err::kInvalidArgument);
    // Fewer keys than index fields are accepted and compare the leading fields only.
    if (nKeys < 1 || nKeys > ix.fields.size() || !pKeyArray) VrThrowDao(jet_err::kInvalidArgument);
    DropEdit();
    Refresh();
    std::vector<JetValue> keys;
    for (WORD i = 0; i < nKeys; ++i) {
        int f = m_table.FindField(ix.fields[i].name);
        if (f < 0) VrThrowDao(jet_err::kCorrupt);  // the catalogue's index names a field the table lacks
        JetFitSpec spec = m_table.FitSpec(f);
        // A search key need not be storable: Null and empty texts are allowed, while the type is
        // still fitted to the field.
        spec.required = spec.keyNotNull = false;
        spec.allowZeroLength = true;
        JetValue v = JetFromVariant(pKeyArray[i]);
        if (v.kind != JetValue::Null) JetFit(spec, v, JetTypeOfVariant(pKeyArray[i].vt));
        keys.push_back(std::move(v));
    }
    // Set ahead of the search, so each way out without a match, by FALSE or by an error, leaves no
    // current row. Only a hit clears it.
    m_lost = true;
    int64_t key = 0;
    if (m_keysSorted && cmp == "=" && nKeys == 1 && m_index >= 0 && m_rowidField >= 0 &&
        m_table.FindField(ix.fields[0].name) == m_rowidField) {
        // The index is the row id: the key set itself is searched.
        if (keys[0].kind != JetValue::Int) return FALSE;
        int64_t p = PositionOf(keys[0].i);
        // The key may be listed while its row is already gone from the table; Fetch settles that.
        if (p < 0 || IsDeleted(static_cast<size_t>(p)) || !Fetch(static_cast<size_t>(p))) return FALSE;
        m_pos = p;
        m_lost = false;
        return TRUE;
    }
    // The first row in index order that meets the comparison (the last one for < and <=).
    bool backward = cmp[0] == '<';
    std::string where, order;
    for (size_t i = 0; i < ix.fields.size(); ++i) {
        // Searching backward turns each direction round. For an index with A ascending and B
        // descending, <= orders by A DESC, B, and then by the row id descending.
        bool desc = ix.fields[i].descending != backward;
        order += SqlQuoteName(ix.fields[i].name) + (desc ? " DESC, " : ", ");
    }
    order += RowidSql() + (backward ? " DESC" : "");
    // IS also matches a Null key with a Null field, which = would not. The numbered marks let a
    // key appear several times in the text and be bound once.
    auto eq = [&](size_t i) { return SqlQuoteName(ix.fields[i].name) + " IS ?" + std::to_string(i + 1); };
    if (cmp == "=") {
        for (size_t i = 0; i < nKeys; ++i) where += (i ? " AND " : "") + eq(i);
    } else {
        // Tuple order with each field's own direction.
        bool strict = cmp.size() == 1;
        // One term per key: the earlier fields are equal and this one lies beyond. With A and B
        // ascending, > gives (A > ?1) OR (A IS ?1 AND B > ?2), and >= adds OR (A IS ?1 AND B IS
        // ?2).
        for (size_t i = 0; i < nKeys; ++i) {
            std::string term;
            for (size_t j = 0; j < i; ++j) term += eq(j) + " AND ";
            // In a descending field the rows that come later hold smaller values, so the sign is
            // reversed.
            bool greater = (cmp[0] == '>') != ix.fields[i].descending;
            term += SqlQuoteName(ix.fields[i].name) + (greater ? " > ?" : " < ?") + std::to_string(i + 1);
            where += (i ? " OR (" : "(") + term + ")";
        }
        if (!strict) {
            std::string all;
            for (size_t j = 0; j < nKeys; ++j) all += (j ? " AND " : "") + eq(j);
            where += " OR (" + all + ")";
        }
    }
    std::string sql = "SELECT " + RowidSql() + " FROM " + SqlQuoteName(m_table.name) + " WHERE " + where +
                      " ORDER BY " + order + " LIMIT 1";
    sqlite3_stmt* s = m_pDatabase->PrepareInternal(sql);
    for (size_t i = 0; i < keys.size(); ++i) JetBindValue(s, static_cast<int>(i + 1), keys[i]);
    int rc = sqlite3_step(s);
    bool found = rc == SQLITE_ROW;
    if (found) key = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    if (!found) return FALSE;
    int64_t p = PositionOf(key);
    // The table may hold a row that this cursor does not list, or lists as deleted; that is no
    // match.
    if (p < 0 || IsDeleted(static_cast<size_t>(p))) return FALSE;
    m_pos = p;
    m_lost = false;
    return TRUE;
}

// Returns 1 when the cursor now stands on the key, 0 when there is no such row, and -1 when this
// cursor or column cannot be searched this way. Anything but 1 leaves the current row and a
// pending edit alone.
int CDaoRecordset::SeekKey(LPCTSTR column, int64_t key) {
    CheckOpen();
    if ((m_kind != Kind::Table && m_kind != Kind::Keyset) || m_rowidField < 0 || !column) return -1;
    // A walk names the same column at every step: it is checked once.
    if (m_keyColumn != column) {
        std::string_view name(column);
        const std::string& rowid = m_table.fields[static_cast<size_t>(m_rowidField)].name;
        // The column may be given as table.field; the part before the dot must then name this
        // cursor's table.
        size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            if (VrCompareNoCase(name.substr(0, dot), m_table.name) != 0) return -1;
            name.remove_prefix(dot + 1);
        }
        if (VrCompareNoCase(name, rowid) != 0) return -1;
        // Stored only after the checks have passed, so a wrong name is tested again each time.
        m_keyColumn = column;
    }
    Refresh();
    int64_t p = PositionOf(key);
    if (p < 0 || IsDeleted(static_cast<size_t>(p)) || !Fetch(static_cast<size_t>(p))) return 0;
    DropEdit();
    m_pos = p;
    m_lost = false;
    return 1;
}

// Gives the position of a key, or -1. In a run the position may be that of a deleted row, so
// callers test IsDeleted themselves.
int64_t CDaoRecordset::PositionOf(int64_t key) {
    // A run holds each key once, at its distance from the first: found without listing the keys.
    if (m_keysRun)
        return key >= m_runFirst && key - m_runFirst < static_cast<int64_t>(m_runCount) ? key - m_runFirst
                                                                                        : -1;
    // A walk in key order asks for the row after the current one: it is tried before any search. A live
    // row holding the key is the one every search finds.
    if (m_pos >= -1 && static_cast<size_t>(m_pos + 1) < m_keys.size()) {
        // From -1 this is the first row, so a walk that starts before the beginning gains from it
        // too.
        const size_t next = static_cast<size_t>(m_pos + 1);
        if (m_keys[next] == key && !IsDeleted(next)) return static_cast<int64_t>(next);
    }
    // A key deleted through the cursor and added again is held twice: the row is the one not deleted.
    if (m_keysSorted) {
        // Finds the first of equal keys; the loop then passes over deleted ones to a live row, if
        // there is one.
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        while (it != m_keys.end() && *it == key && IsDeleted(static_cast<size_t>(it - m_keys.begin()))) ++it;
        return it != m_keys.end() && *it == key ? it - m_keys.begin() : -1;
    }
    // Unsorted keys get a sorted index of key and position, built once and reused. Keys 7, 3, 5
    // give (3,1), (5,2), (7,0), so key 5 is found at position 2.
    if (m_posIndex.size() != m_keys.size()) {
        m_posIndex.clear();
        m_posIndex.reserve(m_keys.size());
        for (size_t i = 0; i < m_keys.size(); ++i) m_posIndex.push_back({m_keys[i], i});
        std::sort(m_posIndex.begin(), m_posIndex.end());
    }
    auto it = std::lower_bound(m_posIndex.begin(), m_posIndex.end(), std::pair<int64_t, size_t>(key, 0));
    while (it != m_posIndex.end() && it->first == key && IsDeleted(it->second)) ++it;
    return it != m_posIndex.end() && it->first == key ? static_cast<int64_t>(it->second) : -1;
}
