// Copying a dataset of any open data source into this one under a new name. A copy that fails or is
// cancelled is removed again, so that neither data source keeps half a dataset.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/vector/store_names.h"
#include "platform/engine/vr_recordset.h"

namespace {

// The source's child of the copy's child kind, and the copy's.
struct ChildPair {
    CKvtDatasetVectorPlus* from;
    CKvtDatasetVectorPlus* to;
};

}  // namespace

CVrDataset* CKvtDataSourcePlus::CopyDatasetLocal(CVrDataset* source, const CString& name, int showProgress,
                                                 int32_t encoding) {
    if (!IsOpen() || IsReadOnly() || !source) return nullptr;
    if (!source->IsOpen() && !source->Open()) return nullptr;
    auto* vector = dynamic_cast<CDatasetVector*>(source);
    if (!vector) return CopyRasterLocal(source, name, showProgress, encoding);

    auto* made = dynamic_cast<CDatasetVector*>(CreateDatasetFrom(name, source, encoding));
    if (!made) return nullptr;
    const CString madeName = made->GetName();
    auto fail = [&]() -> CVrDataset* {
        vector->ReleaseAllRecordsets();
        DeleteDataset(madeName);
        return nullptr;
    };
    // A source that refuses updates gives a copy that refuses them too, once it is complete.
    CElemDatasetInfo& info = made->GetDatasetInfo();
    const bool locked = info.HasOption(CElemDatasetInfo::kOptNotUpdatable);
    info.UnRegisterOption(CElemDatasetInfo::kOptNotUpdatable);

    const int32_t type = source->GetType();
    CVrQueryDef def;
    if (type == CElemDatasetInfo::Tin) def.m_nType = CVrQueryDef::GeneralEx;
    if (type == CElemDatasetInfo::Tabular) def.m_nOptions = CVrQueryDef::Attribute;
    if (!made->Append(vector->Query(def), showProgress, CString(), CRect2D(0, 0, 0, 0))) return fail();

    // The children: a network's nodes, a TIN's vertices (queried in general).
    auto* from = dynamic_cast<CKvtDatasetVectorPlus*>(vector);
    auto* to = dynamic_cast<CKvtDatasetVectorPlus*>(made);
    ChildPair child{nullptr, nullptr};
    if (from && to && kvtvec::ChildSuffix(type)) {
        child = {from->GetChildDataset(), to->GetChildDataset()};
        if (!child.from || !child.to) return fail();
        CVrQueryDef childDef = def;
        if (type == CElemDatasetInfo::Tin) childDef.m_nType = CVrQueryDef::General;
        // A node child that answers no recordset stays empty.
        if (CVrRecordset* nodes = child.from->Query(childDef)) {
            if (!child.to->Append(nodes, showProgress, CString(), CRect2D(0, 0, 0, 0))) return fail();
        } else if (type == CElemDatasetInfo::Tin) {
            return fail();
        }
    }
    if (type == CElemDatasetInfo::Tin) {
        made->SetBounds(source->GetBounds());
        info.SetMaxZ(source->GetDatasetInfo().GetMaxZ());
        info.SetMinZ(source->GetDatasetInfo().GetMinZ());
    }
    made->ReleaseAllRecordsets();
    if (child.to) child.to->ReleaseAllRecordsets();
    // The build takes in the children; an attribute table has no index to build.
    if (made->BuildSpatialIndex(VrSpatialIndexInfo()) == 0 && type != CElemDatasetInfo::Tabular)
        return fail();

    made->SetDescription(source->GetDescription());
    info.SetMaxZ(source->GetDatasetInfo().GetMaxZ());
    info.SetMinZ(source->GetDatasetInfo().GetMinZ());
    if (locked) info.RegisterOption(CElemDatasetInfo::kOptNotUpdatable);
    info.SetModifiedFlag(true);
    made->SetModifiedFlag();
    vector->ReleaseAllRecordsets();
    if (child.from) child.from->ReleaseAllRecordsets();
    // The copy is on disk, whole, before it is answered.
    if (!made->SaveInfo() || !CommitPair()) return fail();
    SetModifiedFlag();
    return made;
}
