/*
 * Checks how a raster object keeps its metadata, pixels, links and tiers across saving, closing
 * and reopening. Tests make rasters through a Host, change them, and close the host so that the
 * data reaches the store. They then reopen it, or look at the raw stream bytes. Raster pointers
 * are fetched again after each reopen, because the earlier ones belong to the closed data source.
 * The link tests can swap the image readers for fakes that log each open into one shared list,
 * which the fixture clears.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kvt/format/store_names.h"
#include "kvt/raster/testing/raster_test_host.h"
#include "platform/toolkit/log_manage.h"

using rastest::Host;
using rastest::Int32At;
using rastest::RasterRequest;

namespace {

std::vector<std::string> g_opened;  // "kind path password" of every open a fake reader was asked for

// Accepts any file and logs the password member as it stands when Open is called, so the log shows
// whether the password was set in time.
class FakeMrSID : public CImgFileMrSID20 {
public:
    BOOL Open(const CString& path) override {
        g_opened.push_back("sid " + path.str() + " " + m_strPassword.str());
        return TRUE;
    }
};

class FakeECW : public CImgFileECW {
public:
    BOOL Open(const CString& path) override {
        g_opened.push_back("ecw " + path.str());
        return TRUE;
    }
};

// The fake readers for one test.
struct FakeReaders {
    FakeReaders() {
        g_opened.clear();
        VrSetImageFileReaders([] { return std::make_unique<FakeMrSID>(); },
                              [] { return std::make_unique<FakeECW>(); });
    }
    // The reader factories outlive a test, so they are reset here; the test of unreadable links
    // needs the built-in readers back.
    ~FakeReaders() { VrSetImageFileReaders(nullptr, nullptr); }
};

// The content does not matter to the fakes, but the file must exist, since the raster's Open
// checks that before it asks a reader.
void Touch(const std::string& path) {
    std::ofstream(path) << "image";
}

// Lists the entries as name=value in stored order, up to the first index that has none.
std::vector<std::string> Entries(CKvtDatasetRasterPlus* r) {
    std::vector<std::string> out;
    CString name, value;
    for (long i = 0; r->GetMetadataDesc(i, name, value); ++i) out.push_back(name.str() + "=" + value.str());
    return out;
}

}  // namespace

TEST(RasterMetadata, EntriesAreKeptAndTheDescriptionIsOneEntry) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("m", RasterRequest{});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetMetadataDescCount(), 0);
    ASSERT_EQ(r->AddMetadataDesc("a", "1"), 1);
    ASSERT_EQ(r->AddMetadataDesc("a", "2"), 1);
    EXPECT_EQ(Entries(r), (std::vector<std::string>{"a=1", "a=2"}));
    r->SetDescription("first");
    ASSERT_EQ(r->SaveInfo(), 1);
    r->SetDescription("second");
    ASSERT_EQ(r->AddMetadataDesc("b", "3"), 1);
    // The first save left a=1, a=2, Description=first, and b=3 was added behind them. This save
    // deletes the entry at index 2 and adds the new description, so it ends up after b=3.
    ASSERT_EQ(r->SaveInfo(), 1);
    EXPECT_EQ(Entries(r), (std::vector<std::string>{"a=1", "a=2", "b=3", "Description=second"}));
    // Unchanged but for case: nothing is written.
    r->SetDescription("SECOND");
    // Without the flag SaveInfo might return before it compares the description, and the check
    // would prove nothing.
    r->SetModifiedFlag();
    ASSERT_EQ(r->SaveInfo(), 1);
    EXPECT_EQ(Entries(r).back(), "Description=second");
    EXPECT_EQ(r->DeleteMetadataDesc(0), 1);
    // An index past the end also answers 1 and removes nothing.
    EXPECT_EQ(r->DeleteMetadataDesc(9), 1);
    EXPECT_EQ(Entries(r), (std::vector<std::string>{"a=2", "b=3", "Description=second"}));
    r->ClearMetadataDesc();
    EXPECT_EQ(r->GetMetadataDescCount(), 0);
    r->Close();
    // A closed raster answers -1, which sets it apart from an open one with no entries, which
    // answers 0.
    EXPECT_EQ(r->GetMetadataDescCount(), -1);
}

TEST(RasterMetadata, ACountBeyondTheStreamIsADamagedStream) {
    Host host;
    ASSERT_NE(host.Make("m", RasterRequest{}), nullptr);
    host.Close();
    // Overwrites the number at byte 12 of the stream with a count far larger than its bytes can
    // hold.
    host.Edit("m", "Metadata", [](std::string& b) { rastest::SetInt32At(b, 12, 1000000); });
    ASSERT_TRUE(host.Reopen());
    CKvtDatasetRasterPlus* r = host.Get("m");
    // Open still succeeds: its search for the description ends at the first entry it cannot get.
    // The damage shows in the metadata calls, which answer -1.
    ASSERT_EQ(r->Open(), 1);
    EXPECT_EQ(r->GetMetadataDescCount(), -1);
    EXPECT_EQ(r->AddMetadataDesc("x", "y"), -1);
}

TEST(RasterObject, OpenSaveAndCloseKeepTheStreams) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("o", RasterRequest{81, IPF_BYTE, 16, 16, 16, 0, 8});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IsOpen(), 1);
    EXPECT_EQ(r->Open(), 1);
    EXPECT_EQ(r->IsSupport(16), 1);
    EXPECT_EQ(r->IsSupport(20), 1);
    EXPECT_EQ(r->IsSupport(3), 0);
    r->SetValue(0, 0, 1);
    ASSERT_EQ(r->SaveInfo(), 1);
    EXPECT_EQ(r->IsModified(), 0);
    r->Close();
    EXPECT_EQ(r->IsOpen(), 0);
    EXPECT_EQ(r->SaveInfo(), 1);  // nothing to save
    r->SetModifiedFlag();
    EXPECT_EQ(r->SaveInfo(), 0);  // closed
    // The raster is still marked modified from above, and reopening must bring back the pixel
    // saved before the close.
    ASSERT_EQ(r->Open(), 1);
    EXPECT_EQ(r->GetValue(0, 0), 1);
    // The stream is examined after the host has closed, so the bytes are those in the store.
    host.Close();
    const std::string g = host.Stream("o", "Geometry");
    EXPECT_EQ(g.substr(0, 4), kvtfmt::kGeometryMagic);
    EXPECT_EQ(Int32At(g, 4), 5002003);
    EXPECT_EQ(Int32At(g, 12), 0);
}

TEST(RasterLinks, LinksOpenThroughTheirReadersWithTheStoredPassword) {
    FakeReaders readers;
    Host host;
    Touch(host.dir().file("photo.sid"));
    Touch(host.dir().file("photo.ecw"));
    // Each link kind is made with encoding 0 and 8, as a link has to work the same with either.
    for (int32_t encoding : {0, 8}) {
        CString sid, ecw;
        sid.Format("sid%d", encoding);
        ecw.Format("ecw%d", encoding);
        CKvtDatasetRasterPlus* s = host.Make(sid, RasterRequest{82, 0, 0, 0, 0, 0, encoding});
        CKvtDatasetRasterPlus* e = host.Make(ecw, RasterRequest{85, 0, 0, 0, 0, 0, encoding});
        ASSERT_TRUE(s && e);
        // A link starts unmodified, without blocks.
        EXPECT_EQ(s->IsModified(), 0);
        EXPECT_EQ(s->GetBlockAt(0, 0), nullptr);
        EXPECT_EQ(s->CreateMrSIDLink("photo.sid", "pw 1"), 1);
        EXPECT_EQ(e->CreateECWLink("photo.ecw"), 1);
        // A raster of the ECW type refuses a MrSID link and keeps its own.
        EXPECT_EQ(e->CreateMrSIDLink("photo.sid", ""), 0);
        EXPECT_EQ(e->SaveInfo(), 1);
        // A successful save leaves a link modified, unlike the block raster above.
        EXPECT_EQ(e->IsModified(), 1);
    }
    host.Close();
    // No blocks are stored for a link: Geometry is 16 bytes long and the Index stream is empty.
    EXPECT_EQ(host.Stream("sid0", "Geometry").size(), 16u);
    EXPECT_EQ(host.Stream("sid8", "Index").size(), 0u);
    // Making, saving and closing links must not touch a reader; the first open below does.
    EXPECT_TRUE(g_opened.empty());

    ASSERT_TRUE(host.Reopen());
    ASSERT_EQ(host.Get("sid0")->Open(), 1);
    ASSERT_EQ(host.Get("ecw8")->Open(), 1);
    // The stored name photo.sid comes back as a full path in the data source's folder, with the
    // password read from Info.
    EXPECT_EQ(g_opened, (std::vector<std::string>{"sid " + host.dir().file("photo.sid") + " pw 1",
                                                  "ecw " + host.dir().file("photo.ecw")}));
}

// Three ways to fail: the named file does not exist, it exists but the built-in reader refuses it,
// or no file was ever named, which leaves the link path empty.
TEST(RasterLinks, AMissingOrUnreadableLinkedFileFailsOpenCleanly) {
    Host host;
    Touch(host.dir().file("there.ecw"));
    CKvtDatasetRasterPlus* missing = host.Make("missing", RasterRequest{82, 0, 0, 0, 0, 0, 0});
    CKvtDatasetRasterPlus* unread = host.Make("unread", RasterRequest{85, 0, 0, 0, 0, 0, 0});
    CKvtDatasetRasterPlus* unnamed = host.Make("unnamed", RasterRequest{85, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(missing && unread && unnamed);
    missing->CreateMrSIDLink("gone.sid", "");
    unread->CreateECWLink("there.ecw");
    host.Close();
    ASSERT_TRUE(host.Reopen());
    // Cleared so that the count below covers the three opens alone.
    VrGetLogManageObj()->Clear();
    for (const char* name : {"missing", "unread", "unnamed"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(host.Get(name), nullptr);
        EXPECT_EQ(host.Get(name)->Open(), 0);
        EXPECT_EQ(host.Get(name)->IsOpen(), 0);
    }
    // Only the file that exists reached the built-in reader, which says why it refused.
    ASSERT_EQ(VrGetLogManageObj()->GetItems().size(), 1u);
    EXPECT_NE(VrGetLogManageObj()->GetItems()[0].text.str().find("No reader for ECW"), std::string::npos);
    // A link that cannot open can still be renamed and deleted.
    EXPECT_EQ(host.Get("unread")->Rename("later"), 1);
    EXPECT_EQ(host.ds().DeleteDataset("later"), 1);
}

TEST(RasterTiers, TiersMadeInThePyramidFolderAreLoadedWhenTheParentOpens) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("p", RasterRequest{81, IPF_BYTE, 100, 80, 32, 0, 8});
    ASSERT_NE(r, nullptr);
    CVrssFolder* pyramid = nullptr;
    ASSERT_TRUE(r->GetFolder()->CreateFolder("Pyramid", pyramid));
    r->SetPyramidFolder(pyramid);
    // A width of 0 is refused, and the same name can then be used for a proper tier.
    EXPECT_EQ(r->CreateTier("Tier0", 0, 40, 32, 0), nullptr);
    CKvtDatasetRasterPlus* tier = r->CreateTier("Tier0", 50, 40, 32, 0);
    ASSERT_NE(tier, nullptr);
    EXPECT_EQ(tier->GetParentRaster(), r);
    EXPECT_EQ(tier->GetDatasetInfo().GetEncType(), 8);
    EXPECT_EQ(tier->IsOpen(), 1);
    // The last pixel of the 50 by 40 tier. With blocks of 32 it lies in block column 1 and row 1,
    // which the tier fills in part.
    ASSERT_EQ(tier->SetValue(49, 39, 123), 1);
    r->GetTiers().push_back(tier);
    // The tier is attached by hand as a pyramid build does it. The flag makes the next Open look
    // for tiers, and marking the raster modified gets the flag saved.
    r->GetDatasetInfo().SetPyramidFlag(true);
    r->SetModifiedFlag();
    host.Close();

    ASSERT_TRUE(host.Reopen());
    r = host.Get("p");
    ASSERT_EQ(r->Open(), 1);
    ASSERT_EQ(r->GetTiers().size(), 1u);
    tier = r->GetTiers()[0];
    // Opening the parent lists its tiers and knows their sizes, but each tier is opened
    // separately.
    EXPECT_EQ(tier->IsOpen(), 0);
    EXPECT_EQ(tier->Width(), 50);
    ASSERT_EQ(tier->Open(), 1);
    EXPECT_EQ(tier->GetValue(49, 39), 123);
    r->Close();
    EXPECT_TRUE(r->GetTiers().empty());
}

TEST(RasterTiers, APlainGridTierIsWrittenWithTheParentsNoValue) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("g", RasterRequest{83, IPF_TBYTE, 40, 40, 16, 0, 0});
    ASSERT_NE(r, nullptr);
    // Set before the tier is made, because the new tier takes its fill value from the parent at
    // that time.
    r->SetNoValue(-5);
    CVrssFolder* pyramid = nullptr;
    ASSERT_TRUE(r->GetFolder()->CreateFolder("Pyramid", pyramid));
    r->SetPyramidFolder(pyramid);
    CKvtDatasetRasterPlus* tier = r->CreateTier("Tier0", 20, 20, 16, 0);
    ASSERT_NE(tier, nullptr);
    r->GetTiers().push_back(tier);
    r->GetDatasetInfo().SetPyramidFlag(true);
    host.Close();

    ASSERT_TRUE(host.Reopen());
    r = host.Get("g");
    ASSERT_EQ(r->Open(), 1);
    ASSERT_EQ(r->GetTiers().size(), 1u);
    ASSERT_EQ(r->GetTiers()[0]->Open(), 1);
    EXPECT_EQ(r->GetTiers()[0]->GetNoValue(), -5);
    // Opposite corners of the 20 by 20 tier: with blocks of 16, pixel 0 is in the first block and
    // pixel 19 in the second, partly used one.
    for (long at : {0L, 19L}) EXPECT_EQ(r->GetTiers()[0]->GetValue(at, at), -5);
    // The parent's own blocks were filled before its no-value changed.
    EXPECT_EQ(r->GetValue(0, 0), 0);
}
