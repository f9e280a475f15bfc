#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/headers.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"

namespace {

using rstest::Square;

// What the live count, the Index entries and the trees hold, to compare before and after an operation.
struct Held {
    int32_t live = 0, entries = 0;
    std::vector<std::pair<long, long>> index;  // {ID, offset} of each entry
    std::set<LONG> quadTree;
    long rTree = 0;

    bool operator==(const Held&) const = default;
};

void PrintTo(const Held& h, std::ostream* os) {
    *os << "live " << h.live << ", " << h.entries << " entries {";
    for (const auto& e : h.index) *os << " " << e.first << "@" << e.second;
    *os << " }, quad tree {";
    for (LONG entry : h.quadTree) *os << " " << entry;
    *os << " }, R-tree " << h.rTree;
}

Held HeldBy(CKvtDatasetVectorPlus& d) {
    Held h;
    h.live = d.GetLiveCount();
    h.entries = d.GetIndexCount();
    for (long k = 0; k < d.GetIndexCount(); ++k) {
        long id = 0, offset = 0;
        d.GetIDandGeoPos(k, id, offset);
        h.index.push_back({id, offset});
    }
    std::vector<LONG> certain, maybe;
    d.GetQTreeManager().Query(CRect2D(-1e9, 1e9, 1e9, -1e9), certain, maybe);
    h.quadTree.insert(certain.begin(), certain.end());
    h.quadTree.insert(maybe.begin(), maybe.end());
    h.rTree = d.GetRTree().GetCount();
    return h;
}

long LiveEntries(const Held& h) {
    long n = 0;
    for (const auto& e : h.index) n += e.first > 0;
    return n;
}

uint32_t HeaderFlags(CKvtDatasetVectorPlus& d, long offset) {
    uint8_t h[16] = {};
    d.GetGeometryFile()->Seek(offset, CVrssFile::begin);
    EXPECT_EQ(d.GetGeometryFile()->Read(h, sizeof h), sizeof h);
    return uint32_t(h[8]) | uint32_t(h[9]) << 8 | uint32_t(h[10]) << 16 | uint32_t(h[11]) << 24;
}

CRect2D BoundsOf(long id) {
    return Square(10.0 * id, 0, 4)->GetBounds();
}

// A region dataset whose Index is kept in memory as well: records 1 to 3, squares 10 apart, in the R-tree
// after a build, then record 3 deleted.
CKvtDatasetVectorPlus* MakeRegions(rstest::Host& host) {
    CKvtDatasetVectorPlus* d = host.Make("Regions", CElemDatasetInfo::Region);
    if (!d) return nullptr;
    d->Close();
    d->SetIndexInMemory(1);
    EXPECT_TRUE(d->Open());
    for (long id = 1; id <= 3; ++id) {
        auto g = Square(10.0 * id, 0, 4);
        EXPECT_TRUE(d->AppendRecord(id, *g, *g));
    }
    EXPECT_TRUE(d->BuildSpatialIndex(VrSpatialIndexInfo()));
    EXPECT_EQ(d->GetRTree().GetCount(), 3);
    const CRect2D third = BoundsOf(3);
    EXPECT_TRUE(d->DeleteRecord(2, &third));
    return d;
}

struct Operation {
    const char* name;
    bool writesEntry;
    std::function<bool(CKvtDatasetVectorPlus&)> run;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"append", true,
         [](CKvtDatasetVectorPlus& d) {
             auto g = Square(40, 0, 4);
             return d.AppendRecord(4, *g, *g);
         }},
        // IDs 4 and 5 went to adds that failed: their entries are written as deleted ones.
        {"append after skipped IDs", true,
         [](CKvtDatasetVectorPlus& d) {
             auto g = Square(60, 0, 4);
             return d.AppendRecord(6, *g, *g);
         }},
        {"rewrite in place", false,
         [](CKvtDatasetVectorPlus& d) {
             auto g = Square(12, 2, 4);
             const CRect2D old = BoundsOf(1);
             return d.RewriteRecord(0, *g, &old, *g);
         }},
        // A square of more points is a larger record: it moves to the end and its entry follows it.
        {"rewrite that moves", true,
         [](CKvtDatasetVectorPlus& d) {
             auto g = Square(12, 2, 4, 20);
             const CRect2D old = BoundsOf(1);
             return d.RewriteRecord(0, *g, &old, *g);
         }},
        {"delete", true,
         [](CKvtDatasetVectorPlus& d) {
             const CRect2D b = BoundsOf(2);
             return d.DeleteRecord(1, &b);
         }},
        {"restore", true,
         [](CKvtDatasetVectorPlus& d) {
             const CRect2D b = BoundsOf(3);
             return d.RestoreRecord(2, 3, &b);
         }},
    };
    return ops;
}

// Live records, each in one of the trees: the quad tree for records placed since the build, the R-tree for
// the others.
void ExpectAgreeing(const Held& h) {
    EXPECT_EQ(h.live, LiveEntries(h));
    for (LONG entry : h.quadTree) EXPECT_GT(h.index.at(size_t(entry)).first, 0) << entry;
    EXPECT_EQ(long(h.quadTree.size()) + h.rTree, h.live);
}

// Runs check on each operation with a dataset of its own made by MakeRegions.
void ForEachOperation(const std::function<void(const Operation&, CKvtDatasetVectorPlus&)>& check) {
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        vrtest::TempDir dir;
        rstest::Host host(dir);
        CKvtDatasetVectorPlus* d = MakeRegions(host);
        ASSERT_NE(d, nullptr);
        check(op, *d);
    }
}

TEST(DatasetRecords, EachOperationKeepsCountEntriesAndTreesAgreeing) {
    ForEachOperation([](const Operation& op, CKvtDatasetVectorPlus& d) {
        const Held before = HeldBy(d);
        ExpectAgreeing(before);
        EXPECT_EQ(before.live, 2);
        ASSERT_TRUE(op.run(d));
        const Held after = HeldBy(d);
        ExpectAgreeing(after);
        EXPECT_NE(after, before);
    });
}

// An Index that refuses writes (its stream removed under the open dataset): an operation that must write
// an entry answers false and leaves the count, the entries and the trees as they were, and a record that
// had moved is current again where its entry still names it.
TEST(DatasetRecords, ARefusedEntryWriteChangesNothing) {
    ForEachOperation([](const Operation& op, CKvtDatasetVectorPlus& d) {
        const Held before = HeldBy(d);
        const long firstOffset = before.index.at(0).second;
        const uint32_t firstFlags = HeaderFlags(d, firstOffset);
        ASSERT_TRUE(d.GetFolder()->RemoveElement(kvtfmt::kIndexStream));
        EXPECT_EQ(op.run(d), !op.writesEntry);
        if (!op.writesEntry) return;
        EXPECT_EQ(HeldBy(d), before);
        EXPECT_EQ(HeaderFlags(d, firstOffset), firstFlags);
    });
}

}  // namespace
