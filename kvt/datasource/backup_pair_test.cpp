// The backup pair: CloneSelf writes it whole or not at all, and an open with the switch on restores a
// damaged pair from it only when it is complete and this pair's, keeping the damaged pair aside.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "kvt/datasource/pair_work_folder.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/region_pair_fixture.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/element/geo_region.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/sys_params.h"
#include "testing/child_process.h"
#include "testing/fault_file_ops.h"
#include "testing/raw_sql.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using dstest::Expected;
using dstest::kName;
using dstest::MakeRegionPair;
using dstest::Probe;
using dstest::ReadRows;
using dstest::Rows;

namespace {

// Drives a data source in a temporary folder and judges the backup pair by the rows an open
// answers and by the files left on disk. SetUp gives each test a fresh pair "city" with Parcels
// rows 1 to 5; its backup is the pair "#city" beside it. The switch is the environment variable
// VR_KVTPLUS_SECURITY, held on for a scope, so a test chooses for which clones and opens it
// counts. Where damage is tested, the clone comes first, so that the backup holds the undamaged
// rows, and the next open then restores from it or leaves it alone.
class BackupPair : public ::testing::Test {
protected:
    void SetUp() override {
        // TMPDIR already names this folder when the members are built, but it has to be created
        // here, before an open needs it to keep a damaged pair.
        ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
        MakeRegionPair(path, "");
        // Tests read the log to learn how an open judged the pair, so lines from building it must
        // not count.
        CVrLogFile::ClearLines();
    }
    // Opens with the switch as set and answers the rows of Parcels; the open's answer goes to opened.
    Rows OpenRows(int& opened, int readOnly = 0) {
        // The caller needs opened besides the rows: an empty answer alone could mean a refused
        // open or a dataset without rows.
        Probe ds;
        opened = ds.Open(path.c_str(), readOnly, 0, 0, 0, "");
        return opened ? ReadRows(ds) : Rows();
    }
    // A failing ASSERT here leaves only this helper; the calling test goes on. Both asserts expect
    // 1, and CloneSelf answers 1 with the switch off too, so callers check the files to learn
    // whether a backup was written.
    void Clone(const char* at, const char* password = "") {
        Probe ds;
        ASSERT_EQ(ds.Open(at, 0, 0, 0, 0, password), 1);
        ASSERT_EQ(ds.CloneSelf(), 1);
    }
    // Extra is the marker PairState looks for: added after a clone, it tells the current pair from
    // the older backup.
    void AddDataset(const char* name) {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
        ASSERT_NE(ds.CreateDataset(name, 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
        ds.Close();
    }
    // Deletes by plain SQL in the database file, past the data source, so the store does not learn
    // of it. Rows 1 to 5 become 1, 3, 5, which the tests take as the sign that nothing was
    // restored.
    void DeleteRows() { vrtest::RunSql(path + ".kvu", "DELETE FROM Parcels WHERE VrID IN (2, 4)"); }

    // Order matters: the paths below are built from dir and tmpdir from temp, and members are
    // destroyed in reverse, so the folder outlives everything that names it.
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    const std::string backup = dir.file("#city");
    const std::string temp = dir.file("tmp");
    vrtest::ScopedEnv tmpdir{"TMPDIR", temp};
};

// "old" or "new" by whether each file of the pair at base holds the dataset Extra, "mixed" when they
// differ, "missing" without files.
std::string PairState(const std::string& base) {
    if (!VrFileExists((base + ".kvt").c_str()) || !VrFileExists((base + ".kvu").c_str())) return "missing";
    CVrssStorehouse s;
    // Store and database are opened one by one and not through a data source, whose open could
    // itself restore the pair and so change the state being asked for.
    if (!s.Open((base + ".kvt").c_str(), 0x40)) return "store does not open";
    const bool inStore = s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder("Extra") != nullptr;
    s.Close(FALSE);
    CDaoDatabase db;
    bool inDatabase = false;
    try {
        db.Open((base + ".kvu").c_str(), FALSE, TRUE, "");
        inDatabase = db.GetCatalog().Find("Extra") != nullptr;
        db.Close();
    } catch (const CDaoException&) {
        return "database does not open";
    }
    // Extra in the store but not in the database, or the reverse, means the two files come from
    // different moments.
    if (inStore != inDatabase) return "mixed";
    return inStore ? "with Extra" : "without Extra";
}

TEST_F(BackupPair, SwitchOffWritesNothingAndRestoresNothing) {
    // The switch is off here, so the clone succeeds without leaving a file.
    Clone(path.c_str());
    EXPECT_FALSE(VrFileExists((backup + ".kvt").c_str()));
    {
        // This scope ends before the damage, so a whole backup exists while the open below runs
        // with the switch off: it answers 1, 3, 5 and logs nothing.
        vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
        Clone(path.c_str());
    }
    DeleteRows();
    int opened = 0;
    EXPECT_EQ(OpenRows(opened), Expected({1, 3, 5}));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(CVrLogFile::GetLines().empty());
}

TEST_F(BackupPair, CloneSelfWritesAWholePairThatOpensLikeTheDataSource) {
    vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
    MakeRegionPair(dir.file("locked"), "pw");
    for (const char* base : {"city", "locked"}) {
        SCOPED_TRACE(base);
        // Comparing with a std::string compares the characters; two const char pointers would
        // compare addresses.
        const char* password = base == std::string("city") ? "" : "pw";
        Clone(dir.file(base).c_str(), password);
        Probe copy;
        ASSERT_EQ(copy.Open(dir.file(std::string("#") + base).c_str(), 1, 0, 0, 0, password), 1);
        EXPECT_EQ(ReadRows(copy), Expected({1, 2, 3, 4, 5}));
        EXPECT_EQ(dstest::CheckOpenPair(copy), "");
    }
    // A protected data source's backup database needs the database password.
    CDaoDatabase db;
    EXPECT_THROW(db.Open(dir.file("#locked.kvu").c_str(), FALSE, TRUE, ""), CDaoException);
    // A second backup replaces both files; nothing else is left beside the pair.
    AddDataset("Extra");
    Clone(path.c_str());
    EXPECT_EQ(PairState(backup), "with Extra");
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"#city.kvt", "#city.kvu", "#locked.kvt", "#locked.kvu", "city.kvt",
                                        "city.kvu", "locked.kvt", "locked.kvu", "tmp"}));
}

TEST_F(BackupPair, AFailedCloneSelfLeavesThePreviousBackup) {
    vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
    Clone(path.c_str());
    // Extra is added after these bytes are read, so a backup that was replaced, even in one file,
    // would differ from them.
    const std::string kvt = vrtest::FileBytes(backup + ".kvt"), kvu = vrtest::FileBytes(backup + ".kvu");
    AddDataset("Extra");
    for (vrtest::FileOp op :
         {vrtest::FileOp::rename, vrtest::FileOp::syncFile, vrtest::FileOp::syncDirectory}) {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
        // Set up after the open, so the first operation of the kind to fail belongs to CloneSelf.
        vrtest::FaultFileOps faults;
        faults.FailAt(op, 1, EIO);
        EXPECT_EQ(ds.CloneSelf(), 0) << int(op);
        EXPECT_EQ(vrtest::FileBytes(backup + ".kvt"), kvt);
        EXPECT_EQ(vrtest::FileBytes(backup + ".kvu"), kvu);
    }
    // The two files of the pair, the two of the backup, and tmp: a failed clone leaves no work
    // folder behind.
    EXPECT_EQ(dir.names().size(), 5u);
}

TEST_F(BackupPair, ADamagedPairIsRestoredAndKeptAside) {
    vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
    Clone(path.c_str());
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"rows deleted", [this] { DeleteRows(); }},
        {"a dataset's information truncated",
         [this] {
             // Damages the store this time, where the other case damages the database.
             dstest::EditStream(path + ".kvt", "Info", [](CVrssFile& f) { EXPECT_TRUE(f.SetLength(5)); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A recovery moves the backup away with the damaged pair, so the second case needs a new
        // one, taken from the pair the first case restored.
        if (!VrFileExists((backup + ".kvt").c_str())) Clone(path.c_str());
        // The comma operator runs the damage first and then reads the store, so these are the
        // bytes that must turn up in the kept folder.
        const std::string damagedStore = (c.damage(), vrtest::FileBytes(path + ".kvt"));
        int opened = 0;
        EXPECT_EQ(OpenRows(opened), Expected({1, 2, 3, 4, 5}));
        EXPECT_EQ(opened, 1);
        // A pair that was restored is not reported as bad; that line belongs to opens that find no
        // usable backup.
        for (const CString& line : CVrLogFile::GetLines())
            EXPECT_NE(line, CKvtDataSourcePlus::kBadDataSourceLine);
        EXPECT_FALSE(VrFileExists((backup + ".kvt").c_str()));
        EXPECT_FALSE(VrFileExists((backup + ".kvu").c_str()));
        // The damaged pair and the backup that served wait in a private temporary folder.
        std::string kept;
        DIR* d = ::opendir(temp.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind("kvt-damaged-", 0) == 0) kept = temp + "/" + e->d_name + "/";
        ::closedir(d);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(vrtest::FileBytes(kept + "city.kvt"), damagedStore);
        for (const char* f : {"city.kvu", "#city.kvt", "#city.kvu"})
            EXPECT_TRUE(VrFileExists((kept + f).c_str())) << f;
        // Removed so that the next case finds its own kept folder and not this one.
        ASSERT_EQ(std::system(("rm -rf '" + kept + "'").c_str()), 0);
    }
}

// Rows a crash left in the database ahead of the store, noted as such, are a state the commit rule leaves:
// an open with the switch on drops them and does not take the pair for damaged, so no save since the backup
// is lost.
TEST_F(BackupPair, RowsAheadOfTheStoreAreNoDamage) {
    vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
    Clone(path.c_str());
    auto add = [this](bool save) {
        Probe ds;
        if (ds.Open(path.c_str(), 0, 0, 0, 0, "") != 1) return;
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset(kName));
        if (!d || !d->Open()) return;
        CVrQueryDef def;
        CVrRecordset* rs = d->Query(def);
        CGeoRegion square;
        square.AddPart({{80, 80}, {81, 80}, {81, 81}, {80, 81}});
        const long id = rs ? rs->AddNew(&square) : -1;
        if (id > 0 && rs->SetFieldValue(CString("Name"), COleVariant("late")) && rs->Update() == id && save) {
            EXPECT_EQ(ds.SaveInfo(), 1);
        }
        if (rs) d->ReleaseRecordset(rs);
        // The _exit below runs no destructors, so ds is not closed and cannot bring the store up
        // to date on the way out.
        if (!save) {
            ds.m_Database.CommitPending();  // the row reached the database; the store never commits it
            ::_exit(0);
        }
    };
    add(true);  // record 6, saved after the backup
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) add(false);  // record 7: killed before the store's commit
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    auto* d = ds.GetDataset(kName);
    ASSERT_TRUE(d && d->Open() == 1);  // the open of the dataset drops the row the store never took
    const Rows rows = ReadRows(ds);
    std::vector<long> ids;
    for (const auto& [id, row] : rows) ids.push_back(id);
    // Each end of the list proves something: 6 was saved after the backup, so a restore would have
    // answered 1 to 5, and 7 is the row the store never committed.
    EXPECT_EQ(ids, (std::vector<long>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(VrFileExists((backup + ".kvt").c_str()));  // not used up by a recovery
    for (const CString& line : CVrLogFile::GetLines())
        EXPECT_NE(line, CKvtDataSourcePlus::kBadDataSourceLine);
}

TEST_F(BackupPair, ABackupThatIsIncompleteForeignOrOnAReadOnlyOpenIsNotUsed) {
    vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
    MakeRegionPair(dir.file("other"), "");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int readOnly;
    } cases[] = {
        {"no backup database",
         [&] {
             Clone(path.c_str());
             // Leaves half a backup: the store is there, its database is not.
             ASSERT_TRUE(VrDeleteFile((backup + ".kvu").c_str()));
         },
         0},
        {"another pair's backup",
         [&] {
             // A complete pair under the right name, so only its belonging to another pair can
             // rule it out.
             Clone(dir.file("other").c_str());
             for (const char* ext : {".kvt", ".kvu"})
                 ASSERT_TRUE(VrRenameFile((dir.file("#other") + ext).c_str(), (backup + ext).c_str()));
         },
         0},
        {"a backup store of another pair beside this one's database",
         [&] {
             // Both files are present, but each comes from a different pair.
             Clone(path.c_str());
             Clone(dir.file("other").c_str());
             ASSERT_TRUE(VrRenameFile((dir.file("#other") + ".kvt").c_str(), (backup + ".kvt").c_str()));
         },
         0},
        {"a read-only open", [&] { Clone(path.c_str()); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a backup and with a new pair, so nothing carries over from the
        // one before.
        for (const char* ext : {".kvt", ".kvu"}) VrDeleteFile((backup + ext).c_str());
        MakeRegionPair(path, "");
        // Has to run before DeleteRows, since the clone must be taken from the undamaged pair.
        c.prepare();
        DeleteRows();
        // Read after the damage: an open that cannot restore must leave even the damaged files
        // byte for byte as they are.
        const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
        CVrLogFile::ClearLines();
        int opened = 0;
        EXPECT_EQ(OpenRows(opened, c.readOnly), Expected({1, 3, 5}));
        EXPECT_EQ(opened, 1);
        // An ASSERT, because back() on an empty list is undefined.
        ASSERT_FALSE(CVrLogFile::GetLines().empty());
        EXPECT_EQ(CVrLogFile::GetLines().back(), CKvtDataSourcePlus::kBadDataSourceLine);
        EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
        EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    }
}

// A kill at each file operation of CloneSelf, then of a recovery: the backup, then the pair, is the old one
// or the new one, never a mix.
TEST_F(BackupPair, AKillDuringCloneSelfOrRecoveryLeavesTheOldOrTheNewPair) {
    vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
    Clone(path.c_str());
    // From here the pair has Extra and the backup does not, so PairState can name which of the two
    // a file set came from.
    AddDataset("Extra");
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    const std::string oldKvt = vrtest::FileBytes(backup + ".kvt"),
                      oldKvu = vrtest::FileBytes(backup + ".kvu");
    // Puts both files of a pair back from memory, whatever the killed child left of them.
    auto restore = [&](const std::string& base, const std::string& t, const std::string& u) {
        for (auto [ext, bytes] : {std::pair{".kvt", &t}, std::pair{".kvu", &u}}) {
            FILE* f = std::fopen((base + ext).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes->data(), 1, bytes->size(), f);
            std::fclose(f);
        }
    };
    // target is the pair that act replaces and that is judged afterwards. CloneSelf takes the
    // backup from "without Extra" to "with Extra"; a recovery takes the pair the other way, back
    // to the older backup.
    struct Phase {
        const char* what;
        std::string target;
        std::function<void()> act;
        std::function<void()> before;
    } phases[] = {
        {"CloneSelf", backup,
         [&] {
             Probe ds;
             if (ds.Open(path.c_str(), 0, 0, 0, 0, "")) ds.CloneSelf();
         },
         [] {}},
        {"recovery", path,
         [&] {
             Probe ds;
             ds.Open(path.c_str(), 0, 0, 0, 0, "");
         },
         [&] { DeleteRows(); }},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        std::set<std::string> seen;
        // No count is known beforehand: nth grows until the child gets through act without being
        // killed.
        for (int nth = 1;; ++nth) {
            restore(path, kvt, kvu);
            restore(backup, oldKvt, oldKvu);
            // Runs in the parent, so its file operations are not among those counted for the kill.
            // The deleted rows do not touch Extra, so a damaged pair still reads as "with Extra".
            phase.before();
            int calls = 0;
            const std::string ended = vrtest::RunInChild([&] {
                vrtest::FaultFileOps kill;
                kill.KillAt(nth);
                phase.act();
                return "done after " + std::to_string(kill.AllCalls());
            });
            std::string folder, title;
            CKvtPairWorkFolder::SplitTarget((phase.target + ".kvt").c_str(), folder, title);
            // Finishes or undoes the switch a kill interrupted, without an open, which with the
            // switch on could start another recovery and hide the state.
            CKvtPairWorkFolder::Settle(folder, title);
            const std::string state = PairState(phase.target);
            EXPECT_TRUE(state == "with Extra" || state == "without Extra") << nth << ": " << state;
            seen.insert(state);
            for (const std::string& name : dir.names())
                EXPECT_EQ(name.find(".kvtnew."), std::string::npos) << nth;
            if (ended.rfind("done after ", 0) == 0) {
                // The prefix has 11 characters, so "done after 37" gives 37. Had the child made
                // nth calls or more, the kill would have struck, so the count must be below nth.
                calls = std::stoi(ended.substr(11));
                EXPECT_LT(calls, nth);
                break;
            }
            // Ends the loop with a failure should the child never report that it got through.
            ASSERT_LT(nth, 200);
        }
        // Both ends were reached: the kills fell before and after the switch.
        EXPECT_EQ(seen.size(), 2u);
    }
}

}  // namespace
