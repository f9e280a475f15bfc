// The queries of a vector dataset: each opens a new recordset, gives it the data source's measuring values
// and keeps it in the dataset's recordset list, which owns it. Also the recordsets the dataset opens for
// its own reading, and what it asks of those it handed out.
#include <memory>
#include <string>

#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/recordset/kvt_recordset_sequence.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/engine/vr_data_source.h"
#include "platform/projection/coord_sys.h"

namespace {

constexpr uint32_t kSequenceOption = 8;
// A key-field query with more values than this looks them up in chunks.
constexpr long kFilterValues = 100;

}  // namespace

CVrRecordset* CKvtDatasetVectorPlus::HandOut(std::unique_ptr<CKvtRecordsetPlus> recordset) {
    // A child has no data source of its own: its parent's measures for it.
    CVrDataSource* ds = GetDataSource();
    if (!ds && m_pParentDataset) ds = m_pParentDataset->GetDataSource();
    if (ds) {
        const CVrPJCoordSys* cs = ds->GetProjection();
        recordset->SetSpheroidAxis(cs->GetGCS()->GetDatum()->GetSpheroid()->GetAxis());
        recordset->SetCoordSysType(cs->GetType());
        recordset->SetDistUnits(cs->GetDistUnits());
    }
    CKvtRecordsetPlus* out = recordset.release();
    m_Recordsets.Add(out);
    return out;
}

void CKvtDatasetVectorPlus::EmptyHandedOut() {
    for (int i = 0; i < m_Recordsets.GetSize(); ++i)
        if (auto* r = dynamic_cast<CKvtRecordsetPlus*>(m_Recordsets.GetAt(i))) r->ResetAfterEmpty();
}

class CKvtDatasetVectorPlus::RecordsetReader : public RecordReader {
public:
    explicit RecordsetReader(CKvtDatasetVectorPlus* dataset) : m_records(dataset) {}
    bool Open() { return m_records.Create(CVrQueryDef()) != 0; }
    CGeoRecordFormat Format() const override { return m_records.RecordFormat(); }
    bool ReadBounds(long offset, CRect2D& bounds, double& minZ, double& maxZ) override {
        return m_records.GetGeometryBoundsDirectly(offset, bounds, minZ, maxZ) != 0;
    }
    bool Read(long offset, CElemGeometry*& geometry) override {
        return m_records.GetGeometryDirectly(offset, geometry) != 0;
    }

private:
    CKvtRecordsetPlus m_records;
};

std::unique_ptr<CKvtDatasetVectorPlus::RecordReader> CKvtDatasetVectorPlus::OpenRecordReader(bool open) {
    auto reader = std::make_unique<RecordsetReader>(this);
    if (open && !reader->Open()) return nullptr;
    return reader;
}

bool CKvtDatasetVectorPlus::WalkBounds(CRect2D& bounds, double& minZ, double& maxZ) {
    CKvtRecordsetPlus walk(this);
    CVrQueryDef def;
    def.m_nOptions = 1;
    return walk.Create(def) && walk.ComputeBounds(bounds, minZ, maxZ);
}

CKvtDatasetVectorPlus* CKvtDatasetVectorPlus::DatasetOfOwn(CVrRecordset* recordset) {
    auto* own = dynamic_cast<CKvtRecordsetPlus*>(recordset);
    return own ? own->GetKvtDataset() : nullptr;
}

CVrRecordset* CKvtDatasetVectorPlus::Query(const CVrQueryDef& def) {
    if (!IsOpen()) return nullptr;
    // A dataset that keeps record history is walked and edited by the recordset that keeps it.
    std::unique_ptr<CKvtRecordsetPlus> recordset;
    if (HasFlag(kSequenceOption))
        recordset = std::make_unique<CKvtRecordsetSequence>(this);
    else
        recordset = std::make_unique<CKvtRecordsetPlus>(this);
    if (!recordset->Create(def)) return nullptr;
    return HandOut(std::move(recordset));
}

CVrRecordset* CKvtDatasetVectorPlus::QueryWithIDs(long* ids, long count, long options, long mode) {
    if (!IsOpen() || count < 0 || (count > 0 && !ids)) return nullptr;
    CVrQueryDef def;
    def.m_nType = CVrQueryDef::IDs;
    def.m_nOptions = options;
    def.m_nMode = mode;
    def.m_IDs.assign(ids, ids + count);
    return Query(def);
}

CVrRecordset* CKvtDatasetVectorPlus::QueryWithIDs(CString keyField, long* values, long count, long options,
                                                  long mode) {
    if (HasFlag(kSequenceOption)) return nullptr;
    if (keyField.CompareNoCase(kvtfmt::kIDField) == 0) return QueryWithIDs(values, count, options, 0);
    if (!IsOpen() || count < 0 || keyField.IsEmpty() || (count > 0 && !values)) return nullptr;
    // The key is a field name put into SQL: one that could leave its brackets is no field.
    if (keyField.FindOneOf("[]") >= 0) return nullptr;
    if (m_IndexInfos.empty()) GetIndexInfos();
    auto recordset = std::make_unique<CKvtRecordsetPlus>(this);
    if (count <= kFilterValues) {
        std::string filter = " [" + keyField.str() + "] IN (";
        for (long i = 0; i < count; ++i) filter += (i ? "," : "") + std::to_string(values[i]);
        filter += ") ";
        CVrQueryDef def;
        def.m_nType = CVrQueryDef::General;
        def.m_nOptions = options;
        def.m_strFilter = CString(std::move(filter));
        if (!recordset->Create(def)) return nullptr;
    } else if (!recordset->CreateWithIDs(keyField, values, count, options, mode)) {
        return nullptr;
    }
    return HandOut(std::move(recordset));
}
