#pragma once
// The settings a data source is opened with; the data source keeps a copy of them.
#include "platform/base/cstring.h"

class CVrDataSourceConnection {
public:
    int m_nEngineType = 0;
    int m_bReadOnly = 0;
    int m_bTransacted = 0;
    int m_bExclusive = 0;
    int m_bEncrypt = 0;
    CString m_strPath;
    CString m_strPassword;  // never logged or shown
    CString m_strAlias;

    bool operator==(const CVrDataSourceConnection&) const = default;
};
