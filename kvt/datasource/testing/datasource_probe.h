#pragma once
// Test access to the data source's protected members, and the check of a pair that tests of its commit
// rule share.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/dao/jet_lexer.h"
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
        m_pDatasetKey = std::make_shared<const CKvtDatasetKey>(
            CKvtDatasetKey::FromPassword(password, m_DataSourceInfo.GetPasswordVerifier()));
    }
};

// A dataset of a pair made for a test.
struct PlannedDataset {
    const char* name;
    int32_t type;
    int32_t options = 0;
};
using FillDataset = std::function<void(Probe&, CKvtDatasetVectorPlus&, const PlannedDataset&)>;

// Creates a pair at path with the datasets given, hands each new dataset to fill, then saves and closes it.
inline void MakePair(const std::string& path, const char* password,
                     const std::vector<PlannedDataset>& datasets, const FillDataset& fill = {},
                     const CRect2D& bounds = CRect2D(0, 0, 100, 100)) {
    Probe ds;
    ASSERT_EQ(ds.Create(path.c_str(), 0, password), 1);
    for (const PlannedDataset& plan : datasets) {
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(
            ds.CreateDataset(plan.name, plan.type, plan.options, bounds));
        ASSERT_NE(d, nullptr) << plan.name;
        if (fill) fill(ds, *d, plan);
        if (testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(ds.SaveInfo(), 1);
    ds.Close();
}

// Every listed dataset opens with its table, each field of its table is described in VrFieldInfo, and no
// described table is left that no dataset owns. Empty when all of it holds.
inline std::string CheckOpenPair(Probe& ds) {
    std::set<std::string> owned;
    std::string out;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        if (dynamic_cast<CKvtDatasetRasterPlus*>(ds.GetDatasetAt(i))) continue;  // no table of its own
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
    CJetQuery q(ds.m_Database, "SELECT DISTINCT " + JetBracket(kvtfmt::kFieldInfoTableColumn) + " FROM " +
                                   JetBracket(kvtfmt::kFieldInfoTable));
    while (q.Step()) {
        const std::string table = q.GetValue(0).GetString().str();
        if (!owned.count(table)) out += "table no dataset owns: " + table + "; ";
    }
    return out;
}

}  // namespace dstest
