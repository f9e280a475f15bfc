// The pair as a unit when a save meets a full disk or a failing device, and when two processes meet on it:
// a save that fails answers 0 and the next open shows the last saved state whole (records, values,
// history), never a mix of the two files; refused opens, saves and deletions change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/pair_state.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "testing/child_process.h"
#include "testing/fault_sqlite_vfs.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

const char* kPassword = "f4ult";
const CRect2D kBounds(0, 0, 100, 100);

std::unique_ptr<CElemGeometry> Shape(int32_t type, int i) {
    if (type == 1) return std::make_unique<CGeoPoint>(CPoint2D(3.0 * i, 2.0 * i));
    auto r = std::make_unique<CGeoRegion>();
    r->AddPart({{2.0 * i, 0}, {2.0 * i + 1 + i, 0}, {2.0 * i + 1, 3}});
    return r;
}

CVrRecordset* All(CDatasetVector& d) {
    CVrQueryDef def;
    if (!d.HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
    return d.Query(def);
}

// Adds a record to each dataset, edits record 1 (its geometry too), deletes record 2 and sets values in bulk.
std::string Change(Probe& ds, int round) {
    std::string f;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDatasetAt(i));
        if (!d || !d->Open()) return "a dataset does not open; ";
        CVrRecordset* rs = All(*d);
        if (!rs) return "no query; ";
        std::unique_ptr<CElemGeometry> g = d->HasGeometry() ? Shape(d->GetType(), 10 + round) : nullptr;
        const long id = rs->AddNew(g.get());
        if (id <= 0 || !rs->SetFieldValue(CString("Code"), COleVariant(long(500 + round), VT_I4)) ||
            rs->Update() != id)
            f += "add; ";
        if (!rs->SeekID(1) || !rs->Edit() || !rs->SetFieldValue(CString("Code"), COleVariant(77L, VT_I4)))
            f += "edit; ";
        std::unique_ptr<CElemGeometry> larger = d->HasGeometry() ? Shape(d->GetType(), 20 + round) : nullptr;
        if (larger) rs->SetGeometry(*larger);
        if (rs->Update() <= 0) f += "update; ";
        if (rs->SeekID(2)) rs->Delete();
        d->ReleaseRecordset(rs);
        d->UpdateField(CString("Code"), COleVariant(long(round), VT_I4), CString("[VrID] = 3"));
    }
    return f;
}

std::string StateOf(const std::string& path, std::string& problems) {
    Probe ds;
    if (ds.Open(path.c_str(), 0u, kPassword) != 1) return "the pair does not open";
    const std::string state = dstest::Encode(dstest::State(ds, problems));
    problems += dstest::Leftovers(ds);
    return state;
}

// The child's answer: the save's answer, then the state it tried to save.
struct Attempt {
    int saveAnswer = -1;
    bool closeFailed = false;
    bool faultHit = true;
    std::string changed, failures;
};

Attempt Parse(const std::string& text) {
    Attempt a;
    const size_t bar = text.find('\n');
    if (bar == text.npos || text.size() < 3 || text[0] < '0' || text[0] > '1') {
        a.failures = text;
        return a;
    }
    a.saveAnswer = text[0] - '0';
    a.closeFailed = text[1] == 'c';
    a.faultHit = text[2] == 'h';
    a.changed = text.substr(bar + 1);
    return a;
}

class PairFaults : public testing::Test {
protected:
    void SetUp() override {
        const auto fill = [](Probe&, CKvtDatasetVectorPlus& dataset, const dstest::PlannedDataset& plan) {
            CDatasetVector* d = &dataset;
            ASSERT_TRUE(d->Open() && d->CreateField("Code", dbLong, 4, 0)) << plan.name;
            if (std::string(plan.name) == "hist") {
                ASSERT_EQ(d->RegisterOption(CElemDatasetInfo::kOptSequence), 1);
            }
            CVrRecordset* rs = All(*d);
            ASSERT_TRUE(rs);
            for (int i = 1; i <= 3; ++i) {
                std::unique_ptr<CElemGeometry> g = d->HasGeometry() ? Shape(plan.type, i) : nullptr;
                const long id = rs->AddNew(g.get());
                ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(i), VT_I4)));
                ASSERT_EQ(rs->Update(), id);
            }
            d->ReleaseRecordset(rs);
        };
        dstest::MakePair(path, kPassword, {{"pts", 1}, {"regs", 5}, {"tab", 0}, {"hist", 1}}, fill, kBounds);
        ASSERT_FALSE(HasFatalFailure());
        std::string problems;
        saved = StateOf(path, problems);
        ASSERT_EQ(problems, "");
    }

    // The reopen shows the last saved state or the changed one, whole; the changed one when the save or the
    // close said it succeeded, and the last saved one only when both said they failed. Empty when it does;
    // kept tells which it showed.
    std::string CheckReopen(const Attempt& a, bool* kept = nullptr) {
        std::string problems;
        const std::string now = StateOf(path, problems);
        if (!problems.empty()) return problems;
        if (now != saved && now != a.changed)
            return "the reopen shows\n" + now + "\nneither\n" + saved + "\nnor\n" + a.changed;
        if (now == saved && now != a.changed && (a.saveAnswer == 1 || !a.closeFailed))
            return "changes lost after a save or close that answered success";
        if (kept) *kept = now == saved;
        return "";
    }

    vrtest::TempDir dir;
    const std::string path = dir.file("pair");
    std::string saved;
};

// In a child: runs before, opens the pair, changes it, runs fail (which makes the disk fail), saves and
// closes; hit tells whether the fault was met.
Attempt SaveUnderFault(const std::string& path, const std::function<void()>& before,
                       const std::function<bool()>& fail, const std::function<bool()>& hit) {
    return Parse(vrtest::RunInChild([&]() -> std::string {
        before();
        Probe ds;
        if (ds.Open(path.c_str(), 0u, kPassword) != 1) return "the pair does not open";
        const std::string f = Change(ds, 1);
        if (!f.empty()) return f;
        std::string problems;
        const std::string changed = dstest::Encode(dstest::State(ds, problems));
        if (!problems.empty()) return problems;
        if (!fail()) return "the fault is not in force";
        const int answer = ds.SaveInfo();
        const bool metFault = hit();
        VrGetErrorMsgObj()->Clear();
        ds.Close();
        const bool closeFailed = VrGetErrorMsgObj()->GetErrorCode() == Probe::kErrWriteFailed;
        return std::string(1, char('0' + answer)) + (closeFailed ? "c" : "-") + (metFault ? "h" : "-") +
               "\n" + changed;
    }));
}

TEST_F(PairFaults, ASaveUnderAFileSizeLimitFailsWholeOrSucceedsWhole) {
    struct stat store, database;
    ASSERT_EQ(::stat((path + ".kvt").c_str(), &store), 0);
    ASSERT_EQ(::stat((path + ".kvu").c_str(), &database), 0);
    // From no room at all to room for everything, through limits that let one file or journal grow and
    // not the other.
    const off_t limits[] = {0,
                            database.st_size / 2,
                            database.st_size,
                            database.st_size + 4096,
                            store.st_size / 2,
                            store.st_size,
                            store.st_size + 65536,
                            64 << 20};
    bool failed = false, succeeded = false;
    for (const off_t limit : limits) {
        SCOPED_TRACE(limit);
        const std::string sized = dir.file("sized");
        ASSERT_EQ(
            ::truncate((::close(::open(sized.c_str(), O_CREAT | O_WRONLY, 0600)), sized.c_str()), limit), 0);
        std::unique_ptr<vrtest::FileSizeLimit> held;
        const Attempt a = SaveUnderFault(
            path, [] {},
            [&] {
                held = std::make_unique<vrtest::FileSizeLimit>(sized);
                return held->error().empty();
            },
            [] { return true; });
        ASSERT_EQ(a.failures, "");
        bool kept = false;
        EXPECT_EQ(CheckReopen(a, &kept), "");
        (kept ? failed : succeeded) = true;
        // Each attempt starts from the state the last one left.
        std::string problems;
        saved = StateOf(path, problems);
    }
    EXPECT_TRUE(failed && succeeded);
}

// A store commit that meets a full disk says why (17313 and a log item), and the data source goes on from a
// state it can stand by: either the store kept its changes and a save with room again takes them, or the
// store went back to its last commit and the data source answers as closed; never a store that reads
// nothing while the data source says it is open.
TEST_F(PairFaults, AFailedStoreCommitSaysWhyAndLeavesADataSourceThatRetriesOrIsClosed) {
    for (const int nth : {1, 2, 4, 8}) {
        SCOPED_TRACE(nth);
        const std::string outcome = vrtest::RunInChild([&]() -> std::string {
            vrtest::FaultSqliteVfs vfs;
            Probe ds;
            if (ds.Open(path.c_str(), 0u, kPassword) != 1) return "the pair does not open";
            const std::string f = Change(ds, 1);
            if (!f.empty()) return f;
            VrGetErrorMsgObj()->Clear();
            VrGetLogManageObj()->Clear();
            vfs.FailAt(vrtest::SqliteOp::write, nth, path + ".kvt", SQLITE_FULL, true);
            const int answer = ds.SaveInfo();
            vfs.Reset();
            if (answer != 0) return "met";
            std::string r;
            if (VrGetErrorMsgObj()->GetErrorCode() != Probe::kErrWriteFailed) r += "no error code; ";
            bool logged = false;
            for (const VrLogItem& item : VrGetLogManageObj()->GetItems()) logged |= item.level == 8;
            if (!logged) r += "no log item; ";
            if (ds.IsOpen()) {
                // Still open: the store reads, and a save with room goes through.
                for (int i = 0; i < ds.GetDatasetCount(); ++i) {
                    auto* d = dynamic_cast<CDatasetVector*>(ds.GetDatasetAt(i));
                    if (!d || !d->Open()) r += "a dataset does not open after the failed save; ";
                }
                if (ds.SaveInfo() != 1) {
                    r += "a save with room again failed; ";
                    for (const VrLogItem& item : VrGetLogManageObj()->GetItems()) r += item.text.str() + "|";
                    r += std::to_string(VrGetErrorMsgObj()->GetErrorCode());
                }
                return r + "open";
            }
            if (ds.SaveInfo() != 0 || VrGetErrorMsgObj()->GetErrorCode() != Probe::kErrWriteFailed)
                r += "a closed data source saved or did not say why; ";
            return r + "closed";
        });
        if (outcome == "met") break;  // the save needs fewer writes than that
        EXPECT_TRUE(outcome == "open" || outcome == "closed") << outcome;
        std::string problems;
        const std::string now = StateOf(path, problems);
        EXPECT_EQ(problems, "");
        if (outcome == "closed") {
            EXPECT_EQ(now, saved);
        }
        saved = now;
    }
}

// The file whose calls fail, with its journal.
class PairFaultsOfOneFile : public PairFaults, public testing::WithParamInterface<const char*> {};

TEST_P(PairFaultsOfOneFile, ASaveWhoseWriteSyncTruncateOrDeleteFailsLeavesTheLastSavedState) {
    struct Case {
        vrtest::SqliteOp op;
        int error;
    };
    const Case cases[] = {{vrtest::SqliteOp::write, SQLITE_FULL},
                          {vrtest::SqliteOp::sync, SQLITE_IOERR_FSYNC},
                          {vrtest::SqliteOp::truncate, SQLITE_IOERR_TRUNCATE},
                          {vrtest::SqliteOp::remove, SQLITE_IOERR_DELETE}};
    int failedSaves = 0;
    const char* file = GetParam();
    {
        for (const Case& c : cases) {
            // The first, second, ... call of the kind on the file or its journal fails, and every later one,
            // until the save needs fewer such calls than that.
            for (const int nth : {1, 2, 3, 4, 6, 9, 13, 19, 28, 40, 60}) {
                SCOPED_TRACE(std::string(file) + " op " + std::to_string(int(c.op)) + " call " +
                             std::to_string(nth));
                std::unique_ptr<vrtest::FaultSqliteVfs> vfs;
                const Attempt a = SaveUnderFault(
                    path, [&] { vfs = std::make_unique<vrtest::FaultSqliteVfs>(); },
                    [&] {
                        vfs->FailAt(c.op, nth, path + file, c.error, true);
                        return true;
                    },
                    [&] { return vfs->Failures() > 0; });
                ASSERT_EQ(a.failures, "");
                // A save may meet the fault after the store committed (the journal's clean-up, which the
                // next open finishes), and a close saves again what a failed save left.
                bool kept = false;
                ASSERT_EQ(CheckReopen(a, &kept), "");
                if (kept) ++failedSaves;
                std::string problems;
                saved = StateOf(path, problems);
                if (!a.faultHit) break;
            }
        }
    }
    EXPECT_GT(failedSaves, 0);
}

INSTANTIATE_TEST_SUITE_P(BothFiles, PairFaultsOfOneFile, testing::Values(".kvu", ".kvt"));

// What another process gets beside a pair held open: every open refused with a message, and saves and
// deletions through the refused object answer 0. Empty when all of that holds.
std::string RefusedBeside(const std::string& path) {
    return vrtest::RunInChild([&] {
        std::string out;
        for (const uint32_t options : {0u, uint32_t(Probe::kOptReadOnly), uint32_t(Probe::kOptExclusive)}) {
            VrGetLogManageObj()->Clear();
            Probe other;
            if (other.Open(path.c_str(), options, kPassword) != 0) out += "opened beside the holder; ";
            if (VrGetLogManageObj()->GetItems().empty()) out += "no message; ";
            if (other.SaveInfo() != 0) out += "a save answered 1; ";
            if (other.DeleteDataset("pts") != 0) out += "a delete answered 1; ";
            if (other.CreateDataset("more", 1, 0, kBounds)) out += "a create answered a dataset; ";
        }
        return out;
    });
}

TEST_F(PairFaults, BesideAWriterWithUnsavedChangesAnotherProcessIsRefusedAndNothingIsLost) {
    Probe writer;
    ASSERT_EQ(writer.Open(path.c_str(), 0u, kPassword), 1);
    ASSERT_EQ(Change(writer, 1), "");
    std::string problems;
    const std::string changed = dstest::Encode(dstest::State(writer, problems));
    ASSERT_EQ(problems, "");
    EXPECT_EQ(RefusedBeside(path), "");
    // The writer still holds all it had, saves it, and can delete.
    EXPECT_EQ(dstest::Encode(dstest::State(writer, problems)), changed);
    ASSERT_EQ(writer.DeleteDataset("tab"), 1);
    const std::string kept = dstest::Encode(dstest::State(writer, problems));
    ASSERT_EQ(writer.SaveInfo(), 1);
    EXPECT_EQ(RefusedBeside(path), "");
    writer.Close();
    EXPECT_EQ(StateOf(path, problems), kept);
    EXPECT_EQ(problems, "");
}

TEST_F(PairFaults, BesideAReaderAnotherProcessIsRefusedAndTheReaderChangesNothing) {
    Probe reader;
    ASSERT_EQ(reader.Open(path.c_str(), Probe::kOptReadOnly, kPassword), 1);
    EXPECT_EQ(RefusedBeside(path), "");
    EXPECT_EQ(reader.DeleteDataset("pts"), 0);
    EXPECT_EQ(reader.CreateDataset("more", 1, 0, kBounds), nullptr);
    EXPECT_EQ(reader.SaveInfo(), 0);
    reader.Close();
    std::string problems;
    EXPECT_EQ(StateOf(path, problems), saved);
    EXPECT_EQ(problems, "");
}

}  // namespace
