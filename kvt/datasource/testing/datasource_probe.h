#pragma once
// Test access to the data source's protected members, and the check of a pair that tests of its commit
// rule share.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/dao/jet_query.h"

namespace dstest {

class Probe : public CKvtDataSourcePlus {
public:
    using CKvtDataSourcePlus::FillDatasets;
    using CKvtDataSourcePlus::m_Database;
    using CKvtDataSourcePlus::m_pDatasetsFolder;
    using CKvtDataSourcePlus::m_pInfoFolder;
    using CKvtDataSourcePlus::m_Storehouse;
    using CKvtDataSourcePlus::PairNote;
    using CKvtDataSourcePlus::ReadPair;
    using CKvtDataSourcePlus::VrOptToKvtOpt;
    using CKvtDataSourcePlus::VrOptToMdbOpt;
    using CKvtDataSourcePlus::WritePair;
    const CElemDataSourceInfo& Info() const { return m_DataSourceInfo; }
    void SetOptionBits(uint32_t bits) { m_nOptions |= bits; }
    // The password and the key derived from it, as an open with that password has them.
    void SetPassword(const CString& password) {
        m_strPassword = password;
        m_pDatasetKey = std::make_shared<const CKvtDatasetKey>(CKvtDatasetKey::FromPassword(password));
    }
};

// Every listed dataset opens with its table, each field of its table is described in VrFieldInfo, and no
// described table is left that no dataset owns. Empty when all of it holds.
// Creates a pair at path with the datasets given as {name, type} and closes it.
inline void MakePair(const std::string& path, const char* password,
                     std::initializer_list<std::pair<const char*, int32_t>> datasets) {
    Probe ds;
    ASSERT_EQ(ds.Create(path.c_str(), 0, password), 1);
    for (const auto& [name, type] : datasets)
        ASSERT_NE(ds.CreateDataset(name, type, 0, CRect2D(0, 0, 100, 100)), nullptr) << name;
    ds.Close();
}

inline std::string CheckOpenPair(Probe& ds) {
    std::set<std::string> owned;
    std::string out;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDatasetAt(i));
        if (!d || !d->Open()) return "a listed dataset does not open: " + ds.GetDatasetAt(i)->GetName().str();
        for (CKvtDatasetVectorPlus* t : {d, d->GetChildDataset()}) {
            if (!t) continue;
            owned.insert(t->GetName().str());
            CVrFieldInfos fields;
            if (!t->GetFieldInfos(fields, 0, CVrQueryDef::All))
                out += "no fields: " + t->GetName().str() + "; ";
            for (const CVrFieldInfo& f : fields) {
                CVrFieldInfo row;
                if (!t->GetFieldInfo(t->GetName(), f.m_strName, row))
                    out += "undescribed field " + t->GetName().str() + "." + f.m_strName.str() + "; ";
            }
        }
        d->Close();
    }
    CJetQuery q(ds.m_Database, "SELECT DISTINCT VrTableName FROM [VrFieldInfo]");
    while (q.Step()) {
        const std::string table = q.GetValue(0).GetString().str();
        if (!owned.count(table)) out += "table no dataset owns: " + table + "; ";
    }
    return out;
}

}  // namespace dstest
