// A child compacts a worn pair and is killed with SIGKILL: at each file operation of the compaction, and at
// seeded counts of its file operations and SQLite calls. The next open must find the old pair or the new one,
// whole: every dataset answers as before the compaction, and no work folder is left beside the pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "kvt/datasource/testing/dataset_dump.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "platform/element/geo_point.h"
#include "testing/child_process.h"
#include "testing/fault_file_ops.h"
#include "testing/power_loss.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

std::map<std::string, std::string> Dumps(Probe& ds) {
    std::map<std::string, std::string> dumps;
    for (int i = 0; i < ds.GetDatasetCount(); ++i)
        if (auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDatasetAt(i)))
            dumps[d->GetName().str()] = dstest::Dump(*d);
    return dumps;
}

// Points and regions with every third record deleted and every fourth moved, saved.
void MakeWornPair(const std::string& path) {
    const auto wear = [](Probe&, CKvtDatasetVectorPlus& dataset, const dstest::PlannedDataset& plan) {
        CKvtDatasetVectorPlus* d = &dataset;
        const int32_t type = plan.type;
        ASSERT_TRUE(d->CreateField("Code", dbLong, 4, 0));
        CVrRecordset* rs = d->Query(CVrQueryDef());
        ASSERT_NE(rs, nullptr);
        for (int i = 0; i < 60; ++i) {
            std::unique_ptr<CElemGeometry> g = rstest::Sample(type, i % 20);
            ASSERT_GT(rs->AddNew(g.get()), 0);
            ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(i), VT_I4)));
            ASSERT_GT(rs->Update(), 0);
        }
        for (long id = 3; id <= 60; id += 3) {
            ASSERT_TRUE(rs->SeekID(id));
            ASSERT_TRUE(rs->Delete());
        }
        for (long id = 4; id <= 60; id += 12) {
            std::unique_ptr<CElemGeometry> larger = rstest::Sample(type, 30);
            ASSERT_TRUE(rs->SeekID(id));
            ASSERT_TRUE(rs->Edit());
            ASSERT_TRUE(rs->SetGeometry(*larger));
            ASSERT_GT(rs->Update(), 0);
        }
        d->ReleaseAllRecordsets();
    };
    dstest::MakePair(path, "", {{"Points", 1}, {"Regions", 5}}, wear, CRect2D(0, 0, 99, 99));
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

ino_t Inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class CompactionKill : public ::testing::Test {
protected:
    void SetUp() override {
        MakeWornPair(path);
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        before = Dumps(ds);
        ds.Close();
        kvt = vrtest::FileBytes(path + ".kvt");
        kvu = vrtest::FileBytes(path + ".kvu");
    }
    // The pair as it was before any compaction, in files of their own.
    void Restore() {
        WriteFile(path + ".kvt", kvt);
        WriteFile(path + ".kvu", kvu);
        oldInode = Inode(path + ".kvt");
    }
    // Opens what the killed child left: "old" or "new" when it is whole, else what is wrong.
    std::string Reopen() {
        Probe ds;
        if (ds.Open(path.c_str(), 0u, "") != 1) return "the pair does not open";
        if (const std::string problem = dstest::CheckOpenPair(ds); !problem.empty()) return problem;
        if (Dumps(ds) != before) return "the datasets do not answer as before";
        ds.Close();
        if (held->names() != std::vector<std::string>{"city.kvt", "city.kvu"}) return "files left beside";
        return Inode(path + ".kvt") == oldInode ? "old" : "new";
    }

    const std::unique_ptr<vrtest::TempDir> held = vrtest::TempDirInMemory();
    const std::string path = held->file("city");
    std::map<std::string, std::string> before;
    std::string kvt, kvu;
    ino_t oldInode = 0;
};

// The child's compaction: "compacted" when it answered 1.
std::string CompactIn(const std::string& path) {
    Probe ds;
    if (ds.Open(path.c_str(), 0u, "") != 1) return "the pair does not open";
    return ds.Compact(0) == 1 ? "compacted" : "not compacted";
}

TEST_F(CompactionKill, AtEachFileOperationTheOldOrTheNewPairIsWhole) {
    std::set<std::string> seen;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        Restore();
        const std::string ended = vrtest::RunInChild([&] {
            vrtest::FaultFileOps kill;
            kill.KillAt(nth);
            const std::string result = CompactIn(path);
            return result + " after " + std::to_string(kill.AllCalls());
        });
        const std::string state = Reopen();
        EXPECT_TRUE(state == "old" || state == "new") << state;
        seen.insert(state);
        if (ended.rfind("compacted ", 0) == 0) {
            EXPECT_EQ(state, "new");
            break;
        }
        ASSERT_LT(nth, 400) << ended;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// Kills at seeded counts of the file operations and SQLite calls of the compaction, after the open.
TEST_F(CompactionKill, AtRandomMomentsTheOldOrTheNewPairIsWhole) {
    Restore();
    // The compaction's count of calls.
    const std::string whole = vrtest::RunInChild([&] {
        vrtest::PowerLoss counter;
        Probe ds;
        if (ds.Open(path.c_str(), 0u, "") != 1) return std::string("the pair does not open");
        const int opened = counter.Calls();
        return ds.Compact(0) == 1 ? std::to_string(counter.Calls() - opened) : std::string("not compacted");
    });
    const int span = std::atoi(whole.c_str());
    ASSERT_GT(span, 0) << whole;
    std::mt19937 random(20261219);
    std::map<std::string, int> seen;
    for (int kill = 0; kill < 24; ++kill) {
        const int calls = 1 + int(random() % unsigned(span));
        SCOPED_TRACE(calls);
        Restore();
        const std::string ended = vrtest::RunInChild([&] {
            vrtest::PowerLoss counter;
            Probe ds;
            if (ds.Open(path.c_str(), 0u, "") != 1) return std::string("the pair does not open");
            counter.KillAtCall(calls);
            ds.Compact(0);
            return std::string("not killed");
        });
        EXPECT_NE(ended.find("status 9"), std::string::npos) << ended;
        const std::string state = Reopen();
        EXPECT_TRUE(state == "old" || state == "new") << state;
        ++seen[state];
    }
    // The kills reach from the start of the compaction to its end.
    EXPECT_GT(seen["old"], 0);
    EXPECT_GT(seen["new"], 0);
}

}  // namespace
