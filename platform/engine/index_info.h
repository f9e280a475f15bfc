#pragma once
// Description of one index of an attribute table.
#include <vector>

#include "platform/base/cstring.h"

class CVrIndexInfo {
public:
    CString m_strTableName;
    CString m_strName;
    int m_bPrimary = 0;
    int m_bUnique = 0;
    std::vector<CString> m_strFields;  // in key order

    bool operator==(const CVrIndexInfo&) const = default;
};

using CVrIndexInfos = std::vector<CVrIndexInfo>;
