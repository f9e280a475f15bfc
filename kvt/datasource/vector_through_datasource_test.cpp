// Vector datasets made, changed and read back through the library's data source, across a close and reopen.
#include <gtest/gtest.h>

#include <map>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/toolkit/error_msg.h"

using vectest::Rows;

namespace {

const CRect2D kBounds(0, 0, 1000, 1000);
const int32_t kTypes[] = {0, 1, 3, 4, 5, 6, 35, 101, 103, 105, 107, 137, 139, 149};

CString NameOf(int32_t type) {
    CString s;
    s.Format("set%d", type);
    return s;
}

CKvtDatasetVectorPlus* Vector(CVrDataSource& ds, const CString& name) {
    return dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(name));
}

size_t RowsFor(CVrDataSource& ds, const CString& table) {
    CDaoDatabase* db = dynamic_cast<CKvtVectorHost&>(ds).GetVectorDatabase();
    return Rows(*db, "SELECT VrID FROM VrFieldInfo WHERE VrTableName = '" + table + "'").size();
}

}  // namespace

TEST(VectorThroughDataSource, EveryTypeWithUserFieldsAfterReopen) {
    for (const char* password : {"", "p@ss'word"}) {
        SCOPED_TRACE(testing::Message() << "password '" << password << "'");
        vrtest::TempDir dir;
        const std::string path = dir.file("every");
        std::map<int32_t, size_t> fieldCount;
        {
            CKvtDataSourcePlus ds;
            ASSERT_EQ(ds.Create(path.c_str(), 0, password), 1);
            for (int32_t type : kTypes) {
                auto* d =
                    dynamic_cast<CKvtDatasetVectorPlus*>(ds.CreateDataset(NameOf(type), type, 0, kBounds));
                ASSERT_NE(d, nullptr) << type;
                ASSERT_EQ(d->CreateField(CString("Name"), dbText, 40, 0), 1);
                ASSERT_EQ(d->CreateField(CString("Height"), dbDouble, 8, 0), 1);
                EXPECT_LE(vectest::StreamLength(d->GetFolder(), "Info"), 192);
                fieldCount[type] = size_t(d->GetFieldCount());
                EXPECT_EQ(RowsFor(ds, NameOf(type)), fieldCount[type]);
            }
            ASSERT_EQ(ds.SaveInfo(), 1);
            ds.Close();
        }
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, password), 1);
        for (int32_t type : kTypes) {
            SCOPED_TRACE(type);
            CKvtDatasetVectorPlus* d = Vector(ds, NameOf(type));
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->Open(), 1);
            std::vector<std::string> names = vectest::FieldNames(*d);
            ASSERT_EQ(names.size(), fieldCount[type]);
            EXPECT_EQ(names[names.size() - 2], "Name");
            EXPECT_EQ(names.back(), "Height");
            EXPECT_EQ(RowsFor(ds, NameOf(type)), fieldCount[type]);
            CVrFieldInfo h;
            ASSERT_TRUE(d->GetFieldInfo(CString("Height"), h, CVrQueryDef::All));
            EXPECT_EQ(h.m_nType, dbDouble);
            EXPECT_EQ(h.m_strCaption, "Height");
            bool hasChild = type == 4 || type == 6 || type == 139;
            CKvtDatasetVectorPlus* child = type == 139 ? d->GetTinVertexDataset() : d->GetNodeDataset();
            EXPECT_EQ(child != nullptr, hasChild);
            if (child) {
                EXPECT_TRUE(child->IsOpen());
            }
        }
        ds.Close();
        if (*password) {
            CKvtDataSourcePlus wrong;
            VrGetErrorMsgObj()->Clear();
            EXPECT_EQ(wrong.Open(path.c_str(), 0u, "other"), 0);
            EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13167);
        }
    }
}

TEST(VectorThroughDataSource, TruncateRenameDeleteAfterReopen) {
    vrtest::TempDir dir;
    const std::string path = dir.file("change");
    {
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
        for (int32_t type : kTypes)
            ASSERT_NE(ds.CreateDataset(NameOf(type), type, 0, kBounds), nullptr) << type;
        for (int32_t type : kTypes) {
            CKvtDatasetVectorPlus* d = Vector(ds, NameOf(type));
            if (type != 0) {
                long id = 1;
                EXPECT_TRUE(d->AddNewIDandPos(id, 16));
            }
            EXPECT_EQ(d->Truncate(), 1) << type;
        }
        ASSERT_EQ(Vector(ds, "set4")->Rename("roads"), 1);
        ASSERT_EQ(Vector(ds, "set139")->Rename("terrain"), 1);
        ASSERT_EQ(ds.SaveInfo(), 1);
        ds.Close();
    }
    {
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        for (int32_t type : kTypes) {
            if (type == 4 || type == 139) continue;
            CKvtDatasetVectorPlus* d = Vector(ds, NameOf(type));
            ASSERT_NE(d, nullptr) << type;
            EXPECT_EQ(d->Open(), 1) << type;
            EXPECT_EQ(d->GetIndexCount(), 0);
        }
        EXPECT_EQ(Vector(ds, "set4"), nullptr);
        CKvtDatasetVectorPlus* roads = Vector(ds, "roads");
        CKvtDatasetVectorPlus* terrain = Vector(ds, "terrain");
        ASSERT_TRUE(roads && terrain);
        ASSERT_EQ(roads->Open(), 1);
        ASSERT_EQ(terrain->Open(), 1);
        EXPECT_EQ(roads->GetNodeDataset()->GetName(), "roads_Node");
        EXPECT_EQ(terrain->GetTinVertexDataset()->GetName(), "terrain_TINVertex");
        EXPECT_EQ(roads->GetFieldNameBySign(CDatasetVector::SignTNode), kvtfmt::kTNodeField);
        EXPECT_EQ(RowsFor(ds, "roads_Node"), 3u);

        // Deleted by any case of the name, with its child's table and rows.
        ASSERT_EQ(ds.DeleteDataset("ROADS"), 1);
        EXPECT_EQ(Vector(ds, "roads"), nullptr);
        EXPECT_EQ(RowsFor(ds, "roads"), 0u);
        EXPECT_EQ(RowsFor(ds, "roads_Node"), 0u);
        ASSERT_NE(ds.CreateDataset("Roads", 4, 0, kBounds), nullptr);
        ds.Close();
    }
    CKvtDataSourcePlus ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    ASSERT_NE(Vector(ds, "roads"), nullptr);
    EXPECT_EQ(Vector(ds, "roads")->Open(), 1);
}

TEST(VectorThroughDataSource, ProtectedDatasetSurvivesRepeatedSaves) {
    // Each save masks Info again over bytes of which only the header was masked; the information must read
    // back after any number of saves.
    vrtest::TempDir dir;
    const std::string path = dir.file("saves");
    {
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, "secret"), 1);
        ASSERT_NE(ds.CreateDataset("lines", 3, 0, kBounds), nullptr);
    }
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, "secret"), 1);
        CKvtDatasetVectorPlus* d = Vector(ds, "lines");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetDatasetInfo().GetNextID(), round);
        ASSERT_EQ(d->Open(), 1);
        d->GetDatasetInfo().SetNextID(round + 1);
        d->GetDatasetInfo().SetModifiedFlag();
        ASSERT_EQ(ds.SaveInfo(), 1);
    }
}

TEST(VectorThroughDataSource, AReadOnlySessionOfAWritableOpenLeavesTheStoreAsItWas) {
    vrtest::TempDir dir;
    const std::string path = dir.file("kept");
    {
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, "pw"), 1);
        for (int32_t type : kTypes) ASSERT_NE(ds.CreateDataset(NameOf(type), type, 0, kBounds), nullptr);
        ASSERT_EQ(ds.SaveInfo(), 1);
        ds.Close();
    }
    const std::string before = vrtest::FileBytes(path + ".kvt");
    {
        CKvtDataSourcePlus ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, "pw"), 1);
        for (int32_t type : kTypes) {
            CKvtDatasetVectorPlus* d = Vector(ds, NameOf(type));
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->Open(), 1) << type;
            CVrFieldInfos fields;
            EXPECT_EQ(d->GetFieldInfos(fields, 1, CVrQueryDef::Primary), 1) << type;
        }
        ds.Close();
    }
    EXPECT_TRUE(vrtest::FileBytes(path + ".kvt") == before)
        << "the close of an unchanged pair rewrote its store";
}
