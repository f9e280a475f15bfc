#pragma once
// Test access to the data source's protected members.
#include "kvt/datasource/kvt_datasource_plus.h"

namespace dstest {

class Probe : public CKvtDataSourcePlus {
public:
    using CKvtDataSourcePlus::FillDatasets;
    using CKvtDataSourcePlus::m_Database;
    using CKvtDataSourcePlus::m_pDatasetsFolder;
    using CKvtDataSourcePlus::m_pInfoFolder;
    using CKvtDataSourcePlus::m_Storehouse;
    using CKvtDataSourcePlus::VrOptToKvtOpt;
    using CKvtDataSourcePlus::VrOptToMdbOpt;
    const CElemDataSourceInfo& Info() const { return m_DataSourceInfo; }
    // The password and the key derived from it, as an open with that password has them.
    void SetPassword(const CString& password) {
        m_strPassword = password;
        m_pDatasetKey = std::make_shared<const CKvtDatasetKey>(CKvtDatasetKey::FromPassword(password));
    }
};

}  // namespace dstest
