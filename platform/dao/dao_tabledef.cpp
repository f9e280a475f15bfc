/*
 * Keeps a table definition in one of two states and routes reads and changes by m_appended. Before
 * Append the fields and indexes live in m_pending and edits touch only memory. Afterwards the
 * object holds just m_name: GetDefinition looks the table up in the catalogue and changes go to
 * jet_schema under that name. Create or Open has to come first, because CheckOpen throws until
 * then. Append moves a definition from the first state to the second, and Close leaves both.
 */
#include "platform/dao/dao_tabledef.h"

#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_error.h"
#include "platform/dao/jet_schema.h"

CDaoTableDef::CDaoTableDef(CDaoDatabase* pDatabase) : m_pDatabase(pDatabase) {}

void CDaoTableDef::CheckOpen() const {
    if (!m_open || !m_pDatabase) VrThrowDao(jet_err::kObjectInvalid);
    // A pending definition does not touch the database, so it can be edited whatever state the
    // database is in.
    if (m_appended) m_pDatabase->CheckOpen();
}

// Looks the table up by name on each call, so changes made through SQL or another definition
// object are seen. The reference points into m_pending or the catalogue; do not hold it across a
// schema change.
const JetTable& CDaoTableDef::GetDefinition() const {
    CheckOpen();
    if (!m_appended) return m_pending;
    const JetTable* t = m_pDatabase->GetCatalog().Find(m_name);
    if (!t) VrThrowDao(jet_err::kObjectInvalid);  // dropped behind this definition's back
    return *t;
}

void CDaoTableDef::Create(LPCTSTR lpszName, long lAttributes, LPCTSTR lpszSrcTable, LPCTSTR lpszConnect) {
    if (!m_pDatabase) VrThrowDao(jet_err::kObjectInvalid);
    m_pDatabase->CheckOpen();
    // Calling Create again throws away the fields and indexes of an earlier pending definition.
    m_pending = JetTable();
    m_pending.name = lpszName ? lpszName : "";
    m_pending.attributes = lAttributes;
    m_source = lpszSrcTable ? lpszSrcTable : "";
    m_connect = lpszConnect ? lpszConnect : "";
    m_open = true;
    m_appended = false;
}

void CDaoTableDef::Open(LPCTSTR lpszName) {
    if (!m_pDatabase) VrThrowDao(jet_err::kObjectInvalid);
    m_pDatabase->CheckOpen();
    const JetTable* t = m_pDatabase->GetCatalog().Find(lpszName ? lpszName : "");
    if (!t) VrThrowDao(jet_err::kItemNotFound);
    // Stores the catalogue's spelling, not the caller's: opening "roads" when the table is "Roads"
    // keeps "Roads".
    m_name = t->name;
    m_open = true;
    m_appended = true;
}

void CDaoTableDef::Append() {
    CheckOpen();
    // An opened table counts as appended, so Append fails after Open just as it does the second
    // time.
    if (m_appended) VrThrowDao(jet_err::kAlreadyExists);
    jet_schema::CreateTable(*m_pDatabase, m_pending);
    // Reached only when CreateTable succeeded. If it throws, the definition stays pending, so a
    // missing field can be added and Append called again.
    m_name = m_pending.name;
    m_pending = JetTable();
    m_appended = true;
}

void CDaoTableDef::Close() {
    m_open = false;
    m_appended = false;
    m_pending = JetTable();
    m_name.clear();
}

// Answers FALSE for a closed definition instead of throwing as the getters do.
BOOL CDaoTableDef::CanUpdate() const {
    return m_open && m_pDatabase && m_pDatabase->CanUpdate();
}

CString CDaoTableDef::GetName() const {
    return GetDefinition().name.c_str();
}

void CDaoTableDef::SetName(LPCTSTR lpszName) {
    CheckOpen();
    std::string n = lpszName ? lpszName : "";
    if (!m_appended) {
        // The name is only stored here; an invalid one is refused at Append.
        m_pending.name = n;
        return;
    }
    jet_schema::RenameTable(*m_pDatabase, m_name, n);
    // Changed last, so that a failed rename leaves m_name pointing at the table that still exists.
    m_name = n;
}

long CDaoTableDef::GetAttributes() const {
    return GetDefinition().attributes;
}
COleDateTime CDaoTableDef::GetDateCreated() const {
    return COleDateTime(GetDefinition().created);
}
COleDateTime CDaoTableDef::GetDateLastUpdated() const {
    return COleDateTime(GetDefinition().updated);
}

long CDaoTableDef::GetRecordCount() const {
    const JetTable& t = GetDefinition();
    // Before Append there is no table to count. GetDefinition has already run, so a closed
    // definition throws rather than giving 0.
    if (!m_appended) return 0;
    sqlite3_stmt* s = m_pDatabase->PrepareInternal("SELECT count(*) FROM " + SqlQuoteName(t.name));
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
    long n = static_cast<long>(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    return n;
}

// Members not set here keep the defaults of CDaoFieldInfo; the overload below does the checking
// and storing.
void CDaoTableDef::CreateField(LPCTSTR lpszName, short nType, long lSize, long lAttributes) {
    CDaoFieldInfo info;
    info.m_strName = lpszName ? lpszName : "";
    info.m_nType = nType;
    info.m_lSize = lSize;
    info.m_lAttributes = lAttributes;
    info.m_bAllowZeroLength = FALSE;
    CreateField(info);
}

void CDaoTableDef::CreateField(CDaoFieldInfo& fi) {
    CheckOpen();
    JetField f;
    f.name = fi.m_strName.str();
    f.type = fi.m_nType;
    f.size = fi.m_lSize;
    f.attributes = fi.m_lAttributes;
    f.required = fi.m_bRequired;
    f.allowZeroLength = fi.m_bAllowZeroLength;
    f.defaultValue = fi.m_strDefaultValue.str();
    f.validationRule = fi.m_strValidationRule.str();
    f.validationText = fi.m_strValidationText.str();
    if (m_appended) return jet_schema::AddField(*m_pDatabase, m_name, f);
    // Throws on an unknown type or an unacceptable size, so such mistakes show at CreateField, not
    // at Append. It runs before the push, so a refused field leaves m_pending unchanged.
    jet_schema::NormalizeField(f);
    // The match ignores case: "a" is refused when "A" is present.
    if (m_pending.FindField(f.name) >= 0) VrThrowDao(jet_err::kAlreadyExists);
    m_pending.fields.push_back(f);
}

void CDaoTableDef::DeleteField(LPCTSTR lpszName) {
    CheckOpen();
    std::string n = lpszName ? lpszName : "";
    if (m_appended) return jet_schema::DropField(*m_pDatabase, m_name, n);
    int i = m_pending.FindField(n);
    if (i < 0) VrThrowDao(jet_err::kItemNotFound);
    // Dropping a field that an index uses would leave the index naming a missing column, so the
    // index has to be deleted first.
    for (const JetIndex& ix : m_pending.indexes)
        for (const JetIndexField& k : ix.fields)
            if (VrCompareNoCase(k.name, n) == 0) VrThrowDao(jet_err::kFieldInIndex);
    m_pending.fields.erase(m_pending.fields.begin() + i);
}

void CDaoTableDef::DeleteField(int nIndex) {
    const JetTable& t = GetDefinition();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= t.fields.size()) VrThrowDao(jet_err::kItemNotFound);
    // Copied, because deleting the field changes the definition that t refers to.
    std::string n = t.fields[static_cast<size_t>(nIndex)].name;
    DeleteField(n.c_str());
}

short CDaoTableDef::GetFieldCount() const {
    return static_cast<short>(GetDefinition().fields.size());
}

// The caller has already checked i. Clearing info first means a reused object keeps nothing from
// an earlier, fuller call; at the primary level m_bRequired therefore shows its default even for a
// required field. The levels add up, so AFX_DAO_ALL_INFO passes both tests below.
void CDaoTableDef::FillField(const JetTable& t, int i, CDaoFieldInfo& info, DWORD level) const {
    const JetField& f = t.fields[static_cast<size_t>(i)];
    info = CDaoFieldInfo();
    info.m_strName = f.name.c_str();
    info.m_nType = f.type;
    info.m_lSize = f.size;
    info.m_lAttributes = f.attributes;
    if (level >= AFX_DAO_SECONDARY_INFO) {
        info.m_nOrdinalPosition = static_cast<short>(i);
        info.m_bRequired = f.required;
        info.m_bAllowZeroLength = f.allowZeroLength;
        info.m_lCollatingOrder = dbSortGeneral;
        info.m_strSourceField = f.name.c_str();
        info.m_strSourceTable = t.name.c_str();
    }
    if (level >= AFX_DAO_ALL_INFO) {
        info.m_strValidationRule = f.validationRule.c_str();
        info.m_strValidationText = f.validationText.c_str();
        info.m_strDefaultValue = f.defaultValue.c_str();
    }
}

void CDaoTableDef::GetFieldInfo(int nIndex, CDaoFieldInfo& fieldinfo, DWORD dwInfoOptions) const {
    const JetTable& t = GetDefinition();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= t.fields.size()) VrThrowDao(jet_err::kItemNotFound);
    FillField(t, nIndex, fieldinfo, dwInfoOptions);
}

void CDaoTableDef::GetFieldInfo(LPCTSTR lpszName, CDaoFieldInfo& fieldinfo, DWORD dwInfoOptions) const {
    const JetTable& t = GetDefinition();
    int i = t.FindField(lpszName ? lpszName : "");
    if (i < 0) VrThrowDao(jet_err::kItemNotFound);
    FillField(t, i, fieldinfo, dwInfoOptions);
}

void CDaoTableDef::CreateIndex(CDaoIndexInfo& ii) {
    CheckOpen();
    JetIndex ix;
    ix.name = ii.m_strName.str();
    // A null m_pFieldInfos counts as no fields, whatever m_nFields says.
    for (short k = 0; ii.m_pFieldInfos && k < ii.m_nFields; ++k)
        ix.fields.push_back({ii.m_pFieldInfos[k].m_strName.str(), ii.m_pFieldInfos[k].m_bDescending != 0});
    ix.primary = ii.m_bPrimary;
    // A primary index is also unique and required and does not ignore nulls, whatever the caller's
    // flags: m_bPrimary with m_bIgnoreNulls gives unique true, required true, ignoreNulls false.
    ix.unique = ii.m_bUnique || ii.m_bPrimary;
    ix.ignoreNulls = ii.m_bIgnoreNulls && !ii.m_bPrimary;
    ix.required = ii.m_bRequired || ii.m_bPrimary;
    ix.clustered = ii.m_bClustered;
    if (m_appended) return jet_schema::AddIndex(*m_pDatabase, m_name, ix);
    m_pending.indexes.push_back(ix);
    // The index is checked in place as the last entry and taken out again when refused, so a
    // failed call leaves the definition as it was.
    try {
        jet_schema::CheckIndex(m_pending, m_pending.indexes.back());
    } catch (...) {
        m_pending.indexes.pop_back();
        throw;
    }
}

void CDaoTableDef::DeleteIndex(LPCTSTR lpszName) {
    CheckOpen();
    std::string n = lpszName ? lpszName : "";
    if (m_appended) return jet_schema::DropIndex(*m_pDatabase, m_name, n);
    int i = m_pending.FindIndex(n);
    if (i < 0) VrThrowDao(jet_err::kItemNotFound);
    m_pending.indexes.erase(m_pending.indexes.begin() + i);
}

void CDaoTableDef::DeleteIndex(int nIndex) {
    const JetTable& t = GetDefinition();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= t.indexes.size()) VrThrowDao(jet_err::kItemNotFound);
    // Copied for the same reason as in DeleteField: the deletion alters what t refers to.
    std::string n = t.indexes[static_cast<size_t>(nIndex)].name;
    DeleteIndex(n.c_str());
}

short CDaoTableDef::GetIndexCount() const {
    return static_cast<short>(GetDefinition().indexes.size());
}

void CDaoTableDef::FillIndex(const JetTable& t, int i, CDaoIndexInfo& info, DWORD level) const {
    const JetIndex& ix = t.indexes[static_cast<size_t>(i)];
    info = CDaoIndexInfo();
    info.m_strName = ix.name.c_str();
    std::vector<CDaoIndexFieldInfo> fields;
    for (const JetIndexField& f : ix.fields) fields.push_back({f.name.c_str(), f.descending ? TRUE : FALSE});
    info.SetFields(std::move(fields));
    if (level >= AFX_DAO_SECONDARY_INFO) {
        info.m_bPrimary = ix.primary;
        // Applies the rule of CreateIndex again, so it also holds for an index that reached the
        // catalogue by another route.
        info.m_bUnique = ix.unique || ix.primary;
        info.m_bClustered = ix.clustered;
        info.m_bIgnoreNulls = ix.ignoreNulls;
        info.m_bRequired = ix.required || ix.primary;
        info.m_bForeign = FALSE;
    }
    // Counts distinct combinations of the index's fields, which needs stored rows and so is
    // skipped before Append. With two fields and rows (A,1), (A,1), (A,2) the inner query yields
    // two rows and the count is 2; Nulls compare as equal under DISTINCT. The query runs over the
    // table's data, so this level can be slow on large tables.
    if (level >= AFX_DAO_ALL_INFO && m_appended) {
        std::string cols;
        for (const JetIndexField& f : ix.fields) cols += (cols.empty() ? "" : ", ") + SqlQuoteName(f.name);
        sqlite3_stmt* s = m_pDatabase->PrepareInternal("SELECT count(*) FROM (SELECT DISTINCT " + cols +
                                                       " FROM " + SqlQuoteName(t.name) + ")");
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) JetThrowSqlite(m_pDatabase->GetHandle(), rc);
        info.m_lDistinctCount = static_cast<long>(sqlite3_column_int64(s, 0));
        sqlite3_reset(s);
    }
}

void CDaoTableDef::GetIndexInfo(int nIndex, CDaoIndexInfo& indexinfo, DWORD dwInfoOptions) const {
    const JetTable& t = GetDefinition();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= t.indexes.size()) VrThrowDao(jet_err::kItemNotFound);
    FillIndex(t, nIndex, indexinfo, dwInfoOptions);
}

void CDaoTableDef::GetIndexInfo(LPCTSTR lpszName, CDaoIndexInfo& indexinfo, DWORD dwInfoOptions) const {
    const JetTable& t = GetDefinition();
    // The name is matched without regard to case, while info receives the stored spelling.
    int i = t.FindIndex(lpszName ? lpszName : "");
    if (i < 0) VrThrowDao(jet_err::kItemNotFound);
    FillIndex(t, i, indexinfo, dwInfoOptions);
}
