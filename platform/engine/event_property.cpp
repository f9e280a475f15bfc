/*
 * Reduces a route dataset to a weak pointer to its source and a name, which are set and cleared
 * together, and resolves the pair afresh on request.
 */
#include "platform/engine/event_property.h"

#include "platform/engine/dataset_vector.h"
#include "platform/engine/vr_data_source.h"

void CVrEventProperty::SetRouteDataset(const CDatasetVector* route) {
    if (!route) {
        SetRouteDataset(nullptr, CString());
        return;
    }
    SetRouteDataset(route->GetDataSource(), route->GetName());
}

void CVrEventProperty::SetRouteDataset(const CVrDataSource* dataSource, const CString& name) {
    // Half a route clears both members, so HasRoute, which looks at the name alone, stays right.
    if (!dataSource || name.IsEmpty()) {
        m_routeSource.reset();
        m_strRouteDataset.Empty();
        return;
    }
    m_routeSource = dataSource->GetLifetime();
    m_strRouteDataset = name;
}

CDatasetVector* CVrEventProperty::GetRouteDataset() const {
    const std::shared_ptr<CVrDataSource* const> source = m_routeSource.lock();
    if (!source || m_strRouteDataset.IsEmpty()) return nullptr;
    // A dataset of that name that is not a vector dataset also gives null.
    return dynamic_cast<CDatasetVector*>((*source)->GetDataset(m_strRouteDataset));
}
