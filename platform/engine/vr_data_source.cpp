/*
 * Holds what data sources share whatever their engine: the lifetime token, the options, the
 * projection, the rules for new dataset names and the making of a dataset in the shape of another.
 * CreateDatasetFrom only gathers the source's properties and leaves the making to the engine's
 * CreateDataset overloads.
 */
#include "platform/engine/vr_data_source.h"

#include "platform/engine/dataset_raster.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/names.h"
#include "platform/engine/vr_dataset.h"
#include "platform/projection/projection_info.h"

CVrDataSource::CVrDataSource() : m_pLifetime(std::make_shared<CVrDataSource* const>(this)) {}

CVrDataSource::~CVrDataSource() {
    // Referrers see the data source gone before its datasets go.
    m_pLifetime.reset();
    m_Datasets.ReleaseAll();
}

void CVrDataSource::SetChangeNotification(bool on) {
    if (on) {
        m_nOptions |= kOptNotify;
    } else {
        m_nOptions &= ~kOptNotify;
    }
}

void CVrDataSource::SetProjection(const CVrPJCoordSys& cs) {
    m_CoordSys = cs;
    // The record is what SaveInfo writes.
    VrCoordSysToInfo(cs, m_ProjectionInfo);
    SetModifiedFlag();
}

int CVrDataSource::IsAvailableDatasetName(const CString& name, const std::vector<CString>* taken) const {
    if (!VrIsValidObjectName(name.str(), kVrMaxDatasetNameChars)) return 0;
    if (IsReservedDatasetName(name)) return 0;
    if (m_Datasets.Find(name)) return 0;
    // These names count as used although no dataset here need bear them yet; case is ignored, so
    // "Roads" in the list blocks "ROADS".
    if (taken)
        for (const CString& t : *taken)
            if (name.CompareNoCase(t) == 0) return 0;
    return 1;
}

bool CVrDataSource::IsReservedDatasetName(const CString& name) const {
    return VrIsReservedTableName(name.str());
}

CVrDataset* CVrDataSource::CreateDatasetFrom(const CString& name, CVrDataset* source, int32_t encoding) {
    if (!source) return nullptr;
    const CElemDatasetInfo& info = source->GetDatasetInfo();
    // An encoding of -1 keeps the source's own.
    const int32_t enc = encoding == -1 ? int32_t(info.GetEncType()) : encoding;
    CVrDataset* made = nullptr;
    if (auto* raster = dynamic_cast<CDatasetRaster*>(source)) {
        std::vector<tagPALETTEENTRY> palette;
        raster->GetPalette(palette);
        made = CreateDataset(name, raster->GetType(), palette, raster->GetPixelFormat(), raster->Width(),
                             raster->Height(), raster->GetBlockSize(), long(info.GetOptions()), enc);
    } else if (dynamic_cast<CDatasetVector*>(source)) {
        CElemDatasetInfo shape = info;
        // The bounds come from the source's GetBounds, replacing those in its info record.
        shape.SetBounds(source->GetBounds());
        shape.SetEncType(CElemDataEnc::encType(enc));
        made = CreateDataset(name, shape);
    }
    // A dataset that is made but cannot be opened is also reported as null.
    if (made && !made->IsOpen() && !made->Open()) return nullptr;
    return made;
}
