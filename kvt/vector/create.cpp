// Creating a vector dataset: folder, streams, child dataset, attribute table with the system fields of its
// type, their VrFieldInfo rows and VrID_Index. A creation that fails removes what it made.
#include <algorithm>
#include <new>

#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/element/headers.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/toolkit.h"

using namespace kvtfmt;

namespace {

// Options that only an open session may carry, never a new dataset.
constexpr uint32_t kTransientOptions = 0x80 | 0x10000 | 0x20 | 0x40 | CElemDatasetInfo::kOptEditState;

bool TableExists(CDaoDatabase& db, const CString& name) {
    return db.GetCatalog().Find(name.str()) != nullptr;
}

}  // namespace

// Removes what a failed Create made: child, table and rows, streams and folder.
void CKvtDatasetVectorPlus::Unmake(CVrssFolder* folder, bool tableAppended) {
    for (CKvtDatasetVectorPlus** child : {&m_pNodeDataset, &m_pTinVertexDataset}) {
        if (!*child) continue;
        (*child)->Unmake(nullptr, true);
        delete *child;
        *child = nullptr;
    }
    CloseStreams();
    FreeIndexTable();
    m_QTreeManager.Delete();
    m_RTree.Destroy();
    delete m_pTableDef;
    m_pTableDef = nullptr;
    if (CDaoDatabase* db = GetDatabase()) {
        try {
            if (tableAppended && TableExists(*db, GetName())) db->DeleteTableDef(GetName());
            db->Execute("DELETE FROM " + JetBracket(kFieldInfoTable) + " WHERE (" +
                            JetBracket(kFieldInfoTableColumn) + " = " + JetQuoteText(GetName()) + ")",
                        dbFailOnError);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
        }
    }
    // A child's folder goes with its parent's.
    if (folder && m_pFolder) folder->RemoveElement(GetName());
    m_pFolder = nullptr;
    SetModifiedFlag(0);
}

int CKvtDatasetVectorPlus::Create(CString name, CElemDatasetInfo::Type type, long options,
                                  CVrssFolder* folder, CKvtDatasetVectorPlus* parent,
                                  CElemDataEnc::encType encoding) {
    SetName(name);
    CVrDataSource* ds = GetDataSource();
    if (!ds || !folder || !ds->IsAvailableDatasetName(name, nullptr)) return 0;
    CDaoDatabase* db = GetDatabase();
    if (!db || !db->CanUpdate()) return 0;
    // A table left under the name, or under the child's, would be taken over or refuse the child.
    const char* childSuffix = ChildSuffix(type);
    if (TableExists(*db, name)) return 0;
    if (childSuffix && TableExists(*db, name + childSuffix)) return 0;
    if (folder->FindSubFolder(name) || folder->FindFile(name)) return 0;

    uint32_t opts = uint32_t(options) & ~kTransientOptions;
    m_pParentDataset = parent;
    bool appended = false;
    auto fail = [&] {
        Unmake(folder, appended);
        return 0;
    };

    try {
        if (!folder->CreateFolder(name, m_pFolder)) {
            m_pFolder = nullptr;
            return 0;
        }
        // The bounds handed over before the creation stay.
        const CRect2D bounds = m_DatasetInfo.GetBounds();
        const CRect2D indexBounds = m_DatasetInfo.GetIndexBounds();
        m_DatasetInfo = CElemDatasetInfo();
        m_DatasetInfo.SetBounds(bounds);
        m_DatasetInfo.SetIndexBounds(indexBounds);
        m_DatasetInfo.SetKey(m_pKey ? m_pKey->key : 0);
        m_DatasetInfo.SetDatasetType(type);
        m_DatasetInfo.SetStyleFlag(opts & CElemDatasetInfo::kOptStyles);
        m_DatasetInfo.SetZippedFlag(opts & CElemDatasetInfo::kOptZipped);
        m_DatasetInfo.SetOptions(opts);
        uint8_t charset = CElemDatasetInfo::CharsetOfOptions(opts);
        m_DatasetInfo.SetCharset(charset ? charset : uint8_t(CVrToolkit::GetCharset()));
        m_DatasetInfo.SetNextID(1);
        m_DatasetInfo.SetEncType(encoding);
        if (!WriteInfo()) return fail();

        if (!m_pFolder->CreateFile(kMetadataStream, m_pMetadataFile) ||
            !WriteFileHeader(*m_pMetadataFile,
                             CElemFileHeader(kMetadataMagic, CElemFileHeader::kVersion5002003, 1, 0))) {
            if (!m_pMetadataFile) m_pMetadataFile = nullptr;
            return fail();
        }
        if (type != CElemDatasetInfo::Tabular) {
            if (!m_pFolder->CreateFile(kGeometryStream, m_pGeometryFile)) {
                m_pGeometryFile = nullptr;
                return fail();
            }
            if (!WriteFileHeader(*m_pGeometryFile,
                                 CElemFileHeader(kGeometryMagic, CElemFileHeader::kVersion5002003, 1, 0)) ||
                !InitialSpatialIndex())
                return fail();
        }

        if (childSuffix) {
            const bool node = childSuffix == kNodeSuffix;
            auto* child = new CKvtDatasetVectorPlus(ds);
            child->m_pKey = m_pKey;
            (node ? m_pNodeDataset : m_pTinVertexDataset) = child;
            if (!child->Create(name + childSuffix,
                               node ? CElemDatasetInfo::Point : CElemDatasetInfo::TinVertex, long(opts),
                               m_pFolder, this, CElemDataEnc::encNONE)) {
                delete child;
                (node ? m_pNodeDataset : m_pTinVertexDataset) = nullptr;
                return fail();
            }
        }

        CVrFieldInfos fields;
        AddSystemFields(fields, type, parent != nullptr, false);
        m_pTableDef = new CDaoTableDef(db);
        m_pTableDef->Create(name);
        SetTableName(name);
        for (int i = 0; i < fields.GetSize(); ++i) m_pTableDef->CreateField(fields.GetAt(i));
        CDaoIndexInfo primary = PrimaryIndex();
        m_pTableDef->CreateIndex(primary);
        m_pTableDef->Append();
        appended = true;
        for (const CVrFieldInfo& f : fields)
            if (!InsertField(f)) return fail();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return fail();
    } catch (const std::bad_alloc&) {
        return fail();
    }

    if (childSuffix == kNodeSuffix) {
        if (type == CElemDatasetInfo::Network) {
            SetFieldSign(kvtfmt::kFNodeField, SignFNode);
            SetFieldSign(kvtfmt::kTNodeField, SignTNode);
            SetFieldSign(kvtfmt::kEdgeIDField, SignEdgeID);
        }
        if (!m_pNodeDataset->SetFieldSign(kvtfmt::kNodeIDField, SignNodeID) ||
            !m_pNodeDataset->AddIndex(kvtfmt::kNodeIDField, kvtfmt::kNodeIDIndex))
            return fail();
    }
    // A new table has no sequence columns to remove; a dataset asked to keep history that cannot is not made.
    if (m_DatasetInfo.IsSequence()) {
        m_DatasetInfo.UnRegisterOption(CElemDatasetInfo::kOptSequence);
        if (!RegisterSequence()) return fail();
    }
    SetModifiedFlag();
    return 1;
}
