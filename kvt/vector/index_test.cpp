/*
 * Checks the index that leads from object IDs to geometry offsets, with and without its in-memory
 * copy, and the IndexTree stream with its two spatial records. The tests also work below the
 * dataset: they read integers at fixed stream offsets, and they damage or remove streams after
 * reopening the host to see what Open makes of them. The in-memory setting is chosen while the
 * dataset is closed, so that the next Open loads the index in the wanted way.
 */
#include <gtest/gtest.h>

#include "kvt/format/stream_io.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/base/cstring.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"

using vectest::Host;

namespace {

// A failed read adds a test failure and returns 0 without stopping the test. It moves the stream's
// position, which does not disturb the index methods because they seek before they read or write.
int32_t I32At(CVrssFile* f, long long pos) {
    int32_t v = 0;
    f->Seek(pos, CVrssFile::begin);
    EXPECT_TRUE(kvtfmt::ReadI32(*f, v)) << pos;
    return v;
}

struct TreeRecord {
    int32_t type;
    uint32_t size;
};

// The records of IndexTree after its header, and where they end.
std::vector<TreeRecord> TreeRecords(CVrssFolder* folder, long long& end) {
    std::vector<TreeRecord> out;
    CVrssFile* f = nullptr;
    if (!folder->OpenFile("IndexTree", f)) return out;
    f->Seek(16, CVrssFile::begin);
    CElemRecordHeader rh;
    std::vector<uint8_t> payload;
    while (kvtfmt::ReadRecord(*f, rh, payload)) out.push_back({rh.m_nType, rh.m_nSize});
    end = 16;
    for (const TreeRecord& r : out) end += 16 + r.size;
    f->Close();
    return out;
}

}  // namespace

// The parameter goes to SetIndexInMemory: 0 works on the stream alone, 1 keeps the copy as well.
class VectorIdIndex : public testing::TestWithParam<int> {};

// The stream and the in-memory copy answer alike.
TEST_P(VectorIdIndex, EntriesByPosition) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("lines", 3);
    ASSERT_NE(d, nullptr);
    d->Close();
    d->SetIndexInMemory(GetParam());
    ASSERT_TRUE(d->Open());

    for (long id = 1; id <= 3; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, 100 * id));
    EXPECT_EQ(d->GetIndexCount(), 3);
    long id, pos;
    d->GetIDandGeoPos(1, id, pos);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(pos, 200);
    EXPECT_EQ(d->GetGeoPosByID(3), 300);

    EXPECT_TRUE(d->DeleteIDandPos(2));
    // Only the ID turns to -1; the offset 200 and the count stay.
    EXPECT_EQ(d->GetIDByIndex(1), -1);
    EXPECT_EQ(d->GetGeoPosByIndex(1), 200);
    EXPECT_TRUE(d->SetGeoPosByIndex(1, 250));  // live again with its own ID
    EXPECT_EQ(d->GetIDByIndex(1), 2);
    EXPECT_EQ(d->GetGeoPosByIndex(1), 250);

    // IDs below 1 and entries beyond the count are refused.
    long zero = 0, negative = -4;
    EXPECT_FALSE(d->AddNewIDandPos(zero, 1));
    EXPECT_FALSE(d->AddNewIDandPos(negative, 1));
    EXPECT_EQ(d->GetIndexCount(), 3);
    // With a count of 3, position 3 is the first beyond the end. Offsets answer -1 there and IDs
    // answer 0.
    EXPECT_EQ(d->GetGeoPosByIndex(3), -1);
    EXPECT_EQ(d->GetIDByIndex(3), 0);
    EXPECT_EQ(d->GetGeoPosByIndex(-1), -1);
    EXPECT_FALSE(d->SetGeoPosByIndex(7, 1));
    EXPECT_FALSE(d->SetIDByIndex(-1, 1));
    EXPECT_EQ(d->GetIndexCount(), 3);

    // The count covers the highest entry written; writing an ID again adds no entry.
    long ten = 10, three = 3;
    EXPECT_TRUE(d->AddNewIDandPos(ten, 1000));
    EXPECT_TRUE(d->AddNewIDandPos(three, 333));
    EXPECT_EQ(d->GetIndexCount(), 10);
    EXPECT_EQ(d->GetGeoPosByIndex(2), 333);
    EXPECT_EQ(d->GetIDByIndex(5), 0);  // never written

    // The entry of ID n lies at 16 + 8(n - 1) of the stream.
    long big = 10000;
    EXPECT_TRUE(d->AddNewIDandPos(big, 77));
    EXPECT_EQ(I32At(d->GetIndexFile(), 16), 1);
    // ID 10000 is at 16 + 8 * 9999 = 80008, and its offset follows four bytes later.
    EXPECT_EQ(I32At(d->GetIndexFile(), 80008), 10000);
    EXPECT_EQ(I32At(d->GetIndexFile(), 80012), 77);

    // Saved: the header counts the entries and the stream holds exactly them.
    d->SetModifiedFlag();
    ASSERT_TRUE(d->SaveInfo());
    // The count is the last four bytes of the 16-byte header.
    EXPECT_EQ(I32At(d->GetIndexFile(), 12), 10000);
    EXPECT_EQ(d->GetIndexFile()->GetLength(), 16 + 8 * 10000);
    host.Reopen();
    d = host.Get("lines");
    d->SetIndexInMemory(GetParam());
    ASSERT_TRUE(d->Open());
    EXPECT_EQ(d->GetIndexCount(), 10000);
    EXPECT_EQ(d->GetGeoPosByID(10), 1000);
    EXPECT_EQ(d->GetIDByIndex(1), 2);
}

INSTANTIATE_TEST_SUITE_P(StreamAndMemory, VectorIdIndex, testing::Values(0, 1),
                         [](const auto& info) { return std::string(info.param ? "InMemory" : "InStream"); });

TEST(VectorIdIndexMemory, CapacityGrowsByBlocks) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("pts", 1);
    ASSERT_NE(d, nullptr);
    struct {
        long entries;
        int32_t capacity;
    } cases[] = {{0, 10000}, {9999, 10000}, {10000, 20000}};
    for (const auto& c : cases) {
        d->Close();
        d->SetIndexInMemory(0);
        ASSERT_TRUE(d->Open());
        // The dataset carries over from case to case, so only the IDs still lacking are added:
        // none, then 9999, then one.
        for (long id = d->GetIndexCount() + 1; id <= c.entries; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, id));
        d->SetModifiedFlag();
        d->Close();
        d->SetIndexInMemory(1);
        ASSERT_TRUE(d->Open());
        EXPECT_EQ(d->GetIndexCapacity(), c.capacity) << c.entries;
        // With no entries the position asked for is -1, which is out of range and answers -1.
        EXPECT_EQ(d->GetGeoPosByIndex(c.entries - 1), c.entries ? c.entries : -1);
    }
    // From 9999 entries: the 10000th grows the copy, the 10001st does not.
    ASSERT_TRUE(d->Truncate());
    EXPECT_EQ(d->GetIndexCapacity(), 10000);
    for (long id = 1; id <= 9999; ++id) EXPECT_TRUE(d->AddNewIDandPos(id, id));
    EXPECT_EQ(d->GetIndexCapacity(), 10000);
    long id = 10000;
    EXPECT_TRUE(d->AddNewIDandPos(id, id));
    // 10000 entries fill a block exactly, and the capacity keeps room beyond the count, so the
    // growth comes with this entry and not with the next.
    EXPECT_EQ(d->GetIndexCapacity(), 20000);
    id = 10001;
    EXPECT_TRUE(d->AddNewIDandPos(id, id));
    EXPECT_EQ(d->GetIndexCapacity(), 20000);
    EXPECT_EQ(d->GetGeoPosByIndex(10000), 10001);
}

TEST(VectorSpatialStreams, BothRecordsAlwaysAndCutToThem) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("r", 5);
    ASSERT_NE(d, nullptr);
    CVrssFolder* folder = host.Datasets()->GetSubFolder("r");
    long long end = 0;
    auto records = TreeRecords(folder, end);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, 2015);
    EXPECT_EQ(records[1].type, 2017);
    EXPECT_EQ(vectest::StreamLength(folder, "IndexTree"), end);

    // Stale bytes after the records go with the next save, the empty quad tree is written too.
    CVrssFile* f = nullptr;
    ASSERT_TRUE(folder->OpenFile("IndexTree", f));
    // The extra 100 bytes are what the save has to cut off; rewriting the two records in place
    // would leave the stream too long.
    EXPECT_TRUE(f->SetLength(end + 100));
    f->Close();
    d->SetModifiedFlag();
    ASSERT_TRUE(d->SaveInfo());
    records = TreeRecords(folder, end);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].type, 2017);
    EXPECT_EQ(vectest::StreamLength(folder, "IndexTree"), end);
}

TEST(VectorSpatialStreams, DamagedTreesOpenWithADirtyIndex) {
    struct Damage {
        const char* what;
        long long offset;  // from the start of the second record's header
        std::vector<uint8_t> bytes;
    };
    // Offset 16 is just past the record's header and hits the payload, while 12 hits the size
    // field inside the header.
    const Damage cases[] = {
        {"quad-tree payload", 16, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"quad-tree size beyond the stream", 12, {0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        vrtest::TempDir dir;
        Host host(dir);
        CKvtDatasetVectorPlus* d = host.Make("r", 5);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->IsSpatialIndexDirty(), 0);
        // The host is reopened so that the damage goes into the stored stream before the dataset
        // is opened again; Get and Open then meet the changed bytes.
        host.Reopen();
        CVrssFolder* folder = host.Datasets()->GetSubFolder("r");
        long long end = 0;
        auto records = TreeRecords(folder, end);
        ASSERT_EQ(records.size(), 2u);
        CVrssFile* f = nullptr;
        ASSERT_TRUE(folder->OpenFile("IndexTree", f));
        // One 16 is the stream's header and the other the first record's; adding the first payload
        // leads to the second record.
        f->Seek(16 + 16 + records[0].size + c.offset, CVrssFile::begin);
        EXPECT_EQ(f->Write(c.bytes.data(), UINT(c.bytes.size())), c.bytes.size());
        f->Close();
        d = host.Get("r");
        // A damaged tree does not cost the dataset: Open succeeds with an empty quad tree at level
        // 4, and the dirty mark, 0 before the damage, is now 1.
        ASSERT_EQ(d->Open(), 1);
        EXPECT_TRUE(d->GetQTreeManager().IsEmpty());
        EXPECT_EQ(d->GetQTreeManager().GetLevel(), 4);
        EXPECT_EQ(d->IsSpatialIndexDirty(), 1);
    }
}

// Unlike damaged tree content, a missing stream makes Open fail, and the failed call must leave
// neither a metadata file nor a folder behind.
TEST(VectorSpatialStreams, MissingStreamsFailTheOpen) {
    for (const char* stream : {"IndexTree", "Index", "Geometry"}) {
        SCOPED_TRACE(stream);
        vrtest::TempDir dir;
        Host host(dir);
        ASSERT_NE(host.Make("l", 3), nullptr);
        host.Reopen();
        ASSERT_TRUE(host.Datasets()->GetSubFolder("l")->RemoveElement(stream));
        CKvtDatasetVectorPlus* d = host.Get("l");
        EXPECT_EQ(d->Open(), 0);
        EXPECT_FALSE(d->IsOpen());
        EXPECT_EQ(d->GetMetadataFile(), nullptr);
        EXPECT_EQ(d->GetFolder(), nullptr);
    }
}

TEST(VectorSpatialStreams, IndexCountBeyondTheStreamIsCut) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("l", 3);
    ASSERT_NE(d, nullptr);
    long id = 2;
    // ID 2 alone makes the count 2, because position 0 is counted though it was never written.
    EXPECT_TRUE(d->AddNewIDandPos(id, 40));
    host.Reopen();
    CVrssFile* f = nullptr;
    ASSERT_TRUE(host.Datasets()->GetSubFolder("l")->OpenFile("Index", f));
    f->Seek(12, CVrssFile::begin);
    // The header now claims 1000000 entries while the stream holds two. Open must go by what is
    // really there, also when it fills the in-memory copy, and still find ID 2.
    ASSERT_TRUE(kvtfmt::WriteI32(*f, 1000000));
    f->Close();
    d = host.Get("l");
    d->SetIndexInMemory(1);
    ASSERT_TRUE(d->Open());
    EXPECT_EQ(d->GetIndexCount(), 2);
    EXPECT_EQ(d->GetGeoPosByID(2), 40);
}
