/*
 * Checks the recordset object below the level of navigation: its packed state flags, the filter
 * bitmap with its sizing, bounds, growth and searches, the open test, and the placing of the
 * attribute cursor on an ID. The bitmap tests call InitSpatialFilterFlag themselves and then work
 * on single positions, so they need no opened recordset. The tests of opening and seeking go
 * through Create. Expected sizes follow from steps of 10,000 positions plus one spare byte.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/toolkit/error_msg.h"

namespace {

using rstest::Host;
using rstest::Probe;

// The flags and the edit mode share one state word, so setting or clearing one must leave the
// others as they were.
TEST(RecordsetObject, StateWordBitsStandApart) {
    Probe r;
    EXPECT_EQ(r.GetSendMessageToSurvey(), 0u);
    r.SetNeedReadNodeColor(1);
    EXPECT_NE(r.GetNeedReadNodeColor(), 0u);
    EXPECT_EQ(r.GetSendMessageToSurvey(), 0u);
    r.SetFirstChanged(1);
    // The getter returns the bit in its place and not 1: 256 here, 65536 for the survey flag.
    // Callers should compare with 0. The edit mode, by contrast, comes back as the plain number
    // that was set.
    EXPECT_EQ(r.GetFirstChanged(), 256u);
    r.SetEditMode(3);
    EXPECT_EQ(r.GetEditMode(), 3);
    EXPECT_EQ(r.GetFirstChanged(), 256u);
    EXPECT_NE(r.GetNeedReadNodeColor(), 0u);
    r.SetSendMessageToSurvey(1);
    EXPECT_EQ(r.GetSendMessageToSurvey(), 65536u);
    r.SetFirstChanged(0);
    EXPECT_EQ(r.GetFirstChanged(), 0u);
    EXPECT_EQ(r.GetEditMode(), 3);
}

TEST(RecordsetObject, FixtureMakesEveryMainType) {
    vrtest::TempDir dir;
    Host host(dir);
    host.MakeAll();
    // Looks up by name what MakeAll created. The assertion stops at the first missing dataset,
    // before its type is read.
    for (const rstest::DatasetKind& k : rstest::MainKinds()) {
        CKvtDatasetVectorPlus* d = host.Get(k.name);
        ASSERT_NE(d, nullptr) << k.name;
        EXPECT_EQ(d->GetType(), k.type);
    }
}

TEST(RecordsetObject, ChangeNotificationComesFromTheDataSource) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("P", CElemDatasetInfo::Point);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Probe(d).GetSendMessageToSurvey(), 0u);
    // The option is set between two constructions on the same dataset. The second recordset sees
    // it, while one without a dataset has no data source to ask and stays at 0.
    host.SetOptionsWord(CVrDataSource::kOptNotify);
    EXPECT_NE(Probe(d).GetSendMessageToSurvey(), 0u);
    EXPECT_EQ(Probe().GetSendMessageToSurvey(), 0u);
}

// Bitmap capacity by index entries: a positive multiple of 10000 is kept, anything else rounds up.
TEST(RecordsetObject, BitmapCapacityFollowsTheIndexEntries) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("P", CElemDatasetInfo::Point);
    ASSERT_NE(d, nullptr);
    const struct {
        long entries;
        int32_t bytes;
    } cases[] = {{0, 1251}, {10000, 1251}, {10001, 2501}};
    // Kept outside the loop because the index only grows: a case adds just the entries still
    // lacking. The cases must therefore stay in ascending order.
    long written = 0;
    for (const auto& c : cases) {
        for (; written < c.entries; ++written) {
            long id = written + 1;
            EXPECT_TRUE(d->AddNewIDandPos(id, 16));
        }
        Probe r(d);
        r.Define(CVrQueryDef());
        ASSERT_TRUE(r.InitSpatialFilterFlag());
        EXPECT_EQ(r.FilterLength(), c.bytes) << c.entries;
    }
}

TEST(RecordsetObject, BitmapOperationsStayInsideTheBuffer) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("P", CElemDatasetInfo::Point);
    Probe r(d);
    EXPECT_EQ(r.SetSpatialFilterFlag(0, 1), 0);  // no bitmap yet
    ASSERT_TRUE(r.InitSpatialFilterFlag());
    // The dataset is empty, so the bitmap has 1251 bytes or 10008 bits, and 10007 is the last
    // position that can be set.
    EXPECT_EQ(r.SetSpatialFilterFlag(10007, 1), 1);  // the spare byte
    EXPECT_EQ(r.GetSpatialFilterFlag(10007), 1);
    EXPECT_EQ(r.SetSpatialFilterFlag(10008, 1), 0);
    EXPECT_EQ(r.GetSpatialFilterFlag(10008), 0);
    EXPECT_EQ(r.SetSpatialFilterFlag(-1, 1), 0);
    EXPECT_EQ(r.GetSpatialFilterFlag(-1), 0);
    EXPECT_EQ(r.SetSpatialFilterFlag(10007, 0), 1);
    EXPECT_EQ(r.GetSpatialFilterFlag(10007), 0);
}

// The searches of the bitmap answer as a bit-by-bit scan: over sparse and dense bits, in the last
// bytes (the buffer is no whole number of words), and for ranges that pass either end.
TEST(RecordsetObject, BitmapSearchesAnswerAsABitByBitScan) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("P", CElemDatasetInfo::Point);
    // The fixed seed gives the same bits and ranges in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int density : {0, 1, 50, 4000}) {  // set bits in 10,000
        SCOPED_TRACE(density);
        Probe r(d);
        ASSERT_TRUE(r.InitSpatialFilterFlag());
        const long bits = long(r.FilterLength()) * 8;
        // 10008 bits are 156 words of 64 and 24 bits more. Without such a remainder the partial
        // last word would go untested.
        ASSERT_NE(bits % 64, 0);
        std::vector<bool> set(size_t(bits), false);
        // Bits are drawn at random, but the last three are set at any density above 0, so the tail
        // has something to find. Density 0 leaves the bitmap empty.
        for (long p = 0; p < bits; ++p)
            if (long(random() % 10000) < density || (density > 0 && p >= bits - 3)) {
                set[size_t(p)] = true;
                ASSERT_TRUE(r.SetSpatialFilterFlag(p, 1));
            }
        // The plain scan that serves as reference: both ends are inclusive, the range is cut to
        // the bitmap, and -1 means that nothing was found.
        const auto next = [&](long from, long last) {
            for (long p = std::max(from, 0L); p <= std::min(last, bits - 1); ++p)
                if (set[size_t(p)]) return p;
            return -1L;
        };
        const auto prev = [&](long from, long first) {
            for (long p = std::min(from, bits - 1); p >= std::max(first, 0L); --p)
                if (set[size_t(p)]) return p;
            return -1L;
        };
        // Fixed edge cases: ranges wholly before or after the bitmap, ranges that overlap an end,
        // the last bit alone, an empty range (64 to 63) and one that starts just inside a word.
        std::vector<std::pair<long, long>> ranges = {
            {-5, -1},          {-70, 63}, {0, bits + 100}, {bits - 70, bits - 1}, {bits - 1, bits - 1},
            {bits, bits + 64}, {64, 63},  {65, 127}};
        for (int i = 0; i < 400; ++i) {
            // Starts run from -20 to 19 past the last valid position plus one, so some random
            // ranges pass either end too.
            const long a = long(random() % (bits + 40)) - 20, n = long(random() % 300);
            ranges.push_back({a, a + n});
        }
        for (const auto& [a, b] : ranges) {
            SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
            EXPECT_EQ(r.NextSetPosition(a, b), next(a, b));
            // The backward search takes its start first, so the same range is passed with its ends
            // swapped.
            EXPECT_EQ(r.PrevSetPosition(b, a), prev(b, a));
        }
    }
}

// A recordset that sees appends past its capacity, however it was opened, grows to hold them and keeps
// every bit it had.
TEST(RecordsetObject, BitmapGrowsWheneverAPositionPassesItsCapacity) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("P", CElemDatasetInfo::Point);
    for (long id = 1; id <= 3; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, 16));
    Probe r(d);
    ASSERT_TRUE(r.InitSpatialFilterFlag());
    ASSERT_TRUE(r.SetSpatialFilterFlag(2, 1));
    // Sets the bit directly because AddToFilter would refuse it: the index has only three entries.
    // Position 10007 lies in the spare byte, the last byte that growth has to copy.
    ASSERT_TRUE(r.SetSpatialFilterFlag(10007, 1));
    // The position still fits, so the call succeeds and the length stays at 1251.
    EXPECT_TRUE(r.EnsureSpatialFilterCapacity(10007));
    EXPECT_EQ(r.FilterLength(), 1251);
    // 10008 is the first position that doesn't fit and raises the capacity to 20000; 25000 then
    // raises it to 30000. The bitmap is thus copied twice.
    for (long p : {10008L, 25000L}) {
        ASSERT_TRUE(r.EnsureSpatialFilterCapacity(p));
        EXPECT_GT(int64_t(r.FilterLength()) * 8, p);
        EXPECT_EQ(r.SetSpatialFilterFlag(p, 1), 1);
    }
    EXPECT_EQ(r.FilterLength(), 30000 / 8 + 1);
    EXPECT_EQ(r.GetSpatialFilterFlag(2), 1);
    EXPECT_EQ(r.GetSpatialFilterFlag(10007), 1);
    // A bit that was never set must still read 0 after the copies.
    EXPECT_EQ(r.GetSpatialFilterFlag(3), 0);
    EXPECT_FALSE(r.EnsureSpatialFilterCapacity(-1));
}

TEST(RecordsetObject, OpenTestFollowsTheOptionsAndClosing) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("P", CElemDatasetInfo::Point);
    for (long options : {1L, 2L, 3L}) {
        Probe r(d);
        CVrQueryDef def;
        def.m_nOptions = options;
        ASSERT_TRUE(r.Create(def)) << options;
        EXPECT_TRUE(r.IsOpen()) << options;
        r.Close();
        // The second Close must do no harm, since the destructor calls it once more.
        r.Close();
        EXPECT_FALSE(r.IsOpen()) << options;
        EXPECT_EQ(r.GetRecordCount(), -1);
    }
    // Values outside the three known options never count as open. For 0 Create has to fail as
    // well, while for 4 its result is left unchecked.
    for (long options : {0L, 4L}) {
        Probe r(d);
        CVrQueryDef def;
        def.m_nOptions = options;
        if (options == 0)
            EXPECT_FALSE(r.Create(def));
        else
            r.Create(def);
        EXPECT_FALSE(r.IsOpen()) << options;
        EXPECT_TRUE(r.IsEmpty()) << options;
    }
}

// The ID search on a cursor that holds no keys (a grouping) wraps to the start and, when nothing matches,
// leaves the cursor where it began; a cursor of row ids finds the row by key.
TEST(RecordsetObject, SeekVrIdWrapsOrFindsByKey) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("T", CElemDatasetInfo::Tabular);
    Host::AddUserFields(*d);
    for (int i = 1; i <= 5; ++i) Host::Insert(*d, nullptr, "n", i, 0);

    Probe grouped(d);
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Attribute;
    // The count and the grouping make this a cursor without keys, which forces SeekVrID into its
    // row-by-row search.
    def.m_strFields = {kvtfmt::kIDField, "Count(*) AS N"};
    def.m_strGroupBy = "GROUP BY VrID";
    ASSERT_TRUE(grouped.Create(def));
    CDaoRecordset& c = grouped.Cursor();
    // Starting on the last row forces the wrap: only ID 5 lies ahead, so ID 2 is found after going
    // back to the first row, at position 1.
    c.MoveLast();
    EXPECT_EQ(grouped.SeekVrID(2), 1);
    EXPECT_EQ(c.GetAbsolutePosition(), 1);
    c.MoveLast();
    EXPECT_EQ(grouped.SeekVrID(99), 0);
    // The miss went through all five rows and came back to the last one, position 4.
    EXPECT_EQ(c.GetAbsolutePosition(), 4);

    Probe keyed(d);
    CVrQueryDef all;
    all.m_nOptions = CVrQueryDef::Attribute;
    // Every Code here is above 0, so all five rows stay and ID 4 stands at position 3.
    all.m_strFilter = "Code > 0";
    ASSERT_TRUE(keyed.Create(all));
    EXPECT_EQ(keyed.SeekVrID(4), 1);
    EXPECT_EQ(keyed.Cursor().GetAbsolutePosition(), 3);
    EXPECT_EQ(keyed.SeekVrID(99), 0);
    // A miss by key leaves the cursor on the row found before.
    EXPECT_EQ(keyed.Cursor().GetAbsolutePosition(), 3);
}

}  // namespace
