#include <gtest/gtest.h>

#include <cmath>

#include "kvt/raster/testing/raster_test_host.h"
#include "platform/toolkit/error_msg.h"

using rastest::Host;
using rastest::RasterRequest;

namespace {

// A value every pixel of the format can hold exactly, different from its neighbours.
double Pattern(int32_t format, long x, long y) {
    switch (format) {
        case IPF_MONO:
            // Pixel (0, 0) gives 0 < 2, so it is set; the GetBitValue check after the reopen
            // relies on that.
            return double((x * 3 + y) % 5 < 2);
        case IPF_FBIT:
            return double((x + 2 * y) % 16);
        case IPF_BYTE:
            return double((x * 7 + y * 13) % 256);
        case IPF_TBYTE:
            // Runs from -21494 to 11196 over 37 x 23 pixels, so both signs are stored.
            return double(x * 311 - y * 977);
        case IPF_RGB:
            return double((x * 65537 + y * 257 + 3) & 0xFFFFFF);
        case IPF_RGBA:
        case IPF_LONG:
            return double(x * 100003 - y * 7919);
        case IPF_LONGLONG:
            // The LL suffix keeps the product in 64 bits where long has 32: column 36 already
            // reaches 36000000252, which a double still holds exactly.
            return double(x * 1000000007LL - y);
        case IPF_FLOAT:
            // Steps of a quarter have exact binary fractions, so a float loses nothing.
            return x * 0.5 - y * 0.25;
        default:
            // These values are not exact decimals, but the same expression gives the same double
            // on both sides, so an exact comparison still works.
            return x * 1.1 + y / 3.0;
    }
}

struct Case {
    const char* what;
    int32_t type;
    long options;
    int32_t encoding;
};

const int32_t kFormats[] = {IPF_MONO, IPF_FBIT, IPF_BYTE,     IPF_TBYTE, IPF_RGB,
                            IPF_RGBA, IPF_LONG, IPF_LONGLONG, IPF_FLOAT, IPF_DOUBLE};

const Case kCases[] = {
    {"plain image", CElemDatasetInfo::Image, 0, 0},
    {"image asking for encoding 8", CElemDatasetInfo::Image, 0, 8},
    {"zipped image", CElemDatasetInfo::Image, CElemDatasetInfo::kOptZipped, 0},
    {"grid asking for encoding 9", CElemDatasetInfo::Grid83, 0, 9},
    {"zipped grid", CElemDatasetInfo::Grid84, CElemDatasetInfo::kOptZipped, 0},
};

}  // namespace

// Each of the 5 cases is crossed with the 10 formats, which puts 50 rasters into one data source
// before it is closed.
TEST(RasterRoundTrip, EveryPixelOfEveryFormatAndEncodingComesBackAfterAReopen) {
    Host host;
    std::vector<std::pair<CString, RasterRequest>> made;
    for (const Case& c : kCases) {
        for (int32_t format : kFormats) {
            RasterRequest asked{c.type, format, 37, 23, 16, c.options, c.encoding};
            CString name;
            // The running count keeps names apart, since the same format comes round again in each
            // case.
            name.Format("r%zu_%d", made.size(), format);
            SCOPED_TRACE(testing::Message() << c.what << ", format " << format);
            CKvtDatasetRasterPlus* r = host.Make(name, asked);
            ASSERT_NE(r, nullptr);
            // Blocks of the last column and row lie partly outside: 37 = 2 x 16 + 5, 23 = 16 + 7.
            EXPECT_EQ(r->GetColumnBlocks(), 3);
            EXPECT_EQ(r->GetRowBlocks(), 2);
            EXPECT_EQ(r->ValidColumns(2), 5);
            EXPECT_EQ(r->ValidRows(1), 7);
            for (long y = 0; y < asked.height; ++y)
                for (long x = 0; x < asked.width; ++x) ASSERT_EQ(r->SetValue(x, y, Pattern(format, x, y)), 1);
            // The first column past the right edge and a negative row must both be refused.
            EXPECT_EQ(r->SetValue(asked.width, 0, 1), 0);
            EXPECT_EQ(r->SetValue(0, -1, 1), 0);
            made.emplace_back(name, asked);
        }
    }
    // No raster was saved explicitly, so closing the source has to bring the pixels to the store.
    host.Close();
    ASSERT_TRUE(host.Reopen());
    ASSERT_EQ(host.ds().GetDatasetCount(), int(made.size()));
    for (const auto& [name, asked] : made) {
        SCOPED_TRACE(name.str());
        CKvtDatasetRasterPlus* r = host.Get(name);
        ASSERT_NE(r, nullptr);
        // After a reopen the rasters are listed but not open; pixels are read only after Open.
        EXPECT_EQ(r->IsOpen(), 0);
        ASSERT_EQ(r->Open(), 1);
        EXPECT_EQ(r->GetPixelFormat(), asked.format);
        EXPECT_EQ(r->Width(), asked.width);
        EXPECT_EQ(r->Height(), asked.height);
        for (long y = 0; y < asked.height; ++y)
            for (long x = 0; x < asked.width; ++x)
                ASSERT_EQ(r->GetValue(x, y), Pattern(asked.format, x, y)) << x << "," << y;
        if (asked.format == IPF_RGB) {
            // Checks the packed value too: 3 x 65537 + 2 x 257 + 3 = 197128.
            EXPECT_EQ(r->GetPixel(3, 2), uint32_t(Pattern(IPF_RGB, 3, 2)));
        }
        if (asked.format == IPF_MONO) {
            EXPECT_EQ(r->GetBitValue(0, 0), 1);
        }
        r->Close();
    }
}

// Scan lines are raw row bytes, so what is compared here is the packing across blocks, not pixel
// values.
TEST(RasterRoundTrip, ScanLinesWriteAndReadWholePixelRows) {
    Host host;
    for (int32_t format : {IPF_MONO, IPF_FBIT, IPF_RGB, IPF_DOUBLE}) {
        SCOPED_TRACE(format);
        CString name;
        name.Format("s%d", format);
        // A width of 45 with side 16 takes three blocks, the last with 13 columns, so each line
        // has to be split and joined again.
        CKvtDatasetRasterPlus* r = host.Make(name, RasterRequest{81, format, 45, 9, 16, 0, 8});
        ASSERT_NE(r, nullptr);
        const size_t rowBytes = size_t(r->GetImgHeader().GetRowBytes());
        std::vector<uint8_t> line(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i) line[i] = uint8_t(i * 37 + 5);
        ASSERT_EQ(r->SetScanLine(4, line), 1);
        // Row 9 is the first one past a height of 9.
        EXPECT_EQ(r->SetScanLine(9, line), 0);
        ASSERT_EQ(r->SaveInfo(), 1);
        // The save comes before the release, so that the line read next has to come from the
        // streams and not from the blocks just written.
        r->ReleaseAllBlock();
        std::vector<uint8_t> back;
        ASSERT_EQ(r->GetScanLine(4, back), 1);
        EXPECT_EQ(back, line);
        // Row 3 shares its blocks with row 4 and must still be zero: a line written one row off
        // would show here.
        ASSERT_EQ(r->GetScanLine(3, back), 1);
        EXPECT_EQ(back, std::vector<uint8_t>(rowBytes, 0));
    }
}

TEST(RasterRoundTrip, GridNoValueColourTableAndMetadataSurviveAReopen) {
    Host host;
    CKvtDatasetRasterPlus* grid = host.Make("dem", RasterRequest{83, IPF_TBYTE, 20, 20, 8, 0, 9});
    ASSERT_NE(grid, nullptr);
    grid->SetNoValue(-9999);
    // With side 8 this touches only the first of 3 x 3 blocks, so the cell (19, 19) checked later
    // lies in a block that was never written.
    grid->SetValue(1, 1, 42);
    grid->SetDescription("heights");
    ASSERT_EQ(grid->AddMetadataDesc("Source", "survey"), 1);

    const std::vector<tagPALETTEENTRY> palette = {{1, 2, 3, 0}, {250, 251, 252, 0}, {9, 8, 7, 1}};
    CKvtDatasetRasterPlus* image = host.Make("pal", RasterRequest{81, IPF_BYTE, 8, 8, 8, 0, 0}, palette);
    ASSERT_NE(image, nullptr);
    CKvtDatasetRasterPlus* mono = host.Make("mono", RasterRequest{81, IPF_MONO, 8, 8, 8, 0, 0});
    ASSERT_NE(mono, nullptr);
    host.Close();

    ASSERT_TRUE(host.Reopen());
    grid = host.Get("dem");
    // The no-value is already known before the raster is opened.
    ASSERT_EQ(grid->GetNoValue(), -9999);
    ASSERT_EQ(grid->Open(), 1);
    EXPECT_STREQ(grid->GetDescription(), "heights");
    EXPECT_EQ(grid->GetValue(1, 1), 42);
    // Blocks never written read as the no-value; so do positions outside the grid.
    EXPECT_EQ(grid->GetValue(19, 19), -9999);
    EXPECT_EQ(grid->GetValue(20, 0), -9999);
    CString name, value;
    // The description is counted as a metadata entry, and it comes after Source although it was
    // set first.
    ASSERT_EQ(grid->GetMetadataDescCount(), 2);
    ASSERT_EQ(grid->GetMetadataDesc(0, name, value), 1);
    EXPECT_STREQ(name, "Source");
    EXPECT_STREQ(value, "survey");
    ASSERT_EQ(grid->GetMetadataDesc(1, name, value), 1);
    EXPECT_STREQ(name, "Description");
    EXPECT_EQ(grid->GetMetadataDesc(2, name, value), 0);

    std::vector<tagPALETTEENTRY> back;
    ASSERT_EQ(host.Get("pal")->Open(), 1);
    host.Get("pal")->GetPalette(back);
    EXPECT_EQ(back, palette);
    ASSERT_EQ(host.Get("mono")->Open(), 1);
    host.Get("mono")->GetPalette(back);
    // The mono image was made without a palette and comes back with a black and a white entry.
    EXPECT_EQ(back, (std::vector<tagPALETTEENTRY>{{0, 0, 0, 0}, {255, 255, 255, 255}}));
}

TEST(RasterRoundTrip, RenameAndDeleteKeepTheListAndTheStoreInStep) {
    Host host;
    ASSERT_NE(host.Make("a", RasterRequest{}), nullptr);
    ASSERT_NE(host.Make("b", RasterRequest{81, IPF_BYTE, 10, 10, 8, 0, 8}), nullptr);
    // A dataset of another kind shares the list of names, which the refused rename below depends
    // on.
    ASSERT_NE(host.ds().CreateDataset("pts", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
    host.Get("a")->SetValue(2, 3, 77);
    host.Close();

    ASSERT_TRUE(host.Reopen());
    ASSERT_EQ(host.ds().GetDatasetCount(), 3);
    CKvtDatasetRasterPlus* a = host.Get("a");
    ASSERT_EQ(a->IsOpen(), 0);
    // A closed raster is opened and its folder renamed.
    ASSERT_EQ(a->Rename("renamed"), 1);
    EXPECT_EQ(a->IsOpen(), 1);
    // Cleared so that the code checked below can only come from the refused rename.
    VrGetErrorMsgObj()->Clear();
    // Names are compared without regard to case: PTS collides with pts, and B below deletes b.
    EXPECT_EQ(host.Get("b")->Rename("PTS"), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), CKvtDatasetRasterPlus::kErrNameTaken);
    ASSERT_EQ(host.ds().DeleteDataset("B"), 1);
    EXPECT_EQ(host.ds().GetDatasetCount(), 2);
    host.Close();

    // The second reopen shows that the store changed as well, not just the list in memory.
    ASSERT_TRUE(host.Reopen());
    ASSERT_EQ(host.ds().GetDatasetCount(), 2);
    EXPECT_EQ(host.Get("a"), nullptr);
    EXPECT_EQ(host.Get("b"), nullptr);
    ASSERT_NE(host.Get("renamed"), nullptr);
    ASSERT_EQ(host.Get("renamed")->Open(), 1);
    EXPECT_EQ(host.Get("renamed")->GetValue(2, 3), 77);
    // A deleted name can be taken again.
    EXPECT_NE(host.Make("b", RasterRequest{}), nullptr);
}

TEST(RasterRoundTrip, AReadOnlyDataSourceRefusesEveryWrite) {
    Host host;
    ASSERT_NE(host.Make("a", RasterRequest{}), nullptr);
    host.Close();
    ASSERT_TRUE(host.Reopen(CVrDataSource::kOptReadOnly));
    CKvtDatasetRasterPlus* a = host.Get("a");
    ASSERT_EQ(a->Open(), 1);
    EXPECT_EQ(a->CanUpdate(), 0);
    EXPECT_EQ(a->SetValue(0, 0, 5), 0);
    // Refusal is -1 here, while SetValue answers 0.
    EXPECT_EQ(a->AddMetadataDesc("x", "y"), -1);
    // The refused write must leave no trace in the block either.
    EXPECT_EQ(a->GetValue(0, 0), 0);
    EXPECT_EQ(host.Make("c", RasterRequest{}), nullptr);
    EXPECT_EQ(host.ds().DeleteDataset("a"), 0);
}
