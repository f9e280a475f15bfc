// Power cuts in the operations that change a pair. A child runs an operation under a simulated power loss
// that drops, keeps or tears what was not synced and undoes folder changes not followed by a sync of their
// folder, cut at each sync of the operation, at seeded calls between, and after the operation answered.
// The reopened pair must hold, dataset by dataset and record by record, the state of the last step that
// answered 1 or of a later one of the operation, with no file, folder or table left over; a file the
// operation replaces is its old or its new content, whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvt/datasource/pair_work_folder.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/pair_state.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/base/os.h"
#include "platform/engine/vr_recordset.h"
#include "testing/power_cut.h"
#include "testing/raw_sql.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

const CRect2D kBounds(0, 0, 100, 100);
const char* kNewPassword = "n3w";

// A step of an operation on the child's data source, in the folder of the pair; answers what the engine
// answered (1 for success). A step that commits must keep its state once it answered 1; one that does not
// (it leaves its change to the next save) may lose it to a cut.
struct Step {
    template <class F>
    Step(F f, bool commits = true) : run(std::move(f)), commits(commits) {}
    std::function<int(Probe&, const std::string&)> run;
    bool commits;
};

struct Operation {
    const char* name;
    std::vector<Step> steps;
    // The child opens the pair before the steps (else they get a data source that is not open).
    bool opens = true;
    // The pair whose state is checked, by title in the folder.
    const char* checked = "city";
    // Files the operation replaces: together old or new, whole.
    std::vector<const char*> whole = {};
    // Set up in the parent on the saved base pair.
    std::function<void(const std::string& folder)> prepare = {};
    // The operation runs with the backup switch on.
    bool backup = false;
    // A pair the operation makes beside the checked one, by title, whose work folder its next maker settles.
    const char* made = nullptr;
    // What a cut may leave that nothing removes: names that start with it.
    const char* stray = nullptr;
};

CKvtDatasetVectorPlus* Vector(Probe& ds, const char* name) {
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(name));
    return d && d->Open() ? d : nullptr;
}

int AddEditDelete(Probe& ds) {
    CKvtDatasetVectorPlus* d = Vector(ds, "pts");
    if (!d) return 0;
    CVrRecordset* rs = d->Query(CVrQueryDef());
    if (!rs) return 0;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        std::unique_ptr<CElemGeometry> g = rstest::Sample(1, 40 + i);
        ok = rs->AddNew(g.get()) > 0 &&
             rs->SetFieldValue(CString("Code"), COleVariant(long(100 + i), VT_I4)) && rs->Update() > 0;
    }
    for (long id : {2L, 5L}) {
        std::unique_ptr<CElemGeometry> g = rstest::Sample(1, 60 + int(id));
        ok = ok && rs->SeekID(id) && rs->Edit() && rs->SetGeometry(*g) &&
             rs->SetFieldValue(CString("Code"), COleVariant(long(-id), VT_I4)) && rs->Update() > 0;
    }
    for (long id : {3L, 7L}) ok = ok && rs->SeekID(id) && rs->Delete();
    d->ReleaseRecordset(rs);
    return ok ? ds.SaveInfo() : 0;
}

int Saved(Probe& ds, bool ok) {
    return ok ? ds.SaveInfo() : 0;
}

CKvtDatasetRasterPlus* Raster(Probe& ds) {
    auto* r = dynamic_cast<CKvtDatasetRasterPlus*>(ds.GetDataset("img"));
    return r && r->Open() ? r : nullptr;
}

// Writes pixels of value into the blocks of block row row, through the block table.
bool Paint(CKvtDatasetRasterPlus& r, long row, int value) {
    for (long column = 0; column < r.GetColumnBlocks(); ++column) {
        CGeoImgBlock* b = r.GetBlockAt(row, column);
        if (!b) return false;
        for (size_t i = 0; i < b->GetDataSize(); ++i) b->GetPixels()[i] = uint8_t(value + column * 7 + i);
        b->SetModifiedFlag();
    }
    r.SetModifiedFlag();
    return true;
}

// A raster of three by three blocks beside the vector datasets.
void AddRaster(const std::string& folder) {
    Probe ds;
    ASSERT_EQ(ds.Open((folder + "/city").c_str(), 0u, ""), 1);
    auto* r = dynamic_cast<CKvtDatasetRasterPlus*>(
        ds.CreateDataset("img", CElemDatasetInfo::Image, {}, IPF_BYTE, 150, 130, 64, 0, 8));
    ASSERT_NE(r, nullptr);
    for (long row = 0; row < r->GetRowBlocks(); ++row) ASSERT_TRUE(Paint(*r, row, int(row)));
    ASSERT_EQ(r->ReleaseAllBlock(), 1);
    ASSERT_EQ(ds.SaveInfo(), 1);
}

const Operation kOperations[] = {
    {.name = "Save", .steps = {[](Probe& ds, const std::string&) { return AddEditDelete(ds); }}},
    // A new dataset is committed at once; its field at the save.
    // The first creation of a pair: absent until its Create answered.
    {.name = "CreatePair",
     .steps = {
         [](Probe& ds, const std::string& folder) { return ds.Create((folder + "/fresh").c_str(), 0, ""); },
         [](Probe& ds, const std::string&) { return ds.CreateDataset("first", 1, 0, kBounds) ? 1 : 0; },
         [](Probe& ds, const std::string&) {
             CKvtDatasetVectorPlus* d = Vector(ds, "first");
             return Saved(ds, d && d->CreateField("Code", dbLong, 4, 0));
         }},
     .opens = false,
     .checked = "fresh"},
    {.name = "CreateDataset",
     .steps = {[](Probe& ds, const std::string&) { return ds.CreateDataset("made", 5, 0, kBounds) ? 1 : 0; },
               [](Probe& ds, const std::string&) {
                   CKvtDatasetVectorPlus* d = Vector(ds, "made");
                   return Saved(ds, d && d->CreateField("Code", dbLong, 4, 0));
               }}},
    {.name = "RenameDataset", .steps = {[](Probe& ds, const std::string&) {
                                  CKvtDatasetVectorPlus* d = Vector(ds, "regs");
                                  return Saved(ds, d && d->Rename("parcels"));
                              }}},
    {.name = "TruncateDataset", .steps = {[](Probe& ds, const std::string&) {
                                    CKvtDatasetVectorPlus* d = Vector(ds, "pts");
                                    return Saved(ds, d && d->Truncate());
                                }}},
    {.name = "DeleteDataset",
     .steps = {[](Probe& ds, const std::string&) { return Saved(ds, ds.DeleteDataset("regs") == 1); }}},
    {.name = "CreateAndDropField",
     .steps = {[](Probe& ds, const std::string&) {
                   CKvtDatasetVectorPlus* d = Vector(ds, "pts");
                   return Saved(ds, d && d->CreateField("Note", dbText, 20, 0));
               },
               [](Probe& ds, const std::string&) {
                   CKvtDatasetVectorPlus* d = Vector(ds, "tab");
                   return Saved(ds, d && d->DeleteField(CString("Extra")));
               }}},
    {.name = "ChangePassword",
     .steps = {[](Probe& ds, const std::string&) { return ds.ChangePassword(kNewPassword); }}},
    {.name = "Compact", .steps = {[](Probe& ds, const std::string&) { return ds.Compact(0); }}},
    {.name = "CompactDatabase",
     .steps = {[](Probe& ds, const std::string& folder) {
         return ds.CompactDatabase((folder + "/city.kvu").c_str(), (folder + "/out.kvu").c_str(), "", 0);
     }},
     .opens = false,
     .checked = "out"},
    {.name = "Backup",
     .steps = {[](Probe& ds, const std::string&) { return ds.CloneSelf(); }},
     .whole = {"#city.kvt", "#city.kvu"},
     .backup = true,
     .made = "#city"},
    // Rows deleted behind the engine's back damage the pair; its open restores it from the backup.
    {.name = "RecoverFromBackup",
     .steps = {[](Probe& ds, const std::string& folder) {
         return ds.Open((folder + "/city").c_str(), 0u, "");
     }},
     .opens = false,
     .prepare =
         [](const std::string& folder) {
             vrtest::ScopedEnv on("VR_KVTPLUS_SECURITY", "on");
             {
                 Probe ds;
                 ASSERT_EQ(ds.Open((folder + "/city").c_str(), 0u, ""), 1);
                 ASSERT_EQ(ds.CloneSelf(), 1);
             }
             vrtest::RunSql(folder + "/city.kvu", "DELETE FROM pts WHERE VrID IN (2, 4)");
         },
     .backup = true},
    // Changed blocks are written when the block table lets them go, and committed at the save; so are the
    // tiers of a pyramid build.
    {.name = "RasterBlocks",
     .steps = {Step(
                   [](Probe& ds, const std::string&) {
                       CKvtDatasetRasterPlus* r = Raster(ds);
                       return r && Paint(*r, 0, 100) && Paint(*r, 2, 200) ? r->ReleaseAllBlock() : 0;
                   },
                   false),
               [](Probe& ds, const std::string&) { return ds.SaveInfo(); }},
     .prepare = AddRaster},
    {.name = "BuildPyramids",
     .steps = {Step(
                   [](Probe& ds, const std::string&) {
                       CKvtDatasetRasterPlus* r = Raster(ds);
                       return r ? r->BuildPyramids(0, 0) : 0;
                   },
                   false),
               [](Probe& ds, const std::string&) { return ds.SaveInfo(); }},
     .prepare = AddRaster},
    // An export writes a hidden sibling of its target and renames it over the target; a cut before the
    // rename reached the disk leaves the sibling.
    {.name = "ExportText",
     .steps = {[](Probe& ds, const std::string& folder) {
         CKvtDatasetVectorPlus* d = Vector(ds, "pts");
         long count = 0;
         CRect2D bounds;
         return d ? d->ExportSybaseText((folder + "/pts.txt").c_str(), count, bounds, "\t") : 0;
     }},
     .whole = {"pts.txt"},
     .prepare =
         [](const std::string& folder) {
             FILE* f = std::fopen((folder + "/pts.txt").c_str(), "wb");
             ASSERT_NE(f, nullptr);
             std::fputs("the export before\n", f);
             std::fclose(f);
         },
     .stray = ".pts.txt."},
};

// Points, regions and a table with a field Code and records, and a text field Extra on the table, saved.
void MakeBase(const std::string& path) {
    dstest::MakePair(path, "", {{"pts", 1}, {"regs", 5}, {"tab", 0}},
                     [](Probe&, CKvtDatasetVectorPlus& d, const dstest::PlannedDataset& plan) {
                         ASSERT_TRUE(d.CreateField("Code", dbLong, 4, 0));
                         if (plan.type == 0) {
                             ASSERT_TRUE(d.CreateField("Extra", dbText, 12, 0));
                         }
                         CVrQueryDef def;
                         if (plan.type == 0) def.m_nOptions = CVrQueryDef::Attribute;
                         CVrRecordset* rs = d.Query(def);
                         ASSERT_NE(rs, nullptr);
                         for (int i = 0; i < 12; ++i) {
                             std::unique_ptr<CElemGeometry> g = rstest::Sample(plan.type, i);
                             ASSERT_GT(rs->AddNew(g.get()), 0);
                             ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(i), VT_I4)));
                             ASSERT_GT(rs->Update(), 0);
                         }
                         d.ReleaseRecordset(rs);
                     });
}

// The state of the pair at path as a reopen shows it (which settles what a maker left), with the password
// it opened with; "absent" without either file.
std::string StateOf(const std::string& path) {
    for (const char* password : {"", kNewPassword}) {
        Probe ds;
        if (ds.Open(path.c_str(), 0u, password) != 1) continue;
        std::string problems;
        const std::string state = dstest::Encode(dstest::State(ds, problems));
        problems += dstest::Leftovers(ds);
        ds.Close();
        return std::string("password '") + password + "' " + state +
               (problems.empty() ? "" : " PROBLEMS " + problems);
    }
    if (!VrFileExists((path + ".kvt").c_str()) && !VrFileExists((path + ".kvu").c_str())) return "absent";
    return "the pair does not open";
}

// The bytes of the files an operation replaces, as one text.
std::string Whole(const std::string& folder, const Operation& op) {
    std::string out;
    for (const char* name : op.whole) {
        const std::string path = folder + "/" + name;
        out += std::string(name) + (VrFileExists(path.c_str()) ? "=" + vrtest::FileBytes(path) : " absent") +
               "\n";
    }
    return out;
}

// The names under the folder after the next maker of the pair the operation makes has settled it, but
// SQLite's journals (one whose header the cut lost holds no transaction, and SQLite leaves it until the next
// write of its database) and the operation's strays.
std::string Names(const std::string& folder, const Operation& op) {
    if (op.made) CKvtPairWorkFolder::Settle(folder + "/", op.made);
    std::istringstream all(vrtest::FolderImage::Names(folder));
    std::string out;
    for (std::string name; all >> name;) {
        const bool journal = name.size() >= 8 && name.compare(name.size() - 8, 8, "-journal") == 0;
        if (!journal && !(op.stray && name.rfind(op.stray, 0) == 0)) out += name + " ";
    }
    return out;
}

class PowerLossTest : public testing::TestWithParam<int> {
protected:
    const std::unique_ptr<vrtest::TempDir> dir = vrtest::TempDirInMemory();
    const std::unique_ptr<vrtest::TempDir> hold = vrtest::TempDirInMemory();
    const std::unique_ptr<vrtest::TempDir> temp = vrtest::TempDirInMemory();
};

TEST_P(PowerLossTest, EachCutLeavesTheStateOfTheLastAnsweredStepOrALaterOne) {
    const Operation& op = kOperations[GetParam()];
    const std::string folder = dir->path();
    vrtest::ScopedEnv tmpdir("TMPDIR", temp->path());
    MakeBase(folder + "/city");
    if (op.prepare) op.prepare(folder);
    if (HasFatalFailure()) return;
    const vrtest::FolderImage image(folder);
    std::set<std::string> names{Names(folder, op)};
    const std::string checked = folder + "/" + op.checked;
    std::unique_ptr<vrtest::ScopedEnv> backup;
    if (op.backup) backup = std::make_unique<vrtest::ScopedEnv>("VR_KVTPLUS_SECURITY", "on");

    // The child: opens the pair and runs the first steps of the operation, reporting each answer.
    auto body = [&](size_t steps) {
        return [&op, &folder, steps](vrtest::PowerLoss&, int fd) {
            Probe ds;
            if (op.opens && ds.Open((folder + "/city").c_str(), 0u, "") != 1)
                return vrtest::Report(fd, "fault: the pair does not open");
            for (size_t i = 0; i < steps; ++i)
                vrtest::Report(
                    fd, "answered " + std::to_string(i) + " " + std::to_string(op.steps[i].run(ds, folder)));
        };
    };

    // The states the operation passes through, as reopens show them: before it, and after each step.
    const std::string wholeBefore = Whole(folder, op);
    std::vector<std::string> states{StateOf(checked)};
    ASSERT_EQ(states[0].find("PROBLEMS"), std::string::npos) << states[0];
    names.insert(Names(folder, op));
    vrtest::CutRun run;
    for (size_t steps = 1; steps <= op.steps.size(); ++steps) {
        image.Restore();
        run = vrtest::RunCut(hold->path(), 1, vrtest::CutAt::never, 0, body(steps));
        ASSERT_EQ(run.failure, "");
        ASSERT_EQ(run.reports.find("fault"), std::string::npos) << run.reports;
        ASSERT_NE(run.reports.find("answered " + std::to_string(steps - 1) + " 1\n"), std::string::npos)
            << run.reports;
        states.push_back(StateOf(checked));
        EXPECT_EQ(states.back().find("PROBLEMS"), std::string::npos) << states.back();
    }
    const std::string wholeAfter = Whole(folder, op);
    // A recovery shows its pair restored whenever it is opened, before it as well.
    ASSERT_TRUE(states.back() != states.front() || wholeAfter != wholeBefore || op.prepare)
        << "the operation changed nothing";
    names.insert(Names(folder, op));
    // The whole operation's count of syncs and calls.
    const vrtest::CutRun whole = run;
    ASSERT_GT(whole.syncs, 0);

    int cuts = 0, checkedStates = 0;
    auto cutAt = [&](vrtest::CutAt at, int nth, unsigned seed) {
        SCOPED_TRACE(std::string(at == vrtest::CutAt::sync ? "sync " : "call ") + std::to_string(nth) +
                     " seed " + std::to_string(seed));
        image.Restore();
        const vrtest::CutRun run = vrtest::RunCut(hold->path(), seed, at, nth, body(op.steps.size()));
        ASSERT_EQ(run.failure, "") << run.reports;
        ASSERT_TRUE(run.cut);
        ++cuts;
        // The first state it may show: after the last step that committed and answered 1.
        size_t first = 0;
        for (size_t i = 0; i < op.steps.size(); ++i)
            if (op.steps[i].commits &&
                run.reports.find("answered " + std::to_string(i) + " 1\n") != std::string::npos)
                first = i + 1;
        const std::string now = StateOf(checked);
        bool found = false;
        for (size_t i = first; i < states.size(); ++i) found = found || now == states[i];
        EXPECT_TRUE(found) << now << "\nis none of the states from step " << first << ":\n"
                           <<
            [&] {
                std::string all;
                for (const std::string& s : states) all += s + "\n";
                return all;
            }()
                           << "reports: " << run.reports;
        const std::string namesNow = Names(folder, op);
        EXPECT_TRUE(names.count(namesNow)) << namesNow;
        const std::string wholeNow = Whole(folder, op);
        EXPECT_TRUE(wholeNow == wholeBefore || wholeNow == wholeAfter) << wholeNow;
        ++checkedStates;
    };
    const unsigned base = unsigned(GetParam()) * 10000;
    // Every sync, and once more after the last (the cut after the operation answered).
    for (int nth = 1; nth <= whole.syncs + 1 && !HasFatalFailure(); ++nth)
        cutAt(vrtest::CutAt::sync, nth, base + nth);
    std::mt19937 random(base + 20270104);
    for (int i = 0; i < 12 && !HasFatalFailure(); ++i)
        cutAt(vrtest::CutAt::call, 1 + int(random() % unsigned(whole.calls)), base + 5000 + i);
    std::printf("%s: %d syncs, %d power cuts, %d states checked\n", op.name, whole.syncs, cuts,
                checkedStates);
}

INSTANTIATE_TEST_SUITE_P(Operations, PowerLossTest, testing::Range(0, int(std::size(kOperations))),
                         [](const testing::TestParamInfo<int>& info) {
                             return kOperations[info.param].name;
                         });

}  // namespace
