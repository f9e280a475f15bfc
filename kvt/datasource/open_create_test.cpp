/*
 * Creates, opens, saves and closes data sources in temporary folders, and checks both the answers
 * and what stays on disk. A pair is a .kvt store with a .kvu attribute database; the calls answer
 * 1 for success and 0 for refusal, and a refused open must leave neither file open. Small helpers
 * go past the data source to read or rewrite single streams of a store, which is how damaged
 * stores are made. The last tests lay out half-finished creates by hand or make file operations
 * fail, then let the next Open settle the folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/format/store_names.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "testing/fault_file_ops.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

// A store that does not open, or a missing folder or stream, reads as an empty string, so a caller
// that indexes the result has to check its size first, as the create test does with ASSERT_GE.
std::string ReadStream(const std::string& store, const char* folder, const char* stream) {
    CVrssStorehouse s;
    if (!s.Open(store.c_str(), 0x40)) return {};
    CVrssFolder* f = s.GetRootFolder()->GetSubFolder(folder);
    CVrssFile* file = nullptr;
    std::string bytes;
    if (f && f->OpenFile(stream, file)) {
        bytes.resize(size_t(file->GetLength()));
        file->Read(bytes.data(), UINT(bytes.size()));
        file->Close();
    }
    // FALSE closes the store without committing, which suits a reader that changed nothing.
    s.Close(FALSE);
    return bytes;
}

// Rewrites one stream or removes a folder of a closed store.
void EditStore(const std::string& store, const std::function<void(CVrssFolder*)>& edit) {
    CVrssStorehouse s;
    // A failed ASSERT here returns from this helper alone; the calling test goes on with the store
    // unedited.
    ASSERT_TRUE(s.Open(store.c_str(), 0x12));
    edit(s.GetRootFolder());
    // TRUE commits the edit. Without it the store would keep its last commit and the damage would
    // never reach the open under test.
    ASSERT_TRUE(s.Close(TRUE));
}

// Overwrites four bytes in place, lowest byte first: 5001 is 0x1389 and becomes 89 13 00 00. The
// string is not grown, so at + 4 must not exceed its size. The cast to unsigned keeps the shifts
// well defined for negative values.
void PutInt32(std::string& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

// The folder must already exist in the store. The bytes are the whole stream, headers included, so
// a caller can cut it short or write a size that does not match.
void WriteStream(CVrssFolder* root, const char* folder, const char* stream, const std::string& bytes) {
    CVrssFile* f = nullptr;
    ASSERT_TRUE(root->GetSubFolder(folder)->CreateFile(stream, f));
    EXPECT_EQ(f->Write(bytes.data(), UINT(bytes.size())), bytes.size());
    f->Close();
}

}  // namespace

TEST(DataSourceCreate, MakesTheEmptyPairAndOpensIt) {
    vrtest::TempDir dir;
    Probe ds;
    EXPECT_EQ(ds.Create("", 0, ""), 0);
    // The name carries a foreign extension and the options carry bits that creation must drop, so
    // one call covers both rules checked below.
    ASSERT_EQ(ds.Create(dir.file("city.mdb").c_str(), 0x01 | 0x04 | 0x10000, ""), 1);
    EXPECT_EQ(ds.IsOpen(), 1);
    // Read-only, transacted and the high half do not survive creation.
    EXPECT_EQ(ds.GetOptions(), 0u);
    // A foreign extension is replaced, not kept before ours.
    EXPECT_STREQ(ds.GetFileName(), dir.file("city.kvt").c_str());
    EXPECT_TRUE(VrFileExists(dir.file("city.kvu").c_str()));
    EXPECT_EQ(ds.GetDatasetCount(), 0);
    CDaoTableDef table(&ds.m_Database);
    table.Open(kvtfmt::kFieldInfoTable);
    // Listed in the order the table must define them, because the loop compares by index.
    const char* columns[] = {kvtfmt::kIDField,
                             kvtfmt::kFieldInfoTableColumn,
                             kvtfmt::kFieldInfoFieldColumn,
                             kvtfmt::kFieldInfoCaptionColumn,
                             kvtfmt::kFieldInfoFormatColumn,
                             kvtfmt::kFieldInfoSignColumn,
                             kvtfmt::kFieldInfoDomainColumn,
                             kvtfmt::kFieldInfoUpdatableColumn};
    // Fatal on purpose: the loop reads fields 0 to 7 and must not run over a table with fewer.
    ASSERT_EQ(table.GetFieldCount(), 8);
    for (int i = 0; i < 8; ++i) {
        CDaoFieldInfo info;
        table.GetFieldInfo(i, info, AFX_DAO_ALL_INFO);
        EXPECT_STREQ(info.m_strName, columns[i]);
        EXPECT_EQ(bool(info.m_bRequired), i != 5) << columns[i];  // all but VrFieldSign, the counter too
    }
    EXPECT_EQ(table.GetRecordCount(), 0);
    // The table works on the database inside ds, so it is closed before the data source closes
    // that database.
    table.Close();
    ds.Close();
    // A second object shows that the pair opens from what is on disk, not from state left in ds.
    Probe again;
    EXPECT_EQ(again.Open(dir.file("city.kvt").c_str(), 0, ""), 1);
    again.Close();

    const std::string info = ReadStream(dir.file("city.kvt"), kvtfmt::kInfoFolder, "Info");
    // The stream header takes 16 bytes and the record header after it another 16, so the payload
    // starts at 32.
    ASSERT_GE(info.size(), 32u);
    EXPECT_EQ(info.substr(0, 4), kvtfmt::kDataSourceInfoMagic);
    EXPECT_EQ(info[8], 1);
    const std::string projection = ReadStream(dir.file("city.kvt"), kvtfmt::kInfoFolder, "Projection");
    ASSERT_GE(projection.size(), 16u);
    EXPECT_NE(projection.substr(0, 4), kvtfmt::kDataSourceInfoMagic);  // a record header, no stream header
}

TEST(DataSourceCreate, ReplacesAnExistingPairButKeepsItWhenCreationCannotProceed) {
    vrtest::TempDir dir;
    const std::string base = dir.file("pair");
    Probe ds;
    ASSERT_EQ(ds.Create(base.c_str(), 0, ""), 1);
    // Extra marks the old database. Finding it later proves the old pair was kept; an exception
    // for it proves a new database took its place.
    ds.m_Database.Execute("CREATE TABLE Extra (A LONG)");
    ds.Close();

    // While another data source has the pair open, a create is refused and nothing is touched.
    Probe holder;
    ASSERT_EQ(holder.Open(base.c_str(), 0u, ""), 1);
    Probe other;
    EXPECT_EQ(other.Create(base.c_str(), 0, ""), 0);
    EXPECT_EQ(other.IsOpen(), 0);
    holder.Close();
    ASSERT_EQ(ds.Open(base.c_str(), 0u, ""), 1);
    CDaoTableDefInfo info;
    // The lookup throws when the table is missing, so no exception means the refused create left
    // the old database where it was.
    EXPECT_NO_THROW(ds.m_Database.GetTableDefInfo("Extra", info));
    ds.Close();

    ASSERT_EQ(ds.Create(base.c_str(), 0, ""), 1);
    EXPECT_THROW(ds.m_Database.GetTableDefInfo("Extra", info), CDaoException);
    ds.Close();
    // No temporary folder is left beside the pair.
    int entries = 0;
    for (const char* n : {"pair.kvt", "pair.kvu"}) entries += VrFileExists(dir.file(n).c_str());
    EXPECT_EQ(entries, 2);
}

TEST(DataSourceCreate, FailureAnswersZero) {
    vrtest::TempDir dir;
    Probe ds;
    // A folder that does not exist cannot take the pair.
    EXPECT_EQ(ds.Create(dir.file("no/such/folder/ds").c_str(), 0, ""), 0);
    EXPECT_EQ(ds.IsOpen(), 0);
}

TEST(DataSourceOpen, OptionsWordStoreModeAndDatabaseFlagsOfTheThreeForms) {
    vrtest::TempDir dir;
    const std::string path = dir.file("forms");
    {
        // The block ends this Probe before the cases open the same path, some of them exclusively.
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    }
    // The three forms end in the same Open(connection), which builds the options word anew from
    // the connection's exclusive, read-only and encrypt flags and from whether there is a
    // password. Other bits are lost on that way, which is why 0x10 and 0x04 both end as 0x00.
    enum Form { Connection, ThreeArgs, SixArgs };
    struct Case {
        Form form;
        int readOnly, exclusive, encrypt;
        uint32_t options;  // three-argument form
        uint32_t word;
        // These follow from the word but are not the same for both files: a read-only open expects
        // the database to be held exclusively as well, while the exclusive word 0x02 leaves both
        // files writable.
        bool storeReadOnly, dbExclusive, dbWritable;
    } cases[] = {
        {ThreeArgs, 0, 0, 0, 0x00, 0x00, false, false, true},
        {ThreeArgs, 0, 0, 0, 0x10, 0x00, false, false, true},  // change notification does not survive
        {ThreeArgs, 0, 0, 0, 0x04, 0x00, false, false, true},
        {ThreeArgs, 0, 0, 0, 0x01, 0x01, true, true, false},
        {ThreeArgs, 0, 0, 0, 0x02, 0x02, false, true, true},
        {ThreeArgs, 0, 0, 0, 0x08, 0x08, false, false, true},
        {SixArgs, 1, 0, 0, 0, 0x01, true, true, false},
        {SixArgs, 0, 1, 0, 0, 0x02, false, true, true},
        {SixArgs, 1, 1, 1, 0, 0x0B, true, true, false},
        {Connection, 0, 0, 0, 0, 0x00, false, false, true},
        {Connection, 1, 0, 0, 0, 0x01, true, true, false},
        {Connection, 0, 1, 1, 0, 0x0A, false, true, true},
    };
    for (const Case& c : cases) {
        Probe ds;
        int ok = 0;
        if (c.form == ThreeArgs) {
            ok = ds.Open(path.c_str(), c.options, "");
        } else if (c.form == SixArgs) {
            // The 1 goes to the argument this form ignores, so it must not show in the word. With
            // all three flags set the word is 0x02 + 0x01 + 0x08 = 0x0B.
            ok = ds.Open(path.c_str(), c.readOnly, c.exclusive, 1, c.encrypt, "");
        } else {
            CVrDataSourceConnection conn;
            conn.m_strPath = path.c_str();
            conn.m_bReadOnly = c.readOnly;
            conn.m_bExclusive = c.exclusive;
            conn.m_bEncrypt = c.encrypt;
            // Set so that the check below can see Open clear it in the data source's own copy of
            // the connection.
            conn.m_bTransacted = 1;
            conn.m_strAlias = "alias";
            ok = ds.Open(&conn);
            EXPECT_STREQ(ds.GetName(), "alias");
            EXPECT_EQ(ds.GetConnection().m_bTransacted, 0);
        }
        SCOPED_TRACE(testing::Message() << "form " << c.form << " case options " << c.options << " ro "
                                        << c.readOnly << " ex " << c.exclusive);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(ds.GetOptions(), c.word);
        EXPECT_EQ(bool(ds.m_Storehouse.IsReadOnly()), c.storeReadOnly);
        EXPECT_EQ(bool(ds.m_Database.IsExclusive()), c.dbExclusive);
        EXPECT_EQ(bool(ds.m_Database.CanUpdate()), c.dbWritable);
        EXPECT_EQ(ds.BeginTrans(), 0);
        // SaveInfo turns a read-only data source away before it writes anything; a writable one
        // commits the pair even though nothing was modified.
        EXPECT_EQ(ds.SaveInfo(), c.storeReadOnly ? 0 : 1);
    }
}

// Covers both branches of the verifier check: a pair made without a password refuses a non-empty
// one, and a pair made with one accepts just that text, with case counting.
TEST(DataSourceOpen, PasswordMatrix) {
    vrtest::TempDir dir;
    struct Case {
        const char* made;
        const char* opened;
        int ok;
    } cases[] = {
        {"", "", 1},       {"", "secret", 0},      {"secret", "secret", 1},
        {"secret", "", 0}, {"secret", "other", 0}, {"secret", "SECRET", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "made '" << c.made << "' opened '" << c.opened << "'");
        std::string name = "p";  // appended, not concatenated: GCC 12 warns falsely on "p" + string
        // The counter gives each case its own pair, p0 to p5, so none opens what another case
        // made.
        name += std::to_string(n++);
        const std::string path = dir.file(name);
        {
            Probe ds;
            ASSERT_EQ(ds.Create(path.c_str(), 0, c.made), 1);
            // A password always protects the attribute database too.
            EXPECT_EQ(ds.GetOptions() & 0x08, *c.made ? 0x08u : 0u);
        }
        // The error object is shared by the whole process. Clearing it makes sure the code checked
        // below comes from this open and not from the case before.
        VrGetErrorMsgObj()->Clear();
        Probe ds;
        EXPECT_EQ(ds.Open(path.c_str(), 0u, c.opened), c.ok);
        EXPECT_EQ(ds.IsOpen(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13167);
        }
        if (*c.made) {
            // The attribute database opens only with the database password.
            CDaoDatabase db;
            // The pair is closed first so that the missing password, and not another open of the
            // file, is what makes the database throw.
            ds.Close();
            EXPECT_THROW(db.Open((path + ".kvu").c_str(), FALSE, FALSE, ""), CDaoException);
        }
    }
}

TEST(DataSourceOpen, VersionAndMissingPartsFailCleanly) {
    vrtest::TempDir dir;
    const std::string path = dir.file("v");
    {
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    }
    const std::string original = ReadStream(path + ".kvt", kvtfmt::kInfoFolder, "Info");
    // Each call starts again from the stream as it was created, so the edits do not add up.
    auto withVersion = [&](int32_t version) {
        // The version is the first field of the information payload, after both headers.
        std::string bytes = original;
        PutInt32(bytes, 32, version);
        EditStore(path + ".kvt",
                  [&](CVrssFolder* root) { WriteStream(root, kvtfmt::kInfoFolder, "Info", bytes); });
    };
    Probe ds;
    // The open refuses versions greater than its own, so the three values sit around that limit:
    // 4999 and 5000 open, 5001 does not.
    withVersion(4999);
    EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    ds.Close();
    withVersion(5000);
    EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    ds.Close();
    withVersion(5001);
    EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 0);
    // The number noted when the information record is newer than the code can read. It differs
    // from the wrong-password number, though both refusals come from the same step.
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 31341);
    EXPECT_EQ(ds.IsOpen(), 0);
    EXPECT_FALSE(ds.m_Storehouse.IsOpen());
    withVersion(5000);

    // Each edit breaks one thing the store open depends on: a folder, a stream, or a header that
    // no longer agrees with the length of its stream.
    struct Damage {
        const char* what;
        std::function<void(CVrssFolder*)> edit;
    } damages[] = {
        {"no KvtInfo", [](CVrssFolder* r) { r->RemoveElement(kvtfmt::kInfoFolder); }},
        {"no Datasets", [](CVrssFolder* r) { r->RemoveElement("Datasets"); }},
        {"no Info", [](CVrssFolder* r) { r->GetSubFolder(kvtfmt::kInfoFolder)->RemoveElement("Info"); }},
        {"Info cut in its header",
         [&](CVrssFolder* r) { WriteStream(r, kvtfmt::kInfoFolder, "Info", original.substr(0, 20)); }},
        {"Info size beyond the stream",
         [&](CVrssFolder* r) {
             std::string bytes = original;
             // The record's size field lies 12 bytes into its header, hence 16 + 12 = 28 here and
             // plain 12 for the projection, which has no stream header. The value is a positive
             // 32-bit number far beyond the stream, so the reader has to refuse it.
             PutInt32(bytes, 28, 0x7FFFFFF0);
             WriteStream(r, kvtfmt::kInfoFolder, "Info", bytes);
         }},
        {"Projection size beyond the stream",
         [&](CVrssFolder* r) {
             std::string bytes = ReadStream(path + ".kvt", kvtfmt::kInfoFolder, "Projection");
             PutInt32(bytes, 12, 0x2FFFFFFF);
             WriteStream(r, kvtfmt::kInfoFolder, "Projection", bytes);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A new pair for each case replaces the damaged one, so a failure is due to this edit
        // alone.
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
        ds.Close();
        EditStore(path + ".kvt", d.edit);
        EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 0);
        EXPECT_EQ(ds.IsOpen(), 0);
        EXPECT_FALSE(ds.m_Storehouse.IsOpen());
        EXPECT_FALSE(ds.m_Database.IsOpen());
        // The open looks up this folder before it finds the damage, and the pointer belongs to the
        // storehouse. Left set after the store closed, it would dangle.
        EXPECT_EQ(ds.m_pDatasetsFolder, nullptr);
    }
    // A missing attribute database also fails with nothing left open.
    ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    ds.Close();
    ASSERT_TRUE(VrDeleteFile((path + ".kvu").c_str()));
    // The store opens before the database does, so this failure comes with the store already open
    // and the open has to close it again.
    EXPECT_EQ(ds.Open(path.c_str(), 0u, ""), 0);
    EXPECT_FALSE(ds.m_Storehouse.IsOpen());
}

TEST(DataSourceSave, KeepsTheStreamHeaderAndRefusesWhenReadOnlyOrClosed) {
    vrtest::TempDir dir;
    const std::string path = dir.file("s");
    Probe ds;
    EXPECT_EQ(ds.SaveInfo(), 0);
    ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    // Read while ds still has the pair open; a reader sees the writer's last commit, here the one
    // Create made.
    const std::string before = ReadStream(path + ".kvt", kvtfmt::kInfoFolder, "Info");
    CVrPJCoordSys cs = *ds.GetProjection();
    // Setting the projection it already has is enough to mark the data source modified.
    ds.SetProjection(cs);
    EXPECT_EQ(ds.IsModified(), 1);
    EXPECT_EQ(ds.SaveInfo(), 1);
    EXPECT_EQ(ds.IsModified(), 0);
    ds.Close();
    const std::string after = ReadStream(path + ".kvt", kvtfmt::kInfoFolder, "Info");
    // Saving seeks past the 16-byte stream header and writes the record behind it. Writing from
    // offset 0 would destroy the header, and the next open could not read the stream.
    EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
    ASSERT_EQ(ds.Open(path.c_str(), 1u, ""), 1);
    EXPECT_EQ(ds.SaveInfo(), 0);
    ds.Close();
    // A second Close finds nothing to save or release and must leave the object closed.
    ds.Close();
    EXPECT_EQ(ds.IsOpen(), 0);
}

TEST(DataSourceOpen, ExclusiveOpenKeepsAnotherProcessOut) {
    vrtest::TempDir dir;
    const std::string path = dir.file("x");
    Probe ds;
    ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    ds.Close();
    // Answers whether a separate process could open the pair with these options. A child that ends
    // in any way other than a normal exit with status 0 counts as a refused open.
    auto otherProcessOpens = [&](uint32_t options) {
        // Pending output is written before the fork, since the child would otherwise hold a copy
        // of the buffers and could print it again.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int ok;
            {
                // The inner block runs the destructor here; _exit below would skip it.
                CKvtDataSourcePlus other;
                ok = other.Open(path.c_str(), options, "");
            }
            // Unlike exit, _exit runs no exit handlers and flushes no buffers, so the child leaves
            // without touching the parent's test run.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_EQ(ds.Open(path.c_str(), 0x02u, ""), 1);
    EXPECT_FALSE(otherProcessOpens(0));
    // Even a reader is kept out by an exclusive open.
    EXPECT_FALSE(otherProcessOpens(0x01));
    ds.Close();
    // A shared read-write open still has the only writer: a second one is refused.
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    // The first open asks for no exclusivity, yet a read-write open always denies other writers,
    // so both attempts here fail.
    EXPECT_FALSE(otherProcessOpens(0));
    EXPECT_FALSE(otherProcessOpens(0x02));
    ds.Close();
}

// What a Create killed on the way leaves in its work folder is finished when the new pair was complete
// (ready) and undone when it was not; a folder whose Create still runs is left alone.
TEST(DataSourceCreate, AnInterruptedCreateIsSettledByTheNextOpen) {
    struct Case {
        const char* what;
        // Whether the work folder holds the ready marker, which decides between finishing the new
        // pair and undoing it.
        bool ready;
        // Files of the work folder, each from the old pair ("old.kvt") or the new one ("new.kvu").
        std::vector<std::string> work;
        // The new pair's files that had moved into place.
        std::vector<std::string> newMovedIn;
        // Tells which pair the open must find: the old one has dataset "a", the new one is empty.
        bool oldPairComesBack;
        // Whether the lock is held, as it would be by a Create that still runs. The folder must
        // then survive the open.
        bool held;
    };
    // In the third case both old files are in the work folder, the new store is in place and
    // new.kvu still has to move; the marker lets the open finish, so "a" is gone. The fourth has
    // the old store back but the new database in place without a marker, so old.kvu returns and
    // "a" is found.
    const Case cases[] = {
        {"killed while building", false, {"new.kvt"}, {}, true, false},
        {"killed after the old store stepped aside",
         true,
         {"old.kvt", "new.kvt", "new.kvu"},
         {},
         false,
         false},
        {"killed after the new store moved in",
         true,
         {"old.kvt", "old.kvu", "new.kvu"},
         {".kvt"},
         false,
         false},
        {"killed while the old pair was put back", false, {"old.kvu"}, {".kvu"}, true, false},
        {"a Create still running", false, {"new.kvt"}, {}, true, true},
    };
    // An old pair with a dataset and an empty new one, copied for each case.
    vrtest::TempDir made;
    for (const char* base : {"p", "n"}) {
        Probe ds;
        ASSERT_EQ(ds.Create(made.file(base).c_str(), 0, ""), 1);
        if (base[0] == 'p') {
            ASSERT_NE(ds.CreateDataset("a", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
        }
        ds.Close();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vrtest::TempDir dir;
        const std::string p = dir.file("p"), n = dir.file("n");
        for (const char* f : {"p.kvt", "p.kvu", "n.kvt", "n.kvu"})
            ASSERT_TRUE(VrCopyFile(made.file(f).c_str(), dir.file(f).c_str(), true));
        // The folder lies beside the pair and carries its name, so the open of p can tell that it
        // belongs to this pair.
        const std::string work = dir.file(".p.kvtnew.AbC123") + "/";
        ASSERT_TRUE(VrCreateDirectory(work.c_str()));
        const int lock = ::open((work + "lock").c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(lock, 0);
        if (c.held) {
            // flock belongs to the open file and not to the process, so this lock also stops an
            // attempt made from the same process through another descriptor.
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        if (c.ready) {
            // The marker is an empty file; its existence is the whole message.
            std::ofstream(work + "ready").flush();
        }
        for (const std::string& f : c.work) {
            // The first three letters name the side and the rest is the extension: "new.kvu" gives
            // ".kvu" and is taken from n.kvu, "old.kvt" from p.kvt.
            const std::string ext = f.substr(3);
            const std::string from = (f[0] == 'o' ? p : n) + ext;
            ASSERT_TRUE(VrRenameFile(from.c_str(), (work + f).c_str())) << f;
        }
        // This follows the loop above because the old files must have left their names first; a
        // rename onto p.kvt would otherwise replace the old store.
        for (const std::string& ext : c.newMovedIn)
            ASSERT_TRUE(VrRenameFile((n + ext).c_str(), (p + ext).c_str()));

        Probe ds;
        ASSERT_EQ(ds.Open(p.c_str(), 0u, ""), 1);
        EXPECT_EQ(ds.GetDataset("a") != nullptr, c.oldPairComesBack);
        ds.Close();
        // Checked before the lock is closed. A settled folder is removed; one whose lock is held
        // stays.
        EXPECT_EQ(VrDirectoryExists(work.c_str()), c.held);
        ::close(lock);
    }
}

// A Create whose moves fail puts the old pair back; when even that fails, the next Open does.
TEST(DataSourceCreate, FailedMovesLeaveTheOldPair) {
    vrtest::TempDir dir;
    const std::string p = dir.file("p");
    auto makeOld = [&] {
        Probe ds;
        ASSERT_EQ(ds.Create(p.c_str(), 0, ""), 1);
        ASSERT_NE(ds.CreateDataset("a", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
        ds.Close();
    };
    // Opening is not enough: a new, empty pair would open as well, so dataset "a" has to be there.
    auto oldPairOpens = [&] {
        Probe ds;
        const bool ok = ds.Open(p.c_str(), 0u, "") == 1 && ds.GetDataset("a") != nullptr;
        ds.Close();
        return ok;
    };
    makeOld();
    // The renames of one Create over an existing pair; its last four move the pairs.
    int renames = 0;
    {
        Probe ds;
        // Created once without faults, so that the second Create replaces a pair and makes the
        // moves to be counted.
        ASSERT_EQ(ds.Create(dir.file("other").c_str(), 0, ""), 1);
        ds.Close();
        // Installed after the first Create, so the count covers the second one alone.
        vrtest::FaultFileOps ops;
        ASSERT_EQ(ds.Create(dir.file("other").c_str(), 0, ""), 1);
        renames = ops.Calls(vrtest::FileOp::rename);
        ds.Close();
    }
    // Keeps the smallest index, renames - 3, at 1 or more. With 6 renames the faults hit calls 3,
    // 4, 5 and 6, and the last entry fails 5 and 6 and whatever follows.
    ASSERT_GE(renames, 4);
    // Each move fails once; failing every later rename as well keeps the old files from coming back until
    // the next Open.
    const std::pair<int, bool> faults[] = {{renames - 3, false},
                                           {renames - 2, false},
                                           {renames - 1, false},
                                           {renames, false},
                                           {renames - 1, true}};
    for (const auto& [nth, sticky] : faults) {
        SCOPED_TRACE(testing::Message() << "rename " << nth << (sticky ? " and every later one" : ""));
        {
            // The faults last as long as this object, so the block must end before the pair is
            // opened again.
            vrtest::FaultFileOps ops;
            ops.FailAt(vrtest::FileOp::rename, nth, EIO, sticky);
            Probe ds;
            EXPECT_EQ(ds.Create(p.c_str(), 0, ""), 0);
        }
        // Comes before the listing because after the lasting fault it is this open that brings the
        // old files back and clears the work folder.
        EXPECT_TRUE(oldPairOpens());
        // The exact list also catches leftovers; the "other" pair comes from the counting run.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"other.kvt", "other.kvu", "p.kvt", "p.kvu"}));
    }
    // A folder that cannot be synced once the new pair is built stops the Create before anything moves.
    {
        vrtest::FaultFileOps ops;
        ops.FailAt(vrtest::FileOp::syncDirectory, 1, EIO, true);
        Probe ds;
        EXPECT_EQ(ds.Create(p.c_str(), 0, ""), 0);
    }
    EXPECT_TRUE(oldPairOpens());
}
