/*
 * Opens a recordset on an SQLite-backed database and decides how its rows are held: as table keys,
 * as a keyset, as materialised cells or as a forward-only stream. Open trims and classifies the
 * source, then OpenTable or OpenQuery describes the columns and loads keys or rows, and a failure
 * there goes back through Reset. Keys are either a plain list or, for gapless row ids, a first
 * value and a count. Columns, m_table and m_rowidField must be set before the fetch statements are
 * built, since their text comes from all three.
 */
#include <algorithm>

#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/recordset.h"
#include "platform/dao/recordset_sql.h"

namespace {

// Blanks and semicolons may alternate at the end, so both go in one loop: " Orders ; ; " becomes
// "Orders". A leading semicolon stays. The cast is needed because isspace is undefined for
// negative char values.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';'))
        s.remove_suffix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return std::string(s);
}

// Takes off one outer pair, so "[a b]" gives "a b". The size test keeps a lone "[" as it is, where
// front and back would be the same character.
std::string Unbracketed(std::string s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return s.substr(1, s.size() - 2);
    return s;
}

// Gives a type to a result column that has none from the catalogue or the plan. A null yields 0,
// which leaves the column open for a later row to decide.
short TypeOfValue(const JetValue& v) {
    switch (v.kind) {
        case JetValue::Int:
            return dbLong;
        case JetValue::Real:
            return v.isDate ? dbDate : dbDouble;
        case JetValue::Text:
            return dbText;
        case JetValue::Blob:
            return dbLongBinary;
        default:
            return 0;
    }
}

// Takes the pointer by reference so that the member is cleared too. SQLite ignores a null
// statement, so this may be called on one never prepared, or twice.
void Finalize(sqlite3_stmt*& s) {
    sqlite3_finalize(s);
    s = nullptr;
}

}  // namespace

CDaoRecordset::CDaoRecordset(CDaoDatabase* pDatabase) : m_pDatabase(pDatabase) {}

CDaoRecordset::~CDaoRecordset() {
    Reset();
}

// Runs before each open and after a failed one, so it must cope with a half-built state. The
// filter, sort, source, type and options are left alone: the next Open reads the first two and
// Requery the others.
void CDaoRecordset::Reset() {
    m_open = false;
    m_editMode = dbEditNone;
    Finalize(m_fetchRange);
    Finalize(m_fetchOne);
    Finalize(m_fetchMany);
    m_fetchSlot.clear();
    m_fetchList.clear();
    Finalize(m_insert);
    Finalize(m_insertCounter);
    Finalize(m_update);
    Finalize(m_delete);
    m_updateMask.clear();
    m_stream.reset();
    m_cols.clear();
    m_keys.clear();
    m_keysRun = false;
    m_runCount = 0;
    m_deleted.clear();
    m_deletedAt.clear();
    m_cells.clear();
    m_rowCount = 0;
    m_posIndex.clear();
    m_streamRow = false;
    m_streamDone = false;
    m_streamSeen = 0;
    m_forwardOnly = false;
    m_pos = -1;
    m_lost = false;
    m_keysStale = false;
    InvalidateCache();
    m_lastFetched = -2;
    m_findCriteria.clear();
    m_findChanges = -1;
    m_keyColumn.clear();
    m_findSet.clear();
    m_buf.clear();
    m_dirty.clear();
    m_index = -1;
    m_table = JetTable();
    m_updateSpecs.clear();
    m_setSpecs.clear();
}

void CDaoRecordset::Close() {
    Reset();
}

// A recordset made without a database adopts that of the table definition and keeps it for later
// opens. The name then passes through the same checks as a typed source.
void CDaoRecordset::Open(CDaoTableDef* pTableDef, int nOpenType, int nOptions) {
    if (!pTableDef) VrThrowDao(jet_err::kInvalidArgument);
    if (!m_pDatabase) m_pDatabase = pTableDef->m_pDatabase;
    CString name = pTableDef->GetName();
    Open(nOpenType, name.c_str(), nOptions);
}

void CDaoRecordset::Open(int nOpenType, LPCTSTR lpszSQL, int nOptions) {
    if (!m_pDatabase) VrThrowDao(jet_err::kObjectInvalid);
    m_pDatabase->CheckOpen();
    if (nOpenType == AFX_DAO_USE_DEFAULT_TYPE) nOpenType = dbOpenDynaset;
    if (nOpenType != dbOpenTable && nOpenType != dbOpenDynaset && nOpenType != dbOpenSnapshot)
        VrThrowDao(jet_err::kInvalidArgument);
    if ((nOptions & dbForwardOnly) && nOpenType != dbOpenSnapshot) VrThrowDao(jet_err::kInvalidArgument);
    // The arguments are checked before this point, so a call refused for its type or options
    // leaves the current rows open.
    Reset();
    std::string source = Trimmed(lpszSQL ? lpszSQL : "");
    // Jet takes a table's name as it stands: one with blanks, quotes or punctuation ("a b", "x'y") is still
    // one name when a table has it.
    const bool wholeName = m_pDatabase->GetCatalog().Find(source) != nullptr;
    // A source that names a table is not tokenised, and the empty probe makes select false below:
    // a table called "select x" opens as a table, not as a statement.
    std::vector<JetToken> probe = wholeName ? std::vector<JetToken>() : JetTokenize(source);
    bool select = !probe.empty() && JetIsWord(probe[0], "select");
    try {
        const bool oneName = probe.size() == 1 && JetIsName(probe[0]);
        if (nOpenType == dbOpenTable) {
            // The table type needs a single table name. A select is refused here even if it reads
            // just one table.
            if (select || (!wholeName && !oneName)) VrThrowDao(jet_err::kInvalidOperation);
            OpenTable(wholeName ? source : probe[0].text, nOptions);
        } else if (select) {
            OpenQuery(nOpenType, source, nOptions);
        } else {
            if (!wholeName && !oneName) VrThrowDao(jet_err::kInvalidStatement);
            // A bare name becomes a full select, so a table opened as a dynaset or snapshot also
            // gets the filter and sort that OpenQuery applies.
            OpenQuery(nOpenType, "SELECT * FROM " + SqlBracket(wholeName ? source : probe[0].text), nOptions);
        }
    } catch (...) {
        // Columns, keys or statements may already be filled when the error comes, and m_open is
        // still false. Clearing them here keeps a failed open from leaving parts behind.
        Reset();
        throw;
    }
    m_type = nOpenType;
    m_options = nOptions;
    m_forwardOnly = (nOptions & dbForwardOnly) != 0;
    m_source = lpszSQL ? lpszSQL : "";
    m_open = true;
    // The cursor starts before the first row and steps forward once. A stream is left out because
    // OpenQuery has already read its first row through StreamNext.
    if (m_kind != Kind::Stream) m_pos = Step(-1, 1);
}

// A closing bracket would end the quoted name early, so a name holding one is refused, while "a b"
// becomes "[a b]".
std::string CDaoRecordset::SqlBracket(const std::string& name) {
    std::string s = "[";
    for (char c : name) {
        if (c == ']') VrThrowDao(jet_err::kInvalidName, CString(name));
        s += c;
    }
    return s + "]";
}

void CDaoRecordset::Requery() {
    CheckOpen();
    // Copies are needed because Open resets m_index and m_table and assigns m_source again while
    // it still uses the text passed in.
    std::string source = m_source;
    int type = m_type, options = m_options;
    int index = m_index;
    // The index is remembered by name, not number, since the table description is taken afresh
    // from the catalogue and positions in it may differ.
    std::string indexName = index >= 0 ? m_table.indexes[static_cast<size_t>(index)].name : std::string();
    Open(type, source.c_str(), options);
    if (!indexName.empty()) SetCurrentIndex(indexName.c_str());
}

void CDaoRecordset::OpenTable(const std::string& name, int) {
    const JetTable* t = m_pDatabase->GetCatalog().Find(name);
    if (!t) VrThrowDao(jet_err::kObjectNotFound, CString(name));
    // The table description is copied, so the recordset does not depend on the catalogue's entry
    // staying in place.
    m_table = *t;
    m_kind = Kind::Table;
    m_sql = m_table.name.c_str();
    m_name = m_table.name.c_str();
    m_updatable = m_pDatabase->CanUpdate();
    m_rowidField = m_table.RowidField();
    for (size_t i = 0; i < m_table.fields.size(); ++i) {
        Column c;
        c.name = c.origin = m_table.fields[i].name;
        c.table = m_table.name;
        c.type = m_table.fields[i].type;
        c.field = static_cast<int>(i);
        m_cols.push_back(std::move(c));
    }
    // The columns must be complete here, because PrepareFetch sizes its slots by them.
    // BuildTableKeys then finds m_index at -1 after the Reset and lists the rows by row id.
    PrepareFetch();
    LoadDefaults();
    BuildTableKeys();
}

// The text works in a select list, a condition or an ordering. Without a row id field it falls
// back on _rowid_, SQLite's own name for the key.
std::string CDaoRecordset::RowidSql() const {
    return m_rowidField >= 0 ? SqlQuoteName(m_table.fields[static_cast<size_t>(m_rowidField)].name)
                             : std::string("_rowid_");
}

// Lists the table's row ids in the order of the current index, or of the row id when there is
// none. An index on Name descending sorts by Name DESC and then by row id. Deletion marks and
// position lookups belong to the old order and are dropped.
void CDaoRecordset::BuildTableKeys() {
    std::string sql = "SELECT " + RowidSql() + " FROM " + SqlQuoteName(m_table.name) + " ORDER BY ";
    m_keysSorted = true;
    if (m_index >= 0) {
        const JetIndex& ix = m_table.indexes[static_cast<size_t>(m_index)];
        // An index on just the row id, ascending, gives the same order as no index. Recognising it
        // keeps the keys sorted and leaves the run form below possible.
        bool rowidKey =
            ix.fields.size() == 1 && !ix.fields[0].descending && m_rowidField >= 0 &&
            VrCompareNoCase(ix.fields[0].name, m_table.fields[static_cast<size_t>(m_rowidField)].name) == 0;
        if (!rowidKey) {
            m_keysSorted = false;
            for (const JetIndexField& f : ix.fields)
                sql += SqlQuoteName(f.name) + (f.descending ? " DESC, " : ", ");
        }
    }
    // The row id breaks ties between equal index values, so the order is the same at each rebuild.
    // It also completes the ORDER BY when no index field was added.
    sql += RowidSql();
    m_deletedAt.clear();
    m_posIndex.clear();
    m_keysStale = false;
    m_keysRun = false;
    // A table in row id order without gaps holds its keys as one run, found without reading the rows.
    if (m_keysSorted && KeysAsRun()) {
        m_keys.clear();
        // There is one deletion flag per position, although no key is stored for it.
        m_deleted.assign(m_runCount, false);
        InvalidateCache();
        return;
    }
    sqlite3_stmt* s = nullptr;
    sqlite3* db = m_pDatabase->GetHandle();
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    if (rc != SQLITE_OK) JetThrowSqlite(db, rc);
    m_keys.clear();
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) m_keys.push_back(sqlite3_column_int64(s, 0));
    // The statement is finalised before the result is tested, so a failed scan does not leak it
    // when the throw follows.
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) JetThrowSqlite(db, rc);
    m_deleted.assign(m_keys.size(), false);
    InvalidateCache();
}

// Composes the select with the filter and sort, prepares it to learn its columns, and then picks a
// form. Forward-only gives a stream, a dynaset whose rows map to one table's rows gives a keyset,
// and the rest is materialised and cannot be updated.
void CDaoRecordset::OpenQuery(int type, const std::string& source, int options) {
    std::vector<JetToken> tokens = JetTokenize(source);
    if (JetClassify(tokens) != JetStatementKind::Select) VrThrowDao(jet_err::kInvalidOperation);
    JetSelectShape shape = JetShapeOf(tokens);
    if (shape.from == JetSelectShape::npos) VrThrowDao(jet_err::kSyntaxExpression, CString(source));
    std::string filter = m_strFilter.str(), sort = m_strSort.str();
    std::string composed = JetComposeSelect(source, tokens, shape, filter, sort);
    m_sql = composed.c_str();
    m_findBase = source;
    m_findFilter = filter;

    const JetTable* table = shape.table.empty() ? nullptr : m_pDatabase->GetCatalog().Find(shape.table);
    // A row can be found again by its key only if it stands for exactly one table row. Distinct,
    // aggregate, compound and grouped selects break that link.
    bool keyable = table && !shape.distinct && !shape.aggregate && !shape.compound &&
                   shape.group == JetSelectShape::npos && shape.having == JetSelectShape::npos;
    m_name = table ? table->name.c_str() : composed.c_str();

    std::vector<JetValue> literals;
    std::vector<JetValue> bound;
    // This statement is prepared in every case for its column names and origins. It is run only
    // for a stream or for a materialised result without keys; the other paths compose their own
    // text with the row id in front.
    std::unique_ptr<JetPrepared> main = m_pDatabase->PrepareJet(CString(composed), literals);
    ReadColumns(main->stmt, 0, main->plan.resultTypes);
    if (keyable) {
        // One computed column, or one from another table, is enough to give up the keyed form.
        for (const Column& c : m_cols)
            if (c.origin.empty() || VrCompareNoCase(c.table, table->name) != 0) keyable = false;
    }
    if (keyable) {
        m_table = *table;
        m_rowidField = m_table.RowidField();
        for (Column& c : m_cols) c.field = m_table.FindField(c.origin);
    }
    // The name is in brackets, unlike that of RowidSql, because it goes into Jet text that
    // PrepareJet translates.
    std::string rowid =
        keyable ? (m_rowidField >= 0 ? SqlBracket(m_table.fields[static_cast<size_t>(m_rowidField)].name)
                                     : std::string("[_rowid_]"))
                : std::string();

    if (options & dbForwardOnly) {
        m_kind = Kind::Stream;
        m_stream = std::move(main);
        // The literals and bound values are members here, not locals as in the other branches,
        // because the stream's statement is stepped on after this call returns.
        m_streamLiterals = std::move(literals);
        sqlite3_reset(m_stream->stmt);
        JetBindPlan(m_stream->stmt, m_stream->plan, m_streamLiterals, m_streamBound);
        m_streamSeen = 0;
        m_pos = -1;
        StreamNext();
        return;
    }
    if (type == dbOpenDynaset && keyable) {
        m_kind = Kind::Keyset;
        m_updatable = m_pDatabase->CanUpdate();
        // Without an order of its own a dynaset takes the row id's, so that its values are read in ranges.
        bool ordered = !sort.empty() || shape.order != JetSelectShape::npos;
        bool whole = filter.empty() && shape.where == JetSelectShape::npos && shape.top.empty();
        // The order of the tests matters: KeysAsRun queries the table and switches the recordset
        // to the run form, so it may be reached only for a whole table in row id order. If it
        // succeeds, no key scan is made.
        if (!whole ||
            !InRowidOrder(ordered ? (sort.empty() ? source.substr(tokens[shape.order].pos) : sort)
                                  : std::string()) ||
            !KeysAsRun()) {
            // A filter's scan reads the rows it passes anyway: in row id order (no sorting of whole rows)
            // they come with the keys, so that the walk that follows does not search for each again.
            bool keep = !whole && shape.top.empty() &&
                        InRowidOrder(ordered ? (sort.empty() ? source.substr(tokens[shape.order].pos) : sort)
                                             : std::string());
            // Long values are not read along: a scan for keys would read them all for nothing.
            for (const Column& c : m_cols)
                if (c.type == dbMemo || c.type == dbLongBinary) keep = false;
            // The row id must be the first column, as ReadKeys takes the key from there and the
            // kept values from the columns after it. For "SELECT a, b FROM t WHERE a > 1" with
            // kept rows the list becomes the row id, a, b.
            std::string select = rowid;
            if (keep)
                select +=
                    ", " + std::string(source.substr(tokens[shape.listBegin].pos,
                                                     tokens[shape.from].pos - tokens[shape.listBegin].pos));
            // An unordered source is sorted by row id. For an ordered one the sort is passed as it
            // is, even when empty, so that the row id does not replace the source's own order.
            std::string keySql =
                JetComposeSelect(source, tokens, shape, filter, ordered ? sort : rowid, select);
            std::vector<JetValue> keyLiterals;
            std::unique_ptr<JetPrepared> keys = m_pDatabase->PrepareJet(CString(keySql), keyLiterals);
            std::vector<JetValue> keyBound;
            JetBindPlan(keys->stmt, keys->plan, keyLiterals, keyBound);
            ReadKeys(keys->stmt, keep);
        }
        // Sized by KeyCount and not by m_keys, which is empty when the keys are a run.
        m_deleted.assign(KeyCount(), false);
        if (m_fetchSlot.size() != m_cols.size()) PrepareFetch();
        LoadDefaults();
        return;
    }
    // A materialised result; with its table's row ids when it reads one table, so that Find can search it.
    m_kind = Kind::Rows;
    m_updatable = false;
    if (keyable) {
        // The select list is reused as written, with the row id before it. Materialise is
        // therefore told to start at column 1 and stores column 0 as the row's key.
        std::string list = std::string(
            source.substr(tokens[shape.listBegin].pos, tokens[shape.from].pos - tokens[shape.listBegin].pos));
        std::string sql = JetComposeSelect(source, tokens, shape, filter, sort, rowid + ", " + list);
        std::vector<JetValue> lits;
        std::unique_ptr<JetPrepared> p = m_pDatabase->PrepareJet(CString(sql), lits);
        JetBindPlan(p->stmt, p->plan, lits, bound);
        Materialise(p->stmt, 1);
        m_findKeys = true;
    } else {
        JetBindPlan(main->stmt, main->plan, literals, bound);
        Materialise(main->stmt, 0);
        m_findKeys = false;
    }
}

void CDaoRecordset::ReadKeys(sqlite3_stmt* stmt, bool keep) {
    // Rows kept with the keys, at most this many values and bytes; past them the keys alone are read on.
    constexpr size_t kKeptCells = size_t(1) << 18, kKeptBytes = size_t(16) << 20;
    const size_t n = m_cols.size();
    std::vector<JetValue> cells;
    size_t bytes = 0;
    // The rows kept are a block, read in a read transaction as the walk's blocks are.
    if (keep) m_pDatabase->BeginRead();
    int rc;
    bool ascending = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        int64_t k = sqlite3_column_int64(stmt, 0);
        // The keys count as sorted only if each is larger than the one before: 3, 7, 9 passes,
        // while 3, 9, 7 or a repeated key does not.
        if (!m_keys.empty() && k <= m_keys.back()) ascending = false;
        m_keys.push_back(k);
        if (!keep) continue;
        if (cells.size() + n > kKeptCells || bytes > kKeptBytes) {
            keep = false;
            // Swapping with an empty vector gives the memory back at once, where clear would hold
            // it during the rest of the key scan.
            std::vector<JetValue>().swap(cells);
            continue;
        }
        for (size_t c = 0; c < n; ++c) {
            JetValue& v = cells.emplace_back();
            JetReadValueInto(sqlite3_column_value(stmt, int(c) + 1), v);
            // Counts the value object as well as its text, so that many small values also use up
            // the limit.
            bytes += sizeof(JetValue) + v.s.size();
        }
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    m_keysSorted = ascending;
    if (!keep || m_keys.empty()) return;
    // The rows become the block over every position, with every column read.
    WantAllColumns();
    m_blockCells = std::move(cells);
    m_blockFound.assign(m_keys.size(), 1);
    m_blockAt.clear();
    m_blockFirst = 0;
    m_blockCount = m_keys.size();
    // The connection's change count is stored with the block, so that a later difference shows
    // that rows were written through this connection after the read.
    m_blockChanges = sqlite3_total_changes64(m_pDatabase->GetHandle());
}

// Gives a fetch slot to each column that has none, after those in use. Slot 0 is the row id, so
// numbering starts at 1: with columns 0 and 2 in slots 0 and 1, columns 1 and 3 get 2 and 3.
// PrepareFetch comes first to drop statements built for the shorter list.
void CDaoRecordset::WantAllColumns() const {
    PrepareFetch();
    int slot = 1;
    for (const auto& entry : m_fetchList) slot = std::max(slot, entry.second + 1);
    for (size_t c = 0; c < m_cols.size(); ++c) {
        if (m_fetchSlot[c] >= 0) continue;
        m_fetchSlot[c] = slot;
        m_fetchList.push_back({c, slot++});
    }
}

// Tells whether an ordering is the plain ascending row id, with or without the words ORDER BY.
// Nothing, "id" and "id ASC" pass when id is the row id field; "id DESC" and "id, name" fail
// because tokens are left over. A doubtful ordering gives false, which costs a key scan but not a
// wrong order.
bool CDaoRecordset::InRowidOrder(const std::string& order) const {
    if (order.empty()) return true;
    std::vector<JetToken> t = JetTokenize(order);
    size_t i = 0;
    if (t.size() >= 2 && JetIsWord(t[0], "order") && JetIsWord(t[1], "by")) i = 2;
    if (m_rowidField < 0 || i >= t.size() || !JetIsName(t[i]) ||
        VrCompareNoCase(t[i].text, m_table.fields[static_cast<size_t>(m_rowidField)].name) != 0)
        return false;
    ++i;
    if (i < t.size() && JetIsWord(t[i], "asc")) ++i;
    return i == t.size();
}

// Row ids are distinct integers, so they have no gaps exactly when highest minus lowest equals the
// count less one. Five rows from 5 to 9 give 4 and 4, a run; four rows over the same span give 4
// and 3. An empty table is a run of length zero. Members change only on success.
bool CDaoRecordset::KeysAsRun() {
    const CDaoDatabase::RowidSpan span = m_pDatabase->GetRowidSpan(SqlQuoteName(m_table.name), RowidSql());
    const int64_t count = span.count, lo = span.lowest, hi = span.highest;
    // The subtraction is unsigned because the distance between a very low and a very high row id
    // can overflow a signed value.
    if (count > 0 && (hi < lo || static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) !=
                                     static_cast<uint64_t>(count) - 1))
        return false;
    m_keysRun = true;
    m_runFirst = lo;
    m_runCount = static_cast<size_t>(count);
    m_keysSorted = true;
    return true;
}

// Writes a run out as a list, so first key 5 and count 3 become 5, 6, 7. Positions do not move, so
// the deletion flags stay valid. Keys already listed are left as they are.
void CDaoRecordset::ListKeys() {
    if (!m_keysRun) return;
    m_keys.resize(m_runCount);
    for (size_t i = 0; i < m_runCount; ++i) m_keys[i] = m_runFirst + static_cast<int64_t>(i);
    m_keysRun = false;
    m_runCount = 0;
}

// Describes the result columns from index first on, with hints counted from there too. SQLite
// reports no table or origin for a computed column, so that one keeps both empty and relies on its
// hint; a type still 0 can be settled by Materialise.
void CDaoRecordset::ReadColumns(sqlite3_stmt* stmt, int first, const std::vector<short>& hints) {
    int n = sqlite3_column_count(stmt);
    const JetCatalog& cat = m_pDatabase->GetCatalog();
    for (int i = first; i < n; ++i) {
        Column c;
        const char* name = sqlite3_column_name(stmt, i);
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        c.name = name ? name : "";
        if (table && origin) {
            if (const JetTable* t = cat.Find(table)) {
                int f = t->FindField(origin);
                if (f >= 0) {
                    c.table = t->name;
                    c.origin = t->fields[static_cast<size_t>(f)].name;
                    c.type = t->fields[static_cast<size_t>(f)].type;
                }
            }
        }
        size_t h = static_cast<size_t>(i - first);
        if (!c.type && h < hints.size()) c.type = hints[h];
        m_cols.push_back(std::move(c));
    }
    // Two columns of one name are told apart by their tables, as Jet names them.
    for (size_t i = 0; i < m_cols.size(); ++i) {
        bool twice = false;
        for (size_t j = 0; j < m_cols.size(); ++j)
            if (i != j && VrCompareNoCase(m_cols[i].name, m_cols[j].name) == 0) twice = true;
        // The new name is set aside and applied in the loop below. Renaming at once would hide the
        // first of two ID columns from the comparison for the second, and only one would become
        // "Orders.ID". A computed column has no table and keeps its name.
        if (twice && !m_cols[i].table.empty()) m_cols[i].qualified = m_cols[i].table + "." + m_cols[i].name;
    }
    for (Column& c : m_cols)
        if (!c.qualified.empty()) c.name = c.qualified;
}

// Cells are stored row after row, so column c of row r is at r * n + c. With first above 0 a key
// is added for each row, which keeps m_keys in step with the rows.
void CDaoRecordset::Materialise(sqlite3_stmt* stmt, int first) {
    size_t n = m_cols.size();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (first) m_keys.push_back(sqlite3_column_int64(stmt, 0));
        for (size_t c = 0; c < n; ++c) {
            m_cells.push_back(JetReadColumn(stmt, static_cast<int>(c) + first));
            // The first value that is not null settles an unknown type, and later rows do not
            // change it.
            if (!m_cols[c].type) m_cols[c].type = TypeOfValue(m_cells.back());
        }
        ++m_rowCount;
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    m_deleted.assign(m_rowCount, false);
}

void CDaoRecordset::PrepareFetch() const {
    // The slots are laid out anew only when their number does not fit the columns, as after Reset.
    // Otherwise the slots handed out so far stay and just the statements are dropped. A slot of -1
    // marks a column not yet asked for.
    if (m_fetchSlot.size() != m_cols.size()) {
        // The row id comes with every fetch; columns of the row id field read it.
        m_fetchSlot.assign(m_cols.size(), -1);
        m_fetchList.clear();
        for (size_t c = 0; c < m_cols.size(); ++c)
            if (m_rowidField >= 0 && m_cols[c].field == m_rowidField) {
                m_fetchSlot[c] = 0;
                m_fetchList.push_back({c, 0});
            }
    }
    // Prepared when first used: a cursor placed on one row never reads a range, and each column asked for
    // changes them all.
    Finalize(m_fetchRange);
    Finalize(m_fetchOne);
    Finalize(m_fetchMany);
}

sqlite3_stmt* CDaoRecordset::FetchStatement(FetchKind kind) const {
    // A reference to the member itself, so the prepare call below stores the statement where the
    // next call finds it.
    sqlite3_stmt*& s = kind == FetchKind::Range ? m_fetchRange
                       : kind == FetchKind::One ? m_fetchOne
                                                : m_fetchMany;
    if (s) return s;
    std::string cols = RowidSql();
    // The columns must follow m_fetchList, since a slot is the column's index in the fetched row.
    // Slot 0 is skipped because the row id already stands first.
    for (const auto& [c, slot] : m_fetchList)
        if (slot > 0) cols += ", " + SqlQuoteName(m_cols[c].origin);
    std::string sql = "SELECT " + cols + " FROM " + SqlQuoteName(m_table.name) + " WHERE " + RowidSql();
    // A range has a start but no end, so the caller decides how many rows to step through.
    if (kind == FetchKind::Range) {
        sql += " >= ?1 ORDER BY " + RowidSql();
    } else if (kind == FetchKind::One) {
        sql += " = ?1";
    } else {
        sql += " IN (?1";
        // The number of parameters is fixed, so one prepared text serves every batch. There is no
        // ORDER BY here, so rows must be matched by the row id they carry and not by the order of
        // the keys.
        for (int k = 2; k <= kFetchManyKeys; ++k) sql += ", ?" + std::to_string(k);
        sql += ")";
    }
    sqlite3* db = m_pDatabase->GetHandle();
    int rc = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        Finalize(s);
        JetThrowSqlite(db, rc);
    }
    return s;
}

void CDaoRecordset::LoadDefaults() {
    m_defaults.assign(m_table.fields.size(), JetValue());
    m_clockDefaults.clear();
    for (size_t i = 0; i < m_table.fields.size(); ++i) {
        std::string sql = JetDefaultSql(m_table.fields[i]);
        if (sql.empty()) continue;
        // Defaults that mention a jet_ function are listed apart, though they get a value here
        // like the rest.
        if (sql.find("jet_") != std::string::npos) m_clockDefaults.push_back(i);
        m_defaults[i] = EvaluateDefault(i);
    }
}

JetValue CDaoRecordset::EvaluateDefault(size_t field) {
    sqlite3_stmt* s = m_pDatabase->PrepareInternal("SELECT " + JetDefaultSql(m_table.fields[field]));
    JetValue v;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) v = JetReadColumn(s, 0);
    sqlite3_reset(s);
    if (rc != SQLITE_ROW) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    // SQLite hands a date back as a plain number, so the field's type has to mark it; otherwise it
    // would pass for a double.
    if (m_table.fields[field].type == dbDate && v.kind == JetValue::Real) v.isDate = true;
    return v;
}

// Tries the full name, then table and column, then the bare column name. With Orders.ID and
// Items.ID, "[Orders].[ID]" is found in the second step, while "ID" matches both in the third and
// gives -1. A name with a dot never reaches the third step.
int CDaoRecordset::FindColumn(std::string_view name) const {
    std::string n(name);
    for (size_t i = 0; i < m_cols.size(); ++i)
        if (VrCompareNoCase(m_cols[i].name, n) == 0) return static_cast<int>(i);
    // The last dot divides table from column, so a table name may itself contain dots.
    size_t dot = n.rfind('.');
    if (dot != std::string::npos) {
        std::string table = Unbracketed(n.substr(0, dot)), col = Unbracketed(n.substr(dot + 1));
        for (size_t i = 0; i < m_cols.size(); ++i)
            if (VrCompareNoCase(m_cols[i].table, table) == 0 &&
                (VrCompareNoCase(m_cols[i].origin, col) == 0 || VrCompareNoCase(m_cols[i].name, col) == 0))
                return static_cast<int>(i);
        return -1;
    }
    n = Unbracketed(n);
    int found = -1;
    for (size_t i = 0; i < m_cols.size(); ++i) {
        const std::string& c = m_cols[i].name;
        size_t d = c.rfind('.');
        if (VrCompareNoCase(d == std::string::npos ? c : c.substr(d + 1), n) == 0) {
            if (found >= 0) return -1;  // ambiguous without its table
            found = static_cast<int>(i);
        }
    }
    return found;
}

// An ambiguous name raises the same error as an unknown one, since FindColumn returns -1 for both.
int CDaoRecordset::ColumnOrThrow(std::string_view name) const {
    CheckOpen();
    int c = FindColumn(name);
    if (c < 0) VrThrowDao(jet_err::kItemNotFound, CString(std::string(name)));
    return c;
}

short CDaoRecordset::GetFieldCount() const {
    CheckOpen();
    return static_cast<short>(m_cols.size());
}

void CDaoRecordset::GetFieldInfo(int nIndex, CDaoFieldInfo& info, DWORD level) const {
    CheckOpen();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_cols.size()) VrThrowDao(jet_err::kItemNotFound);
    const Column& c = m_cols[static_cast<size_t>(nIndex)];
    // Starting from a fresh object keeps values of an earlier call from showing through where the
    // level asked for fills less.
    info = CDaoFieldInfo();
    info.m_strName = c.name.c_str();
    // A type can still be 0, for instance for a computed column whose values were all null, and is
    // then reported as text.
    info.m_nType = c.type ? c.type : dbText;
    info.m_nOrdinalPosition = static_cast<short>(nIndex);
    info.m_strSourceField = c.origin.c_str();
    info.m_strSourceTable = c.table.c_str();
    // The column's own table is looked up, not m_table, because a join has columns from several
    // tables and leaves m_table empty.
    const JetTable* t = c.table.empty() ? nullptr : m_pDatabase->GetCatalog().Find(c.table);
    int f = t ? t->FindField(c.origin) : -1;
    // A column without a catalogue field has its size and attributes derived from the type alone
    // and is never reported as updatable.
    if (f < 0) {
        info.m_lSize = JetFieldSize(info.m_nType, 0);
        info.m_lAttributes = JetFieldAttributes(info.m_nType, 0) & ~dbUpdatableField;
        return;
    }
    const JetField& jf = t->fields[static_cast<size_t>(f)];
    info.m_lSize = jf.size;
    info.m_lAttributes = jf.attributes;
    if (!m_updatable) info.m_lAttributes &= ~dbUpdatableField;
    // The levels build on each other: the full level also passes this test and gets these members
    // too.
    if (level >= AFX_DAO_SECONDARY_INFO) {
        info.m_bRequired = jf.required;
        info.m_bAllowZeroLength = jf.allowZeroLength;
        info.m_lCollatingOrder = dbSortGeneral;
        info.m_strForeignName = "";
    }
    if (level >= AFX_DAO_ALL_INFO) {
        info.m_strDefaultValue = jf.defaultValue.c_str();
        info.m_strValidationRule = jf.validationRule.c_str();
        info.m_strValidationText = jf.validationText.c_str();
    }
}

void CDaoRecordset::GetFieldInfo(LPCTSTR lpszName, CDaoFieldInfo& info, DWORD level) const {
    GetFieldInfo(ColumnOrThrow(lpszName ? lpszName : ""), info, level);
}

BOOL CDaoRecordset::CanUpdate() const {
    // m_open is tested first because an open recordset is sure to have a database, while a closed
    // one may hold a null pointer. The database is asked again at each call, besides the answer
    // stored at open.
    return m_open && m_updatable && m_pDatabase->CanUpdate();
}
