/*
 * Works out index depth, field-name availability, event settings and ID complements for a vector
 * dataset, reaching its records through the virtual queries that a derived class supplies. The
 * complement of a recordset is built in stages: its IDs are gathered, subtracted from the full ID
 * list that a temporary query yields, and the remainder is queried again. Recordsets are given
 * back through m_Recordsets, while the event methods share m_EventProperty.
 */
#include "platform/engine/dataset_vector.h"

#include <algorithm>

#include "platform/engine/names.h"
#include "platform/engine/vr_recordset.h"

CDatasetVector::~CDatasetVector() = default;

int CDatasetVector::RecommendSpatialIndexLevel() {
    const long n = GetObjectCount();
    if (n <= 0) return 0;
    int level = 1;
    // At each level cells equals 4 to the power of level, and the loop stops once 64 objects per
    // cell cover the count, or at level 15. For 10000 objects, 256, 1024 and 4096 fall short and
    // 16384 suffices, giving level 4.
    for (double cells = 4; level < 15 && cells * 64 < double(n); cells *= 4) ++level;
    return level;
}

int CDatasetVector::IsAvailableFieldName(const CString& name) {
    if (!VrIsValidObjectName(name.str(), kVrMaxFieldNameChars)) return 0;
    if (CVrFieldInfo::IsSystemFieldName(name)) return 0;
    CVrFieldInfo existing;
    return GetFieldInfo(name, existing, CVrQueryDef::Primary) ? 0 : 1;
}

int CDatasetVector::ReleaseRecordset(CVrRecordset* recordset) {
    return m_Recordsets.Release(recordset) ? 1 : 0;
}

// The result points into m_IndexInfos, so it must not be kept across a change to that list.
const CVrIndexInfo* CDatasetVector::GetIndexInfoByFieldName(const CString& field) const {
    for (const CVrIndexInfo& index : m_IndexInfos)
        if (!index.m_strFields.empty() && index.m_strFields.front().CompareNoCase(field) == 0) return &index;
    return nullptr;
}

int CDatasetVector::AddEvent(const CVrEventProperty& property) {
    if (GetType() != CElemDatasetInfo::Tabular || !property.HasRoute()) return 0;
    if (property.m_strRouteIDField.IsEmpty() || property.m_strRouteRouteIDField.IsEmpty()) return 0;
    if (property.m_nEventType == CVrEventProperty::PointEvent) {
        if (property.m_strMeasureField.IsEmpty()) return 0;
    } else if (property.m_nEventType == CVrEventProperty::LineEvent) {
        if (property.m_strFromMeasureField.IsEmpty() || property.m_strToMeasureField.IsEmpty()) return 0;
    } else {
        return 0;
    }
    // Assigned after every check has passed, so a refused property leaves the earlier settings
    // intact.
    m_EventProperty = property;
    return 1;
}

int CDatasetVector::IsEventTable() {
    if (GetType() != CElemDatasetInfo::Tabular) return 0;
    const CDatasetVector* route = m_EventProperty.GetRouteDataset();
    return route && route->GetType() == CElemDatasetInfo::LineM ? 1 : 0;
}

bool CDatasetVector::AllIDs(std::vector<uint32_t>& ids, long options) {
    CVrQueryDef def;
    def.m_nType = CVrQueryDef::General;
    def.m_nOptions = options;
    CVrRecordset* all = Query(def);
    if (!all) return false;
    ids.clear();
    const long count = all->GetRecordCount();
    // Bounded by the count, so a cursor that stops moving cannot hold us.
    if (!all->IsEmpty() && all->MoveFirst()) {
        for (long n = 0; n <= count && !all->IsEOF(); ++n) {
            ids.push_back(static_cast<uint32_t>(all->GetID()));
            if (!all->MoveNext()) break;
        }
    }
    // The query's recordset is released here because it would otherwise stay in the dataset's list
    // after the IDs are copied.
    ReleaseRecordset(all);
    // Sorting comes first because unique drops adjacent duplicates only, and set_difference needs
    // ascending input.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

int CDatasetVector::GetIDComplementSet(const std::vector<uint32_t>& ids, std::vector<uint32_t>& out) {
    std::vector<uint32_t> all;
    if (!AllIDs(all, HasGeometry() ? CVrQueryDef::Geometry : CVrQueryDef::Attribute)) return 0;
    // Sorts a copy, so the caller's list keeps its order. With all 1, 2, 3, 4 and given 4, 2, 2,
    // out becomes 1, 3.
    std::vector<uint32_t> given = ids;
    std::sort(given.begin(), given.end());
    out.clear();
    std::set_difference(all.begin(), all.end(), given.begin(), given.end(), std::back_inserter(out));
    return 1;
}

CVrRecordset* CDatasetVector::GetIDComplementSet(CVrRecordset* recordset) {
    // Walking the recordset moves its cursor, and the position is not restored.
    if (!recordset || recordset->GetDataset() != this) return nullptr;
    std::vector<uint32_t> inside;
    const long count = recordset->GetRecordCount();
    if (!recordset->IsEmpty() && recordset->MoveFirst()) {
        for (long n = 0; n <= count && !recordset->IsEOF(); ++n) {
            inside.push_back(static_cast<uint32_t>(recordset->GetID()));
            if (!recordset->MoveNext()) break;
        }
    }
    std::vector<uint32_t> rest;
    // Null stands both for a failed read and for a recordset that already covers every record.
    if (!GetIDComplementSet(inside, rest) || rest.empty()) return nullptr;
    std::vector<long> idList(rest.begin(), rest.end());
    return QueryWithIDs(idList.data(), static_cast<long>(idList.size()), recordset->GetOptions(),
                        recordset->GetMode());
}
