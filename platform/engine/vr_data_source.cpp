#include "platform/engine/vr_data_source.h"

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
    if (VrIsReservedTableName(name.str())) return 0;
    if (m_Datasets.Find(name)) return 0;
    if (taken)
        for (const CString& t : *taken)
            if (name.CompareNoCase(t) == 0) return 0;
    return 1;
}
