// Repair and consistency check of a vector dataset: its ID/position index, its Geometry records and its
// attribute table are made to agree again, or checked without changing anything. A repair keeps every
// record whose geometry reads, with its row; only what cannot be read is let go.
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kvt/format/index_entry.h"
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "kvt/vector/record_store.h"
#include "platform/base/cstring.h"
#include "platform/base/ole_currency.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/dao/recordset.h"
#include "platform/element/geo_region.h"
#include "platform/element/headers.h"
#include "platform/engine/field_info.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

using namespace kvtfmt;

namespace {

bool ValidOffset(long offset, LONGLONG length) {
    return offset >= 0 && LONGLONG(offset) < length;
}

bool HasLength(int32_t type) {
    return type == CElemDatasetInfo::Line || type == CElemDatasetInfo::Network ||
           type == CElemDatasetInfo::LineM;
}

// The measures that the row of a record carries for its dataset type, in the plane.
void SetMeasures(CDaoRecordset& rs, int32_t type, const CElemGeometry& geometry) {
    if (HasLength(type)) {
        rs.SetFieldValue(kvtfmt::kLengthField, COleVariant(geometry.GetLength()));
    } else if (type == CElemDatasetInfo::Region) {
        if (const auto* region = dynamic_cast<const CGeoRegion*>(&geometry)) {
            rs.SetFieldValue(kvtfmt::kPerimeterField, COleVariant(region->GetPerimeter()));
            rs.SetFieldValue(kvtfmt::kAreaField, COleVariant(region->GetArea()));
        }
    }
}

// Adds the row of a record: its VrID, the zero value (or Null) of each required user field, and its
// measures. False, with nothing added, when Jet refuses the row.
bool AddRow(CDaoRecordset& rs, long id, int32_t type, const CElemGeometry& geometry,
            const std::vector<CDaoFieldInfo>& required) {
    try {
        rs.AddNew();
        rs.SetFieldValue(kvtfmt::kIDField, COleVariant(id));
        for (const CDaoFieldInfo& f : required) {
            COleVariant zero;
            if (CKvtDatasetVectorPlus::InitVariant(zero, f.m_nType))
                rs.SetFieldValue(f.m_strName, zero);
            else
                rs.SetFieldValueNull(f.m_strName);
        }
        SetMeasures(rs, type, geometry);
        rs.Update();
        return true;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        try {
            rs.CancelUpdate();
        } catch (const CDaoException&) {
        }
        return false;
    }
}

void CloseRecordset(CDaoRecordset& rs) {
    try {
        rs.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
}

// The VrID of every row of table, sorted; a row without a Long VrID counts as -1. Throws CDaoException.
std::vector<long> RowIDs(CDaoDatabase& db, const CString& table) {
    std::vector<long> ids;
    CJetQuery query(db, "SELECT " + JetBracket(kIDField) + " FROM " + JetBracket(table));
    while (query.Step()) {
        const COleVariant v = query.GetValue(0);
        ids.push_back(v.vt == VT_I4 ? long(v.lVal) : -1);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

long RowCount(CDaoDatabase& db, const CString& table) {
    CJetQuery count(db, "Select Count(*) From " + JetBracket(table));
    if (!count.Step()) return 0;
    COleVariant v = count.GetValue(0);
    v.ChangeType(VT_I4);
    return long(v.lVal);
}

// Reads a file header at offset 0 of a stream that holds at least one; true for a shorter stream.
bool HeaderHolds(CVrssFile& stream, const char* magic) {
    if (stream.GetLength() < LONGLONG(CElemFileHeader::kSize)) return true;
    CElemFileHeader header;
    return stream.Seek(0, CVrssFile::begin) == 0 && ReadFileHeader(stream, header) && header.HasMagic(magic);
}

// Opens a stream of folder, or creates it with a file header; a stream whose header does not hold up gets
// a fresh one, keeping what follows it when keepBody is set. Null when the store refuses.
CVrssFile* OpenOrMend(CVrssFolder& folder, const char* name, const char* magic, bool keepBody) {
    CVrssFile* stream = nullptr;
    const bool existed = folder.OpenFile(name, stream) != 0;
    if (!existed && !folder.CreateFile(name, stream)) return nullptr;
    if (existed && HeaderHolds(*stream, magic) && stream->GetLength() >= LONGLONG(CElemFileHeader::kSize))
        return stream;
    const bool ok =
        (keepBody || stream->SetLength(0)) && stream->Seek(0, CVrssFile::begin) == 0 &&
        WriteFileHeader(*stream, CElemFileHeader(magic, CElemFileHeader::kVersion5002003, 1, 0)) &&
        stream->Flush();
    if (!ok) {
        stream->Close();
        return nullptr;
    }
    return stream;
}

// Opens a table cursor ordered by VrID; false, with the error handed on, when the table does not open.
bool OpenByID(CDaoRecordset& rs, CDaoTableDef* def) {
    try {
        rs.Open(def, dbOpenTable, 0);
        rs.SetCurrentIndex(kPrimaryIndex);
        return true;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return false;
    }
}

}  // namespace

CVrssFolder* CKvtDatasetVectorPlus::FindFolder() const {
    if (m_pFolder) return m_pFolder;
    CKvtVectorHost* host = Host();
    CVrssFolder* datasets = host ? host->GetVectorDatasetsFolder() : nullptr;
    return datasets ? datasets->GetSubFolder(GetName()) : nullptr;
}

int CKvtDatasetVectorPlus::InitVariant(COleVariant& value, short type) {
    value.Clear();
    switch (type) {
        case dbBoolean:
            value = COleVariant(int16_t(0), VT_BOOL);
            return 1;
        case dbByte:
            value = COleVariant(BYTE(0));
            return 1;
        case dbInteger:
            value = COleVariant(int16_t(0));
            return 1;
        case dbLong:
            value = COleVariant(LONG(0));
            return 1;
        case dbCurrency:
            value = COleVariant(COleCurrency());
            return 1;
        case dbSingle:
            value = COleVariant(0.0f);
            return 1;
        case dbDouble:
            value = COleVariant(0.0);
            return 1;
        case dbDate:
            value = COleVariant(COleDateTime(time_t(0)));
            return 1;
        case dbText:
            value = COleVariant("");
            return 1;
        default:
            return 0;
    }
}

std::string CKvtDatasetVectorPlus::FindDamage() {
    if (!m_pMetadataFile && !m_pFolder->OpenFile(kMetadataStream, m_pMetadataFile)) {
        m_pMetadataFile = nullptr;
        return "no Metadata";
    }
    if (!HeaderHolds(*m_pMetadataFile, kMetadataMagic)) return "Metadata does not read";
    if (!m_pGeometryFile && !m_pFolder->OpenFile(kGeometryStream, m_pGeometryFile)) {
        m_pGeometryFile = nullptr;
        return "no Geometry";
    }
    if (!HeaderHolds(*m_pGeometryFile, kGeometryMagic)) return "Geometry does not read";
    if (!m_pIndexFile && !LoadSpatialIndex()) return "no spatial index";
    if (m_bSpatialIndexLost) return "the spatial index does not read";
    CElemFileHeader header;
    const LONGLONG entries = (m_pIndexFile->GetLength() - LONGLONG(CElemFileHeader::kSize)) / 8;
    if (m_pIndexFile->Seek(0, CVrssFile::begin) != 0 || !ReadFileHeader(*m_pIndexFile, header) ||
        !header.HasMagic(kIndexMagic) || header.m_nCount < 0 || header.m_nCount > entries)
        return "Index does not read";

    CDaoDatabase* db = GetDatabase();
    if (!db) return "no attribute database";
    std::vector<long> rows;
    try {
        rows = RowIDs(*db, GetTableName());
        // Rows a crash or a failed save left ahead of the store are what the commit rule leaves, and an open
        // drops them: they are no damage.
        if (!m_bPendingNoted && HasRowsAheadOfStore(*db)) {
            const long next = m_DatasetInfo.GetNextID();
            rows.erase(std::remove_if(rows.begin(), rows.end(), [next](long id) { return id >= next; }),
                       rows.end());
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return "the attribute table does not read";
    }
    const LONGLONG length = m_pGeometryFile->GetLength();
    CKvtRecordStore records(this);
    std::unique_ptr<CElemGeometry> geometry;
    size_t live = 0;
    std::string damage;
    for (long k = 0; k < m_nIndexCount && damage.empty(); ++k) {
        long id, offset;
        GetIDandGeoPos(k, id, offset);
        if (id < 0) continue;
        ++live;
        CElemGeometry* g = geometry.release();
        const bool read = ValidOffset(offset, length) && records.Read(offset, g);
        geometry.reset(g);
        if (!ValidOffset(offset, length))
            damage = "the geometry of " + std::to_string(id) + " is lost";
        else if (!read)
            damage = "the geometry of " + std::to_string(id) + " does not read";
        else if (!std::binary_search(rows.begin(), rows.end(), id))
            damage = "no row for " + std::to_string(id);
    }
    if (damage.empty() && live != rows.size()) damage = "rows without geometry";
    return damage;
}

int CKvtDatasetVectorPlus::IsDatasetBad() {
    if (GetType() == CElemDatasetInfo::Tabular) return 0;
    const bool wasOpen = IsOpen() != 0;
    std::string damage;
    if (!wasOpen) m_pFolder = FindFolder();
    damage = m_pFolder ? FindDamage() : std::string("no folder");
    if (!wasOpen) {
        // A closed dataset is left closed.
        CloseStreams();
        FreeIndexTable();
        m_QTreeManager.Delete();
        m_RTree.Destroy();
        m_pFolder = nullptr;
    }
    if (damage.empty()) return 0;
    VrGetLogManageObj()->StoreItem(("Dataset " + GetTableName() + ": " + damage.c_str()).c_str(), 4);
    CVrLogFile::RecordErrorLog(("Dataset : " + GetTableName() + " Is Error ").c_str());
    return 1;
}

int CKvtDatasetVectorPlus::Repair() {
    m_pFolder = FindFolder();
    if (!m_pFolder) return 0;
    if (!m_pMetadataFile &&
        !(m_pMetadataFile = OpenOrMend(*m_pFolder, kMetadataStream, kMetadataMagic, false)))
        return 0;
    if (GetType() == CElemDatasetInfo::Tabular) return 1;
    // Without its Geometry or its Index the records cannot be told apart: the dataset is left as it is.
    CVrssFile* probe = nullptr;
    for (const char* name : {kGeometryStream, kIndexStream}) {
        if (!m_pFolder->OpenFile(name, probe)) return 0;
        probe->Close();
    }
    if (!m_pGeometryFile &&
        !(m_pGeometryFile = OpenOrMend(*m_pFolder, kGeometryStream, kGeometryMagic, true)))
        return 0;
    if (!MendIndexStreams() || !LoadSpatialIndex()) return 0;

    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    // The database compares table names without case, and so does the look-up.
    bool found = false;
    try {
        const short n = db->GetTableDefCount();
        for (short i = 0; i < n && !found; ++i) {
            CDaoTableDefInfo info;
            db->GetTableDefInfo(i, info, AFX_DAO_PRIMARY_INFO);
            found = info.m_strName.CompareNoCase(GetName()) == 0;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    if (!found) return RepairNoProperty();

    CDaoTableDef* def = GetTableDef();
    if (!def || !def->IsOpen()) {
        delete m_pTableDef;
        m_pTableDef = nullptr;
        return 0;
    }
    long elements = m_DatasetInfo.GetElementCount();
    long rows = 0;
    try {
        rows = RowCount(*db, GetTableName());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return RepairEx(elements, rows);
}

bool CKvtDatasetVectorPlus::MendIndexStreams() {
    CVrssFile* index = nullptr;
    if (!m_pFolder->OpenFile(kIndexStream, index)) return false;
    // The entries that the stream holds stay; a header that does not hold up is written anew over them.
    const LONGLONG held = IndexEntriesHeld(index->GetLength());
    CElemFileHeader header;
    bool ok = true;
    if (index->GetLength() < LONGLONG(CElemFileHeader::kSize) || index->Seek(0, CVrssFile::begin) != 0 ||
        !ReadFileHeader(*index, header) || !header.HasMagic(kIndexMagic) || header.m_nCount < 0 ||
        header.m_nCount > held) {
        header = CElemFileHeader(kIndexMagic, CElemFileHeader::kDefaultVersion, 0, int32_t(held));
        ok = index->SetLength(IndexEntryAt(held)) && index->Seek(0, CVrssFile::begin) == 0 &&
             WriteFileHeader(*index, header) && index->Flush();
        VrGetLogManageObj()->StoreItem(("Index header written anew: " + GetName()).c_str(), 4);
    }
    index->Close();
    if (!ok) return false;
    // A tree stream that is missing is made empty: it then loads as lost, and the repair builds it again.
    CVrssFile* trees = nullptr;
    if (!m_pFolder->OpenFile(kIndexTreeStream, trees) && !m_pFolder->CreateFile(kIndexTreeStream, trees))
        return false;
    trees->Close();
    return true;
}

int CKvtDatasetVectorPlus::RepairNoProperty() {
    if (m_pTableDef) {
        try {
            m_pTableDef->Close();
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
        delete m_pTableDef;
        m_pTableDef = nullptr;
    }
    CDaoDatabase* db = GetDatabase();
    if (!db || !m_pGeometryFile) return 0;
    auto def = std::make_unique<CDaoTableDef>(db);
    try {
        def->Create(GetName());
        CVrFieldInfos fields;
        AddSystemFields(fields, GetType(), false, true);
        for (int i = 0; i < fields.GetSize(); ++i) def->CreateField(fields.GetAt(i));
        CDaoIndexInfo primary = PrimaryIndex();
        def->CreateIndex(primary);
        def->Append();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    m_pTableDef = def.release();
    SetTableName(GetName());
    SetModifiedFlag();

    CDaoRecordset rs(db);
    if (!OpenByID(rs, m_pTableDef)) return 0;
    // Every entry of Index, deleted ones passed over: the stored element count may be short of them.
    const LONGLONG length = m_pGeometryFile->GetLength();
    CKvtRecordStore records(this);
    CElemGeometry* geometry = nullptr;
    long live = 0;
    // An entry the store would not clear stays live without a row: the repair did not hold.
    bool cleared = true;
    for (long k = 0; k < m_nIndexCount; ++k) {
        long id, offset;
        GetIDandGeoPos(k, id, offset);
        if (id < 0) continue;
        if (!ValidOffset(offset, length) || !records.Read(offset, geometry)) {
            if (!SetIDByIndex(k, -1)) cleared = false;
            continue;
        }
        if (AddRow(rs, id, GetType(), *geometry, {}))
            ++live;
        else if (!SetIDByIndex(k, -1))
            cleared = false;
    }
    delete geometry;
    CloseRecordset(rs);
    if (!cleared) return 0;
    m_nLiveCount = int32_t(live);
    m_DatasetInfo.SetElementCount(int32_t(live));
    m_DatasetInfo.SetModifiedFlag();
    // The counts are saved even when the trees cannot be built; the answer tells of both.
    const bool indexed = BuildSpatialIndex(VrSpatialIndexInfo{}) != 0;
    const bool saved = SaveInfo() != 0;
    return indexed && saved ? 1 : 0;
}

int CKvtDatasetVectorPlus::RepairEx(long& elementCount, long& rowCount) {
    CDaoTableDef* def = GetTableDef();
    CDaoDatabase* db = GetDatabase();
    if (!def || !def->IsOpen() || !db || !m_pGeometryFile) return 0;

    CDaoRecordset rs(db);
    std::vector<CDaoFieldInfo> required;  // user fields that a new row must fill
    if (!OpenByID(rs, def)) return 0;
    try {
        for (short i = 0; i < rs.GetFieldCount(); ++i) {
            CDaoFieldInfo info;
            rs.GetFieldInfo(i, info, AFX_DAO_ALL_INFO);
            if (info.m_bRequired && !CVrFieldInfo::IsSystemFieldName(info.m_strName))
                required.push_back(info);
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }

    const LONGLONG length = m_pGeometryFile->GetLength();
    CKvtRecordStore records(this);
    CElemGeometry* geometry = nullptr;
    long live = 0;
    // An entry the store would not clear stays live without its row or geometry: the repair did not hold.
    bool cleared = true;
    for (long k = 0; k < m_nIndexCount; ++k) {
        long id, offset;
        GetIDandGeoPos(k, id, offset);
        if (id < 0) continue;
        const bool read = ValidOffset(offset, length) && records.Read(offset, geometry);
        COleVariant key(id);
        bool found = false;
        try {
            found = rs.Seek("=", &key, 1) != 0;
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            continue;  // the entry is left as it is
        }
        if (!read) {
            // A record whose geometry is lost or does not read goes with its row, both or neither: an entry
            // cleared before a row delete that fails would leave the row without its record.
            if (found) {
                try {
                    rs.Delete();
                } catch (const CDaoException& e) {
                    CatchDaoError(e);
                    continue;
                }
            }
            if (!SetIDByIndex(k, -1)) cleared = false;
            continue;
        }
        if (found) {
            ++live;
            continue;
        }
        if (AddRow(rs, id, GetType(), *geometry, required))
            ++live;
        else if (!SetIDByIndex(k, -1))
            cleared = false;
    }
    delete geometry;
    CloseRecordset(rs);
    if (!cleared) return 0;

    // Rows that no live entry owns have no geometry. They are found first and removed after, so that the
    // removal disturbs no walk.
    try {
        std::vector<long> orphans;
        bool unnumbered = false;
        for (long id : RowIDs(*db, GetTableName())) {
            const long entry = IdToIndexPos(id);
            // A live entry owns its row even when its geometry is lost: the walk above kept the two together.
            const bool owned = id > 0 && entry < m_nIndexCount && GetIDByIndex(entry) == id;
            if (id < 0)
                unnumbered = true;
            else if (!owned)
                orphans.push_back(id);
        }
        const CString table = JetBracket(GetTableName());
        if (unnumbered)
            db->Execute("DELETE FROM " + table + " WHERE " + JetBracket(kIDField) + " IS NULL",
                        dbFailOnError);
        for (long id : orphans) {
            CString sql;
            sql.Format("DELETE FROM %s WHERE [%s] = %ld", table.c_str(), kIDField, id);
            db->Execute(sql, dbFailOnError);
        }
        rowCount = RowCount(*db, GetTableName());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        rowCount = live;
    }
    elementCount = live;
    m_nLiveCount = int32_t(std::min(elementCount, rowCount));
    m_DatasetInfo.SetElementCount(m_nLiveCount);
    m_DatasetInfo.SetModifiedFlag();
    const bool indexed = BuildSpatialIndex(VrSpatialIndexInfo{}) != 0;
    SetModifiedFlag();
    const bool saved = SaveInfo() != 0;
    return indexed && saved ? 1 : 0;
}
