/*
 * Gives recordsets their geometry type check, the merging of bounds and the spatial test of single
 * records. For the spatial test, the query geometry is converted and prepared for one relation,
 * then each record is converted and tested against it. The definition's own geometry goes through
 * PreparedOwn, which keeps the result between calls; any other query geometry is prepared anew
 * each time.
 */
#include "platform/engine/vr_recordset.h"

#include <algorithm>

#include "platform/element/geometry.h"
#include "platform/element/geos_convert.h"
#include "platform/engine/dataset_vector.h"

CVrRecordset::~CVrRecordset() = default;

// Without a dataset only type 0 passes, and dataset types not listed here refuse every geometry.
int CVrRecordset::IsGeometryTypeValid(int32_t& elementType) const {
    if (elementType == 0) return 1;
    if (!m_pDataset) return 0;
    switch (m_pDataset->GetType()) {
        case CElemDatasetInfo::Point:
            return elementType == VrGeoType::kPoint;
        case CElemDatasetInfo::Line:
        case CElemDatasetInfo::Network:
        case CElemDatasetInfo::NodeParent:
            return elementType == VrGeoType::kLine;
        case CElemDatasetInfo::Region:
            return elementType == VrGeoType::kRegion;
        case CElemDatasetInfo::LineM:
            return elementType == VrGeoType::kLineM;
        case CElemDatasetInfo::Point3D:
            return elementType == VrGeoType::kPointZ;
        case CElemDatasetInfo::Line3D:
            return elementType == VrGeoType::kLineZ;
        case CElemDatasetInfo::Region3D:
            return elementType == VrGeoType::kRegionZ;
        case CElemDatasetInfo::Kind107:
            return elementType == VrGeoType::kMultiPointZ;
        case CElemDatasetInfo::TinVertex:
            return elementType == VrGeoType::kPointGL;
        case CElemDatasetInfo::Tin:
            return elementType == VrGeoType::kPoint3;
        // Records with their own style hold any kind of geometry.
        case CElemDatasetInfo::Styled:
            return elementType > 0;
        default:
            return 0;
    }
}

// The top is the larger y. Merging a point at the origin into left 0, top 10, right 5, bottom 2
// lowers the bottom to 0 and keeps the rest.
void CVrRecordset::UnionBounds(CRect2D& bounds, double& minZ, double& maxZ, const CRect2D& recordBounds,
                               double recordMinZ, double recordMaxZ, int first) {
    // The running values are overwritten unread here, so they need no starting value.
    if (first) {
        bounds = recordBounds;
        minZ = recordMinZ;
        maxZ = recordMaxZ;
        return;
    }
    // Plain extremes, not UnionRect: a point at the origin has all-zero bounds, which its null rule
    // would pass over.
    bounds =
        CRect2D(std::min(bounds.left, recordBounds.left), std::max(bounds.top, recordBounds.top),
                std::max(bounds.right, recordBounds.right), std::min(bounds.bottom, recordBounds.bottom));
    minZ = std::min(minZ, recordMinZ);
    maxZ = std::max(maxZ, recordMaxZ);
}

namespace {

int TestRecord(const CVrPreparedRelation& relation, const CElemGeometry& record) {
    // A relation that could not be prepared matches no record, and the record is not converted.
    if (!relation.IsPrepared()) return 0;
    const CVrGeosGeometry g(VrGeometryToGeos(VrGeosContext(), record));
    return relation.Test(g.get()) ? 1 : 0;
}

}  // namespace

// The definition must hold a geometry, as it is dereferenced here; both callers check that first.
const CVrPreparedRelation& CVrRecordset::PreparedOwn(int queryType) {
    const std::shared_ptr<const CElemGeometry>& own = m_QueryDef.GetSharedGeometry();
    // Holding the geometry keeps its address from being taken by another one while it is cached.
    if (m_pPreparedFrom != own || m_nPreparedType != queryType) {
        // The key is stored before preparing, so a failed preparation is not tried again for the
        // same geometry and type. Only one type is kept: asking for 10, 11, 10 prepares three
        // times.
        m_pPreparedFrom = own;
        m_nPreparedType = queryType;
        m_Prepared.Prepare(CVrGeosGeometry(VrGeometryToGeos(VrGeosContext(), *own)), queryType);
    }
    return m_Prepared;
}

int CVrRecordset::PrepareSpatialQuery(int queryType) {
    if (!m_QueryDef.GetGeometry() || !VrIsSpatialRelation(queryType)) return 0;
    return PreparedOwn(queryType).IsPrepared() ? 1 : 0;
}

int CVrRecordset::IsInSpatialQuery(const CElemGeometry* query, const CElemGeometry* record, int queryType) {
    if (!query || !record || !VrIsSpatialRelation(queryType)) return 0;
    const std::shared_ptr<const CElemGeometry>& own = m_QueryDef.GetSharedGeometry();
    // Compares addresses, not shapes: an equal copy of the query geometry takes the slower path
    // below.
    if (own && own.get() == query) return TestRecord(PreparedOwn(queryType), *record);
    CVrPreparedRelation once;
    once.Prepare(CVrGeosGeometry(VrGeometryToGeos(VrGeosContext(), *query)), queryType);
    return TestRecord(once, *record);
}
