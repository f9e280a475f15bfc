/*
 * Drives the store through create, write, save, close and reopen on files in temporary
 * directories, and checks what the next reader finds. Folder and stream pointers come from the
 * open store, so tests fetch the root folder again after a reopen. Where the public calls cannot
 * show a result, a second SQLite connection looks at the tables, or raw SQL and byte edits prepare
 * a file that the store must refuse or cope with. Replacements of the file operations make a
 * rename or sync fail or count them, and a forked run reports whether commits synced.
 */
#include "platform/storage/storehouse.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/os.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "testing/fault_file_ops.h"
#include "testing/power_cut.h"
#include "testing/raw_sql.h"
#include "testing/temp_dir.h"

namespace {

// Collects the names by index, so a comparison with a list checks the order of the folders as well
// as their presence.
std::vector<std::string> SubFolderNames(CVrssFolder* f) {
    std::vector<std::string> names;
    for (int i = 0; i < f->GetSubFolderCount(); ++i) names.push_back(f->GetSubFolder(i)->GetName().str());
    return names;
}

// Reads from the start whatever the current position is, and leaves the position behind the last
// byte read. The string is cut to the count that Read returned, so a failed or short read shows up
// as a shorter text and not as trailing zeros.
std::string ReadAll(CVrssFile* f) {
    std::string s(size_t(f->GetLength()), '\0');
    f->SeekToBegin();
    s.resize(f->Read(s.data(), UINT(s.size())));
    return s;
}

// CreateFile empties a stream that exists already, so the text replaces old content. A failed
// ASSERT leaves only this helper; the calling test runs on with the failure recorded.
void WriteText(CVrssFolder* folder, const char* name, const std::string& text) {
    CVrssFile* f = nullptr;
    ASSERT_TRUE(folder->CreateFile(name, f));
    ASSERT_EQ(f->Write(text.data(), UINT(text.size())), text.size());
    f->Close();
}

// The marker text keeps a stream that does not exist apart from one that exists and is empty,
// which gives an empty string.
std::string StreamText(CVrssFolder* folder, const char* name) {
    CVrssFile* f = nullptr;
    if (!folder->OpenFile(name, f)) return "<missing>";
    std::string s = ReadAll(f);
    f->Close();
    return s;
}

TEST(Storehouse, FoldersKeepCreationOrderAcrossSaveRemoveAndReopen) {
    vrtest::TempDir dir;
    const std::string path = dir.file("a.kvt");
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        CVrssFolder* root = store.GetRootFolder();
        ASSERT_NE(root, nullptr);
        CVrssFolder* f = nullptr;
        for (const char* name : {"zeta", "Alpha", "mid", "beta"}) ASSERT_TRUE(root->CreateFolder(name, f));
        // A stream made among the folders must take no place in the folder list, neither now nor
        // after the tree is loaded again.
        WriteText(root, "stream", "between the folders");
        ASSERT_TRUE(root->CreateFolder("last", f));
        ASSERT_TRUE(store.Save());
        // The removal comes after the Save, so it is the commit in Close that must carry it into
        // the file. The other spelling shows that removal finds names without regard to case.
        ASSERT_TRUE(root->RemoveElement("MID"));
        EXPECT_EQ(SubFolderNames(root), (std::vector<std::string>{"zeta", "Alpha", "beta", "last"}));
        ASSERT_TRUE(store.Close(TRUE));
    }
    CVrssStorehouse store;
    // Mode 0x40 is read access with deny none; 0x42, used further down, is the same with write
    // access, and 0x12 is read-write and exclusive.
    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    CVrssFolder* root = store.GetRootFolder();
    EXPECT_EQ(SubFolderNames(root), (std::vector<std::string>{"zeta", "Alpha", "beta", "last"}));
    EXPECT_EQ(root->GetFileCount(), 1);
    EXPECT_EQ(StreamText(root, "STREAM"), "between the folders");
}

TEST(Storehouse, NamesCompareWithoutCaseAndKeepTheirCase) {
    vrtest::TempDir dir;
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(dir.file("n.kvt").c_str(), 0x2000));
    CVrssFolder* root = store.GetRootFolder();
    CVrssFolder* ds = nullptr;
    ASSERT_TRUE(root->CreateFolder("Datasets", ds));
    CVrssFolder* again = nullptr;
    // The name is taken in another case. The out pointer must stay null on failure, so that a
    // caller cannot go on with a folder it did not create.
    EXPECT_FALSE(root->CreateFolder("DATASETS", again));
    EXPECT_EQ(again, nullptr);
    CVrssFile* f = nullptr;
    EXPECT_FALSE(root->CreateFile("datasets", f)) << "a stream cannot take a folder's name";
    EXPECT_EQ(root->GetSubFolder("dAtAsEtS"), ds);
    EXPECT_TRUE(root->FindSubFolder("datasets"));
    EXPECT_EQ(ds->GetName(), "Datasets");

    CVrssFolder* other = nullptr;
    ASSERT_TRUE(root->CreateFolder("Other", other));
    EXPECT_FALSE(other->SetName("datasets")) << "taken by a sibling";
    // The check for a taken name must leave out the folder being renamed: without case, OTHER
    // equals its own present name.
    EXPECT_TRUE(other->SetName("OTHER")) << "a change of case only";
    EXPECT_EQ(other->GetName(), "OTHER");
    EXPECT_FALSE(other->SetName(""));
    EXPECT_FALSE(root->CreateFolder("", again));
}

TEST(Storehouse, RenameWhileStreamsOpenAndRemoveRecursively) {
    vrtest::TempDir dir;
    const std::string path = dir.file("r.kvt");
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    CVrssFolder* root = store.GetRootFolder();
    CVrssFolder *ds = nullptr, *child = nullptr, *keep = nullptr;
    ASSERT_TRUE(root->CreateFolder("roads", ds));
    ASSERT_TRUE(ds->CreateFolder("roads_Node", child));
    ASSERT_TRUE(root->CreateFolder("rivers", keep));
    WriteText(child, "Info", "child info");
    WriteText(keep, "Info", "kept");
    CVrssFile* info = nullptr;
    ASSERT_TRUE(ds->CreateFile("Info", info));
    ASSERT_EQ(info->Write("abc", 3), 3u);

    ASSERT_TRUE(ds->SetName("streets"));
    // The stream was opened before its folder got the new name. Its handle hangs on the node and
    // not on a path, so it keeps its position of 3 and the second write follows the first.
    EXPECT_EQ(info->Write("def", 3), 3u);
    EXPECT_EQ(ReadAll(info), "abcdef");
    EXPECT_EQ(root->GetSubFolder("roads"), nullptr);
    EXPECT_EQ(root->GetSubFolder("streets"), ds);
    // Committing first means the removal below has to delete rows that are already in the file,
    // not just drop unsaved ones.
    ASSERT_TRUE(store.Save());

    // Taken before the removal on purpose: the store keeps the objects of removed elements,
    // detached, until it closes, so the calls on this pointer below are valid and answer as for a
    // closed folder.
    CVrssFolder* stale = ds->GetSubFolder("roads_Node");
    ASSERT_TRUE(root->RemoveElement("streets"));
    EXPECT_FALSE(info->IsOpen()) << "a handle of a removed stream answers as closed";
    char c;
    EXPECT_EQ(info->Read(&c, 1), 0u);
    EXPECT_EQ(info->Write("x", 1), 0u);
    EXPECT_EQ(stale->GetName(), "");
    CVrssFolder* none = nullptr;
    EXPECT_FALSE(stale->CreateFolder("x", none)) << "a removed folder takes nothing in";
    EXPECT_EQ(stale->GetSubFolderCount(), 0);
    EXPECT_FALSE(root->RemoveElement("streets"));
    EXPECT_EQ(SubFolderNames(root), (std::vector<std::string>{"rivers"}));
    ASSERT_TRUE(store.Close(TRUE));

    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    root = store.GetRootFolder();
    EXPECT_EQ(SubFolderNames(root), (std::vector<std::string>{"rivers"}));
    EXPECT_EQ(StreamText(root->GetSubFolder("rivers"), "Info"), "kept");
    // The removed folder's streams took their pages along.
    sqlite3* db = nullptr;
    // A separate connection reads the tables while the store has the file open for reading with
    // deny none.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM vr_page", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // Each text here is far shorter than a page of 65024 bytes and so takes one row. Only the row
    // of the stream under rivers may remain; those of the removed folder and of its subfolder must
    // be gone.
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST(Storehouse, SaveCommitsAndCloseWithoutSaveDiscards) {
    vrtest::TempDir dir;
    const std::string path = dir.file("s.kvt");
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    WriteText(store.GetRootFolder(), "kept", "saved text");
    ASSERT_TRUE(store.Save());
    WriteText(store.GetRootFolder(), "dropped", "never saved");
    CVrssFile* kept = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("kept", kept));
    // Shortens a stream that is already committed, so dropping the changes has to bring back old
    // bytes as well as forget a new stream. If the cut survived, the stream would read as "sa".
    ASSERT_TRUE(kept->SetLength(2));
    ASSERT_TRUE(store.Close(FALSE));

    ASSERT_TRUE(store.Open(path.c_str(), 0x42));
    CVrssFolder* root = store.GetRootFolder();
    EXPECT_EQ(StreamText(root, "kept"), "saved text");
    EXPECT_EQ(StreamText(root, "dropped"), "<missing>");
    // CreateFile on an existing stream hands it out empty.
    CVrssFile* f = nullptr;
    ASSERT_TRUE(root->CreateFile("KEPT", f));
    EXPECT_EQ(f->GetLength(), 0);
    // The existing stream is emptied, not replaced by a new one, so it keeps the case of the name
    // it was first made with.
    EXPECT_EQ(f->GetName(), "kept");
    ASSERT_TRUE(store.Close(TRUE));
    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    EXPECT_EQ(StreamText(store.GetRootFolder(), "kept"), "");
}

TEST(Storehouse, AnOpenForWritingRemovesAJournalWhoseHeaderIsZeroed) {
    vrtest::TempDir dir;
    const std::string path = dir.file("s.kvt"), journal = path + "-journal";
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    WriteText(store.GetRootFolder(), "kept", "saved text");
    ASSERT_TRUE(store.Close(TRUE));
    // SQLite does not treat a journal that starts with a zero byte as one to roll back, so the
    // committed content must stay readable with this file beside it.
    std::ofstream(journal, std::ios::binary) << std::string(4096, '\0');
    // A reader leaves the file alone; the first writer's open removes it.
    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    EXPECT_EQ(StreamText(store.GetRootFolder(), "kept"), "saved text");
    ASSERT_TRUE(store.Close(FALSE));
    EXPECT_TRUE(VrFileExists(journal.c_str()));
    ASSERT_TRUE(store.Open(path.c_str(), 0x12));
    // Checked straight after the open, before any write or commit, so the removal belongs to the
    // open itself.
    EXPECT_FALSE(VrFileExists(journal.c_str()));
    EXPECT_EQ(StreamText(store.GetRootFolder(), "kept"), "saved text");
    ASSERT_TRUE(store.Close(FALSE));
}

TEST(Storehouse, ReadOnlyOpenRefusesEveryWrite) {
    vrtest::TempDir dir;
    const std::string path = dir.file("ro.kvt");
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        CVrssFolder* f = nullptr;
        ASSERT_TRUE(store.GetRootFolder()->CreateFolder("folder", f));
        WriteText(store.GetRootFolder(), "s", "content");
        ASSERT_TRUE(store.Close(TRUE));
    }
    CVrssStorehouse store;
    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    EXPECT_TRUE(store.IsReadOnly());
    CVrssFolder* root = store.GetRootFolder();
    CVrssFolder* folder = root->GetSubFolder("folder");
    CVrssFile* s = nullptr;
    ASSERT_TRUE(root->OpenFile("s", s));
    CVrssFolder* nf = nullptr;
    CVrssFile* ns = nullptr;
    // Every changing call is tried on the folders and on a stream that was opened before. Each
    // must report failure by its own return value, since callers have no other sign that nothing
    // was stored.
    EXPECT_FALSE(root->CreateFolder("new", nf));
    EXPECT_FALSE(root->CreateFile("new", ns));
    EXPECT_FALSE(root->CreateFile("s", ns)) << "would empty an existing stream";
    EXPECT_FALSE(folder->SetName("renamed"));
    EXPECT_FALSE(root->RemoveElement("folder"));
    EXPECT_FALSE(root->RemoveElement("s"));
    EXPECT_EQ(s->Write("x", 1), 0u);
    EXPECT_FALSE(s->SetLength(1));
    EXPECT_FALSE(s->Flush());
    // Save fails on a read-only store although nothing is waiting to be written, whereas Close
    // with save set simply has nothing to commit there.
    EXPECT_FALSE(store.Save());
    // The refused calls must not have touched the copies in memory either: a page or name changed
    // before the check for write access would show here.
    EXPECT_EQ(ReadAll(s), "content");
    EXPECT_EQ(folder->GetName(), "folder");
}

TEST(Storehouse, OpenNeverCreatesAndStandaloneStreamsDetachOnClose) {
    vrtest::TempDir dir;
    const std::string path = dir.file("x.kvt");
    CVrssStorehouse store;
    EXPECT_FALSE(store.Open(path.c_str(), 0x42));
    // A stream on a missing file is not good, so this shows that the failed open left no empty
    // database behind.
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_EQ(store.GetRootFolder(), nullptr);
    EXPECT_EQ(store.GetFile(), nullptr);

    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    WriteText(store.GetRootFolder(), "Info", "12345");
    // This handle belongs to the test and not to the folder, so it outlives the close of the
    // store. The store must detach it on Close, or the calls after that would reach a node that no
    // longer exists.
    CVrssFile standalone;
    EXPECT_FALSE(standalone.Open("nope", store.GetRootFolder()));
    ASSERT_TRUE(standalone.Open("info", store.GetRootFolder()));
    EXPECT_EQ(standalone.GetLength(), 5);
    ASSERT_TRUE(store.Close(TRUE));
    EXPECT_FALSE(standalone.IsOpen());
    EXPECT_EQ(standalone.Seek(0, CVrssFile::begin), -1);
}

TEST(Storehouse, OpeningAndClosingAStreamRepeatedlyReusesItsHandle) {
    vrtest::TempDir dir;
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(dir.file("h.kvt").c_str(), 0x2000));
    WriteText(store.GetRootFolder(), "Info", "x");
    CVrssFile *a = nullptr, *b = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("Info", a));
    a->Close();
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("Info", b));
    // A closed handle is handed out again, so a program that opens and closes the same stream many
    // times does not pile up objects. While b is open, the next open must get an object of its
    // own.
    EXPECT_EQ(a, b);
    CVrssFile* c = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("Info", c));
    EXPECT_NE(b, c) << "two opens at once have their own positions";
    ASSERT_EQ(b->Seek(1, CVrssFile::begin), 1);
    EXPECT_EQ(c->GetPosition(), 0);
}

// Reads in pieces of at most 100000 bytes, which is no multiple of the 64 KiB database page, so
// reads begin and end in the middle of pages. A read of 0 ends the loop, and the result is cut to
// what arrived.
std::vector<uint8_t> FileBytes(CFile* f) {
    std::vector<uint8_t> bytes(size_t(f->GetLength()));
    f->SeekToBegin();
    size_t done = 0;
    while (done < bytes.size()) {
        UINT n = f->Read(bytes.data() + done, UINT(std::min<size_t>(100000, bytes.size() - done)));
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    return bytes;
}

// The file object gives the bytes of the last commit, even after unsaved pages have reached the database
// file: a copy of them opens as the committed store.
TEST(Storehouse, FileObjectGivesTheCommittedBytes) {
    vrtest::TempDir dir;
    const std::string path = dir.file("f.kvt"), copy = dir.file("copy.kvt");
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    // With no budget the store's own cache passes its dirty pages on to SQLite, which is what lets
    // the large write below reach the database file before the commit.
    store.SetCacheBytes(0);
    // 300000 bytes make four full pages of 65024 and a fifth with 39904 bytes.
    std::string committed(300000, 'c');
    WriteText(store.GetRootFolder(), "data", committed);
    ASSERT_TRUE(store.Save());
    CFileStatus status;
    ASSERT_TRUE(store.GetFile()->GetStatus(status));
    EXPECT_GT(status.m_mtime, 0);

    CVrssFile* f = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("data", f));
    // More than SQLite's own cache, so that pages reach the database file before the commit.
    std::string later(16 << 20, 'u');
    ASSERT_EQ(f->Write(later.data(), UINT(later.size())), later.size());
    CVrssFolder* extra = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->CreateFolder("unsaved", extra));
    // Flush hands the stream's pages to the open transaction but does not commit, so the file
    // object must still show the state of the last Save.
    ASSERT_TRUE(f->Flush());

    CFile* file = store.GetFile();
    CFileStatus onDisk;
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), onDisk));
    // Guards the test itself: if the file on disk had not grown past its committed length, the
    // copy below would prove nothing.
    EXPECT_GT(onDisk.m_size, file->GetLength()) << "the test needs pages spilled into the file";
    // Moves the position away from the start; the helper seeks back by itself, so the copy must
    // still be whole.
    file->Seek(7, CFile::begin);
    std::vector<uint8_t> bytes = FileBytes(file);
    {
        // The block ends the output stream, so that its buffer is written out before the copy is
        // opened.
        std::ofstream out(copy, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    CVrssStorehouse other;
    ASSERT_TRUE(other.Open(copy.c_str(), 0x40));
    EXPECT_EQ(StreamText(other.GetRootFolder(), "data"), committed);
    EXPECT_EQ(other.GetRootFolder()->GetSubFolder("unsaved"), nullptr);
    other.Close(FALSE);

    ASSERT_TRUE(store.Save());
    // The pointer was fetched before this Save. The same object must follow the new commit and now
    // count the 16 MiB that it left out before.
    EXPECT_GT(file->GetLength(), ULONGLONG(later.size()));
}

// ---- files that are not stores, or damaged ones

std::string MakeStore(const vrtest::TempDir& dir, const char* name) {
    std::string path = dir.file(name);
    CVrssStorehouse store;
    EXPECT_TRUE(store.Create(path.c_str(), 0x2000));
    // The root is node 1, so this folder becomes node 2 and the stream in it node 3. The SQL of
    // the damage cases names the rows by these IDs, so the order of creation matters.
    CVrssFolder* f = nullptr;
    EXPECT_TRUE(store.GetRootFolder()->CreateFolder("KvtInfo", f));
    // 200000 bytes take four stored pages (3 * 65024 = 195072, and 4928 more), which makes the
    // file long enough to be cut or damaged in the middle.
    std::string big(200000, 'k');
    WriteText(f, "Info", big);
    EXPECT_TRUE(store.Close(TRUE));
    return path;
}

TEST(Storehouse, CreateOverAStoreKeepsItWhenTheSwapFails) {
    using vrtest::FileOp;
    vrtest::TempDir dir;
    const std::string path = MakeStore(dir, "s.kvt");
    const std::string before = vrtest::FileBytes(path);
    {
        vrtest::FaultFileOps ops;
        // Lets the first rename fail as on a full disk. Create must then leave the old store byte
        // for byte as it was and clear away its new file, which the list of names below checks.
        ops.FailAt(FileOp::rename, 1, ENOSPC);
        CVrssStorehouse store;
        EXPECT_FALSE(store.Create(path.c_str(), 0x2000));
        // Shows that the failure was really met, so that Create did not return false for some
        // other reason.
        EXPECT_EQ(ops.Failures(), 1);
    }
    EXPECT_EQ(vrtest::FileBytes(path), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"s.kvt"});
    {
        // The folder's sync is what makes the new file survive a power loss: a failure is no success.
        vrtest::FaultFileOps ops;
        ops.FailAt(FileOp::syncDirectory, 1, EIO);
        CVrssStorehouse store;
        EXPECT_FALSE(store.Create(path.c_str(), 0x2000));
        // The swap had already happened when the sync failed, so the old bytes are not compared
        // here; only the return value must say that the new store may not last.
        EXPECT_EQ(ops.Calls(FileOp::rename), 1);
    }
    vrtest::FaultFileOps ops;
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    EXPECT_EQ(ops.Calls(FileOp::syncDirectory), 1);
    // The old store held a folder, so a count of zero shows that the new, empty store is the one
    // in place.
    EXPECT_EQ(store.GetRootFolder()->GetSubFolderCount(), 0);
}

TEST(Storehouse, FilesThatDoNotHoldUpFailToOpen) {
    vrtest::TempDir dir;
    struct Case {
        const char* what;
        const char* sql;  // applied to a good store; null for the byte-level cases below
    };
    // These files stay valid databases for SQLite, so the store's own checks at load must refuse
    // them. Some need preparation: the index on names is dropped first because it would reject
    // KVTINFO beside KvtInfo, and the node table is copied with CREATE TABLE AS, which carries no
    // primary key over, so that a second row with ID 3 can go in. The length 2147483649 is one
    // more than kMaxStreamLength.
    const Case cases[] = {
        {"newer format version", "UPDATE vr_meta SET value = 3 WHERE key = 'version'"},
        {"no format version", "UPDATE vr_meta SET value = 0 WHERE key = 'version'"},
        {"other page size", "UPDATE vr_meta SET value = 4096 WHERE key = 'page_bytes'"},
        {"no format row", "DELETE FROM vr_meta WHERE key = 'format'"},
        {"parent cycle", "UPDATE vr_node SET parent = id WHERE id = 2"},
        {"parent is a stream", "UPDATE vr_node SET parent = 3 WHERE id = 2"},
        {"missing parent", "UPDATE vr_node SET parent = 99 WHERE id = 2"},
        {"no root", "DELETE FROM vr_node WHERE id = 1"},
        {"unknown kind", "UPDATE vr_node SET kind = 7 WHERE id = 2"},
        {"negative length", "UPDATE vr_node SET length = -1 WHERE id = 3"},
        {"length past 2^31", "UPDATE vr_node SET length = 2147483649 WHERE id = 3"},
        {"name not text", "UPDATE vr_node SET name = X'41' WHERE id = 2"},
        {"empty name", "UPDATE vr_node SET name = '' WHERE id = 2"},
        {"same name twice",
         "DROP INDEX vr_node_name; INSERT INTO vr_node(parent, kind, name) VALUES(1, 0, 'KVTINFO')"},
        {"two nodes of one ID",
         "CREATE TABLE n AS SELECT * FROM vr_node; DROP TABLE vr_node; ALTER TABLE n RENAME TO vr_node;"
         "INSERT INTO vr_node VALUES(3, 1, 0, 'Other', 0)"},
        {"a trigger", "CREATE TRIGGER t AFTER INSERT ON vr_page BEGIN DELETE FROM vr_node; END"},
        {"a view", "CREATE VIEW v AS SELECT 1"},
        {"missing page table", "DROP TABLE vr_page"},
    };
    for (const Case& c : cases) {
        // Create replaces the file of the case before, so each case damages a fresh, good store.
        std::string path = MakeStore(dir, "bad.kvt");
        vrtest::RunSql(path, c.sql);
        CVrssStorehouse store;
        EXPECT_FALSE(store.Open(path.c_str(), 0x40)) << c.what;
        // The same object tries again with write access: a failed open must leave it closed and
        // fit for another attempt, and opening for writing must not be more lenient.
        EXPECT_FALSE(store.Open(path.c_str(), 0x42)) << c.what;
        EXPECT_FALSE(store.IsOpen()) << c.what;
    }

    const std::string good = MakeStore(dir, "good.kvt");
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 65536u * 3);
    std::string damaged = bytes;
    // Overwrites the second 64 KiB page of the file and leaves the first, with the database
    // header, intact. SQLite therefore accepts the file at first and meets the damage only when it
    // reads on.
    for (size_t i = 65536; i < 2 * 65536; ++i) damaged[i] = char(i * 131);
    // An SQLite header is 100 bytes long, so the header-only file looks right at its start but has
    // no complete page.
    const std::pair<const char*, std::string> files[] = {
        {"empty file", ""},
        {"text file", "this is not a store\n"},
        {"truncated store", bytes.substr(0, bytes.size() / 2)},
        {"header only", bytes.substr(0, 100)},
        {"damaged page", damaged},
    };
    for (const auto& [what, content] : files) {
        std::string path = dir.file("bytes.kvt");
        // The unnamed output stream is destroyed at the end of the statement, so the content is in
        // the file before the open below.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        CVrssStorehouse store;
        if (store.Open(path.c_str(), 0x40)) {
            // A damage SQLite meets only later must still not crash the walk.
            CVrssFolder* info = store.GetRootFolder()->GetSubFolder("KvtInfo");
            if (info) StreamText(info, "Info");
            ADD_FAILURE() << what << " opened";
        }
    }
}

TEST(Storehouse, ANewNodeNeverReplacesALoadedOneOfItsID) {
    // A node table whose row numbers are not its IDs hands out, for a new node, the ID of a loaded one.
    vrtest::TempDir dir;
    const std::string path = MakeStore(dir, "ids.kvt");
    // The copied table has no primary key, so its rows are numbered 1, 2 and 3 while the IDs
    // become 1, 2 and 4. The next insert gets row number 4, which is the ID the loaded Info stream
    // now has.
    vrtest::RunSql(path,
                   "CREATE TABLE n AS SELECT * FROM vr_node ORDER BY id; UPDATE n SET id = 4 WHERE id = 3;"
                   "DROP TABLE vr_node; ALTER TABLE n RENAME TO vr_node");
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Open(path.c_str(), 0x42));
        CVrssFolder* folder = nullptr;
        // The create must fail and not put the new node in the place of Info in the map of nodes,
        // which would free a node that its folder still refers to.
        EXPECT_FALSE(store.GetRootFolder()->CreateFolder("New", folder));
        EXPECT_FALSE(store.GetRootFolder()->FindSubFolder("New"));
        CVrssFolder* info = store.GetRootFolder()->GetSubFolder("KvtInfo");
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->FindFile("Info"));
        EXPECT_TRUE(store.Close(TRUE));
    }
    CVrssStorehouse store;
    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    // Close committed with success, so the refused folder must be gone from the database too and
    // not just from memory.
    EXPECT_FALSE(store.GetRootFolder()->FindSubFolder("New"));
    CVrssFolder* info = store.GetRootFolder()->GetSubFolder("KvtInfo");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->FindFile("Info"));
}

}  // namespace

namespace {

// The stored sizes of a store's page rows, in key order.
std::vector<int> PageRowBytes(const std::string& path) {
    // The length is that of the whole row, so in a version 2 store it includes the 4 bytes that
    // count the leading zeros. A key holds the node ID above the page number, so ordering by key
    // gives a stream's pages in sequence.
    std::vector<int> sizes;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT length(data) FROM vr_page ORDER BY key", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) sizes.push_back(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return sizes;
}

}  // namespace

// A page stores the bytes between its first and last that are not zero: a record head laid out far into an
// empty stream costs its own bytes. A store of the first version keeps its pages from their start, and is
// read and written as it is.
TEST(Storehouse, PagesStoreOnlyTheBytesBetweenTheirZeros) {
    vrtest::TempDir dir;
    const int64_t page = CVrssStorehouse::kPageBytes;
    // Off the eight-byte grid, so that both ends of the stored bytes fall inside a word.
    const int64_t at = page + 60001;
    for (int version : {2, 1}) {
        SCOPED_TRACE(version);
        const std::string path = dir.file(version == 2 ? "new.kvt" : "old.kvt");
        {
            CVrssStorehouse store;
            ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
            ASSERT_TRUE(store.Close(TRUE));
        }
        // The store holds no page rows yet, so changing the version number is enough to make it a
        // proper store of the first version.
        if (version == 1) vrtest::RunSql(path, "UPDATE vr_meta SET value = 1 WHERE key = 'version'");
        {
            CVrssStorehouse store;
            ASSERT_TRUE(store.Open(path.c_str(), 0x12));
            CVrssFile* f = nullptr;
            ASSERT_TRUE(store.GetRootFolder()->CreateFile("s", f));
            // Only the length grows here. The first and third page are never written and must get
            // no row, yet they have to read as zeros.
            ASSERT_TRUE(f->SetLength(3 * page));
            ASSERT_EQ(f->Seek(at, CVrssFile::begin), at);
            ASSERT_EQ(f->Write("head", 4), 4u);
            ASSERT_TRUE(store.Close(TRUE));
        }
        // One row in either version. Version 2 stores the 4-byte count and the 4 bytes of the
        // word, 8 in all; version 1 stores the page from its start, 60001 zeros and 4 bytes, 60005
        // in all.
        EXPECT_EQ(PageRowBytes(path), std::vector<int>{version == 2 ? 4 + 4 : 60001 + 4});
        for (int pass = 0; pass < 2; ++pass) {
            // Read back, then once more after a rewrite in the middle of the same page.
            CVrssStorehouse store;
            ASSERT_TRUE(store.Open(path.c_str(), 0x12));
            CVrssFile* f = nullptr;
            ASSERT_TRUE(store.GetRootFolder()->OpenFile("s", f));
            std::string bytes = ReadAll(f);
            ASSERT_EQ(bytes.size(), size_t(3 * page));
            std::string expected(size_t(3 * page), '\0');
            expected.replace(size_t(at), 4, "head");
            if (pass == 1) expected.replace(size_t(page + 10), 3, "mid");
            EXPECT_TRUE(bytes == expected);
            // Offset 10 lies in front of the stored bytes, which begin at 60001 in version 2, so
            // the held part of the page must grow towards its start without losing the word at its
            // end. The first pass makes this change and the second pass reads it back.
            ASSERT_EQ(f->Seek(page + 10, CVrssFile::begin), page + 10);
            ASSERT_EQ(f->Write("mid", 3), 3u);
            ASSERT_TRUE(store.Close(TRUE));
        }
    }
    // A row whose zeros and bytes do not fit its page reads as a failure, not as bytes.
    const std::string path = dir.file("new.kvt");
    // The first four bytes are the count of leading zeros, and in either byte order it is larger
    // than the 65024 bytes of a page. The stream has just this one row, for its second page.
    vrtest::RunSql(path, "UPDATE vr_page SET data = X'F0FF000041'");
    CVrssStorehouse store;
    ASSERT_TRUE(store.Open(path.c_str(), 0x10));
    CVrssFile* f = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("s", f));
    std::string bytes(size_t(2 * page), 'x');
    // The first page has no row and reads as zeros, so 65024 bytes arrive before the bad row ends
    // the read. The count tells the caller how far the bytes are good.
    EXPECT_EQ(f->Read(bytes.data(), UINT(bytes.size())), UINT(page));
}

// A store made unsynced commits without a sync until it closes; the next open of the same object syncs its
// commits again, and so does a store made the usual way.
TEST(Storehouse, OnlyTheOpenOfAStoreMadeUnsyncedCommitsWithoutSyncing) {
    const std::unique_ptr<vrtest::TempDir> dir = vrtest::TempDirInMemory(), hold = vrtest::TempDirInMemory();
    const std::string path = dir->file("s.kvt");
    const vrtest::CutRun run =
        vrtest::RunCut(hold->path(), 1, vrtest::CutAt::never, 0, [&](vrtest::PowerLoss& power, int fd) {
            CVrssStorehouse store;
            auto commit = [&](const char* step, bool opened) {
                // The store is opened while the arguments of this call are evaluated, so syncs
                // made by the open itself are already in the count. What is compared is only the
                // write, the Save and the Close.
                const int before = power.Syncs();
                CVrssFile* f = nullptr;
                const std::string bytes(200000, 'b');
                // This runs in a child process, where a failed assertion would not reach the
                // parent. Any failure ends the child before it reports, and the missing line then
                // fails the comparison of the reports.
                if (!opened || !store.GetRootFolder()->CreateFile(step, f) ||
                    f->Write(bytes.data(), UINT(bytes.size())) != bytes.size() || !store.Save() ||
                    !store.Close(TRUE))
                    ::_exit(2);
                vrtest::Report(fd, std::string(step) + (power.Syncs() > before ? " synced" : " unsynced"));
            };
            // The order matters: the reopen follows the unsynced open on the same object, so a
            // setting left over from it would show as a second unsynced line.
            commit("made", store.CreateUnsynced(path.c_str(), 0));
            commit("reopened", store.Open(path.c_str(), 0x12));
            commit("remade", store.Create(path.c_str(), 0));
        });
    // The child's reports, then the counts of its run.
    EXPECT_EQ(run.reports.substr(0, run.reports.find("counts")),
              "made unsynced\nreopened synced\nremade synced\n")
        << run.failure;
    CVrssStorehouse store;
    ASSERT_TRUE(store.Open(path.c_str(), 0));
    // The last Create replaced the file, and the parent now reads the stream that the child
    // committed to it.
    EXPECT_EQ(StreamText(store.GetRootFolder(), "remade"), std::string(200000, 'b'));
}

// Page buffers of a store that closed go to the stores opened next: none of their old bytes may show.
TEST(Storehouse, AStoreOpenedAfterAnotherClosedHoldsOnlyItsOwnBytes) {
    vrtest::TempDir dir;
    const int64_t page = CVrssStorehouse::kPageBytes;
    {
        CVrssStorehouse first;
        ASSERT_TRUE(first.Create(dir.file("a.kvt").c_str(), 0));
        // Forty full pages come to about 2.6 MB, below the cache limit of 16 MiB, so they can all
        // sit in page buffers full of x when the store closes without saving.
        WriteText(first.GetRootFolder(), "s", std::string(size_t(40 * page), 'x'));
        ASSERT_TRUE(first.Close(FALSE));
    }
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(dir.file("b.kvt").c_str(), 0));
    CVrssFile* f = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->CreateFile("s", f));
    std::string expected(size_t(3 * page), '\0');
    // The offsets are 100, 32512 and 130055. Two writes share the first page with a gap between
    // them, the second page is never written, and the third is first touched at its byte 7, so old
    // bytes could show before, between and after the writes.
    for (const int64_t at : {int64_t(100), page / 2, 2 * page + 7}) {
        ASSERT_EQ(f->Seek(at, CVrssFile::begin), at);
        ASSERT_EQ(f->Write("yy", 2), 2u);
        expected.replace(size_t(at), 2, "yy");
    }
    // Extends the stream from 130057, the end of the last write, to 195072 bytes; the added tail
    // must read as zeros as well.
    ASSERT_EQ(f->SetLength(3 * page), TRUE);
    EXPECT_EQ(ReadAll(f), expected);
    ASSERT_TRUE(store.Save());
    // The store is opened again without a Close, after the Save has committed everything, so the
    // second comparison covers the stored rows and not just the pages as they were written.
    ASSERT_TRUE(store.Open(dir.file("b.kvt").c_str(), 0));
    EXPECT_EQ(StreamText(store.GetRootFolder(), "s"), expected);
}
