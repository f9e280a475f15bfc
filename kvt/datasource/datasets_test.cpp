/*
 * Checks how a data source lists, creates, renames and deletes datasets, working on real stores
 * and attribute databases in a temporary folder. The tests drive a Probe, which exposes protected
 * members so that the folders, tables and key behind the public calls can be examined directly.
 * Several tests close the data source and open it again, because the listing must come from what
 * was stored and not from memory. Damaged input is made by helpers that open the .kvt store
 * themselves, after the Probe has let go of it. The log is reached through a global function, so
 * tests clear it before a step whose entries they check.
 */
#include <gtest/gtest.h>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/format/store_names.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

const CRect2D kBounds(0, 0, 100, 100);

// Gives null for a dataset of another class as well as for a null pointer, so callers assert the
// result before using it.
CKvtDatasetVectorPlus* Vector(CVrDataset* d) {
    return dynamic_cast<CKvtDatasetVectorPlus*>(d);
}

// DAO reports a missing table by throwing, so the exception is the answer here. Any other
// CDaoException also reads as "no table".
bool HasTable(CDaoDatabase& db, const char* name) {
    CDaoTableDefInfo info;
    try {
        db.GetTableDefInfo(name, info);
        return true;
    } catch (const CDaoException&) {
        return false;
    }
}

// Counts the rows that describe a table by setting a column to itself: no value changes, but the
// engine still reports how many rows matched. The name goes into the SQL text as it is, so it must
// not contain an apostrophe.
long FieldInfoRows(Probe& ds, const char* table) {
    CString sql;
    sql.Format("UPDATE [VrFieldInfo] SET [VrFieldSign] = [VrFieldSign] WHERE [VrTableName] = '%s'", table);
    ds.m_Database.Execute(sql, dbFailOnError);
    return ds.m_Database.GetRecordsAffected();
}

// Works on the Info stream of a dataset folder of a closed store.
void EditInfo(const std::string& store, const char* dataset, const std::function<void(std::string&)>& edit) {
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(store.c_str(), 0x12));
    CVrssFolder* folder = s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder(dataset);
    ASSERT_NE(folder, nullptr);
    CVrssFile* f = nullptr;
    ASSERT_TRUE(folder->OpenFile("Info", f));
    // The whole stream is held in memory, so the edit may lengthen or shorten it freely.
    std::string bytes(size_t(f->GetLength()), '\0');
    f->Read(bytes.data(), UINT(bytes.size()));
    edit(bytes);
    // Emptied first, or a shorter result, such as the cut to 40 bytes below, would leave the old
    // tail behind it. Reading has moved the position, hence the seek back to the start.
    EXPECT_TRUE(f->SetLength(0));
    f->Seek(0, CVrssFile::begin);
    EXPECT_EQ(f->Write(bytes.data(), UINT(bytes.size())), bytes.size());
    f->Close();
    ASSERT_TRUE(s.Close(TRUE));
}

// Takes away a dataset's folder, or a child's folder when parent is given; a null parent means
// directly under Datasets. The attribute database is not touched, so the tables of the removed
// folder stay behind.
void RemoveFolder(const std::string& store, const char* parent, const char* child) {
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(store.c_str(), 0x12));
    CVrssFolder* folder = s.GetRootFolder()->GetSubFolder("Datasets");
    if (parent) folder = folder->GetSubFolder(parent);
    ASSERT_TRUE(folder && folder->RemoveElement(child));
    ASSERT_TRUE(s.Close(TRUE));
}

}  // namespace

TEST(DatasetList, EveryVectorTypeIsListedAfterAReopenWithItsChild) {
    vrtest::TempDir dir;
    const std::string path = dir.file("all");
    // The order matters: after the reopen, the dataset at index i is expected to have types[i].
    const int32_t types[] = {0, 1, 3, 4, 5, 6, 35, 101, 103, 105, 107, 139, 149};
    // Both passes use the same path, so the second Create must succeed where the first pass left
    // its files.
    for (const char* password : {"", "key"}) {
        SCOPED_TRACE(testing::Message() << "password '" << password << "'");
        {
            // There is no Close in this block. The Probe's destruction at its end has to leave
            // everything in place for the reopen.
            Probe ds;
            ASSERT_EQ(ds.Create(path.c_str(), 0, password), 1);
            EXPECT_EQ(ds.FillDatasets(), 1);  // empty Datasets
            EXPECT_EQ(ds.GetDatasetCount(), 0);
            for (int32_t type : types) {
                CString name;
                name.Format("T%d", type);
                ASSERT_NE(ds.CreateDataset(name, type, 0, kBounds), nullptr) << type;
            }
            EXPECT_EQ(ds.GetDatasetCount(), int(std::size(types)));
        }
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, password), 1);
        ASSERT_EQ(ds.GetDatasetCount(), int(std::size(types)));
        for (int i = 0; i < ds.GetDatasetCount(); ++i) {
            CKvtDatasetVectorPlus* d = Vector(ds.GetDatasetAt(i));
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetType(), types[i]);
            EXPECT_EQ(d->IsOpen(), 0);
            EXPECT_EQ(d->GetSpatialIndexInfo().m_nKind, 2);
            // Types 4 and 6 carry a node child and 139 a TIN vertex child; the others must have
            // neither. T4, for example, owns T4_Node.
            const bool node = types[i] == 4 || types[i] == 6;
            EXPECT_EQ(d->GetNodeDataset() != nullptr, node);
            EXPECT_EQ(d->GetTinVertexDataset() != nullptr, types[i] == 139);
            if (CKvtDatasetVectorPlus* child = node ? d->GetNodeDataset() : d->GetTinVertexDataset()) {
                EXPECT_STREQ(child->GetName(), d->GetName() + (node ? "_Node" : "_TINVertex"));
                EXPECT_EQ(child->GetParentDataset(), d);
                // A child is reached through its parent: the data source does not find it by name,
                // and it does not add to the count.
                EXPECT_EQ(ds.GetDataset(child->GetName()), nullptr);
            }
        }
        EXPECT_EQ(ds.GetDataset("T149")->HasFlag(0x01), 1);
        EXPECT_NE(ds.GetDatasetAt(1)->Open(), 0);
        ds.Close();
    }
}

TEST(DatasetList, KeyOfEveryDatasetIsChecked) {
    vrtest::TempDir dir;
    const std::string path = dir.file("k");
    Probe ds;
    ASSERT_EQ(ds.Create(path.c_str(), 0, "right"), 1);
    ASSERT_NE(ds.CreateDataset("pts", 1, 0, kBounds), nullptr);
    ASSERT_EQ(ds.SaveInfo(), 1);
    VrGetErrorMsgObj()->Clear();
    // The data-source check is past: only the dataset's own key can refuse now.
    for (const char* wrong : {"wrong", ""}) {
        // Swaps the password and its derived key on the open data source, so FillDatasets runs
        // again without going through Open.
        ds.SetPassword(wrong);
        EXPECT_EQ(ds.FillDatasets(), 0) << wrong;
        EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13167);
        // The failed fill must also drop pts, which was listed before it, and not leave an old
        // list standing.
        EXPECT_EQ(ds.GetDatasetCount(), 0);
    }
    ds.SetPassword("right");
    EXPECT_EQ(ds.FillDatasets(), 1);
    EXPECT_EQ(ds.GetDatasetCount(), 1);
}

TEST(DatasetList, DamagedFoldersRasterLengthAndNextID) {
    vrtest::TempDir dir;
    const std::string path = dir.file("d");
    {
        // The block ends the Probe's life before EditInfo opens the same store.
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
        for (const char* name : {"a", "b", "net", "tin", "c"}) {
            int32_t type = CString(name) == "net" ? 4 : CString(name) == "tin" ? 139 : 1;
            ASSERT_NE(ds.CreateDataset(name, type, 0, kBounds), nullptr) << name;
        }
    }
    // a: padded to exactly 192 bytes, still a vector; b: 193 bytes, a raster, not listed in this build.
    EditInfo(path + ".kvt", "a", [](std::string& b) { b.resize(192, '\0'); });
    EditInfo(path + ".kvt", "b", [](std::string& b) { b.resize(193, '\0'); });
    RemoveFolder(path + ".kvt", "net", "net_Node");
    RemoveFolder(path + ".kvt", "tin", "tin_TINVertex");
    // c: a record count of 10 with a next ID of 5.
    EditInfo(path + ".kvt", "c", [](std::string& b) {
        CElemDatasetInfo info;
        // Parsing starts at byte 32 but the new record goes in at byte 16, because AppendRecord's
        // output begins 16 bytes ahead of the part SetData takes.
        ASSERT_TRUE(info.SetData(reinterpret_cast<const uint8_t*>(b.data()) + 32, b.size() - 32));
        info.SetRecordCount(10);
        info.SetNextID(5);
        std::vector<uint8_t> out;
        info.AppendRecord(out);
        b.replace(16, out.size(), reinterpret_cast<const char*>(out.data()), out.size());
    });
    Probe ds;
    VrGetLogManageObj()->Clear();
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    // Of the five datasets, b is left out as a raster, and net and tin because their child folders
    // are gone. That leaves a and c, in creation order.
    ASSERT_EQ(ds.GetDatasetCount(), 2);
    EXPECT_STREQ(ds.GetDatasetAt(0)->GetName(), "a");
    EXPECT_STREQ(ds.GetDatasetAt(1)->GetName(), "c");
    // The stored next ID of 5 lies within the 10 records, so the listing raises it to 10 + 1 = 11.
    // A later ID of 12 is already past them and is kept, as checked after the next open.
    EXPECT_EQ(ds.GetDatasetAt(1)->GetDatasetInfo().GetNextID(), 11);
    // The raster folder, and the tables of the two removed child folders, which no folder names now.
    EXPECT_EQ(VrGetLogManageObj()->GetItems().size(), 3u);
    ds.Close();
    EditInfo(path + ".kvt", "c", [](std::string& b) {
        CElemDatasetInfo info;
        ASSERT_TRUE(info.SetData(reinterpret_cast<const uint8_t*>(b.data()) + 32, b.size() - 32));
        info.SetNextID(12);
        std::vector<uint8_t> out;
        info.AppendRecord(out);
        b.replace(16, out.size(), reinterpret_cast<const char*>(out.data()), out.size());
    });
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    EXPECT_EQ(ds.GetDataset("c")->GetDatasetInfo().GetNextID(), 12);
    ds.Close();
    // An Info whose record runs past the stream fails the open.
    EditInfo(path + ".kvt", "c", [](std::string& b) { b.resize(40); });
    EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13167);
    EXPECT_EQ(ds.GetDatasetCount(), 0);
    // The Probe was closed before this attempt, so the check shows that a failing Open itself
    // closes the store it had opened.
    EXPECT_FALSE(ds.m_Storehouse.IsOpen());
}

TEST(DatasetCreate, RefusalsAndOptions) {
    vrtest::TempDir dir;
    Probe ds;
    EXPECT_EQ(ds.CreateDataset("early", 1, 0, kBounds), nullptr);  // closed
    ASSERT_EQ(ds.Create(dir.file("c").c_str(), 0, ""), 1);
    ASSERT_NE(ds.CreateDataset("roads", 4, 0, kBounds), nullptr);
    VrGetLogManageObj()->Clear();
    // Clashes with roads_Node, the child made along with roads: child names are taken too, and
    // case does not count.
    EXPECT_EQ(ds.CreateDataset("ROADS_NODE", 1, 0, kBounds), nullptr);
    EXPECT_TRUE(VrGetLogManageObj()->HasItem(13116, 2));
    EXPECT_EQ(ds.CreateDataset("roads", 1, 0, kBounds), nullptr);
    EXPECT_EQ(ds.CreateDataset("bad.name", 1, 0, kBounds), nullptr);
    for (int32_t raster : {81, 82, 83, 84, 85})
        EXPECT_EQ(ds.CreateDataset("img", raster, 0, kBounds), nullptr);

    // A table of that name already in the attribute database: refused, nothing made.
    ds.m_Database.Execute("CREATE TABLE [taken] ([X] LONG)");
    ds.m_Database.Execute("CREATE TABLE [net2_Node] ([X] LONG)");
    EXPECT_EQ(ds.CreateDataset("taken", 1, 0, kBounds), nullptr);
    // The name net2 itself is free, but its child would need the table net2_Node. The clash must
    // be found before anything is made, so no net2 folder may exist afterwards.
    EXPECT_EQ(ds.CreateDataset("net2", 4, 0, kBounds), nullptr);
    EXPECT_FALSE(ds.m_pDatasetsFolder->FindSubFolder("taken"));
    EXPECT_FALSE(ds.m_pDatasetsFolder->FindSubFolder("net2"));

    CDatasetVector* styled = ds.CreateDataset("styled", 149, 0, kBounds);
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->HasFlag(0x01), 1);
    EXPECT_EQ(styled->GetDatasetInfo().GetIndexBounds(), kBounds);
    EXPECT_EQ(ds.IsModified(), 1);

    CElemDatasetInfo info;
    info.SetDatasetType(81);
    EXPECT_EQ(ds.CreateDataset("img", info), nullptr);
    // The same info object is used again with an accepted type, so the type alone explains the
    // refusal just before.
    info.SetDatasetType(1);
    info.SetEncType(3);
    CDatasetVector* pts = ds.CreateDataset("pts", info);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(pts->GetDatasetInfo().GetEncType(), 3);
    // roads, styled and pts; none of the refused calls may have added an entry.
    EXPECT_EQ(ds.GetDatasetCount(), 3);
    ds.Close();

    ASSERT_EQ(ds.Open(dir.file("c").c_str(), 1u, ""), 1);
    EXPECT_EQ(ds.CreateDataset("late", 1, 0, kBounds), nullptr);  // read-only
    EXPECT_EQ(ds.DeleteDataset("pts"), 0);
    EXPECT_EQ(ds.GetDatasetCount(), 3);
}

// Creation and renaming must refuse exactly the names that the listing passes over. A name
// accepted by one and skipped by the other would make a dataset vanish at the next open.
TEST(DatasetCreate, NoAcceptedNameIsSkippedByTheListing) {
    vrtest::TempDir dir;
    Probe ds;
    ASSERT_EQ(ds.Create(dir.file("n").c_str(), 0, ""), 1);
    ASSERT_NE(ds.CreateDataset("plain", 1, 0, kBounds), nullptr);
    // The engine's own tables, in any case: refused by creation and by a rename.
    for (const char* name :
         {"VrUndo7", "vrundo99", kvtfmt::kJournalTable, kvtfmt::kPairTable, "vrpendingrecords",
          kvtfmt::kFieldInfoTable, "sqlite_x", "MSysObjects", "Tmp3"}) {
        EXPECT_EQ(ds.CreateDataset(name, 1, 0, kBounds), nullptr) << name;
        // A refused rename must leave the name unchanged, since each later pass looks the dataset
        // up as "plain" again.
        EXPECT_EQ(ds.GetDataset("plain")->Rename(name), 0) << name;
    }
    // Names beside them are datasets like any other, and stay listed.
    const std::vector<const char*> near = {kvtfmt::kJournalPrefix, "VrUndo7a", "VrUndoX", "Tmp",
                                           "VrPairInfo2"};
    for (const char* name : near) EXPECT_NE(ds.CreateDataset(name, 1, 0, kBounds), nullptr) << name;
    ASSERT_EQ(ds.GetDataset("plain")->Rename("VrUndo7b"), 1);
    ds.Close();
    ASSERT_EQ(ds.Open(dir.file("n").c_str(), 0u, ""), 1);
    // The five near names plus the renamed dataset make six; one skipped on reopening would show
    // here.
    EXPECT_EQ(ds.GetDatasetCount(), int(near.size()) + 1);
    for (const char* name : near) EXPECT_NE(ds.GetDataset(name), nullptr) << name;
    EXPECT_NE(ds.GetDataset("VrUndo7b"), nullptr);
}

TEST(DatasetDelete, RemovesFolderTablesRowsAndChild) {
    vrtest::TempDir dir;
    Probe ds;
    ASSERT_EQ(ds.Create(dir.file("x").c_str(), 0, ""), 1);
    ASSERT_NE(ds.CreateDataset("roads", 4, 0, kBounds), nullptr);
    ASSERT_NE(ds.CreateDataset("tin", 139, 0, kBounds), nullptr);
    ASSERT_NE(ds.CreateDataset("keep", 1, 0, kBounds), nullptr);
    // Left open on purpose, so the deletion below has to cope with a dataset in use.
    ASSERT_NE(ds.GetDataset("roads")->Open(), 0);
    // Shows that the rows exist beforehand; without this, the later count of 0 would prove
    // nothing.
    EXPECT_GT(FieldInfoRows(ds, "roads_Node"), 0);

    EXPECT_EQ(ds.DeleteDataset("nothing"), 0);
    EXPECT_EQ(ds.DeleteDataset("Roads"), 1);  // any case of the listed name
    EXPECT_EQ(ds.GetDataset("roads"), nullptr);
    EXPECT_FALSE(ds.m_pDatasetsFolder->FindSubFolder("roads"));
    for (const char* t : {"roads", "roads_Node"}) {
        EXPECT_FALSE(HasTable(ds.m_Database, t)) << t;
        EXPECT_EQ(FieldInfoRows(ds, t), 0) << t;
    }
    // A table already dropped by someone else counts as dropped.
    ds.m_Database.DeleteTableDef("tin_TINVertex");
    EXPECT_EQ(ds.DeleteDataset("TIN"), 1);
    EXPECT_FALSE(HasTable(ds.m_Database, "tin"));
    // The rows describing the child's table must go even though the table itself was already
    // dropped.
    EXPECT_EQ(FieldInfoRows(ds, "tin_TINVertex"), 0);
    EXPECT_EQ(ds.GetDatasetCount(), 1);

    // The name can be used again, also after a reopen.
    ASSERT_NE(ds.CreateDataset("roads", 1, 0, kBounds), nullptr);
    ds.Close();
    ASSERT_EQ(ds.Open(dir.file("x").c_str(), 0u, ""), 1);
    EXPECT_EQ(ds.GetDatasetCount(), 2);
    // The first roads had type 4, so type 1 shows that nothing of the deleted dataset came back
    // under its name.
    EXPECT_EQ(ds.GetDataset("roads")->GetType(), 1);
}
