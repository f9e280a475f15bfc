// The stream reader refuses what does not hold up: a wrong magic, a record of another type than expected,
// a record whose size runs past the stream.
#include "kvt/format/stream_io.h"

#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "platform/element/metadata.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "testing/temp_dir.h"

namespace {

class StreamIo : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.Create(dir.file("s.kvt").c_str(), 0));
        ASSERT_TRUE(store.GetRootFolder()->CreateFile(kvtfmt::kMetadataStream, file));
    }
    void TearDown() override {
        if (file) file->Close();
        store.Close(FALSE);
    }
    vrtest::TempDir dir;
    CVrssStorehouse store;
    CVrssFile* file = nullptr;
};

TEST_F(StreamIo, RecordsReadBackOnlyAsTheTypeTheyWereWrittenWith) {
    CElemMetadata entry;
    entry.SetMetadata("Author", "me");
    ASSERT_TRUE(kvtfmt::WriteFileHeader(*file, CElemFileHeader(kvtfmt::kMetadataMagic, 1, 1, 1)));
    ASSERT_TRUE(kvtfmt::WriteElement(*file, entry));
    ASSERT_TRUE(kvtfmt::WriteRecord(*file, VrElemType::kRTree, {1, 2, 3}));

    kvtfmt::StreamReader in(file);
    CElemFileHeader header;
    ASSERT_TRUE(in.Seek(0));
    EXPECT_FALSE(in.ReadFileHeader(header, kvtfmt::kGeometryMagic));
    ASSERT_TRUE(in.Seek(0));
    ASSERT_TRUE(in.ReadFileHeader(header, kvtfmt::kMetadataMagic));
    const LONGLONG first = in.Position();
    CElemMetadata back;
    ASSERT_TRUE(in.ReadRecord(back));
    CString name, value;
    back.GetMetadata(name, value);
    EXPECT_EQ(name.str() + "=" + value.str(), "Author=me");
    std::vector<uint8_t> payload;
    EXPECT_FALSE(in.ReadRecord(VrElemType::kQTree, payload));  // the next record is an R-tree's
    ASSERT_TRUE(in.Seek(first));
    ASSERT_TRUE(in.SkipRecord());
    ASSERT_TRUE(in.ReadRecord(VrElemType::kRTree, payload));
    EXPECT_EQ(payload, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(in.Remaining(), 0);
    ASSERT_TRUE(in.Seek(first));
    EXPECT_FALSE(in.ReadRecord(VrElemType::kRTree, payload));  // a metadata record
}

TEST_F(StreamIo, ARecordLongerThanTheStreamIsRefused) {
    std::vector<uint8_t> bytes;
    CElemRecordHeader(-1, VrElemType::kRTree, 0, 64).Write(bytes);
    bytes.resize(bytes.size() + 10);
    ASSERT_TRUE(kvtfmt::WriteAt(file, 0, bytes));
    kvtfmt::StreamReader in(file);
    std::vector<uint8_t> payload;
    CElemRecordHeader header;
    ASSERT_TRUE(in.Seek(0));
    EXPECT_FALSE(in.ReadRecord(header, payload));
    ASSERT_TRUE(in.Seek(0));
    EXPECT_FALSE(in.SkipRecord());
    uint8_t more[64];
    ASSERT_TRUE(in.Seek(16));
    EXPECT_FALSE(in.Read(more, sizeof more));
    EXPECT_FALSE(kvtfmt::StreamReader(nullptr).Read(more, 0));
}

}  // namespace
