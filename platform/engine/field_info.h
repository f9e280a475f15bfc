#pragma once
// Field descriptions: the database's description of a column plus what the field-description table
// keeps for it (caption, format, domain, updatable flag) and its sign.
#include <vector>

#include "platform/dao/dao_types.h"

class CVrFieldInfo : public CDaoFieldInfo {
public:
    CString m_strCaption;
    CString m_strFormat;
    CString m_strDomain;
    short m_bUpdatable = 1;
    int m_nSign = 0;  // 0 none, 1 node ID, 2 from-node, 3 to-node, 4 edge ID

    // One of the fields the engine makes and keeps itself (VrID, VrLength, the sequence fields...).
    bool IsSystemField() const { return IsSystemFieldName(m_strName); }
    static bool IsSystemFieldName(const char* name);
    // Of one column type; text fields also of one width.
    bool IsTypeEqual(const CVrFieldInfo& other) const;
};

class CVrFieldInfos {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    void RemoveAll() { m_items.clear(); }
    void RemoveAt(int i) { m_items.erase(m_items.begin() + i); }
    int Add(const CVrFieldInfo& info) {
        m_items.push_back(info);
        return GetSize() - 1;
    }
    // Describes a new column; answers its index.
    int AddField(const CString& name, short type, long size, long attributes, BOOL required,
                 BOOL allowZeroLength, const CString& defaultValue);
    CVrFieldInfo& GetAt(int i) { return m_items.at(static_cast<size_t>(i)); }
    const CVrFieldInfo& GetAt(int i) const { return m_items.at(static_cast<size_t>(i)); }
    CVrFieldInfo& operator[](int i) { return GetAt(i); }
    const CVrFieldInfo& operator[](int i) const { return GetAt(i); }

    // Lookups by name compare without case; -1 or null when there is none.
    int Find(const char* name) const;
    const CVrFieldInfo* GetFieldInfo(const char* name) const;
    CVrFieldInfo* GetFieldInfo(const char* name);

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<CVrFieldInfo> m_items;
};
