/*
 * Checks the byte layout of the file header, the record header and the information records, and
 * that damaged input is refused. Most tests write an element to bytes, read it into a fresh one
 * and compare the payloads. Refusals are checked together with the target's state, because a
 * failed read has to leave the object as it was. The image tests fix field offsets and the byte
 * pattern each pixel format is filled with. The expected bytes are spelled out in little-endian
 * order, so a change to the stored format shows up here.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "platform/element/color_table.h"
#include "platform/element/dataset_info.h"
#include "platform/element/datasource_info.h"
#include "platform/element/headers.h"
#include "platform/element/img_block.h"
#include "platform/element/img_header.h"
#include "platform/element/metadata.h"
#include "platform/element/projection_info.h"

namespace {

// The expected bytes are the four magic characters and then three little-endian 32-bit numbers.
// Version 5002003 is 0x4C5313, hence 13 53 4C 00.
TEST(Headers, FileHeaderLayoutAndShortReads) {
    const CElemFileHeader h("VrDI", CElemFileHeader::kVersion5002003, 1, 7);
    std::vector<uint8_t> bytes;
    h.Write(bytes);
    const std::vector<uint8_t> want = {'V', 'r', 'D', 'I', 0x13, 0x53, 0x4C, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(bytes, want);
    CElemFileHeader back;
    EXPECT_EQ(back.m_nCount, 0);
    // One byte short of the 16-byte header must be refused, and the count must still be 0
    // afterwards.
    EXPECT_FALSE(back.Read(bytes.data(), 15));
    EXPECT_EQ(back.m_nCount, 0);
    ASSERT_TRUE(back.Read(bytes.data(), 16));
    EXPECT_TRUE(back.HasMagic("VrDI"));
    EXPECT_EQ(back.m_nVersion, 5002003);
    EXPECT_EQ(back.m_nCount, 7);
}

TEST(Headers, RecordHeaderRefusesShortReadsAndImpossibleSizes) {
    const CElemRecordHeader fresh;
    EXPECT_EQ(fresh, CElemRecordHeader(-1, 0, 0, 0));

    std::vector<uint8_t> bytes;
    CElemRecordHeader(9, 5, 0x108, 4).Write(bytes);
    // The buffer becomes a 16-byte header followed by a 4-byte payload, so a size field of 4 fits
    // exactly.
    bytes.resize(20, 0);
    struct Case {
        size_t length;
        uint32_t size;
        bool ok;
    };
    // Read counts the payload as well as the header. With 20 bytes a size of 4 fits; with 19 only
    // 3 payload bytes remain; 15 is less than a header; a size of 5 would need 21 bytes.
    for (const Case c : {Case{20, 4, true}, Case{19, 4, false}, Case{15, 0, false}, Case{20, 5, false},
                         Case{20, 0x30000000, false}}) {
        std::vector<uint8_t> b = bytes;
        // Bytes 12 to 15 hold the payload size, lowest byte first; each case overwrites just that
        // field.
        for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(c.size >> (8 * i));
        CElemRecordHeader h;
        EXPECT_EQ(h.Read(b.data(), c.length), c.ok) << c.length << " " << c.size;
        EXPECT_EQ(h == CElemRecordHeader(), !c.ok);  // unchanged when refused
    }
    CElemRecordHeader h;
    // ReadHeader takes an upper limit for the size, not the number of bytes at hand: the buffer
    // has 20 bytes, yet a size of 0x2FFFFFFF is accepted. A size equal to the limit passes, and a
    // limit one lower refuses it.
    EXPECT_TRUE(h.ReadHeader(bytes.data(), 0x2FFFFFFF));
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<uint8_t>(0x2FFFFFFFu >> (8 * i));
    EXPECT_TRUE(h.ReadHeader(bytes.data(), 0x2FFFFFFF));
    EXPECT_FALSE(h.ReadHeader(bytes.data(), 0x2FFFFFFE));
}

// Sets the fields to extreme values, so that a payload whose length depended on its values would
// show its greatest length in the size test.
CElemDatasetInfo Largest() {
    CElemDatasetInfo d;
    d.SetDatasetType(CElemDatasetInfo::Styled);
    d.SetOptions(0xFFFFFFFF);
    d.SetStyleFlag(true), d.SetZippedFlag(true), d.SetPyramidFlag(true);
    d.SetCharset(255);
    d.SetNextID(INT32_MAX), d.SetElementCount(INT32_MAX), d.SetRecordCount(INT32_MAX);
    d.SetEncType(CElemDataEnc::encDWORD);
    d.SetKey(0xFFFFFFFF);
    d.SetSpatialIndexLevel(INT32_MAX);
    d.SetBounds(CRect2D(-DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX));
    d.SetIndexBounds(CRect2D(-1e300, 1e300, 1e300, -1e300));
    d.SetMinZ(-DBL_MAX), d.SetMaxZ(DBL_MAX);
    return d;
}

TEST(DatasetInfo, VectorInfoStaysWithin192BytesAndRoundTrips) {
    const CElemDatasetInfo d = Largest();
    std::vector<uint8_t> info;
    CElemFileHeader("VrDI", CElemFileHeader::kVersion5002003, 1).Write(info);
    d.AppendRecord(info);
    // The 192 bytes are made up of 16 for the file header, 16 for the record header and at most
    // 160 of payload.
    EXPECT_LE(d.GetDataSize(), 160u);
    EXPECT_LE(info.size(), 192u);
    EXPECT_EQ(d.GetRecordHeader().m_nSize, d.GetDataSize());

    CElemDatasetInfo back;
    size_t used = 0;
    // The record starts after the 16-byte file header; used reports the record header and payload
    // together.
    ASSERT_TRUE(back.ReadRecord(info.data() + 16, info.size() - 16, &used));
    EXPECT_EQ(used, info.size() - 16);
    EXPECT_EQ(back.GetData(), d.GetData());
    EXPECT_EQ(back.GetDatasetType(), CElemDatasetInfo::Styled);
    EXPECT_TRUE(back.IsZipped() && back.GetStyleFlag() && back.HasPyramid());
    EXPECT_EQ(back.GetNextID(), INT32_MAX);
    EXPECT_EQ(back.GetBounds(), d.GetBounds());

    const CElemDatasetInfo fresh;
    EXPECT_EQ(fresh.GetNextID(), 1);
    EXPECT_EQ(fresh.GetSpatialIndexLevel(), 5);
    // Starts from extreme values rather than defaults, so a partial overwrite by any of the three
    // refused payloads would show in the final comparison.
    CElemDatasetInfo refused = Largest();
    const std::vector<uint8_t> payload = fresh.GetData();
    EXPECT_FALSE(refused.SetData(payload.data(), payload.size() - 1));
    EXPECT_FALSE(refused.SetData(payload.data(), 0));
    std::vector<uint8_t> badVersion = payload;
    badVersion[0] = 9;
    EXPECT_FALSE(refused.SetData(badVersion.data(), badVersion.size()));
    EXPECT_EQ(refused.GetData(), Largest().GetData());
}

TEST(DatasetInfo, OptionsAndBounds) {
    CElemDatasetInfo d;
    // The charset sits in the second byte of the options: 0x0500 gives 5, whatever flags are set
    // beside it.
    d.SetOptions(0x0500 | CElemDatasetInfo::kOptSequence);
    EXPECT_EQ(CElemDatasetInfo::CharsetOfOptions(d.GetOptions()), 5);
    EXPECT_TRUE(d.IsSequence());
    d.RegisterOption(CElemDatasetInfo::kOptNotUpdatable);
    EXPECT_FALSE(d.IsUpdatable());
    d.UnRegisterOption(CElemDatasetInfo::kOptNotUpdatable);
    EXPECT_TRUE(d.IsUpdatable());

    d.CheckBounds(CRect2D(1, 5, 2, 4), 3, 4);
    EXPECT_EQ(d.GetBounds(), CRect2D(1, 5, 2, 4));
    EXPECT_EQ(d.GetMinZ(), 3);
    // Bounds grow side by side, in the order left, top, right, bottom: min(1, -1) = -1, max(5, 9)
    // = 9, max(2, 0) = 2, min(4, 8) = 4. The heights widen likewise from 3..4 to -2..4.
    d.CheckBounds(CRect2D(-1, 9, 0, 8), -2, 1);
    EXPECT_EQ(d.GetBounds(), CRect2D(-1, 9, 2, 4));
    EXPECT_EQ(d.GetMinZ(), -2);
    EXPECT_EQ(d.GetMaxZ(), 4);
}

// Each information record reads back what it wrote, and refuses its payload cut short or lengthened.
template <class T>
void CheckRoundTrip(const T& element) {
    std::vector<uint8_t> rec;
    element.AppendRecord(rec);
    T back;
    ASSERT_TRUE(back.ReadRecord(rec.data(), rec.size()));
    EXPECT_EQ(back.GetData(), element.GetData());
    const std::vector<uint8_t> payload = element.GetData();
    T cut;
    // An empty payload cannot be cut short, and size() - 1 would wrap round to a huge length.
    if (!payload.empty()) {
        EXPECT_FALSE(cut.SetData(payload.data(), payload.size() - 1));
    }
    std::vector<uint8_t> longer = payload;
    longer.push_back(0);
    longer.push_back(0);
    longer.push_back(0);
    // The bytes added at the end must be noticed, so a reader has to check that nothing remains
    // after its last field.
    EXPECT_FALSE(cut.SetData(longer.data(), longer.size()));
}

TEST(InfoRecords, RoundTripAndRefuseDamage) {
    CElemDataSourceInfo ds;
    EXPECT_EQ(ds.GetVersion(), 5000);
    ASSERT_TRUE(ds.SetPasswordVerifier("pbkdf2-sha256$100000$0011$aabb"));
    EXPECT_FALSE(ds.SetPasswordVerifier(std::string(CElemDataSourceInfo::kMaxVerifier + 1, 'x')));
    CheckRoundTrip(ds);

    CElemProjectionInfo p;
    p.m_nCoordSysType = 1;
    p.m_name = "Geographic";
    // The length is given because the text begins with a zero byte; without it the string would
    // end there and be empty.
    p.m_params = std::string("\0\1\2", 3);
    CheckRoundTrip(p);

    CElemMetadata m;
    m.SetMetadata("Description", "道路 roads");
    CheckRoundTrip(m);
    CString name, value;
    m.GetMetadata(name, value);
    EXPECT_EQ(value, "道路 roads");

    CElemColorTable colors;
    colors.Attach({{0, 0, 0, 0}, {255, 255, 255, 255}});
    std::vector<uint8_t> rec;
    colors.AppendRecord(rec);
    // A 16-byte record header and two palette entries of 4 bytes each.
    EXPECT_EQ(rec.size(), 16u + 8u);
    CElemColorTable back;
    ASSERT_TRUE(back.ReadRecord(rec.data(), rec.size()));
    EXPECT_EQ(back.GetEntries(), colors.GetEntries());
    // Six bytes are one and a half entries, which cannot be a colour table.
    EXPECT_FALSE(back.SetData(rec.data(), 6));

    // A verifier length running past the payload is refused without reading past it.
    std::vector<uint8_t> bad = ds.GetData();
    bad[4] = 0xFF;
    EXPECT_FALSE(CElemDataSourceInfo().SetData(bad.data(), bad.size()));
}

TEST(ImgHeader, FieldsSitAtTheirOffsets) {
    CElemImgHeader h;
    h.SetPixelFormat(IPF_BYTE);
    h.SetWidth(1000);
    h.SetHeight(600);
    h.SetBlockSide(256);
    h.SetColumnBlocks(4);
    h.SetRowBlocks(3);
    h.SetGridNoValue(-9999);
    h.SetLinkFile(std::string(300, 'a'));
    const std::vector<uint8_t> d = h.GetData();
    ASSERT_EQ(d.size(), 6624u);
    auto at = [&](size_t o) {
        // The top byte is widened to unsigned before the shift, since a byte such as 0xFF moved
        // into the sign bit would not fit a signed int. This matters for -9999 below.
        return int32_t(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | uint32_t(d[o + 3]) << 24);
    };
    EXPECT_EQ(at(16), 8);
    EXPECT_EQ(at(20), 1000);
    EXPECT_EQ(at(24), 600);
    EXPECT_EQ(at(32), 256);
    EXPECT_EQ(at(44), 4);
    EXPECT_EQ(at(48), 3);
    EXPECT_EQ(at(6280), -9999);
    // The link field holds 256 bytes from offset 6368: 255 characters of the 300 given, and a zero
    // in the last byte.
    EXPECT_EQ(h.GetLinkFile().size(), 255u);  // kept zero-terminated
    EXPECT_EQ(d[6368 + 255], 0);
    CElemImgHeader back;
    EXPECT_FALSE(back.SetData(d.data(), 6623));
    ASSERT_TRUE(back.SetData(d.data(), d.size()));
    EXPECT_EQ(back.GetWidth(), 1000);
}

TEST(ImgBlock, CreateAndFillInThePixelsOwnType) {
    struct Case {
        int32_t format;
        double noValue;
        std::vector<uint8_t> firstPixel;
    };
    // Multi-byte values are low byte first: -9999 is 0xFFFFD8F1, and 1.5 as a float is 0x3FC00000.
    // Formats smaller than a byte repeat the value across it, so eight 1 bits give 0xFF and two
    // 4-bit fives give 0x55.
    const std::vector<Case> cases = {
        {IPF_MONO, 1, {0xFF}},
        {IPF_FBIT, 5, {0x55}},
        {IPF_BYTE, 300, {0xFF}},  // saturated
        {IPF_TBYTE, -2, {0xFE, 0xFF}},
        {IPF_RGB, 0x010203, {3, 2, 1}},
        {IPF_LONG, -9999, {0xF1, 0xD8, 0xFF, 0xFF}},
        {IPF_FLOAT, 1.5, {0, 0, 0xC0, 0x3F}},
        {IPF_FLOAT, -1.7976931348623157e308, {0xFF, 0xFF, 0x7F, 0xFF}},  // saturated to -FLT_MAX
        {IPF_DOUBLE, -1, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
    };
    for (const Case& c : cases) {
        tagImgBlockInfo info;
        info.nPixelFormat = c.format;
        info.nWidth = info.nHeight = 16;
        info.nBytesPerLine = static_cast<int32_t>(CGeoImgBlock::LineBytes(c.format, 16));
        info.nBlockNo = 3;
        CGeoImgBlock block;
        ASSERT_TRUE(block.Create(info)) << c.format;
        EXPECT_EQ(block.GetDataSize(), static_cast<size_t>(info.nBytesPerLine) * 16);
        block.InitGrid(c.noValue);
        const std::vector<uint8_t> px = block.GetData();
        // Comparing the first and the last n bytes shows that the fill reaches the end of the
        // block and stays in step with the pixel size.
        const size_t n = c.firstPixel.size();
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + n), c.firstPixel) << c.format;
        EXPECT_EQ(std::vector<uint8_t>(px.end() - n, px.end()), c.firstPixel) << c.format;
        block.Init();
        EXPECT_EQ(block.GetData(), std::vector<uint8_t>(px.size(), 0));
        // The record's ID is the block number given to Create.
        EXPECT_EQ(block.GetRecordHeader().m_nID, 3);
    }
    CGeoImgBlock block;
    tagImgBlockInfo bad;
    bad.nWidth = 16, bad.nHeight = 16, bad.nBytesPerLine = 15;  // too short for 16 bytes a line
    EXPECT_FALSE(block.Create(bad));
    bad.nBytesPerLine = 1 << 20, bad.nHeight = 1 << 10;  // 1 GiB
    EXPECT_FALSE(block.Create(bad));
    bad.nPixelFormat = 7;
    EXPECT_FALSE(block.Create(bad));
}

}  // namespace
