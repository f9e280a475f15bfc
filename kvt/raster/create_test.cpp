/*
 * Checks raster creation from both sides: what the call returns, and which bytes the store holds
 * afterwards. Most tests make a raster through a Host, close it and then read whole streams back,
 * comparing numbers at fixed offsets. The offsets rest on a 16-byte file header and, in Geometry,
 * on 48 bytes in front of each block's pixels. A change of the stored layout therefore shows up
 * here even when reading and writing still agree with each other.
 */
#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/raster/testing/raster_test_host.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/toolkit.h"

using rastest::Host;
using rastest::Int32At;
using rastest::RasterRequest;

// The rows cover both steps of the settling. IPF_DOUBLE with 8 gives 9 for a grid but 8 for an
// image, and IPF_LONG gives 0 even for link type 82, because the pixel format alone decides that.
TEST(RasterCreate, EncodingIsSettledByPixelFormatAndType) {
    struct Case {
        int32_t asked, format, type, settled;
    } cases[] = {
        {9, IPF_MONO, 81, 11},  {8, IPF_FBIT, 81, 11},  {9, IPF_BYTE, 81, 8},   {9, IPF_RGBA, 81, 8},
        {8, IPF_LONG, 81, 0},   {9, IPF_FLOAT, 83, 0},  {8, IPF_DOUBLE, 83, 9}, {8, IPF_TBYTE, 83, 9},
        {9, IPF_RGBA, 84, 0},   {7, IPF_BYTE, 81, 0},   {11, IPF_MONO, 83, 0},  {11, IPF_MONO, 81, 11},
        {8, IPF_DOUBLE, 81, 8}, {9, IPF_DOUBLE, 81, 8}, {7, IPF_LONG, 82, 0},   {8, IPF_BYTE, 85, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKvtDatasetRasterPlus::SettleEncoding(c.asked, c.format, c.type), c.settled)
            << c.asked << " " << c.format << " " << c.type;
}

// Each request must fail without adding a dataset, and at the end the Datasets folder must hold no
// subfolder.
TEST(RasterCreate, RefusedRequestsLeaveNothingBehind) {
    Host host;
    // The two requests that end in 8 ask for an encoded raster, so the size limit for plain
    // rasters cannot be what refuses them.
    struct Case {
        const char* what;
        RasterRequest asked;
    } cases[] = {
        {"vector type", {1, IPF_BYTE, 10, 10, 8, 0, 0}},
        {"type outside 81-85", {86, IPF_BYTE, 10, 10, 8, 0, 0}},
        {"width 0", {81, IPF_BYTE, 0, 10, 8, 0, 0}},
        {"negative height", {83, IPF_FLOAT, 10, -1, 8, 0, 0}},
        {"unknown pixel format", {81, 12, 10, 10, 8, 0, 0}},
        {"block side 0", {81, IPF_BYTE, 10, 10, 0, 0, 0}},
        {"negative block side", {81, IPF_BYTE, 10, 10, -256, 0, 0}},
        {"block bytes beyond 32 bits", {81, IPF_DOUBLE, 10, 10, 1L << 15, 0, 0}},
        {"block side beyond 32 bits", {81, IPF_DOUBLE, 10, 10, 1L << 40, 0, 0}},
        {"block side at the 32-bit limit", {81, IPF_DOUBLE, 10, 10, 0x7FFFFFFF, 0, 0}},
        {"1-bit block side whose lines do not hold it", {81, IPF_MONO, 10, 10, 12, 0, 0}},
        {"block count beyond an index", {81, IPF_BYTE, 0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 8}},
        {"width beyond 32 bits", {81, IPF_BYTE, 1L << 33, 10, 256, 0, 8}},
        {"plain blocks beyond one stream", {81, IPF_RGBA, 40000, 40000, 256, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.Make("x", c.asked), nullptr);
        EXPECT_EQ(host.ds().GetDatasetCount(), 0);
    }
    // The host lets go of the store before it is opened a second time, directly, to look at the
    // folders themselves.
    host.Close();
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(host.store().c_str(), 0x10));
    EXPECT_EQ(s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolderCount(), 0);
}

TEST(RasterCreate, PlainBlocksAreWrittenAtTheirPlacesWithTheirValidSizes) {
    Host host;
    ASSERT_NE(host.Make("sq", RasterRequest{81, IPF_BYTE, 512, 512, 256, 0, 0}), nullptr);
    CKvtDatasetRasterPlus* wide = host.Make("wide", RasterRequest{83, IPF_TBYTE, 1000, 10, 256, 0, 0});
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetColumnBlocks(), 4);
    EXPECT_EQ(wide->ValidColumns(3), 232);
    host.Close();

    const std::string g = host.Stream("sq", "Geometry");
    // 512 / 256 gives 2 x 2 blocks, each a 48-byte head and 65536 pixel bytes, behind the 16-byte
    // file header.
    ASSERT_EQ(g.size(), 16u + 4 * (65536 + 48));
    EXPECT_EQ(g.substr(0, 4), kvtfmt::kGeometryMagic);
    for (int k = 0; k < 4; ++k) {
        const size_t at = 16 + size_t(k) * (65536 + 48);
        EXPECT_EQ(Int32At(g, at), k);
        EXPECT_EQ(Int32At(g, at + 12), 65536);
        double rect[4];
        // The rectangle is four doubles, 32 bytes, that fill the head from offset 16 to 48. Its
        // third and fourth numbers are the valid columns and rows.
        std::memcpy(rect, g.data() + at + 16, sizeof rect);
        EXPECT_EQ(rect[0], 0);
        EXPECT_EQ(rect[2], 256);
        EXPECT_EQ(rect[3], 256);
        // This holds whether the zeros were written or only came from setting the stream's length.
        EXPECT_EQ(g.substr(at + 48, 65536), std::string(65536, '\0'));
    }
    const std::string w = host.Stream("wide", "Geometry");
    double rect[4];
    // Pixels take 2 bytes here, so a record is 131072 + 48 bytes and block 3 starts at 16 + 3 *
    // 131120 = 393376. It is the last of four columns and the only row, which leaves it 232 x 10
    // valid pixels.
    std::memcpy(rect, w.data() + 16 + 3 * (2 * 256 * 256 + 48) + 16, sizeof rect);
    EXPECT_EQ(rect[2], 232);
    EXPECT_EQ(rect[3], 10);
}

TEST(RasterCreate, EncodedRasterGetsAnIndexOfBlocksNeverWritten) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("enc", RasterRequest{81, IPF_BYTE, 40, 20, 16, 0, 8});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetDatasetInfo().GetEncType(), 8);
    host.Close();
    const std::string index = host.Stream("enc", "Index");
    // 40 / 16 and 20 / 16 round up to 3 and 2, so there are 6 entries of 4 bytes.
    ASSERT_EQ(index.size(), 16u + 24);
    EXPECT_EQ(index.substr(0, 4), kvtfmt::kIndexMagic);
    EXPECT_EQ(Int32At(index, 8), 2);
    EXPECT_EQ(Int32At(index, 12), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Int32At(index, 16 + 4 * size_t(k)), -2);
    // Nothing but the file header is in Geometry until a block is stored.
    EXPECT_EQ(host.Stream("enc", "Geometry").size(), 16u);
    // The settled encoding reaches Info with the first save.
    const std::string info = host.Stream("enc", "Info");
    CElemDatasetInfo stored;
    ASSERT_TRUE(
        stored.SetData(reinterpret_cast<const uint8_t*>(info.data()) + 32, CElemDatasetInfo::kDataSize));
    EXPECT_EQ(stored.GetEncType(), 8);
}

TEST(RasterCreate, InfoAfterTheFirstSaveHasItsDocumentedLength) {
    Host host;
    ASSERT_NE(host.Make("img", RasterRequest{}), nullptr);
    host.Close();
    const std::string info = host.Stream("img", "Info");
    EXPECT_EQ(info.substr(0, 4), kvtfmt::kInfoMagic);
    EXPECT_EQ(Int32At(info, 4), 5002003);
    EXPECT_GT(info.size(), 192u);
    // The file header and the first record's header take 32 bytes, then come the dataset
    // information, another 16-byte record header and the 6624 bytes of the image header. That
    // makes 6672 + kDataSize and leaves 16 bytes behind them.
    EXPECT_EQ(info.size(), 6688 + CElemDatasetInfo::kDataSize);
    EXPECT_EQ(Int32At(info, 32 + CElemDatasetInfo::kDataSize + 12), 6624);
}

TEST(RasterCreate, NotEnoughFreeDiskSpaceIsRefusedWithItsLogItem) {
    Host host;
    // Blocks of 16 MiB, as many as the volume cannot hold.
    const uint64_t free = CVrToolkit::GetDiskSpace(host.dir().path().c_str());
    ASSERT_GT(free, 0u);
    const long side = 4096;
    // The division rounds down, so one block more always exceeds the free space. With 100 MiB
    // free, 100 / 16 gives 6, and 7 blocks need 112 MiB.
    const long blocks = long(free / (uint64_t(side) * side)) + 1;
    VrGetLogManageObj()->Clear();
    // Encoding 8 is asked for so that the limit on plain rasters does not refuse the request
    // before the disk space is looked at.
    EXPECT_EQ(host.Make("big", RasterRequest{81, IPF_BYTE, side * blocks, side, side, 0, 8}), nullptr);
    EXPECT_TRUE(VrGetLogManageObj()->HasItem(CKvtDatasetRasterPlus::kLogNoDiskSpace, 8));
    EXPECT_EQ(host.ds().GetDatasetCount(), 0);
}
