/*
 * Copies raster datasets within one data source and into a second, and compares the results as
 * dumps, as raw records or as link settings. Host makes the source rasters and gives access to the
 * streams of its store, which the tests read and edit only while it is closed. Pixel rasters are
 * filled by Paint, saved and then copied; the checks mostly follow a reopen, so they see stored
 * data. Links use fake image readers that are installed for the whole process, so the tests that
 * install them also remove them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kvt/datasource/testing/dataset_dump.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/raster/testing/raster_test_host.h"
#include "platform/imagefile/img_file.h"
#include "platform/storage/folder.h"
#include "platform/ui/progress_sink.h"

using dstest::Dump;
using rastest::Host;
using rastest::Int32At;
using rastest::RasterRequest;

namespace {

CKvtDatasetRasterPlus* Raster(CVrDataset* d) {
    return dynamic_cast<CKvtDatasetRasterPlus*>(d);
}

// Gives every block bytes of its own, from seed.
void Paint(CKvtDatasetRasterPlus& r, int seed, std::initializer_list<long> only = {}) {
    // An empty list means all blocks. Blocks are numbered row by row: with 4 columns, row 1 and
    // column 3 give block 7.
    for (long row = 0; row < r.GetRowBlocks(); ++row)
        for (long column = 0; column < r.GetColumnBlocks(); ++column) {
            const long k = row * r.GetColumnBlocks() + column;
            // A block left out is not even fetched, so it stays as one that was never written.
            if (only.size() && std::find(only.begin(), only.end(), k) == only.end()) continue;
            CGeoImgBlock* b = r.GetBlockAt(row, column);
            ASSERT_NE(b, nullptr);
            // The cast keeps the low 8 bits. With seed 3, block 5 and byte 14 the value is 3 + 35
            // + 1 = 39, so neighbouring blocks differ in content.
            for (size_t i = 0; i < b->GetDataSize(); ++i) b->GetPixels()[i] = uint8_t(seed + 7 * k + i % 13);
            // Both the block and its raster are marked as changed, as the block copy itself does
            // after writing pixels.
            b->SetModifiedFlag();
            r.SetModifiedFlag();
        }
}

class CopyRaster : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(other.Create(Other().c_str(), 0, "secret"), 1); }
    std::string Other() const { return otherDir.file("other") + ".kvt"; }
    void ReopenBoth() {
        host.Close();
        other.Close();
        ASSERT_TRUE(host.Reopen());
        ASSERT_EQ(other.Open(Other().c_str(), 0u, "secret"), 1);
    }
    // The record of block k in a closed store's raster: 48 bytes of head and its payload; empty for none.
    std::string Record(const char* name, long k) const {
        // The index holds 16 bytes of head and then a 4-byte position for each block, so the entry
        // of block 3 is at byte 28.
        const std::string index = host.Stream(name, "Index"), geometry = host.Stream(name, "Geometry");
        const int32_t at = Int32At(index, 16 + 4 * size_t(k));
        // A negative position means there is no record; the number itself is returned as text, so
        // that a test can tell which one it was.
        if (at < 0) return std::to_string(at);
        // The payload size stands 12 bytes into the head: a size of 100 gives 148 bytes in all.
        return geometry.substr(size_t(at), 48 + size_t(Int32At(geometry, size_t(at) + 12)));
    }

    Host host;
    // Declared before the data source that lives in it, so it is destroyed after it.
    vrtest::TempDir otherDir;
    dstest::Probe other;
};

TEST_F(CopyRaster, EveryPixelFormatPlainAndEncodedCopiesWithinAndBetweenDataSources) {
    // The type comes last and has a default, so the image cases below can leave it out.
    struct Case {
        int32_t format;
        long options;
        int32_t encoding;
        int32_t type = CElemDatasetInfo::Image;
    };
    std::vector<Case> cases;
    // Three variants of each of the ten formats make 30 images; the grids added below bring the
    // list to 37 cases.
    for (int32_t format : {1, 4, 8, 16, 24, 32, 64, 320, 3200, 6400})
        for (Case c : {Case{format, 0, 0}, Case{format, 0, 8}, Case{format, 2, 0}}) cases.push_back(c);
    for (int32_t format : {16, 320, 3200})
        for (int32_t encoding : {0, 9}) cases.push_back({format, 0, encoding, CElemDatasetInfo::Grid83});
    cases.push_back({6400, 2, 0, CElemDatasetInfo::Grid84});
    std::vector<std::string> before;
    for (size_t i = 0; i < cases.size(); ++i) {
        CString name;
        name.Format("r%zu", i);
        // The size is no multiple of the block size of 16: 37 is two blocks and 5 pixels, 23 is
        // one block and 7, so the blocks at the right and bottom edges are only partly covered.
        const RasterRequest request{cases[i].type,    cases[i].format,  37, 23, 16,
                                    cases[i].options, cases[i].encoding};
        CKvtDatasetRasterPlus* r = host.Make(name, request);
        ASSERT_NE(r, nullptr) << name.str();
        Paint(*r, int(i));
        // The bounds depend on the case number, so a copy that took another raster's bounds would
        // show in the dump.
        r->SetGeoReference(CRect2D(1, 2, 3 + double(i), 4));
        r->SetDescription(name);
        // A grid's range of values goes with it.
        if (r->IsGrid()) {
            r->GetDatasetInfo().SetMinZ(-double(i));
            r->GetDatasetInfo().SetMaxZ(double(i) + 0.5);
        }
        ASSERT_EQ(r->SaveInfo(), 1);
        before.push_back(Dump(*r));
        ASSERT_NE(host.ds().CopyDatasetLocal(r, name + "c", 0, -1), nullptr) << name.str();
        ASSERT_NE(other.CopyDatasetLocal(r, name, 0, -1), nullptr) << name.str();
    }
    ReopenBoth();
    for (size_t i = 0; i < cases.size(); ++i) {
        CString name;
        name.Format("r%zu", i);
        SCOPED_TRACE(name.str());
        EXPECT_EQ(Dump(*Raster(host.ds().GetDataset(name))), before[i]);
        EXPECT_EQ(Dump(*Raster(host.ds().GetDataset(name + "c"))), before[i]);
        EXPECT_EQ(Dump(*Raster(other.GetDataset(name))), before[i]);
    }
}

TEST_F(CopyRaster, TheSameEncodingCopiesRecordsByteForByteAndADamagedOneAsNeverWritten) {
    // 64 by 32 pixels in blocks of 16 make 4 columns and 2 rows, blocks 0 to 7.
    CKvtDatasetRasterPlus* r = host.Make("enc", RasterRequest{CElemDatasetInfo::Image, 8, 64, 32, 16, 0, 8});
    ASSERT_NE(r, nullptr);
    // Blocks 0 to 3 and 5 to 7 are written; 4 never is.
    Paint(*r, 3, {0, 1, 2, 3, 5, 6, 7});
    ASSERT_EQ(r->SaveInfo(), 1);
    host.Close();
    // Block 1's record carries block 2's number, block 2's a size of 0; block 3's moves to the end with a
    // payload of exactly ten block sizes, the largest that is kept.
    const std::string index = host.Stream("enc", "Index");
    // Set while the geometry is edited and used by the index edit after it, so the two edits must
    // keep this order.
    int32_t moved = 0;
    host.Edit("enc", "Geometry", [&](std::string& g) {
        // The first 4 bytes of a record are its block number. The index entries of blocks 1, 2 and
        // 3 are at bytes 20, 24 and 28.
        rastest::SetInt32At(g, size_t(Int32At(index, 16 + 4)), 2);
        rastest::SetInt32At(g, size_t(Int32At(index, 16 + 8)) + 12, 0);
        moved = int32_t(g.size());
        // Only the 48-byte head is taken over; its size field is then set to 2560 and that many
        // new bytes follow it.
        std::string record = g.substr(size_t(Int32At(index, 16 + 12)), 48);
        rastest::SetInt32At(record, 12, 10 * 16 * 16);
        g += record + std::string(10 * 16 * 16, char(0x33));
    });
    host.Edit("enc", "Index", [&](std::string& i) { rastest::SetInt32At(i, 16 + 12, moved); });
    ASSERT_TRUE(host.Reopen());
    r = host.Get("enc");
    ASSERT_EQ(r->Open(), 1);
    // Block 7 changed in memory reaches the copy as it is now, and stays changed in the source.
    ASSERT_EQ(r->SetPixel(63, 31, 200), 1);
    ASSERT_NE(host.ds().CopyDatasetLocal(r, "copy", 0, -1), nullptr);
    // Pixel (63, 31) lies in column 63 / 16 = 3 and row 31 / 16 = 1. The block still counts as
    // changed, so copying did not take its flag away.
    EXPECT_TRUE(r->GetBlockAt(1, 3)->IsModified());
    host.Close();
    // Block 7 is left out because it was changed in memory after its record was written; its pixel
    // is checked after the reopen instead.
    for (long k : {0L, 3L, 5L, 6L}) EXPECT_EQ(Record("copy", k), Record("enc", k)) << k;
    // The two damaged blocks end up with the same index entry as block 4, which has no record at
    // all.
    for (long k : {1L, 2L, 4L}) EXPECT_EQ(Record("copy", k), "-2") << k;
    ASSERT_TRUE(host.Reopen());
    ASSERT_EQ(host.Get("copy")->Open(), 1);
    EXPECT_EQ(host.Get("copy")->GetPixel(63, 31), 200u);
}

TEST_F(CopyRaster, ACancelledCopyLeavesNoRasterBehind) {
    CKvtDatasetRasterPlus* r =
        host.Make("plain", RasterRequest{CElemDatasetInfo::Image, 24, 64, 64, 16, 0, 0});
    ASSERT_NE(r, nullptr);
    VrScriptedProgress script;
    VrProgressSink* previous = VrSetProgressSink(&script);
    // Cancels at the third question. A block is copied before the question is asked, so three
    // blocks are already in the target when it gives up.
    script.CancelAfterChecks(3);
    EXPECT_EQ(other.CopyDatasetLocal(r, "plain", 1, -1), nullptr);
    VrSetProgressSink(previous);
    EXPECT_EQ(script.Titles(), std::vector<CString>{VrFindResourceString(13132)});
    // 64 by 64 pixels make 16 blocks. The first two report 100 / 16 = 6 and 200 / 16 = 12, and the
    // third is cancelled before it reports.
    EXPECT_EQ(script.Positions(), (std::vector<int>{6, 12}));
    EXPECT_EQ(other.GetDataset("plain"), nullptr);
    EXPECT_FALSE(other.m_pDatasetsFolder->FindSubFolder("plain"));
    ReopenBoth();
    EXPECT_EQ(other.GetDataset("plain"), nullptr);
}

// Opens without looking at the file, so a file holding just the word "image" will do for a link.
struct FakeMrSID : CImgFileMrSID20 {
    BOOL Open(const CString&) override { return TRUE; }
};
struct FakeECW : CImgFileECW {
    BOOL Open(const CString&) override { return TRUE; }
};

// A MrSID link "sid" (password "pw") and an ECW link "ecw" to image files beside the pair, made while the
// fake readers are installed.
void MakeLinks(Host& host, CKvtDatasetRasterPlus*& sid, CKvtDatasetRasterPlus*& ecw) {
    VrSetImageFileReaders([] { return std::make_unique<FakeMrSID>(); },
                          [] { return std::make_unique<FakeECW>(); });
    std::ofstream(host.dir().file("photo.sid")) << "image";
    std::ofstream(host.dir().file("photo.ecw")) << "image";
    sid = host.Make("sid", RasterRequest{82, 0, 0, 0, 0, 0, 0});
    ecw = host.Make("ecw", RasterRequest{85, 0, 0, 0, 0, 0, 0});
    // A failed ASSERT only leaves this function, so callers test HasFatalFailure before they use
    // the two pointers.
    ASSERT_TRUE(sid && ecw);
    ASSERT_EQ(sid->CreateMrSIDLink("photo.sid", "pw"), 1);
    ASSERT_EQ(ecw->CreateECWLink("photo.ecw"), 1);
}

TEST_F(CopyRaster, ALinkIsMadeAgainToTheSameImageFile) {
    CKvtDatasetRasterPlus *sid = nullptr, *ecw = nullptr;
    MakeLinks(host, sid, ecw);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sid->SaveInfo(), 1);
    ASSERT_EQ(ecw->SaveInfo(), 1);
    // One link is closed before it is copied and the other is left as it was made.
    sid->Close();
    ASSERT_NE(other.CopyDatasetLocal(sid, "sid", 0, -1), nullptr);
    ASSERT_NE(other.CopyDatasetLocal(ecw, "ecw", 0, -1), nullptr);
    ReopenBoth();
    for (const char* name : {"sid", "ecw"}) {
        CKvtDatasetRasterPlus* copy = Raster(other.GetDataset(name));
        ASSERT_EQ(copy->Open(), 1) << name;
        // The copy lives in another directory, so the link must name the full path in the host's
        // directory. The dataset names double as the file extensions.
        EXPECT_EQ(copy->GetImgHeader().GetLinkFile(), host.dir().file(std::string("photo.") + name));
    }
    EXPECT_EQ(Raster(other.GetDataset("sid"))->GetLinkPassword(), CString("pw"));
    // Takes the fakes out again, so that later tests in the process do not meet them.
    VrSetImageFileReaders(nullptr, nullptr);
}

TEST_F(CopyRaster, ALinkIsCopiedAndCompactedWithoutAnImageReader) {
    CKvtDatasetRasterPlus *sid = nullptr, *ecw = nullptr;
    MakeLinks(host, sid, ecw);
    ASSERT_FALSE(HasFatalFailure());
    sid->SetDescription("aerial");
    ASSERT_EQ(sid->SaveInfo(), 1);
    ASSERT_EQ(ecw->SaveInfo(), 1);
    // No reader from here on: the links do not open, but they copy.
    VrSetImageFileReaders(nullptr, nullptr);
    ReopenBoth();
    // Confirms that no reader is left, as a link that opened here would make the rest of the test
    // meaningless.
    ASSERT_EQ(host.Get("sid")->Open(), 0);
    ASSERT_NE(other.CopyDatasetLocal(host.ds().GetDataset("sid"), "sid", 0, -1), nullptr);
    ASSERT_NE(other.CopyDatasetLocal(host.ds().GetDataset("ecw"), "ecw", 0, -1), nullptr);
    // Compacting comes after the copies, and the loop below checks the host's own links as well as
    // the copied ones.
    ASSERT_EQ(host.ds().Compact(0), 1);
    ReopenBoth();
    // The cast gives both list elements the same pointer type, which the braced list needs.
    for (CKvtDataSourcePlus* ds : {&host.ds(), static_cast<CKvtDataSourcePlus*>(&other)})
        for (const char* name : {"sid", "ecw"}) {
            auto* copy = Raster(ds->GetDataset(name));
            ASSERT_NE(copy, nullptr) << name;
            EXPECT_EQ(copy->GetImgHeader().GetLinkFile(), host.dir().file(std::string("photo.") + name))
                << name;
        }
    auto* copied = Raster(other.GetDataset("sid"));
    EXPECT_EQ(copied->GetLinkPassword(), CString("pw"));
    // The copied link cannot be opened without a reader, so its description is read by a call of
    // its own.
    ASSERT_TRUE(copied->ReadLinkDescription());
    EXPECT_EQ(copied->GetDescription(), CString("aerial"));
}

}  // namespace
