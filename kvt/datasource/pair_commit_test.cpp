/*
 * Builds small pairs of a .kvt store and a .kvu database, brings them into states that edits,
 * interrupted commits or a second process can cause, and checks what the next open makes of them.
 * Typically MakePair writes a closed pair, EditStore or a Probe's members change one half, and
 * CheckPair or a new Probe reopens it. One step must close the pair before the next opens it.
 * Error codes and log items are shared by the whole process, so they are cleared where a check
 * must know which call set them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/format/store_names.h"
#include "platform/base/os.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_query.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

const CRect2D kBounds(0, 0, 100, 100);

// The names come from the rows of VrFieldInfo, not from the table definitions, so a table without
// field rows does not show here. A type 4 dataset gives two names, such as c and c_Node.
std::set<std::string> Tables(CDaoDatabase& db) {
    std::set<std::string> out;
    CJetQuery q(db, "SELECT DISTINCT VrTableName FROM [VrFieldInfo]");
    while (q.Step()) out.insert(q.GetValue(0).GetString().str());
    return out;
}

// Runs edit on the committed store of a closed pair.
template <class F>
void EditStore(const std::string& path, F edit) {
    // The pair must be closed before this runs. A failed ASSERT leaves only this function: the
    // failure is recorded, but the calling test goes on.
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(path.c_str(), 2 | 0x10));
    edit(*s.GetRootFolder()->GetSubFolder("Datasets"));
    ASSERT_TRUE(s.Close(TRUE));
}

// Sets the record count of a dataset's plain Info.
void SetRecordCount(CVrssFolder& datasets, const char* name, int32_t count) {
    CVrssFile* f = nullptr;
    ASSERT_TRUE(datasets.GetSubFolder(name)->OpenFile("Info", f));
    std::vector<uint8_t> b(size_t(f->GetLength()));
    f->Read(b.data(), UINT(b.size()));
    CElemDatasetInfo info;
    // The record is read from byte 32, but AppendRecord's output goes back at byte 16, so it also
    // replaces the bytes just before the record. Bytes 0 to 15 stay as they were.
    ASSERT_TRUE(info.SetData(b.data() + 32, b.size() - 32));
    info.SetRecordCount(count);
    std::vector<uint8_t> out;
    info.AppendRecord(out);
    f->Seek(16, CVrssFile::begin);
    EXPECT_EQ(f->Write(out.data(), UINT(out.size())), out.size());
    f->Close();
}

// Opens the pair and checks it; the datasets it lists go to listed.
std::string CheckPair(const std::string& path, const char* password, std::set<std::string>* listed) {
    // An empty answer means that the pair opened and passed. If the open fails, listed keeps its
    // old content, because it is cleared only afterwards. Names are copied out as strings before
    // Close.
    Probe ds;
    if (ds.Open(path.c_str(), 0u, password) != 1) return "the pair does not open";
    const std::string out = dstest::CheckOpenPair(ds);
    if (listed) {
        listed->clear();
        for (int i = 0; i < ds.GetDatasetCount(); ++i) listed->insert(ds.GetDatasetAt(i)->GetName().str());
    }
    ds.Close();
    return out;
}

}  // namespace

TEST(DataSourcePair, HostileFilesAreRefusedOrSkipped) {
    vrtest::TempDir dir;
    const std::string path = dir.file("h");
    dstest::MakePair(path, "", {{"net", 4}, {"big", 1}, {"keep", 1}});
    // Folders named like the engine's table and like a listed dataset's child are no datasets.
    EditStore(path + ".kvt", [](CVrssFolder& datasets) {
        CVrssFolder* keep = datasets.GetSubFolder("keep");
        ASSERT_TRUE(keep->SetName(kvtfmt::kFieldInfoTable));
        CVrssFolder* copy = nullptr;
        ASSERT_TRUE(datasets.CreateFolder("net_Node", copy));
        CVrssFile* src = nullptr;
        CVrssFile* dst = nullptr;
        // The new folder gets a full copy of big's Info, so it looks like a real dataset and has
        // to be turned down for its name, not for a missing stream.
        ASSERT_TRUE(datasets.GetSubFolder("big")->OpenFile("Info", src));
        ASSERT_TRUE(copy->CreateFile("Info", dst));
        std::vector<uint8_t> b(size_t(src->GetLength()));
        src->Read(b.data(), UINT(b.size()));
        EXPECT_EQ(dst->Write(b.data(), UINT(b.size())), b.size());
        src->Close();
        dst->Close();
    });
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        // Four folders are present, but only net and big count: keep now bears the engine's table
        // name, and net_Node belongs to net.
        EXPECT_EQ(ds.GetDatasetCount(), 2);
        EXPECT_EQ(ds.GetDataset(kvtfmt::kFieldInfoTable), nullptr);
        EXPECT_EQ(ds.GetDataset("net_Node"), nullptr);
        EXPECT_EQ(ds.DeleteDataset(kvtfmt::kFieldInfoTable), 0);
        EXPECT_EQ(ds.DeleteDataset("net_Node"), 0);
        // The refused delete must not drop the table of that name, which net still uses.
        EXPECT_TRUE(Tables(ds.m_Database).count("net_Node"));
        ds.Close();
    }
    // A record count that leaves no room for a next ID fails the open cleanly.
    EditStore(path + ".kvt", [](CVrssFolder& datasets) { SetRecordCount(datasets, "big", 0x7fffffff); });
    {
        Probe ds;
        EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 0);
        EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), Probe::kErrWrongPassword);
    }
}

TEST(DataSourcePair, ADataSourceInfoWithAnotherMagicDoesNotOpen) {
    vrtest::TempDir dir;
    const std::string path = dir.file("m");
    dstest::MakePair(path, "", {});
    {
        CVrssStorehouse s;
        ASSERT_TRUE(s.Open((path + ".kvt").c_str(), 2 | 0x10));
        CVrssFile* f = nullptr;
        ASSERT_TRUE(s.GetRootFolder()->GetSubFolder(kvtfmt::kInfoFolder)->OpenFile(kvtfmt::kInfoStream, f));
        EXPECT_EQ(f->Write(kvtfmt::kInfoMagic, 4), 4u);
        f->Close();
        ASSERT_TRUE(s.Close(TRUE));
    }
    Probe ds;
    EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 0);
}

TEST(DataSourcePair, AnotherPairsDatabaseIsRefusedAndLeftAlone) {
    vrtest::TempDir dir;
    dstest::MakePair(dir.file("p"), "", {{"p", 1}});
    dstest::MakePair(dir.file("q"), "", {{"q", 1}});
    ASSERT_TRUE(VrCopyFile(dir.file("q.kvu").c_str(), dir.file("p.kvu").c_str(), FALSE));
    Probe ds;
    // The folder p has no table in this database, and the table q has no folder. If the open went
    // on to its usual clean-up, it would remove q as a table that no folder names; the last check
    // shows that q is still there.
    EXPECT_EQ(ds.Open(dir.file("p").c_str(), 0u, ""), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), Probe::kErrForeignPair);
    CDaoDatabase db;
    db.Open(dir.file("p.kvu").c_str(), TRUE, TRUE);
    EXPECT_EQ(Tables(db), std::set<std::string>{"q"});
    db.Close();
}

TEST(DataSourcePair, APairMadeWithoutAnIdentityOpensAndRenames) {
    vrtest::TempDir dir;
    const std::string path = dir.file("old");
    {
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
        ASSERT_NE(ds.CreateDataset("a", 4, 0, kBounds), nullptr);
        // The identity is kept in both files, as a table in the database and as the Pair element
        // in the store, so both are removed.
        ds.m_Database.DeleteTableDef(kvtfmt::kPairTable);
        ASSERT_TRUE(ds.m_pInfoFolder->RemoveElement("Pair"));
        ds.SetModifiedFlag();
        ds.Close();
    }
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        ASSERT_EQ(ds.GetDataset("a")->Rename("b"), 1);
        ds.Close();
    }
    std::set<std::string> listed;
    EXPECT_EQ(CheckPair(path, "", &listed), "");
    EXPECT_EQ(listed, std::set<std::string>{"b"});
}

TEST(DataSourcePair, AnOpenFinishesARenameTheStoreCommittedAlone) {
    vrtest::TempDir dir;
    const std::string path = dir.file("r");
    dstest::MakePair(path, "", {{"a", 4}});
    // What kills between the two commits of two renames leave: the store renamed with its notes, the
    // database not.
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        std::string identity;
        std::vector<Probe::PairNote> notes;
        // The identity is read first so that WritePair can put the same one back beside the notes;
        // another one would no longer match the database.
        ASSERT_TRUE(ds.ReadPair(identity, notes));
        CVrssFolder* a = ds.m_pDatasetsFolder->GetSubFolder("a");
        ASSERT_TRUE(a->GetSubFolder("a_Node")->SetName("c_Node") && a->SetName("c"));
        // The database still has a and a_Node while the folders are already c and c_Node. The open
        // has to follow the notes in order, a to b and then b to c, to reach the folder's name.
        ASSERT_TRUE(ds.WritePair(identity, {{"a", "b"}, {"b", "c"}}));
        // Closing the store directly commits it alone, before the data source closes, which leaves
        // the database with the old names.
        ASSERT_TRUE(ds.m_Storehouse.Close(TRUE));
        ds.Close();
    }
    std::set<std::string> listed;
    EXPECT_EQ(CheckPair(path, "", &listed), "");
    EXPECT_EQ(listed, std::set<std::string>{"c"});
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    EXPECT_EQ(Tables(ds.m_Database), (std::set<std::string>{"c", "c_Node"}));
    std::string identity;
    std::vector<Probe::PairNote> notes;
    // The notes must be gone once the rename is finished, or a later open would find them again.
    ASSERT_TRUE(ds.ReadPair(identity, notes));
    EXPECT_TRUE(notes.empty());
    ds.Close();
}

TEST(DataSourcePair, AnOpenRemovesTablesThatNoFolderNames) {
    vrtest::TempDir dir;
    const std::string path = dir.file("o");
    dstest::MakePair(path, "", {{"kept", 1}, {"ghost", 4}});
    // What a create killed between the two commits leaves: the table and its rows, no folder.
    EditStore(path + ".kvt", [](CVrssFolder& datasets) { ASSERT_TRUE(datasets.RemoveElement("ghost")); });
    // This open does the clean-up; the one below looks at what it left. The ghost dataset is of
    // type 4, so its child table has to go too.
    EXPECT_EQ(CheckPair(path, "", nullptr), "");
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    EXPECT_EQ(Tables(ds.m_Database), std::set<std::string>{"kept"});
    // The name is free again.
    EXPECT_NE(ds.CreateDataset("ghost", 4, 0, kBounds), nullptr);
    ds.Close();
}

TEST(DataSourcePair, AFailedCommitAnswersZeroAndKeepsTheCommittedState) {
    vrtest::TempDir dir;
    const std::string path = dir.file("f");
    dstest::MakePair(path, "pw", {{"a", 4}});
    // Under a file size limit no journal can be written: neither file commits.
    const std::string failures = vrtest::RunInChild([&] {
        std::string out;
        Probe ds;
        if (ds.Open(path.c_str(), 0u, "pw") != 1) return std::string("open failed");
        // The limit is taken from the size of this file, so an empty file leaves no room at all.
        const std::string empty = dir.file("empty");
        ::close(::open(empty.c_str(), O_CREAT | O_WRONLY, 0600));
        vrtest::FileSizeLimit limit(empty);
        if (!limit.error().empty()) return limit.error();
        if (ds.CreateDataset("b", 1, 0, kBounds)) out += "create answered a dataset; ";
        if (ds.DeleteDataset("a") != 0) out += "delete answered 1; ";
        CVrDataset* a = ds.GetDataset("a");
        if (!a) return out + "a is off the list; ";
        // A failed rename must also be undone in the open object, so the name is checked as well
        // as the answer.
        if (a->Rename("z") != 0) out += "rename answered 1; ";
        if (a->GetName() != "a") out += "the rename was not taken back; ";
        ds.SetModifiedFlag();
        if (ds.SaveInfo() != 0) out += "save answered 1; ";
        // The failed calls above may have left an error code. Clearing it makes sure that the code
        // read after Close comes from Close.
        VrGetErrorMsgObj()->Clear();
        ds.Close();
        if (VrGetErrorMsgObj()->GetErrorCode() != Probe::kErrWriteFailed)
            out += "the close did not say it failed; ";
        return out;
    });
    EXPECT_EQ(failures, "");
    std::set<std::string> listed;
    EXPECT_EQ(CheckPair(path, "pw", &listed), "");
    EXPECT_EQ(listed, std::set<std::string>{"a"});
}

TEST(DataSourcePair, OneWriterAtATimeAndLaterOpensSeeItsLastCommit) {
    vrtest::TempDir dir;
    const std::string path = dir.file("w");
    Probe writer;
    ASSERT_EQ(writer.Create(path.c_str(), 0, ""), 1);
    ASSERT_NE(writer.CreateDataset("first", 1, 0, kBounds), nullptr);
    // Another process is refused while the writer holds the pair, for writing and for reading alike (a
    // read-only attribute database is opened for one user only).
    const std::string refused = vrtest::RunInChild([&] {
        std::string out;
        for (uint32_t options : {0u, uint32_t(Probe::kOptReadOnly)}) {
            // Without this, the message from the first round would still be there in the second
            // and hide an open that was refused silently.
            VrGetLogManageObj()->Clear();
            Probe other;
            if (other.Open(path.c_str(), options, "") != 0) out += "opened beside the writer; ";
            if (VrGetLogManageObj()->GetItems().empty()) out += "no message; ";
        }
        return out;
    });
    EXPECT_EQ(refused, "");
    ASSERT_NE(writer.CreateDataset("second", 1, 0, kBounds), nullptr);
    writer.Close();
    const std::string seen = vrtest::RunInChild([&] {
        Probe reader;
        if (reader.Open(path.c_str(), Probe::kOptReadOnly, "") != 1)
            return std::string("the reader did not open");
        std::string names;
        for (int i = 0; i < reader.GetDatasetCount(); ++i)
            names += reader.GetDatasetAt(i)->GetName().str() + " ";
        return names;
    });
    // Each name is followed by a space, and the datasets are listed in the order they were
    // created.
    EXPECT_EQ(seen, "first second ");
}
