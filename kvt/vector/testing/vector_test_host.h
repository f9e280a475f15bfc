#pragma once
// A small data source for the vector dataset's tests: a store with its Datasets folder and an attribute
// database with VrFieldInfo, made directly through their layers, and a plain listing for reopening.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_query.h"
#include "platform/engine/testing/test_fakes.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/password.h"
#include "testing/temp_dir.h"

namespace vectest {

class Host : public vrtest::FakeDataSource, public CKvtVectorHost {
public:
    explicit Host(const vrtest::TempDir& dir, const CString& password = "")
        : m_store(dir.file("ds.kvt").c_str()),
          m_db(dir.file("ds.kvu").c_str()),
          m_key(std::make_shared<const CKvtDatasetKey>(CKvtDatasetKey::FromPassword(password, ""))) {
        m_strPassword = password;
        EXPECT_TRUE(m_Store.Create(m_store, 0));
        EXPECT_TRUE(m_Store.GetRootFolder()->CreateFolder("Datasets", m_pDatasets));
        m_Db.Create(m_db);
        MakeFieldInfoTable();
    }
    ~Host() override {
        m_Datasets.ReleaseAll();
        m_Db.Close();
        m_Store.Close(FALSE);
    }

    CDaoDatabase* GetVectorDatabase() override { return m_Db.IsOpen() ? &m_Db : nullptr; }
    CVrssFolder* GetVectorDatasetsFolder() override { return m_pDatasets; }
    bool CommitVectorChange() override {
        m_Db.CommitPending();
        return m_Store.Save();
    }
    bool CommitVectorRename(const CString&, const CString&) override { return CommitVectorChange(); }

    void MakeFieldInfoTable() {
        CDaoTableDef td(&m_Db);
        td.Create(kvtfmt::kFieldInfoTable);
        CVrFieldInfos f;
        kvtfmt::AddFieldInfoColumns(f);
        for (int i = 0; i < f.GetSize(); ++i) td.CreateField(f.GetAt(i));
        td.Append();
    }
    void SetReadOnly(bool on) { SetOptionsWord(on ? kOptReadOnly : 0); }
    CDaoDatabase& Db() { return m_Db; }
    CVrssFolder* Datasets() { return m_pDatasets; }

    // A new listed dataset, or null when Create refused.
    CKvtDatasetVectorPlus* Make(const CString& name, int32_t type, long options = 0) {
        auto* d = new CKvtDatasetVectorPlus(this);
        d->SetCreationParameters({m_key, CRect2D()});
        if (!d->Create(name, CElemDatasetInfo::Type(type), options, m_pDatasets, nullptr,
                       CElemDataEnc::encNONE)) {
            delete d;
            return nullptr;
        }
        m_Datasets.Add(d);
        return d;
    }
    CKvtDatasetVectorPlus* Get(const CString& name) {
        return dynamic_cast<CKvtDatasetVectorPlus*>(GetDataset(name));
    }

    // Saves and closes every dataset and both files, opens them again and lists the vector datasets.
    void Reopen() {
        m_Datasets.ReleaseAll();
        m_Db.Close();
        ASSERT_TRUE(m_Store.Close(TRUE));
        ASSERT_TRUE(m_Store.Open(m_store, 2 | 0x10));
        m_Db.Open(m_db, TRUE);
        m_pDatasets = m_Store.GetRootFolder()->GetSubFolder("Datasets");
        ASSERT_NE(m_pDatasets, nullptr);
        for (int i = 0; i < m_pDatasets->GetSubFolderCount(); ++i) {
            CVrssFolder* folder = m_pDatasets->GetSubFolder(i);
            auto* d = new CKvtDatasetVectorPlus(this);
            d->SetName(folder->GetName());
            d->SetCreationParameters({m_key, CRect2D()});
            m_Datasets.Add(d);
            ASSERT_EQ(d->ReadListed(folder), CKvtDatasetVectorPlus::ListResult::listed);
        }
    }

    // The Info stream's bytes as they are stored.
    std::vector<uint8_t> InfoBytes(CVrssFolder* folder) {
        CVrssFile* f = nullptr;
        std::vector<uint8_t> b;
        if (!folder || !folder->OpenFile("Info", f)) return b;
        b.resize(size_t(f->GetLength()));
        f->Read(b.data(), UINT(b.size()));
        f->Close();
        return b;
    }

private:
    CString m_store, m_db;
    CVrssStorehouse m_Store;
    CDaoDatabase m_Db;
    CVrssFolder* m_pDatasets = nullptr;
    std::shared_ptr<const CKvtDatasetKey> m_key;
};

// Rows of a Jet query, each value as text ("NULL" for null).
inline std::vector<std::vector<std::string>> Rows(CDaoDatabase& db, const CString& sql) {
    std::vector<std::vector<std::string>> out;
    CJetQuery q(db, sql);
    while (q.Step()) {
        std::vector<std::string> row;
        for (int i = 0; i < q.GetColumnCount(); ++i) {
            COleVariant v = q.GetValue(i);
            if (v.vt == VT_NULL) {
                row.push_back("NULL");
                continue;
            }
            v.ChangeType(VT_BSTR);
            row.push_back(v.GetString().str());
        }
        out.push_back(row);
    }
    return out;
}

// Names of the table's fields in their order.
inline std::vector<std::string> FieldNames(CKvtDatasetVectorPlus& d) {
    CVrFieldInfos infos;
    std::vector<std::string> names;
    if (!d.GetFieldInfos(infos, 0, CVrQueryDef::Primary)) return names;
    for (const CVrFieldInfo& f : infos) names.push_back(f.m_strName.str());
    return names;
}

// Length of a stream of the dataset's folder, -1 when it is missing.
inline long long StreamLength(CVrssFolder* folder, const char* name) {
    CVrssFile* f = nullptr;
    if (!folder || !folder->OpenFile(name, f)) return -1;
    long long n = f->GetLength();
    f->Close();
    return n;
}

}  // namespace vectest
