/*
 * Drives truncation and renaming of vector datasets through a test host over a temporary
 * directory, then checks what is left in the tables, streams and storage folders. Rows are put in
 * with plain SQL, so the tests set the dataset's counters, index entries and stream lengths by
 * hand before calling the operation. The truncate and rename success tests go on to reopen the
 * host and fetch the datasets again by name, which checks the stored state and not just the
 * objects in memory. The refusal tests check that a failed call returns 0 and leaves rows, names
 * and folders as they were.
 */
#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/dao/jet_lexer.h"
#include "platform/toolkit/error_msg.h"

using vectest::Host;
using vectest::Rows;

namespace {

// Ids run from 1 to n, so a second call on a table that still has its rows would repeat ids. A
// name with the node suffix after its first character also gets its node id column filled, with
// the same value as the row id; other tables, the TIN vertex child among them, get just the id and
// a user id of 0.
void AddRows(Host& host, const char* table, int n) {
    for (int id = 1; id <= n; ++id) {
        CString sql;
        if (CString(table).Find(kvtfmt::kNodeSuffix) > 0)
            sql.Format("INSERT INTO [%s] ([%s], [%s], [%s]) VALUES (%d, 0, %d)", table, kvtfmt::kIDField,
                       kvtfmt::kUserIDField, kvtfmt::kNodeIDField, id, id);
        else
            sql.Format("INSERT INTO [%s] ([%s], [%s]) VALUES (%d, 0)", table, kvtfmt::kIDField,
                       kvtfmt::kUserIDField, id);
        host.Db().Execute(sql);
    }
}

// Counts by selecting the id column and taking the size of the result, so it reads the table
// itself and not the dataset's record count.
size_t RowsOf(Host& host, const CString& table) {
    return Rows(host.Db(), "SELECT " + JetBracket(kvtfmt::kIDField) + " FROM " + JetBracket(table)).size();
}

// Counts the field description rows filed under a table name. The name is compared as a quoted
// text value here, whereas RowsOf uses it as a bracketed identifier.
size_t DescriptionRows(Host& host, const CString& table) {
    return Rows(host.Db(), "SELECT " + JetBracket(kvtfmt::kIDField) + " FROM " +
                               JetBracket(kvtfmt::kFieldInfoTable) + " WHERE " +
                               JetBracket(kvtfmt::kFieldInfoTableColumn) + " = " + JetQuoteText(table))
        .size();
}

}  // namespace

TEST(VectorTruncate, EveryKindThenReopen) {
    vrtest::TempDir dir;
    Host host(dir);
    // Type 0 takes a shorter path: no index, geometry or quadtree is set up for it, and its checks
    // end early.
    for (int type : {0, 1, 3, 4, 6, 139}) {
        SCOPED_TRACE(type);
        CString name;
        name.Format("t%d", type);
        CKvtDatasetVectorPlus* d = host.Make(name, type);
        ASSERT_NE(d, nullptr);
        AddRows(host, name, 3);
        // A child may be absent, so its rows are added and checked only when the pointer is not
        // null.
        CKvtDatasetVectorPlus* child = type == 139 ? d->GetTinVertexDataset() : d->GetNodeDataset();
        if (child) AddRows(host, child->GetName(), 2);
        // The SQL inserts bypass the dataset, so its counters are set to match three rows: next id
        // 4, three records, three elements. Truncate then has values to reset.
        d->GetDatasetInfo().SetNextID(4);
        d->GetDatasetInfo().SetRecordCount(3);
        d->GetDatasetInfo().SetElementCount(3);
        if (type != 0) {
            // The three positions are 16, 56 and 96, all inside the geometry length of 200 set
            // next.
            for (long id = 1; id <= 3; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, 16 + 40 * (id - 1)));
            EXPECT_TRUE(d->GetGeometryFile()->SetLength(200));
            d->GetQTreeManager().Add(1, 0);
        }

        ASSERT_EQ(d->Truncate(), 1);
        EXPECT_EQ(RowsOf(host, name), 0u);
        EXPECT_EQ(d->GetDatasetInfo().GetElementCount(), 0);
        if (type == 0) {
            // A type 0 dataset keeps its next id of 4 through the truncation, while the other
            // types start again at 1.
            EXPECT_EQ(d->GetDatasetInfo().GetNextID(), 4);
            continue;
        }
        EXPECT_EQ(d->GetDatasetInfo().GetNextID(), 1);
        EXPECT_EQ(d->GetDatasetInfo().GetRecordCount(), 0);
        EXPECT_EQ(d->GetIndexCount(), 0);
        // Both streams shrink to 16 bytes, the size of the file header, so no index entry or
        // geometry record remains.
        EXPECT_EQ(d->GetIndexFile()->GetLength(), 16);
        EXPECT_EQ(d->GetGeometryFile()->GetLength(), 16);
        EXPECT_TRUE(d->GetQTreeManager().IsEmpty());
        EXPECT_EQ(d->GetQTreeManager().GetLevel(), 3);
        // The children of networks and TINs are emptied with their parent; that of a type-6 dataset is left.
        if (child) {
            EXPECT_EQ(RowsOf(host, child->GetName()), type == 6 ? 2u : 0u);
        }
    }
    // The datasets are looked up again by name after this, since the check is about what was
    // stored.
    host.Reopen();
    for (int type : {1, 3, 4, 139}) {
        CString name;
        name.Format("t%d", type);
        CKvtDatasetVectorPlus* d = host.Get(name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Open(), 1) << type;
        EXPECT_EQ(d->GetIndexCount(), 0);
        EXPECT_EQ(d->GetDatasetInfo().GetNextID(), 1);
    }
}

TEST(VectorTruncate, RefusedWhenClosedOrNotUpdatable) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("l", 3);
    ASSERT_NE(d, nullptr);
    d->Close();
    // The dataset is closed here, which alone is enough for a refusal; the second half repeats the
    // call on an open dataset with option 0x20000 registered.
    EXPECT_EQ(d->Truncate(), 0);
    ASSERT_TRUE(d->Open());
    ASSERT_EQ(d->RegisterOption(0x20000), 1);
    // Rows without geometry, added while open: an open would reconcile them away.
    AddRows(host, "l", 2);
    EXPECT_EQ(d->Truncate(), 0);
    EXPECT_EQ(RowsOf(host, "l"), 2u);
}

TEST(VectorRename, NetworkAndTinWithTheirChildrenThenReopen) {
    vrtest::TempDir dir;
    Host host(dir);
    struct {
        int type;
        const char* from;
        const char* to;
        const char* suffix;
    } cases[] = {{4, "net", "roads", "_Node"}, {139, "tin", "terrain", "_TINVertex"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        CKvtDatasetVectorPlus* d = host.Make(c.from, c.type);
        ASSERT_NE(d, nullptr);
        // Both counts are taken before the rename, so the test compares against what creation
        // wrote instead of fixed numbers.
        size_t rows = DescriptionRows(host, c.from),
               childRows = DescriptionRows(host, CString(c.from) + c.suffix);
        d->Close();
        ASSERT_EQ(d->Rename(c.to), 1);
        EXPECT_FALSE(d->IsOpen());  // closed as it was, and saved
        EXPECT_EQ(d->GetName(), c.to);
        EXPECT_EQ(DescriptionRows(host, c.to), rows);
        EXPECT_EQ(DescriptionRows(host, CString(c.to) + c.suffix), childRows);
        EXPECT_EQ(DescriptionRows(host, c.from), 0u);
        EXPECT_EQ(host.Db().GetCatalog().Find(c.from), nullptr);
        CVrssFolder* folder = host.Datasets()->GetSubFolder(c.to);
        ASSERT_NE(folder, nullptr);
        // The child's folder lies inside the parent's, so a rename has to change both levels:
        // "roads" must hold "roads_Node".
        EXPECT_NE(folder->GetSubFolder(CString(c.to) + c.suffix), nullptr);
        EXPECT_EQ(host.Datasets()->GetSubFolder(c.from), nullptr);
    }
    host.Reopen();
    for (const auto& c : cases) {
        CKvtDatasetVectorPlus* d = host.Get(c.to);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->Open(), 1);
        CKvtDatasetVectorPlus* child = c.type == 139 ? d->GetTinVertexDataset() : d->GetNodeDataset();
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(child->IsOpen());
        EXPECT_EQ(child->GetName(), CString(c.to) + c.suffix);
        // Only the network has the node field sign to look up; finding it after the reopen shows
        // that the moved description rows still serve the dataset.
        if (c.type == 4) {
            EXPECT_EQ(d->GetFieldNameBySign(CDatasetVector::SignFNode), kvtfmt::kFNodeField);
        }
    }
}

TEST(VectorRename, RefusalsAndRollback) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* a = host.Make("a", 4);
    CKvtDatasetVectorPlus* b = host.Make("b", 1);
    ASSERT_TRUE(a && b);
    CVrErrorMsg* err = VrGetErrorMsgObj();
    // Cleared first, so that the code read below comes from this rename and not from an earlier
    // call.
    err->Clear();
    EXPECT_EQ(a->Rename("B"), 0);  // taken without case
    EXPECT_EQ(err->GetErrorCode(), 13116);
    // A closing bracket would end a bracketed SQL identifier, and the object-name rules exclude
    // it.
    EXPECT_EQ(a->Rename("x]y"), 0);
    EXPECT_EQ(b->RegisterOption(0x20000), 1);
    err->Clear();
    EXPECT_EQ(b->Rename("c"), 0);
    EXPECT_EQ(err->GetErrorCode(), 13109);

    // A folder in the way of the child's new name: nothing keeps the new name.
    CVrssFolder* blocker = nullptr;
    // "z" itself is free, so the conflict is with "z_Node", inside the folder that is to become
    // "z". The checks below cover folders, catalog, description rows and the names of parent and
    // child, each of which must be back under "a".
    ASSERT_TRUE(a->GetFolder()->CreateFolder("z_Node", blocker));
    EXPECT_EQ(a->Rename("z"), 0);
    EXPECT_EQ(a->GetName(), "a");
    EXPECT_EQ(a->GetNodeDataset()->GetName(), "a_Node");
    EXPECT_NE(host.Datasets()->GetSubFolder("a"), nullptr);
    EXPECT_EQ(host.Datasets()->GetSubFolder("z"), nullptr);
    EXPECT_NE(host.Db().GetCatalog().Find("a"), nullptr);
    EXPECT_NE(host.Db().GetCatalog().Find("a_Node"), nullptr);
    EXPECT_EQ(host.Db().GetCatalog().Find("z"), nullptr);
    EXPECT_EQ(DescriptionRows(host, "z"), 0u);
    EXPECT_EQ(DescriptionRows(host, "a"), 9u);
    EXPECT_TRUE(a->IsOpen());
}
