/*
 * Runs CKvtRecordStore on datasets made by a test host in a temporary directory. Records are
 * appended, read back and rewritten through the store, while StreamBytes looks at the raw stream
 * to confirm where bytes and flags landed. Other cases change the stream through a second store or
 * through the dataset and expect the first store to notice. The last one damages or cuts streams
 * and expects reads to fail without touching the caller's object.
 */
#include "kvt/vector/record_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"

namespace {

using rstest::Bytes;
using rstest::Square;

// Reads the stream directly, past the store and its windows, so a check sees what was really
// written. The result is shorter than n when the stream ends first.
std::vector<uint8_t> StreamBytes(CVrssFile* f, long at, size_t n) {
    std::vector<uint8_t> b(n);
    f->Seek(at, CVrssFile::begin);
    b.resize(f->Read(b.data(), UINT(n)));
    return b;
}

// One kind of record for the append test: the dataset type to create and a maker whose argument
// varies the content, so that mixed-up records would compare unequal.
struct Case {
    const char* name;
    int32_t type;
    std::function<std::unique_ptr<CElemGeometry>(int)> make;  // the i-th record
};

class RecordStore : public testing::Test {
protected:
    // Declared before host, which is constructed from it and therefore destroyed first.
    vrtest::TempDir dir;
    vectest::Host host{dir};

    // Makes a dataset of the given type and opens it if Make left it closed. Failures are recorded
    // without stopping the test, so the result can still be null.
    CKvtDatasetVectorPlus* Open(int32_t type, const CString& name = "d") {
        CKvtDatasetVectorPlus* d = host.Make(name, type);
        EXPECT_NE(d, nullptr);
        if (d && !d->IsOpen()) {
            EXPECT_NE(d->Open(), 0);
        }
        return d;
    }
};

TEST_F(RecordStore, AppendsEachKindAtTheEndAndReadsItBack) {
    const std::vector<Case> cases = {
        {"point", 1, [](int i) { return std::make_unique<CGeoPoint>(CPoint2D(i + 0.5, -i)); }},
        {"point z", 101, [](int i) { return std::make_unique<CGeoPointZ>(CPoint3D(i, 2, -7.5 * i)); }},
        {"vertex", 137,
         [](int i) {
             auto v = std::make_unique<CGeoPointGL>();
             v->SetPoint3D({1.0 * i, 2, 3});
             const float n[3] = {0.5f, 0.25f, float(i)};
             v->SetNormals(n);
             return v;
         }},
        {"vertex numbers", 139, [](int i) { return std::make_unique<CGeoPoint3>(i, i + 1, i + 2); }},
        {"line", 3,
         [](int i) {
             auto l = std::make_unique<CGeoLine>();
             l->AddPart({{0, 0}, {1.0 + i, 2}, {3, 4}});
             return l;
         }},
        // Longer than every window the reader reads ahead.
        {"long region", 5, [](int i) { return Square(i, i, 100, 3000 + i); }},
        {"region z", 105,
         [](int i) {
             auto r = std::make_unique<CGeoRegionZ>();
             r->AddPart({{0, 0, 5.0 + i}, {4, 0, -2}, {4, 4, 9}});
             return r;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString name;
        // Every case works in the same host, so each dataset gets a name of its own.
        name.Format("d%d", n++);
        CKvtDatasetVectorPlus* d = Open(c.type, name);
        ASSERT_NE(d, nullptr);
        CKvtRecordStore store(d);
        std::vector<std::unique_ptr<CElemGeometry>> written;
        std::vector<long> offsets;
        // The first record must start where the stream ends now, and each later one where the
        // append before it left the end.
        long expected = long(d->GetGeometryFile()->GetLength());
        for (int i = 0; i < 3; ++i) {
            written.push_back(c.make(i));
            long at = -1;
            ASSERT_TRUE(store.Append(*written.back(), at));
            EXPECT_EQ(at, expected);
            offsets.push_back(at);
            expected = long(d->GetGeometryFile()->GetLength());
        }
        const CGeoRecordFormat format = store.Format();
        if (format.FixedSize()) {
            // No record header: the record is the payload's bytes.
            EXPECT_EQ(offsets[1] - offsets[0], long(format.FixedSize()));
            // The middle record is compared, so an error in either neighbour's length would show
            // as shifted bytes.
            EXPECT_EQ(StreamBytes(d->GetGeometryFile(), offsets[1], format.FixedSize()), Bytes(*written[1]));
        }
        // One pointer serves all the reads of a case: the first read creates the object and later
        // ones may reuse it. The test owns it and deletes it after the loop.
        CElemGeometry* g = nullptr;
        // Going backwards puts the next record before the start of the window, so it has to be
        // read anew and not taken from bytes read ahead.
        for (int i = 2; i >= 0; --i) {
            ASSERT_TRUE(store.Read(offsets[size_t(i)], g));
            EXPECT_EQ(g->GetType(), written[size_t(i)]->GetType());
            EXPECT_EQ(Bytes(*g), Bytes(*written[size_t(i)]));
            CRect2D b;
            double lo, hi;
            ASSERT_TRUE(store.ReadBounds(offsets[size_t(i)], b, lo, hi));
            // For type 139 only the success of ReadBounds is checked, not the values it gives.
            if (c.type != 139) {
                EXPECT_EQ(b, written[size_t(i)]->GetBounds());
                EXPECT_EQ(lo, written[size_t(i)]->GetMinZ());
                EXPECT_EQ(hi, written[size_t(i)]->GetMaxZ());
            }
        }
        delete g;
    }
}

TEST_F(RecordStore, RewritesInPlaceWhenNotLargerAndRetiresTheOldRecordOtherwise) {
    CKvtDatasetVectorPlus* d = Open(5);
    CKvtRecordStore store(d);
    long a = 0, b = 0;
    ASSERT_TRUE(store.Append(*Square(0, 0, 10, 8), a));
    // A second record directly behind the first would be damaged if rewriting the first wrote too
    // far.
    ASSERT_TRUE(store.Append(*Square(50, 50, 10, 2), b));

    long at = a;
    // Built with 4 where the old record had 8, so it fits and must keep its offset.
    ASSERT_TRUE(store.Rewrite(*Square(1, 1, 5, 4), at));
    EXPECT_EQ(at, a);
    CElemGeometry* g = nullptr;
    ASSERT_TRUE(store.Read(b, g));
    EXPECT_EQ(Bytes(*g), Bytes(*Square(50, 50, 10, 2)));
    ASSERT_TRUE(store.Read(a, g));
    EXPECT_EQ(Bytes(*g), Bytes(*Square(1, 1, 5, 4)));
    // The header's flags start at byte 8. Their low byte comes first, so the first of the four
    // bytes holds the superseded bit, which a rewrite in place must leave clear.
    EXPECT_EQ(StreamBytes(d->GetGeometryFile(), a + 8, 4)[0] & CElemRecordHeader::kSuperseded, 0);

    const long end = long(d->GetGeometryFile()->GetLength());
    // With 40 the record no longer fits at a, so it must land at the old end of the stream, and
    // the header left behind at a must carry the flag.
    ASSERT_TRUE(store.Rewrite(*Square(2, 2, 5, 40), at));
    EXPECT_EQ(at, end);
    EXPECT_EQ(StreamBytes(d->GetGeometryFile(), a + 8, 4)[0] & CElemRecordHeader::kSuperseded,
              int(CElemRecordHeader::kSuperseded));
    ASSERT_TRUE(store.Read(at, g));
    EXPECT_EQ(Bytes(*g), Bytes(*Square(2, 2, 5, 40)));
    delete g;

    // A fixed record is always rewritten where it is.
    CKvtDatasetVectorPlus* points = Open(1, "pts");
    CKvtRecordStore pointStore(points);
    long p = 0, q = 0;
    ASSERT_TRUE(pointStore.Append(CGeoPoint(CPoint2D(1, 1)), p));
    ASSERT_TRUE(pointStore.Append(CGeoPoint(CPoint2D(2, 2)), q));
    long moved = p;
    ASSERT_TRUE(pointStore.Rewrite(CGeoPoint(CPoint2D(-9, 9)), moved));
    EXPECT_EQ(moved, p);
    // A point takes 16 bytes, two doubles. The stream still ending at q + 16 shows that the
    // rewrite appended nothing.
    EXPECT_EQ(points->GetGeometryFile()->GetLength(), q + 16);
    CElemGeometry* pt = nullptr;
    ASSERT_TRUE(pointStore.Read(p, pt));
    EXPECT_EQ(static_cast<CGeoPoint*>(pt)->GetPoint(), CPoint2D(-9, 9));
    delete pt;
}

TEST_F(RecordStore, BytesReadAheadNeverOutliveAWriteThroughAnotherStore) {
    CKvtDatasetVectorPlus* d = Open(1, "pts");
    // Two stores on one dataset have separate windows, so the reader is not told of the writer's
    // changes and can learn of them only from the stream's stamp.
    CKvtRecordStore reader(d), writer(d);
    std::vector<long> at(50);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer.Append(CGeoPoint(CPoint2D(i, i)), at[size_t(i)]));
    CElemGeometry* g = nullptr;
    // A walk in order fills the reader's window well past the records it has read.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(reader.Read(at[size_t(i)], g));
    long moved = at[20];
    // A fixed record stays in place, so at[20] remains valid for the reader and only its content
    // differs.
    ASSERT_TRUE(writer.Rewrite(CGeoPoint(CPoint2D(-1, -2)), moved));
    for (int i = 10; i < 50; ++i) {
        ASSERT_TRUE(reader.Read(at[size_t(i)], g));
        EXPECT_EQ(static_cast<CGeoPoint*>(g)->GetPoint(), i == 20 ? CPoint2D(-1, -2) : CPoint2D(i, i)) << i;
    }
    // Index entries read ahead follow the dataset's index the same way.
    for (long id = 1; id <= 3; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, at[size_t(id)]));
    // Entries count from 0 and IDs here from 1: entry 1 belongs to ID 2, which was added with
    // at[2]. Three entries were added, so entry 3 below is one past the last and gives -1.
    EXPECT_EQ(reader.EntryOffset(1), at[2]);
    EXPECT_TRUE(d->SetGeoPosByIndex(2, at[40]));
    EXPECT_EQ(reader.EntryOffset(2), at[40]);
    EXPECT_EQ(reader.EntryOffset(3), -1);
    delete g;
}

// Runs once with SetIndexInMemory(0) and once with 1, and holds the store to the dataset's own
// answers both times.
TEST_F(RecordStore, IndexEntriesAnswerAsTheDatasetDoes) {
    for (int inMemory : {0, 1}) {
        SCOPED_TRACE(inMemory);
        CKvtDatasetVectorPlus* d = Open(1, inMemory ? "copy" : "stream");
        d->SetIndexInMemory(inMemory);
        CKvtRecordStore store(d);
        for (long id = 1; id <= 5; ++id) {
            long offset = 0;
            ASSERT_TRUE(store.Append(CGeoPoint(CPoint2D(id, id)), offset));
            EXPECT_TRUE(d->AddNewIDandPos(id, offset));
        }
        // Entries read (and kept by the store), then one deleted: the deletion is seen.
        for (long entry = 0; entry < 5; ++entry) EXPECT_EQ(store.EntryID(entry), entry + 1);
        // ID 3 was added third, so it is entry 2, which the loop above has just read.
        EXPECT_TRUE(d->DeleteIDandPos(3));
        // Covers numbers outside the range on both sides, the first and last of the five entries,
        // the deleted one, and the number just past the end.
        for (long entry : {-1L, 0L, 2L, 4L, 5L, 100L}) {
            SCOPED_TRACE(entry);
            long id = 0, offset = 0, wantID = 0, wantOffset = 0;
            // The expected values come from the dataset, so the test does not fix what a deleted
            // entry looks like, only that both answer alike.
            d->GetIDandGeoPos(entry, wantID, wantOffset);
            store.Entry(entry, id, offset);
            EXPECT_EQ(id, wantID);
            EXPECT_EQ(offset, wantOffset);
            EXPECT_EQ(store.EntryID(entry), d->GetIDByIndex(entry));
            EXPECT_EQ(store.EntryOffset(entry), d->GetGeoPosByIndex(entry));
        }
    }
}

TEST_F(RecordStore, DamagedOrMissingRecordsFailAndLeaveTheCallersObject) {
    CKvtDatasetVectorPlus* d = Open(5);
    CKvtRecordStore store(d);
    long a = 0, b = 0;
    ASSERT_TRUE(store.Append(*Square(0, 0, 10, 8), a));
    ASSERT_TRUE(store.Append(*Square(0, 0, 10, 8), b));
    CVrssFile* f = d->GetGeometryFile();

    // A line on the stack, while the dataset stores regions: a failed read that deleted or
    // replaced the caller's object would break here.
    CGeoLine line;
    line.AddPart({{1, 1}, {2, 2}});
    CElemGeometry* g = &line;
    CRect2D bounds;
    double lo, hi;
    // An offset of -1 is refused outright, while one equal to the stream's length passes the range
    // check and must fail because no bytes remain there.
    for (long offset : {-1L, 0L, 15L, long(f->GetLength()), long(f->GetLength()) + 100}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(store.Read(offset, g));
        EXPECT_FALSE(store.ReadBounds(offset, bounds, lo, hi));
    }
    EXPECT_EQ(g, &line);

    // A size beyond what the stream holds.
    std::vector<uint8_t> header = StreamBytes(f, b, 16);
    // The record's size is at bytes 12 to 15, lowest byte first, so this makes it 0x0FFFFFFF, or
    // 268435455.
    header[12] = 0xFF, header[13] = 0xFF, header[14] = 0xFF, header[15] = 0x0F;
    f->Seek(b, CVrssFile::begin);
    EXPECT_EQ(f->Write(header.data(), 16), 16u);
    EXPECT_FALSE(store.Read(b, g));
    EXPECT_EQ(g, &line);
    long at = b;
    // The damaged record cannot be measured, so its replacement goes to the end.
    ASSERT_TRUE(store.Rewrite(*Square(0, 0, 1), at));
    EXPECT_GT(at, b);

    // A stream cut inside the record: its header's size no longer holds.
    EXPECT_TRUE(f->SetLength(a + 16 + 32 + 20));
    EXPECT_FALSE(store.ReadBounds(a, bounds, lo, hi));
    EXPECT_FALSE(store.Read(a, g));
    EXPECT_EQ(g, &line);

    // A point stream cut short of a whole record.
    CKvtDatasetVectorPlus* points = Open(1, "pts");
    CKvtRecordStore pointStore(points);
    long p = 0;
    ASSERT_TRUE(pointStore.Append(CGeoPoint(CPoint2D(3, 4)), p));
    // Keeps 12 of the point's 16 bytes: the first coordinate and half of the second.
    EXPECT_TRUE(points->GetGeometryFile()->SetLength(p + 12));
    CElemGeometry* pt = nullptr;
    EXPECT_FALSE(pointStore.Read(p, pt));
    // With no object passed in, a failed read must not leave a new one behind.
    EXPECT_EQ(pt, nullptr);
    EXPECT_FALSE(pointStore.ReadBounds(p, bounds, lo, hi));
}

}  // namespace
