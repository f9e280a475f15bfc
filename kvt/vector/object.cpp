// The vector dataset object: construction, opening, closing, saving, options and abilities.
#include <cstring>

#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/element/headers.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"

using namespace kvtvec;
using namespace kvtfmt;

CKvtDatasetVectorPlus::CKvtDatasetVectorPlus() = default;

CKvtDatasetVectorPlus::CKvtDatasetVectorPlus(CVrDataSource* dataSource)
    : CDatasetVector(dataSource), m_nDirtyCount(-2) {}

// Close comes first because it saves through the children and the open table, which are deleted
// after it. It returns at once for a dataset that is not open, yet GetTableDef may have left a
// table definition on such a dataset, so the index table and the definition are freed here in
// either case.
CKvtDatasetVectorPlus::~CKvtDatasetVectorPlus() {
    Close();
    delete m_pNodeDataset;
    m_pNodeDataset = nullptr;
    delete m_pTinVertexDataset;
    m_pTinVertexDataset = nullptr;
    FreeIndexTable();
    delete m_pTableDef;
}

// Falls back to the parent's data source when the dataset has none itself; null when neither has
// one. The const_cast is there only because GetParentDataset is not const.
static CVrDataSource* DataSourceOf(const CKvtDatasetVectorPlus& d) {
    if (d.GetDataSource()) return d.GetDataSource();
    CDatasetVector* parent = const_cast<CKvtDatasetVectorPlus&>(d).GetParentDataset();
    return parent ? parent->GetDataSource() : nullptr;
}

CKvtVectorHost* CKvtDatasetVectorPlus::Host() const {
    return dynamic_cast<CKvtVectorHost*>(DataSourceOf(*this));
}

// Lets a result through only once the host has committed the change. A zero result commits
// nothing, and a missing host or a refused commit turns success into 0: a result of 5 stays 5
// after a commit and becomes 0 without one.
int CKvtDatasetVectorPlus::Committed(int result) {
    if (!result) return 0;
    CKvtVectorHost* host = Host();
    return host && host->CommitVectorChange() ? result : 0;
}

// A database that is not open is answered as null, so callers need one test only.
CDaoDatabase* CKvtDatasetVectorPlus::GetDatabase() const {
    CKvtVectorHost* host = Host();
    CDaoDatabase* db = host ? host->GetVectorDatabase() : nullptr;
    return db && db->IsOpen() ? db : nullptr;
}

int CKvtDatasetVectorPlus::IsDataSourceReadOnly() const {
    CVrDataSource* ds = DataSourceOf(*this);
    // Without a data source the dataset counts as read-only, which keeps the save and edit paths
    // shut.
    return ds ? ds->IsReadOnly() : 1;
}

CKvtDatasetVectorPlus* CKvtDatasetVectorPlus::GetChildDataset() const {
    const char* suffix = ChildSuffix(GetType());
    if (!suffix) return nullptr;
    return suffix == kNodeSuffix ? m_pNodeDataset : m_pTinVertexDataset;
}

void CKvtDatasetVectorPlus::SetCreationParameters(const CreationParameters& parameters) {
    m_pKey = parameters.key;
    // Not SetBounds: a listed dataset is not changed by being listed, and its close must not rewrite it.
    m_DatasetInfo.SetBounds(parameters.bounds);
    m_DatasetInfo.SetIndexBounds(parameters.bounds);
    m_QTreeManager.SetEntireBounds(parameters.bounds);
}

// Needs m_pFolder to be set. The info stream is open only during the call, whether the read
// succeeds or not.
bool CKvtDatasetVectorPlus::ReadInfo(bool listed) {
    static const CKvtDatasetKey kNoKey;
    if (!m_pFolder || !m_pFolder->OpenFile(kInfoStream, m_pInfoFile)) {
        m_pInfoFile = nullptr;
        return false;
    }
    CElemDatasetInfo info;
    const CKvtDatasetKey& key = m_pKey ? *m_pKey : kNoKey;
    const bool ok = ReadInfoStream(*m_pInfoFile, key, Masked(), listed, info);
    m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    // The stream is read into a local first, so a failed read leaves the dataset's info as it was.
    if (ok) m_DatasetInfo = info;
    return ok;
}

// Fills a dataset from its folder without opening it. The folder is held only for the call: each
// return puts m_pFolder back to null, so that IsOpen stays false and a later Open goes through
// OpenEx.
CKvtDatasetVectorPlus::ListResult CKvtDatasetVectorPlus::ReadListed(CVrssFolder* folder) {
    m_pFolder = folder;
    CVrssFile* info = nullptr;
    if (!folder || !folder->OpenFile(kInfoStream, info)) {
        m_pFolder = nullptr;
        return ListResult::noInfo;
    }
    const LONGLONG length = info->GetLength();
    info->Close();
    // Length is tested before any parsing: an info stream above the vector limit is answered as a
    // raster, not as an unreadable vector.
    if (length > kMaxVectorInfoBytes) {
        m_pFolder = nullptr;
        return ListResult::raster;
    }
    if (!ReadInfo(true)) {
        m_pFolder = nullptr;
        return ListResult::unreadable;
    }
    SetSpatialIndexInfo(VrSpatialIndexInfo{});
    ListResult result = ListResult::listed;
    if (const char* suffix = ChildSuffix(GetType())) {
        // The child is made from the type alone and stays attached even when its own info does not
        // read; childMissing then tells the caller. It shares the parent's key, which its ReadInfo
        // needs, so the key is set before that call.
        auto* child = new CKvtDatasetVectorPlus(GetDataSource());
        child->SetName(GetName() + suffix);
        child->m_pParentDataset = this;
        child->m_pKey = m_pKey;
        (suffix == kNodeSuffix ? m_pNodeDataset : m_pTinVertexDataset) = child;
        child->m_pFolder = folder->GetSubFolder(child->GetName());
        if (!child->ReadInfo(false)) {
            result = ListResult::childMissing;
        } else {
            child->SetSpatialIndexInfo(VrSpatialIndexInfo{});
        }
        child->m_pFolder = nullptr;
    }
    m_pFolder = nullptr;
    return result;
}

int CKvtDatasetVectorPlus::IsValidDataset() {
    CVrDataSource* ds = GetDataSource();
    if (!ds) return 0;
    if (ds->GetDatasets().IndexOf(this) >= 0) return 1;
    auto* parent = dynamic_cast<CKvtDatasetVectorPlus*>(m_pParentDataset);
    if (!parent || ds->GetDatasets().IndexOf(parent) < 0) return 0;
    // The node child of a type-6 dataset is not valid on its own: it is opened only by its parent.
    const int32_t type = parent->GetType();
    if (type != CElemDatasetInfo::Network && type != CElemDatasetInfo::Tin) return 0;
    return parent->GetChildDataset() == this ? 1 : 0;
}

// The table definition alone does not make a dataset open, since GetTableDef can create one while
// the dataset is closed; the folder must be held as well.
int CKvtDatasetVectorPlus::IsOpen() {
    return m_pTableDef && m_pFolder && m_pTableDef->IsOpen() ? 1 : 0;
}

// Answers 1 when open, 0 on failure and -1 when the dataset is open but its row count differed
// from the stored element count. Callers that test for nonzero accept both open states.
int CKvtDatasetVectorPlus::Open() {
    if (IsOpen()) return 1;
    if (!IsValidDataset()) return 0;
    if (!m_pParentDataset) {
        auto* host = dynamic_cast<CKvtVectorHost*>(GetDataSource());
        CVrssFolder* datasets = host ? host->GetVectorDatasetsFolder() : nullptr;
        if (!datasets) return 0;
        return OpenEx(datasets, 0);
    }
    // A child opens only with its parent.
    m_pParentDataset->Close();
    // The parent is closed first because an open one would answer 1 at once, without reaching the
    // OpenEx call that opens its child. The answer is the parent's, so a -1 here speaks of the
    // parent's rows.
    return m_pParentDataset->Open();
}

void CKvtDatasetVectorPlus::CloseStreams() {
    // Setting each pointer to null makes a second call harmless, and it is also what
    // HasGeometryStreams looks at for a tabular dataset.
    for (CVrssFile** f :
         {&m_pInfoFile, &m_pMetadataFile, &m_pGeometryFile, &m_pIndexTreeFile, &m_pIndexFile}) {
        if (*f) (*f)->Close();
        *f = nullptr;
    }
}

int CKvtDatasetVectorPlus::OpenEx(CVrssFolder* parentFolder, int flag) {
    auto fail = [this] {
        CloseStreams();
        FreeIndexTable();
        m_QTreeManager.Delete();
        m_RTree.Destroy();
        if (m_pTableDef) {
            m_pTableDef->Close();
            delete m_pTableDef;
            m_pTableDef = nullptr;
        }
        m_pFolder = nullptr;
        return 0;
    };
    if (!parentFolder) return 0;
    m_pFolder = parentFolder->GetSubFolder(GetName());
    if (!m_pFolder) return 0;

    if (!m_pFolder->OpenFile(kMetadataStream, m_pMetadataFile)) {
        m_pMetadataFile = nullptr;
        if (!m_pFolder->CreateFile(kMetadataStream, m_pMetadataFile) ||
            !WriteFileHeader(*m_pMetadataFile,
                             CElemFileHeader(kMetadataMagic, CElemFileHeader::kVersion5002003, 1, 0)))
            return fail();
    } else if (m_pMetadataFile->GetLength() >= LONGLONG(CElemFileHeader::kSize)) {
        CElemFileHeader header;
        if (!ReadFileHeader(*m_pMetadataFile, header) || !header.HasMagic(kMetadataMagic)) return fail();
    }
    if (GetType() != CElemDatasetInfo::Tabular || m_pFolder->FindFile(kGeometryStream)) {
        CElemFileHeader header;
        if (!m_pFolder->OpenFile(kGeometryStream, m_pGeometryFile)) {
            m_pGeometryFile = nullptr;
            return fail();
        }
        // A Geometry stream shorter than its header is given a fresh header by the next save.
        if (m_pGeometryFile->GetLength() >= LONGLONG(CElemFileHeader::kSize) &&
            (!ReadFileHeader(*m_pGeometryFile, header) || !header.HasMagic(kGeometryMagic)))
            return fail();
        if (!LoadSpatialIndex()) return fail();
    }
    if (CKvtDatasetVectorPlus* child = GetChildDataset()) child->OpenEx(m_pFolder, flag);

    CDaoDatabase* db = GetDatabase();
    if (!db) return fail();
    long rows = 0;
    try {
        delete m_pTableDef;
        m_pTableDef = new CDaoTableDef(db);
        m_pTableDef->Open(GetName());
        SetTableName(m_pTableDef->GetName());

        long n = GetMetadataDescCount();
        for (long i = 0; i < n; ++i) {
            CString name, value;
            if (!GetMetadataDesc(i, name, value)) break;
            if (name.CompareNoCase("Description") == 0) {
                SetDescription(value);
                break;
            }
        }

        // Once this session noted rows of its own, the note stays until an open after the session: the
        // store may not have committed those rows yet.
        if (!m_bPendingNoted && !IsDataSourceReadOnly() && db->CanUpdate()) DropRowsAheadOfStore(*db);
        // The database keeps the count while the table is unchanged, so that a cursor over the whole table
        // opened next does not count it again; a table that lost its ID field is counted as it stands.
        const JetTable* table = db->GetCatalog().Find(GetTableName().str());
        if (table && table->FindField(kvtfmt::kIDField) >= 0) {
            rows = long(
                db->GetRowidSpan(SqlQuoteName(GetTableName().c_str()), SqlQuoteName(kvtfmt::kIDField)).count);
        } else {
            CJetQuery count(*db, "Select Count(*) From " + JetBracket(GetName()));
            if (count.Step()) {
                COleVariant v = count.GetValue(0);
                v.ChangeType(VT_I4);
                rows = v.lVal;
            }
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return fail();
    } catch (const COleException&) {
        return fail();
    }

    if (rows != m_DatasetInfo.GetElementCount()) {
        if (GetType() == CElemDatasetInfo::Tabular) {
            m_DatasetInfo.SetElementCount(int32_t(rows));
            SetModifiedFlag();
        } else if (!IsDataSourceReadOnly()) {
            long elements = m_DatasetInfo.GetElementCount();
            RepairEx(elements, rows);
        }
        return -1;
    }
    return 1;
}

bool CKvtDatasetVectorPlus::HasRowsAheadOfStore(CDaoDatabase& db) {
    if (!db.GetCatalog().Find(kPendingTable)) return false;
    CJetQuery noted(db, CString("SELECT Count(*) FROM [") + kPendingTable + "] WHERE [" + kPendingColumn +
                            "] = " + JetQuoteText(GetName()));
    COleVariant n;
    if (noted.Step()) n = noted.GetValue(0);
    return n.vt != VT_EMPTY && (n.ChangeType(VT_I4), n.lVal != 0);
}

void CKvtDatasetVectorPlus::DropRowsAheadOfStore(CDaoDatabase& db) {
    if (!HasRowsAheadOfStore(db)) return;
    const CString note =
        CString("FROM [") + kPendingTable + "] WHERE [" + kPendingColumn + "] = " + JetQuoteText(GetName());
    // The database may have committed rows of records added after the store's last commit. The store is
    // the point of truth, and no entry of it names an ID from its next ID on.
    CString sql;
    sql.Format("DELETE FROM %s WHERE [%s] >= %d", JetBracket(GetName()).c_str(), kIDField,
               m_DatasetInfo.GetNextID());
    db.Execute(sql, dbFailOnError);
    db.Execute("DELETE " + note, dbFailOnError);
}

void CKvtDatasetVectorPlus::NotePendingRecords() {
    if (m_bPendingNoted) return;
    CDaoDatabase* db = GetDatabase();
    if (!db) return;
    if (!db->GetCatalog().Find(kPendingTable)) {
        CDaoTableDef table(db);
        table.Create(kPendingTable);
        table.CreateField(kPendingColumn, dbText, 64, 0);
        table.Append();
        table.Close();
    }
    db->Execute(CString("INSERT INTO [") + kPendingTable + "] ([" + kPendingColumn + "]) VALUES (" +
                    JetQuoteText(GetName()) + ")",
                dbFailOnError);
    m_bPendingNoted = 1;
}

void CKvtDatasetVectorPlus::Close() {
    if (!IsOpen()) return;
    if (m_pNodeDataset) m_pNodeDataset->Close();
    if (m_pTinVertexDataset) m_pTinVertexDataset->Close();
    // Close has no answer: the data source's save, which saves every modified dataset before it commits,
    // is where a failed save is answered.
    if (IsModified() || m_DatasetInfo.IsModified()) (void)SaveInfo();
    ReleaseAllRecordsets();
    const bool streams = HasGeometryStreams();
    if (streams) m_nDirtyCount = m_QTreeManager.GetKeyNum();
    CloseStreams();
    if (streams) {
        FreeIndexTable();
        m_QTreeManager.Delete();
        m_RTree.Destroy();
    }
    try {
        m_pTableDef->Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    delete m_pTableDef;
    m_pTableDef = nullptr;
    m_pFolder = nullptr;
    m_bRebuildingIndex = 0;
}

// Answers 0 when the dataset is closed or read-only and 1 when there is nothing to save. A child
// or description entry that fails turns the answer to 0 but lets the save go on; a failing info,
// index or Geometry header ends it.
int CKvtDatasetVectorPlus::SaveInfo() {
    if (!IsOpen() || !DataSourceOf(*this) || IsDataSourceReadOnly()) return 0;
    if (!IsModified() && !m_DatasetInfo.IsModified()) return 1;
    int ok = 1;
    if (m_pNodeDataset && m_pNodeDataset->IsOpen() && !m_pNodeDataset->SaveInfo()) ok = 0;
    if (m_pTinVertexDataset && m_pTinVertexDataset->IsOpen() && !m_pTinVertexDataset->SaveInfo()) ok = 0;

    if (!WriteInfo()) return 0;

    // The stored description entry follows the dataset's description.
    bool kept = false;
    long n = GetMetadataDescCount();
    for (long i = 0; i < n; ++i) {
        CString name, value;
        if (!GetMetadataDesc(i, name, value)) break;
        if (name.CompareNoCase("Description") != 0) continue;
        // Compared without case: "roads" stays when the description is "ROADS". A different text
        // is deleted here and added again below, which moves the entry to the end.
        if (value.CompareNoCase(GetDescription()) == 0)
            kept = true;
        else
            DeleteMetadataDesc(i);
        break;
    }
    if (!kept && AddMetadataDesc("Description", GetDescription()) < 0) ok = 0;
    m_DatasetInfo.SetModifiedFlag(false);

    if (HasGeometryStreams()) {
        if (!SaveSpatialIndex()) return 0;
        // The header is read back so that its other fields survive and only the count changes.
        CElemFileHeader header;
        if (m_pGeometryFile->Seek(0, CVrssFile::begin) < 0 || !ReadFileHeader(*m_pGeometryFile, header)) {
            // A Geometry shorter than its header: write a fresh one.
            header = CElemFileHeader(kGeometryMagic, CElemFileHeader::kVersion5002003, 1, 0);
        }
        header.m_nCount = int32_t(GetObjectCount());
        // Reading the header moved the stream position, so it is set back before the write.
        m_pGeometryFile->SeekToBegin();
        if (!WriteFileHeader(*m_pGeometryFile, header) || !m_pGeometryFile->Flush()) return 0;
    }
    // Cleared last, so that a return above leaves this flag as it was.
    SetModifiedFlag(0);
    return ok;
}

// Reopens the info stream, or creates it, and closes it again after writing; m_pInfoFile is null
// on return.
bool CKvtDatasetVectorPlus::WriteInfo() {
    static const CKvtDatasetKey kNoKey;
    if (!m_pFolder) return false;
    if (m_pInfoFile) m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    if (!m_pFolder->OpenFile(kInfoStream, m_pInfoFile) && !m_pFolder->CreateFile(kInfoStream, m_pInfoFile)) {
        m_pInfoFile = nullptr;
        return false;
    }
    const bool ok = WriteInfoStream(*m_pInfoFile, m_DatasetInfo, m_pKey ? *m_pKey : kNoKey, Masked());
    m_pInfoFile->Close();
    m_pInfoFile = nullptr;
    return ok;
}

// Gives the dataset and its children the new key, then writes this dataset's info with it. A null
// key is stored as 0.
bool CKvtDatasetVectorPlus::WriteInfoWithKey(const std::shared_ptr<const CKvtDatasetKey>& key,
                                             CVrssFolder* datasetsFolder) {
    m_pKey = key;
    for (CKvtDatasetVectorPlus* child : {m_pNodeDataset, m_pTinVertexDataset})
        if (child) child->m_pKey = key;
    m_DatasetInfo.SetKey(key ? key->key : 0);
    // A closed dataset borrows its folder for the write and gives it up again, so it still counts
    // as closed.
    CVrssFolder* const open = m_pFolder;
    if (!m_pFolder) m_pFolder = datasetsFolder ? datasetsFolder->GetSubFolder(GetName()) : nullptr;
    const bool ok = WriteInfo();
    m_pFolder = open;
    return ok;
}

// Opened on first use, kept and owned by the dataset. When the table does not open, the definition
// is returned all the same, so callers must test IsOpen as well as null.
CDaoTableDef* CKvtDatasetVectorPlus::GetTableDef() {
    if (m_pTableDef) return m_pTableDef;
    CDaoDatabase* db = GetDatabase();
    if (!db) return nullptr;
    m_pTableDef = new CDaoTableDef(db);
    try {
        m_pTableDef->Open(GetName());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    return m_pTableDef;
}

int CKvtDatasetVectorPlus::CanUpdate() {
    if (!DataSourceOf(*this) || !m_pTableDef || !IsOpen() || IsDataSourceReadOnly()) return 0;
    if (!m_pTableDef->CanUpdate()) return 0;
    // While this option is set RegisterOption refuses too; only UnRegisterOption leads back.
    return m_DatasetInfo.HasOption(CElemDatasetInfo::kOptNotUpdatable) ? 0 : 1;
}

// Uses the open definition when there is one, otherwise a temporary one that is closed again. No
// database or a DAO error gives a default date.
static COleDateTime TableDate(CKvtDatasetVectorPlus& d, CDaoTableDef* open, bool created) {
    try {
        if (open && open->IsOpen()) return created ? open->GetDateCreated() : open->GetDateLastUpdated();
        CDaoDatabase* db = d.GetDatabase();
        if (!db) return COleDateTime();
        CDaoTableDef td(db);
        td.Open(d.GetName());
        COleDateTime t = created ? td.GetDateCreated() : td.GetDateLastUpdated();
        td.Close();
        return t;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return COleDateTime();
    }
}

COleDateTime CKvtDatasetVectorPlus::GetDateCreated() {
    // GetTableDef is asked only for an open dataset; on a closed one it would leave a definition
    // behind.
    return TableDate(*this, IsOpen() ? GetTableDef() : nullptr, true);
}

COleDateTime CKvtDatasetVectorPlus::GetDateLastUpdated() {
    return TableDate(*this, IsOpen() ? GetTableDef() : nullptr, false);
}

// Editing writes VrEditState while the edit-state option is set, so the option brings the field with it.
static bool HasEditStateField(CKvtDatasetVectorPlus& d) {
    CDaoTableDef* td = d.GetTableDef();
    if (!td || !td->IsOpen()) return false;
    if (td->GetDefinition().FindField(kvtfmt::kEditStateField) >= 0) return true;
    CVrFieldInfos fields;
    fields.AddField(kvtfmt::kEditStateField, dbLong, 4, 0, FALSE, FALSE, "0");
    try {
        td->CreateField(fields.GetAt(0));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
    return d.InsertField(fields.GetAt(0)) != 0;
}

// Sets at most one bit per call, the first in list order that is asked for and not yet set:
// 0x20000 | 0x200000 sets just 0x20000. The sequence option goes before the others, and 0 means
// that nothing changed.
int CKvtDatasetVectorPlus::RegisterOption(uint32_t options) {
    if (!IsOpen()) Open();
    if (!CanUpdate()) return 0;
    if (options & CElemDatasetInfo::kOptSequence) return RegisterSequence();
    for (uint32_t bit : {CElemDatasetInfo::kOptNotUpdatable, CElemDatasetInfo::kOptEditState,
                         CElemDatasetInfo::kOptRefuseDegenerate}) {
        if ((options & bit) && !m_DatasetInfo.HasOption(bit)) {
            if (bit == CElemDatasetInfo::kOptEditState && !HasEditStateField(*this)) return 0;
            m_DatasetInfo.RegisterOption(bit);
            m_DatasetInfo.SetModifiedFlag();
            return 1;
        }
    }
    return 0;
}

// Does not ask CanUpdate, because that answers 0 while the not-updatable option is set and the
// option could then never be taken off.
int CKvtDatasetVectorPlus::UnRegisterOption(uint32_t options) {
    if (!IsOpen()) Open();
    if (DataSourceOf(*this) && IsDataSourceReadOnly()) return 0;
    if (options & CElemDatasetInfo::kOptSequence) return UnRegisterSequence();
    // The edit-state option stays once given.
    for (uint32_t bit : {CElemDatasetInfo::kOptNotUpdatable, CElemDatasetInfo::kOptRefuseDegenerate}) {
        if ((options & bit) && m_DatasetInfo.HasOption(bit)) {
            m_DatasetInfo.UnRegisterOption(bit);
            m_DatasetInfo.SetModifiedFlag();
            return 1;
        }
    }
    return 0;
}

int CKvtDatasetVectorPlus::IsSupport(VrEngAction action) {
    return action == 9 || action == 18 || action == 20;
}

int CKvtDatasetVectorPlus::HasAbility(VrEngAbility ability) {
    int32_t t = GetType();
    // Refused by type before the data source is asked. Other requests get the data source's
    // answer, or 0 without one.
    if (ability == 5 &&
        (t == CElemDatasetInfo::Network || t == CElemDatasetInfo::LineM || t == CElemDatasetInfo::Tin))
        return 0;
    CVrDataSource* ds = DataSourceOf(*this);
    return ds ? ds->HasAbility(ability) : 0;
}

// Tells whether there are streams to save and free: for a tabular dataset only while its Geometry
// stream is open. HasGeometry answers by type and event table instead.
bool CKvtDatasetVectorPlus::HasGeometryStreams() const {
    return GetType() != CElemDatasetInfo::Tabular || m_pGeometryFile;
}

int CKvtDatasetVectorPlus::HasGeometry() {
    return GetType() != CElemDatasetInfo::Tabular || IsEventTable() ? 1 : 0;
}

CDatasetVector* CKvtDatasetVectorPlus::GetParentDataset() {
    return m_pParentDataset;
}
