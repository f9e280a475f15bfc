/*
 * Compares field names without case, against the engine's own field names and against the columns
 * of a list, and decides when two columns have one type. Both GetFieldInfo overloads go through
 * Find, so they share its answers for null, unknown and duplicate names.
 */
#include "platform/engine/field_info.h"

namespace {

const char* const kSystemFields[] = {
    "VrID",          "VrUserID",         "VrNodeID",        "VrLength", "VrTopoError", "VrFNode",
    "VrTNode",       "VrResistanceA",    "VrResistanceB",   "VrEdgeID", "VrArea",      "VrPerimeter",
    "VrPointColor",  "VrConjointPoints", "VrSlope",         "VrAspect", "VrEditState", "VrSequenceStart",
    "VrSequenceEnd", "VrSequenceState",  "VrSequenceOrgID",
};

}  // namespace

bool CVrFieldInfo::IsSystemFieldName(const char* name) {
    if (!name) return false;
    for (const char* s : kSystemFields)
        if (VrCompareNoCase(name, s) == 0) return true;
    return false;
}

bool CVrFieldInfo::IsTypeEqual(const CVrFieldInfo& other) const {
    if (m_nType != other.m_nType) return false;
    // Size counts for text only: dbText of 20 and of 40 differ, while dbLong of 4 and of 8 are
    // equal.
    return m_nType != dbText || m_lSize == other.m_lSize;
}

int CVrFieldInfos::AddField(const CString& name, short type, long size, long attributes, BOOL required,
                            BOOL allowZeroLength, const CString& defaultValue) {
    // Caption, format, domain, updatable flag and sign keep their defaults. The name is not
    // compared with those already listed.
    CVrFieldInfo info;
    info.m_strName = name;
    info.m_nType = type;
    info.m_lSize = size;
    info.m_lAttributes = attributes;
    info.m_bRequired = required;
    info.m_bAllowZeroLength = allowZeroLength;
    info.m_strDefaultValue = defaultValue;
    return Add(info);
}

int CVrFieldInfos::Find(const char* name) const {
    if (!name) return -1;
    // Lengths first: a walk looks names up for every value it reads.
    const std::string_view wanted(name);
    for (int i = 0; i < GetSize(); ++i) {
        const std::string& have = m_items[static_cast<size_t>(i)].m_strName.str();
        // Of duplicate names the lowest index is answered.
        if (have.size() == wanted.size() && VrCompareNoCase(have, wanted) == 0) return i;
    }
    return -1;
}

const CVrFieldInfo* CVrFieldInfos::GetFieldInfo(const char* name) const {
    const int i = Find(name);
    // The pointer leads into the vector, so it must not be kept across a call that adds or removes
    // fields.
    return i < 0 ? nullptr : &m_items[static_cast<size_t>(i)];
}

CVrFieldInfo* CVrFieldInfos::GetFieldInfo(const char* name) {
    const int i = Find(name);
    return i < 0 ? nullptr : &m_items[static_cast<size_t>(i)];
}
