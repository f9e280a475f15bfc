// A child drives a protected pair through the public API and is killed with SIGKILL at random moments,
// also under a lowered file size limit. Each next child's open is the reopen: it must open, every listed
// dataset must open with its table and described fields, no described table may be left that no dataset
// owns, and the list must be one the killed child saw committed. A second driver adds, edits, deletes and
// updates records in bulk and saves at random: each reopen must show exactly the records and values of the
// last save, or of the save the kill fell in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvt/datasource/testing/crash_harness.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/engine/vr_recordset.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

using dstest::Parse;
using dstest::Probe;
using dstest::Report;
using dstest::Reports;
using dstest::RunUntilKilled;

namespace {

const CRect2D kBounds(0, 0, 100, 100);
const char* kPassword = "k1ll";
const int32_t kTypes[] = {0, 1, 3, 4, 5, 6, 139};
// The kills fall among this many file operations and SQLite calls after the child's open (some tens of
// milliseconds of its work).
const int kRecordCalls = 1600, kMakeUpCalls = 1000;

std::string Join(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + ",";
    return out;
}

std::set<std::string> Listed(CVrDataSource& ds) {
    std::set<std::string> names;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) names.insert(ds.GetDatasetAt(i)->GetName().str());
    return names;
}

// The child: opens and checks the pair, then creates datasets with fields, renames, truncates, deletes and
// saves at random. Before an operation it reports the list it would leave ("want"), after a success the
// list it left ("done").
[[noreturn]] void Drive(const std::string& path, unsigned seed, int fd, bool limited) {
    Probe ds;
    if (ds.Open(path.c_str(), 0u, kPassword) != 1) {
        Report(fd, "check", "the pair does not open");
        _exit(2);
    }
    Report(fd, "list", Join(Listed(ds)));
    Report(fd, "check", dstest::CheckOpenPair(ds));
    std::unique_ptr<vrtest::FileSizeLimit> limit;
    if (limited) limit = std::make_unique<vrtest::FileSizeLimit>(path + ".kvt");
    Report(fd, "done", Join(Listed(ds)));
    std::mt19937 random(seed);
    for (int step = 0; step < 400; ++step) {
        const std::set<std::string> names = Listed(ds);
        const std::vector<std::string> list(names.begin(), names.end());
        const std::string some = list.empty() ? "" : list[random() % list.size()];
        CString fresh;
        fresh.Format("d%u_%d", seed, step);
        // Between 3 and 8 datasets, so that each reopen's check stays short.
        const unsigned op = list.size() < 3 ? 0 : list.size() > 8 ? 3 : random() % 5;
        std::set<std::string> want = names;
        int ok = 0;
        if (op == 0) {
            want.insert(fresh.str());
            Report(fd, "want", Join(want));
            CDatasetVector* d = ds.CreateDataset(fresh, kTypes[random() % std::size(kTypes)], 0, kBounds);
            if (!d) continue;
            Report(fd, "done", Join(Listed(ds)));
            ok = d->CreateField("Name", dbText, 20, 0) && d->CreateField("Size", dbDouble, 8, 0) &&
                 ds.SaveInfo();
        } else if (op == 1) {
            want.erase(some);
            want.insert(fresh.str());
            Report(fd, "want", Join(want));
            ok = ds.GetDataset(some.c_str())->Rename(fresh);
        } else if (op == 2) {
            Report(fd, "want", Join(want));
            CVrDataset* d = ds.GetDataset(some.c_str());
            ok = d->Open() && static_cast<CDatasetVector*>(d)->Truncate();
            d->Close();
        } else if (op == 3) {
            want.erase(some);
            Report(fd, "want", Join(want));
            ok = ds.DeleteDataset(some.c_str());
        } else {
            Report(fd, "want", Join(want));
            ok = ds.SaveInfo();
        }
        if (ok) Report(fd, "done", Join(Listed(ds)));
    }
    _exit(0);
}

// --- Records ---

const char* kRecordSets[] = {"pts", "regs"};

std::unique_ptr<CElemGeometry> RecordGeometry(int32_t type, unsigned value) {
    const double x = value % 90, y = (value / 90) % 90;
    if (type == 1) return std::make_unique<CGeoPoint>(CPoint2D(x, y));
    // Sides of 1 to 8 points, so that edits are smaller or larger than the record they replace.
    auto r = std::make_unique<CGeoRegion>();
    std::vector<CPoint2D> ring;
    const int n = 1 + int(value % 8);
    for (int i = 0; i < n; ++i) ring.emplace_back(x + 5.0 * i / n, y);
    for (int i = 0; i < n; ++i) ring.emplace_back(x + 5, y + 5.0 * i / n);
    ring.emplace_back(x, y + 5);
    r->AddPart(ring);
    return r;
}

CVrRecordset* QueryRecords(CDatasetVector& d) {
    CVrQueryDef def;
    return d.Query(def);
}

// What the records of both datasets are: IDs, counts and geometry, then IDs and values, each as one line.
std::pair<std::string, std::string> RecordState(CVrDataSource& ds, std::vector<std::vector<long>>* ids) {
    std::ostringstream shape, values;
    for (size_t k = 0; k < std::size(kRecordSets); ++k) {
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset(kRecordSets[k]));
        if (!d || !d->Open()) return {"unopened", ""};
        CVrRecordset* rs = QueryRecords(*d);
        if (!rs) return {"unqueried", ""};
        shape << kRecordSets[k] << " n=" << d->GetObjectCount() << ":";
        values << kRecordSets[k] << ":";
        if (ids) (*ids)[k].clear();
        CElemGeometry* g = nullptr;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            std::vector<uint8_t> bytes;
            if (rs->GetGeometry(g)) g->AppendData(bytes);
            uint64_t hash = 1469598103934665603ull;
            for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
            COleVariant code;
            rs->GetFieldValue(CString("Code"), code);
            shape << " " << rs->GetID() << "/" << std::hex << hash << std::dec;
            values << " " << rs->GetID() << "=" << (code.vt == VT_I4 ? code.lVal : -1);
            if (ids) (*ids)[k].push_back(rs->GetID());
        }
        delete g;
        d->ReleaseRecordset(rs);
        shape << ";";
        values << "; ";
    }
    return {shape.str(), values.str()};
}

std::string Joined(const std::pair<std::string, std::string>& state) {
    return state.first + "|" + state.second;
}

// The child of the records run: reports the state it opened ("list"), then adds, edits and saves at
// random; before a save it reports the state it would leave ("want"), after a successful one "done".
[[noreturn]] void DriveRecords(const std::string& path, unsigned seed, int fd) {
    Probe ds;
    if (ds.Open(path.c_str(), 0u, kPassword) != 1) {
        Report(fd, "check", "the pair does not open");
        _exit(2);
    }
    std::vector<std::vector<long>> ids(std::size(kRecordSets));
    const auto opened = RecordState(ds, &ids);
    Report(fd, "list", Joined(opened));
    Report(fd, "check", "");
    Report(fd, "done", Joined(opened));
    std::mt19937 random(seed);
    for (int step = 0; step < 400; ++step) {
        const size_t k = random() % std::size(kRecordSets);
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset(kRecordSets[k]));
        CVrRecordset* rs = QueryRecords(*d);
        const unsigned op = random() % 8, value = random();
        std::vector<long>& live = ids[k];
        if (op < 2 && live.size() < 30) {
            std::unique_ptr<CElemGeometry> g = RecordGeometry(d->GetType(), value);
            const long id = rs->AddNew(g.get());
            if (id > 0 && rs->SetFieldValue(CString("Code"), COleVariant(long(value % 1000), VT_I4)) &&
                rs->Update() == id)
                live.push_back(id);
        } else if (op < 4 && !live.empty() && rs->SeekID(live[value % live.size()]) && rs->Edit()) {
            std::unique_ptr<CElemGeometry> g = RecordGeometry(d->GetType(), value / 7);
            rs->SetFieldValue(CString("Code"), COleVariant(long(value % 1000), VT_I4));
            if (op == 3) rs->SetGeometry(*g);
            rs->Update();
        } else if (op == 4 && !live.empty()) {
            const size_t at = value % live.size();
            if (rs->SeekID(live[at]) && rs->Delete()) live.erase(live.begin() + long(at));
        } else if (op == 5) {
            CString filter;
            filter.Format("[VrID] %% 3 = %u", value % 3);
            d->UpdateField(CString("Code"), COleVariant(long(value % 1000), VT_I4), filter);
        } else if (op >= 6) {
            d->ReleaseRecordset(rs);
            rs = nullptr;
            Report(fd, "want", Joined(RecordState(ds, nullptr)));
            if (ds.SaveInfo()) Report(fd, "done", Joined(RecordState(ds, nullptr)));
        }
        if (rs) d->ReleaseRecordset(rs);
    }
    _exit(0);
}

void KillRecordsAtRandomMoments(int kills, unsigned seed) {
    const std::unique_ptr<vrtest::TempDir> held = vrtest::TempDirInMemory();
    const vrtest::TempDir& dir = *held;

    const std::string path = dir.file("records");
    dstest::MakePair(path, kPassword, {{kRecordSets[0], 1}, {kRecordSets[1], 5}});
    std::string last;
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
        for (const char* name : kRecordSets) {
            auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset(name));
            ASSERT_TRUE(d && d->Open() && d->CreateField("Code", dbLong, 4, 0));
        }
        ASSERT_TRUE(ds.SaveInfo());
        last = Joined(RecordState(ds, nullptr));
    }
    std::mt19937 random(seed);
    Reports previous;
    previous.done = last;
    for (int round = 0; round <= kills; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        const int calls = round < kills ? 1 + int(random() % kRecordCalls) : 0;
        RunUntilKilled([&](int fd) { DriveRecords(path, seed * 1000 + unsigned(round), fd); }, calls, text);
        if (testing::Test::HasFatalFailure()) return;

        const Reports now = Parse(text);
        ASSERT_TRUE(now.checked) << text;
        ASSERT_EQ(now.check, "");
        // Records, their geometry, values and the counts are those of the last save or of the save the kill
        // fell in, whole.
        EXPECT_TRUE(now.list == previous.done || (!previous.want.empty() && now.list == previous.want))
            << now.list << "\nis neither\n"
            << previous.done << "\nnor\n"
            << previous.want;
        previous = now;
    }
}

void KillAtRandomMoments(bool limited, int kills, unsigned seed) {
    const std::unique_ptr<vrtest::TempDir> held = vrtest::TempDirInMemory();
    const vrtest::TempDir& dir = *held;

    const std::string path = dir.file("crash");
    dstest::MakePair(path, kPassword, {{"first", 4}});
    std::mt19937 random(seed);
    Reports last;
    last.done = "first,";
    for (int round = 0; round <= kills; ++round) {
        SCOPED_TRACE(round);
        // The kill falls among the operations, once the child has opened and checked the pair.
        std::string text;
        const int calls = round < kills ? 1 + int(random() % kMakeUpCalls) : 0;
        RunUntilKilled([&](int fd) { Drive(path, seed * 1000 + unsigned(round), fd, limited); }, calls, text);
        if (testing::Test::HasFatalFailure()) return;

        const Reports now = Parse(text);
        ASSERT_TRUE(now.checked) << text;
        ASSERT_EQ(now.check, "");
        // The reopened list is the last one committed, or the one of the operation the kill fell in.
        EXPECT_TRUE(now.list == last.done || now.list == last.want)
            << now.list << " is neither " << last.done << " nor " << last.want;
        last = now;
    }
}

}  // namespace

// 50 kills in all, in two runs that ctest can take side by side.
class DataSourceCrash : public testing::TestWithParam<unsigned> {};

TEST_P(DataSourceCrash, KilledAtRandomMomentsThePairOpensInACommittedState) {
    KillAtRandomMoments(false, 25, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TwoRuns, DataSourceCrash, testing::Values(11u, 13u));

TEST(DataSourceCrashUnderLimit, KilledUnderAFileSizeLimitThePairOpensInACommittedState) {
    KillAtRandomMoments(true, 12, 7);
}

TEST(DataSourceCrashRecords, KilledWhileAddingAndEditingTheRecordsAreThoseOfASave) {
    KillRecordsAtRandomMoments(25, 17);
}
