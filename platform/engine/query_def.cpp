/*
 * Gives the definition its own clone of the query geometry, or none for null.
 */
#include "platform/engine/query_def.h"

#include "platform/element/geometry.h"

void CVrQueryDef::SetGeometry(const CElemGeometry* geometry) {
    m_pGeometry = geometry ? std::shared_ptr<const CElemGeometry>(geometry->Clone()) : nullptr;
}
