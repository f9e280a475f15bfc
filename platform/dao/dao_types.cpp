/*
 * Makes copies of an index description that stand on their own: the copy's field pointer leads
 * into a vector it owns, whatever the source pointed at.
 */
#include "platform/dao/dao_types.h"

CDaoIndexInfo& CDaoIndexInfo::operator=(const CDaoIndexInfo& o) {
    if (this == &o) return *this;
    m_strName = o.m_strName;
    m_bPrimary = o.m_bPrimary;
    m_bUnique = o.m_bUnique;
    m_bClustered = o.m_bClustered;
    m_bIgnoreNulls = o.m_bIgnoreNulls;
    m_bRequired = o.m_bRequired;
    m_bForeign = o.m_bForeign;
    m_lDistinctCount = o.m_lDistinctCount;
    std::vector<CDaoIndexFieldInfo> fields;
    // The source may point at a caller's array; with a null pointer nothing is copied and the
    // count becomes 0.
    for (short i = 0; o.m_pFieldInfos && i < o.m_nFields; ++i) fields.push_back(o.m_pFieldInfos[i]);
    SetFields(std::move(fields));
    return *this;
}

void CDaoIndexInfo::SetFields(std::vector<CDaoIndexFieldInfo> fields) {
    m_owned = std::move(fields);
    m_nFields = static_cast<short>(m_owned.size());
    m_pFieldInfos = m_owned.empty() ? nullptr : m_owned.data();
}
