// Copying a dataset of any open data source into this one under a new name. The new dataset is committed
// only once it is whole: a copy that fails, is cancelled or is cut off leaves nothing of it in the pair.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/engine/vr_recordset.h"
#include "platform/storage/folder.h"

namespace {

// The source's child of the copy's child kind, and the copy's.
struct ChildPair {
    CKvtDatasetVectorPlus* from;
    CKvtDatasetVectorPlus* to;
};

}  // namespace

CVrDataset* CKvtDataSourcePlus::CreateCopyTarget(const CString& name, CVrDataset* source, int32_t encoding) {
    m_bCreateUncommitted = true;
    CVrDataset* made = CreateDatasetFrom(name, source, encoding);
    m_bCreateUncommitted = false;
    return made;
}

void CKvtDataSourcePlus::DiscardCopy(CVrDataset* made) {
    if (auto* vector = dynamic_cast<CKvtDatasetVectorPlus*>(made)) {
        DiscardDataset(vector);
    } else {
        // Nothing of a raster is kept: its blocks need not be written on the way out.
        const CString name = made->GetName();
        made->SetModifiedFlag(0);
        made->Close();
        if (m_pDatasetsFolder && m_pDatasetsFolder->FindSubFolder(name))
            m_pDatasetsFolder->RemoveElement(name);
    }
    m_Datasets.Release(made);
}

CVrDataset* CKvtDataSourcePlus::CopyDatasetLocal(CVrDataset* source, const CString& name, int showProgress,
                                                 int32_t encoding) {
    if (!IsOpen() || IsReadOnly() || !source) return nullptr;
    auto* link = dynamic_cast<CKvtDatasetRasterPlus*>(source);
    if (link && !link->IsLink()) link = nullptr;
    // A link is copied from its path and information, without the image reader its Open needs: copies and
    // compaction work on every data source.
    if (link ? !link->ReadLinkDescription() : !source->IsOpen() && !source->Open()) return nullptr;
    auto* vector = dynamic_cast<CDatasetVector*>(source);
    if (!vector) return CopyRasterLocal(source, name, showProgress, encoding);

    auto* made = dynamic_cast<CDatasetVector*>(CreateCopyTarget(name, source, encoding));
    if (!made) return nullptr;
    // The recordsets the copy opened on the source and its child; the host's own stay.
    CVrRecordset* records = nullptr;
    CVrRecordset* nodes = nullptr;
    CDatasetVector* sourceChild = nullptr;
    auto release = [&] {
        if (records) vector->ReleaseRecordset(records);
        if (nodes && sourceChild) sourceChild->ReleaseRecordset(nodes);
        records = nodes = nullptr;
    };
    auto fail = [&]() -> CVrDataset* {
        release();
        DiscardCopy(made);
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
    records = vector->Query(def);
    if (!made->Append(records, showProgress, CString(), CRect2D(0, 0, 0, 0))) return fail();

    // The children: a network's nodes, a TIN's vertices (queried in general).
    auto* from = dynamic_cast<CKvtDatasetVectorPlus*>(vector);
    auto* to = dynamic_cast<CKvtDatasetVectorPlus*>(made);
    ChildPair child{nullptr, nullptr};
    if (from && to && kvtfmt::ChildSuffix(type)) {
        child = {from->GetChildDataset(), to->GetChildDataset()};
        if (!child.from || !child.to) return fail();
        sourceChild = child.from;
        CVrQueryDef childDef = def;
        if (type == CElemDatasetInfo::Tin) childDef.m_nType = CVrQueryDef::General;
        // A node child that answers no recordset stays empty.
        nodes = child.from->Query(childDef);
        if (nodes) {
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
    release();
    // The copy is on disk, whole, before it is answered.
    if (!made->SaveInfo() || !CommitPair()) return fail();
    SetModifiedFlag();
    return made;
}
