// A child drives a protected pair through the whole engine and is killed with SIGKILL at random moments:
// records are added, edited, deleted and restored, records of a dataset with history are edited and
// retired, values are set in bulk, fields are made and dropped, attribute and spatial indexes are built and
// dropped, datasets are made, renamed, emptied and deleted, the pair is compacted, and it is saved and closed
// at random. Each next child's open is the reopen: every listed dataset must open with its table, rows and
// records agreeing, no table, folder or row may be left that no dataset owns, and what it holds must be the
// state of the last save, or of the save the kill fell in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvt/datasource/testing/crash_harness.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/pair_state.h"
#include "kvt/datasource/testing/undo_rows.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/edit_journal.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_query.h"
#include "platform/dao/recordset.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/storage/folder.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "testing/temp_dir.h"

using dstest::Decode;
using dstest::Encode;
using dstest::PairState;
using dstest::Probe;
using dstest::Report;

namespace {

const char* kPassword = "wh0le";
const CRect2D kBounds(0, 0, 100, 100);
// The datasets the run starts with; the one with history keeps every version of its records.
const std::vector<dstest::PlannedDataset> kStart = {
    {"pts", 1}, {"lines", 3}, {"regs", 5}, {"tab", 0}, {"hist", 1}};
const char* kHistory = "hist";
// The "op" report of a compaction, which names no dataset.
const char* kCompaction = "*compaction";
// Kinds of the datasets the run makes: records are kept in those of the first four.
const int32_t kMadeTypes[] = {0, 1, 3, 5, 4, 139};
// The kills fall among this many file operations and SQLite calls after the child's open (about a tenth of a
// second of its work).
const int kEngineCalls = 1200;

std::unique_ptr<CElemGeometry> MakeGeometry(int32_t type, unsigned value) {
    const double x = value % 90, y = (value / 90) % 90;
    // From 1 to 8 points a side, so that an edit is smaller or larger than the record it replaces.
    const int n = 1 + int(value % 8);
    if (type == 1) return std::make_unique<CGeoPoint>(CPoint2D(x, y));
    std::vector<CPoint2D> points;
    for (int i = 0; i <= n; ++i) points.emplace_back(x + 5.0 * i / n, y + (i % 2));
    if (type == 3) {
        auto line = std::make_unique<CGeoLine>();
        line->AddPart(points);
        return line;
    }
    for (int i = 0; i < n; ++i) points.emplace_back(x + 5, y + 1 + 4.0 * i / n);
    points.emplace_back(x, y + 5);
    auto region = std::make_unique<CGeoRegion>();
    region->AddPart(points);
    return region;
}

struct Child {
    Probe ds;
    std::mt19937 random;
    int fd;
    dstest::UndoRows undo;
    // Live and deleted record IDs of each dataset with records, as this child saw them.
    std::map<std::string, std::vector<long>> live, deleted;

    Child(unsigned seed, int fd, const std::string& undoPath) : random(seed), fd(fd), undo(undoPath) {}

    PairState Checked() {
        std::string problems;
        PairState state = dstest::State(ds, problems);
        if (!problems.empty()) Report(fd, "fault", problems);
        return state;
    }
    // Reads the IDs of the records of every dataset with records.
    void LearnIDs() {
        live.clear();
        deleted.clear();
        for (int i = 0; i < ds.GetDatasetCount(); ++i) {
            auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDatasetAt(i));
            if (!d || d->GetType() > 5 || d->GetType() == 4 || !d->Open()) continue;
            CVrQueryDef def;
            def.m_nOptions = CVrQueryDef::Attribute;
            if (CVrRecordset* rs = d->Query(def)) {
                std::vector<long>& ids = live[d->GetName().str()];
                for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ids.push_back(rs->GetID());
                d->ReleaseRecordset(rs);
            }
        }
    }
    void Save() {
        Report(fd, "want", Encode(Checked()));
        if (ds.SaveInfo()) Report(fd, "done", Encode(Checked()));
    }
    std::string Pick(const std::vector<std::string>& names) { return names[random() % names.size()]; }

    // One change of records, left unsaved.
    void ChangeRecords() {
        std::vector<std::string> names;
        for (const auto& entry : live) names.push_back(entry.first);
        if (names.empty()) return;
        const std::string name = Pick(names);
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(name.c_str()));
        if (!d || !d->Open()) return;
        std::vector<long>& ids = live[name];
        std::vector<long>& gone = deleted[name];
        const unsigned op = random() % 10, value = random();
        CVrQueryDef def;
        if (!d->HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
        CVrRecordset* rs = d->Query(def);
        if (!rs) return;
        const bool history = name == kHistory;
        Report(fd, "step", name + " " + std::to_string(op) + " " + std::to_string(value % 1000));
        if (op < 3 && ids.size() < 25) {
            std::unique_ptr<CElemGeometry> g = d->HasGeometry() ? MakeGeometry(d->GetType(), value) : nullptr;
            const long id = rs->AddNew(g.get());
            if (id > 0 && rs->SetFieldValue(CString("Code"), COleVariant(long(value % 1000), VT_I4)) &&
                rs->Update() == id)
                ids.push_back(id);
        } else if (op < 6 && !ids.empty() && rs->SeekID(ids[value % ids.size()]) && rs->Edit()) {
            rs->SetFieldValue(CString("Code"), COleVariant(long(value % 1000), VT_I4));
            std::unique_ptr<CElemGeometry> g =
                d->HasGeometry() ? MakeGeometry(d->GetType(), value / 7) : nullptr;
            if (g && op == 5) rs->SetGeometry(*g);
            // A stored edit of a record with history appends its old version under the next ID.
            if (rs->Update() > 0 && history) LearnLater();
        } else if (op == 6 && !ids.empty()) {
            const size_t at = value % ids.size();
            const long id = ids[at];
            if (rs->SeekID(id) && (history || undo.Keep(*rs, name, id - 1)) && rs->Delete()) {
                ids.erase(ids.begin() + long(at));
                if (!history) gone.push_back(id);
            }
        } else if (op == 7 && !gone.empty()) {
            d->ReleaseRecordset(rs);
            rs = nullptr;
            const size_t at = value % gone.size();
            if (undo.Restore(*d, gone[at])) {
                Report(fd, "step", "restored");
                ids.push_back(gone[at]);
                gone.erase(gone.begin() + long(at));
            }
        } else if (op == 8 && !history) {
            CString filter;
            filter.Format("[VrID] Mod 3 = %u", value % 3);
            d->UpdateField(CString("Code"), COleVariant(long(value % 1000), VT_I4), filter);
        }
        if (rs) d->ReleaseRecordset(rs);
    }
    // The IDs of the history dataset are read again before its next change.
    void LearnLater() { m_relearn = true; }

    // One change of the pair's make-up, saved at once: the kill may fall in it, before its result is known.
    void ChangeMakeUp(int step) {
        const std::vector<std::string> names = [&] {
            std::vector<std::string> out;
            for (int i = 0; i < ds.GetDatasetCount(); ++i) out.push_back(ds.GetDatasetAt(i)->GetName().str());
            return out;
        }();
        const unsigned op = random() % 9;
        Report(fd, "step", "make-up " + std::to_string(op));
        std::string target;
        if (op == 8) {
            // Compaction writes every dataset afresh with its spatial index built: what it holds stays.
            Report(fd, "op", kCompaction);
            const int answer = ds.Compact(0);
            Report(fd, "step",
                   "compaction " + std::to_string(answer) + " error " +
                       std::to_string(VrGetErrorMsgObj()->GetErrorCode()));
            if (answer) Report(fd, "done", Encode(Checked()));
            LearnIDs();
            return;
        }
        if (op == 0 && names.size() < 9) {
            target = "m" + std::to_string(step) + "_" + std::to_string(random() % 1000);
            Report(fd, "op", target);
            const int32_t type = kMadeTypes[random() % std::size(kMadeTypes)];
            CDatasetVector* d = ds.CreateDataset(target.c_str(), type, 0, kBounds);
            if (d) d->CreateField("Code", dbLong, 4, 0);
        } else if (op == 1 && names.size() > 5) {
            target = Pick(names);
            if (target == kHistory) return;
            Report(fd, "op", target);
            ds.DeleteDataset(target.c_str());
        } else {
            target = Pick(names);
            auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(target.c_str()));
            if (!d || !d->Open()) return;
            const std::string renamed = "r" + std::to_string(step) + "_" + std::to_string(random() % 1000);
            Report(fd, "op", op == 7 ? target + "/" + renamed : target);
            if (op == 2) {
                d->CreateField(CString("Extra") + std::to_string(step % 3).c_str(), dbText, 12, 0);
            } else if (op == 3) {
                CVrFieldInfos fields;
                d->GetFieldInfos(fields, 1, CVrQueryDef::Primary);
                for (const CVrFieldInfo& f : fields)
                    if (f.m_strName.str().rfind("Extra", 0) == 0) {
                        d->DeleteField(f.m_strName);
                        break;
                    }
            } else if (op == 4) {
                if (!d->CreateIndex("Code", "ByCode")) d->DropIndex("ByCode");
            } else if (op == 5 && d->HasGeometry()) {
                if (d->IsSpatialIndexDirty()) {
                    // What is checked is the pair the crash leaves, whatever the build answered.
                    (void)d->BuildSpatialIndex(VrSpatialIndexInfo());
                } else {
                    d->DropSpatialIndex();
                }
            } else if (op == 6 && target != kHistory && random() % 3 == 0) {
                d->Truncate();
            } else if (op == 7 && target != kHistory) {
                d->Rename(renamed.c_str());
            } else {
                return;
            }
        }
        undo.Forget(target);
        if (ds.SaveInfo()) Report(fd, "done", Encode(Checked()));
        LearnIDs();
    }

    [[noreturn]] void Run(const std::string& path) {
        if (ds.Open(path.c_str(), 0u, kPassword) != 1) {
            Report(fd, "check", "the pair does not open");
            _exit(2);
        }
        std::string problems;
        const PairState opened = dstest::State(ds, problems);
        problems += dstest::Leftovers(ds);
        Report(fd, "list", Encode(opened));
        Report(fd, "check", problems);
        Report(fd, "done", Encode(opened));
        LearnIDs();
        for (int step = 0; step < 300; ++step) {
            if (m_relearn) {
                LearnIDs();
                m_relearn = false;
            }
            const unsigned op = random() % 20;
            if (op < 13) {
                ChangeRecords();
            } else if (op < 17) {
                Save();
            } else if (op < 19) {
                Save();
                ChangeMakeUp(step);
            } else {
                // Closing saves; the reopen must show what the close committed.
                const std::string want = Encode(Checked());
                Report(fd, "want", want);
                ds.Close();
                if (ds.Open(path.c_str(), 0u, kPassword) != 1) {
                    Report(fd, "fault", "the closed pair does not open again");
                    _exit(2);
                }
                const std::string reopened = Encode(Checked());
                if (reopened != want) Report(fd, "fault", "the reopen after a close shows " + reopened);
                Report(fd, "done", reopened);
                LearnIDs();
            }
        }
        _exit(0);
    }

private:
    bool m_relearn = false;
};

// A state without whether each spatial index needs a build, which a compaction may change.
std::string WithoutSpatialState(std::string state) {
    for (size_t at = 0; (at = state.find(" spatial ", at)) != state.npos;) state.erase(at + 9, 1), at += 9;
    return state;
}

// Whether the reopened state is one the killed child may have committed: its last save, the save the kill
// fell in, or, when the kill fell in a change of the make-up, the last save with any state of the dataset
// changed (which the reopen's checks have found sound), or with the spatial indexes a compaction built.
bool Committed(const PairState& now, const dstest::Reports& before) {
    if (Encode(now) == before.done || (!before.want.empty() && Encode(now) == before.want)) return true;
    if (before.op.empty()) return false;
    if (before.op == kCompaction) return WithoutSpatialState(Encode(now)) == WithoutSpatialState(before.done);
    // The dataset changed, or both names of a renamed one ("old/new").
    PairState a = now, b = Decode(before.done);
    const size_t slash = before.op.find('/');
    for (const std::string& name : {before.op.substr(0, slash),
                                    slash == before.op.npos ? std::string() : before.op.substr(slash + 1)}) {
        a.erase(name);
        b.erase(name);
    }
    return a == b;
}

void KillAtRandomMoments(int kills, unsigned seed) {
    const std::unique_ptr<vrtest::TempDir> held = vrtest::TempDirInMemory();
    const vrtest::TempDir& dir = *held;
    const std::string path = dir.file("engine");
    const auto start = [](Probe&, CKvtDatasetVectorPlus& d, const dstest::PlannedDataset& plan) {
        ASSERT_TRUE(d.Open() && d.CreateField("Code", dbLong, 4, 0)) << plan.name;
        if (std::string(plan.name) == kHistory) {
            ASSERT_EQ(d.RegisterOption(CElemDatasetInfo::kOptSequence), 1);
        }
    };
    dstest::MakePair(path, kPassword, kStart, start, kBounds);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    dstest::Reports before;
    std::string steps;
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
        std::string problems;
        before.done = Encode(dstest::State(ds, problems));
        ASSERT_EQ(problems, "");
    }
    std::mt19937 random(seed);
    for (int round = 0; round <= kills; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        const int calls = round < kills ? 1 + int(random() % kEngineCalls) : 0;
        dstest::RunUntilKilled(
            [&](int fd) { Child(seed * 1000 + unsigned(round), fd, dir.file("undo.kvu")).Run(path); }, calls,
            text);
        if (testing::Test::HasFatalFailure()) return;

        const dstest::Reports opened = dstest::Parse(text);
        ASSERT_TRUE(opened.checked) << text;
        ASSERT_EQ(opened.check, "");
        const PairState now = Decode(opened.list);
        EXPECT_TRUE(Committed(now, before)) << opened.list << "\nis neither\n"
                                            << before.done << "\nnor\n"
                                            << before.want << "\n(op " << before.op << ")\n"
                                            << steps;
        EXPECT_EQ(opened.faults, "");
        before = opened;
        steps = text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
    }
}

}  // namespace

// 60 kills in all, in three runs that ctest can take side by side.
class EngineCrash : public testing::TestWithParam<unsigned> {};

TEST_P(EngineCrash, KilledAtRandomMomentsThePairOpensInTheStateOfASave) {
    KillAtRandomMoments(20, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ThreeRuns, EngineCrash, testing::Values(3u, 5u, 9u));
