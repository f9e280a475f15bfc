/*
 * Changes passwords on small pairs in temporary folders and judges the result mostly from outside.
 * A test builds a pair, runs the change through a Probe and closes it. The helpers then reopen the
 * pair with the old and new passwords, read a dataset's raw Info bytes from the store and try the
 * attribute database without a password. Store, datasets and database are checked separately
 * because a change has to move them together. Later tests put Info bytes into a closed store by
 * hand, to see how older or damaged datasets are met.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/vector/info_stream.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/password.h"
#include "platform/toolkit/sys_params.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

// Fails the nth re-keying of a dataset to the password it is told (counted from 1).
class FailingRekey : public Probe {
public:
    // Zero fails nothing, since the first counted call already makes calls 1.
    int failAt = 0;
    int calls = 0;

protected:
    bool RekeyDataset(CKvtDatasetVectorPlus& dataset,
                      const std::shared_ptr<const CKvtDatasetKey>& key) override {
        // ChangePassword replaces m_pDatasetKey only at its very end, so during a change the new
        // key differs from it, while the undo passes the same old pointer. The undo is therefore
        // neither counted nor failed. The count must stay last in the condition, or calls under
        // the old key would raise it too.
        if (key && key != m_pDatasetKey && ++calls == failAt) return false;
        return Probe::RekeyDataset(dataset, key);
    }
};

// The stored bytes of a dataset's Info in a closed store.
std::string StoredInfo(const std::string& store, const char* dataset) {
    CVrssStorehouse s;
    if (!s.Open(store.c_str(), 0x40)) return "<no store>";
    CVrssFolder* folder = s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder(dataset);
    CVrssFile* f = nullptr;
    if (!folder || !folder->OpenFile("Info", f)) return "<no Info>";
    std::string bytes(size_t(f->GetLength()), '\0');
    // Cut to what Read really returned, so a short read gives a shorter string and not one padded
    // with zeros.
    bytes.resize(f->Read(bytes.data(), UINT(bytes.size())));
    f->Close();
    s.Close(FALSE);
    return bytes;
}

// What an open with password sees: "" when it opens with all three datasets usable, else what failed.
std::string OpensWith(const std::string& path, const char* password) {
    Probe ds;
    // Cleared first so that the code in the answer comes from this open and not from an earlier
    // refusal.
    VrGetErrorMsgObj()->Clear();
    if (!ds.Open(path.c_str(), 0, 0, 0, 0, password))
        return "refused with " + std::to_string(VrGetErrorMsgObj()->GetErrorCode());
    if (ds.GetDatasetCount() != 3) return "datasets listed: " + std::to_string(ds.GetDatasetCount());
    return dstest::CheckOpenPair(ds);
}

// Tries the database alone with an empty password. An error other than a bad password fails the
// test through the EXPECT, but the answer is still true.
bool DatabaseNeedsPassword(const std::string& path) {
    CDaoDatabase db;
    try {
        db.Open((path + ".kvu").c_str(), TRUE, TRUE, "");
        db.Close();
        return false;
    } catch (const CDaoException& e) {
        EXPECT_EQ(e.GetErrorCode(), jet_err::kBadPassword);
        return true;
    }
}

class PasswordChange : public ::testing::Test {
protected:
    void SetUp() override { dstest::MakePair(path, "", {{"Wells", 1}, {"Roads", 4}, {"Parcels", 5}}); }
    vrtest::TempDir dir;
    // Built from dir, so it must be declared after it. It has no extension: the tests add .kvt or
    // .kvu where they need one file.
    const std::string path = dir.file("city");
};

TEST_F(PasswordChange, NoneToPToQToNoneReopensOnlyWithTheNewPassword) {
    struct Step {
        const char* from;
        const char* to;
    };
    // The unprotected bytes are the yardstick: under p and q the stored Info must differ from
    // them, and after the last step it must equal them again.
    const std::string plain = StoredInfo(path + ".kvt", "Wells");
    // The steps run on one pair, each starting from the password the step before it left.
    for (const Step& step : {Step{"", "p"}, Step{"p", "q"}, Step{"q", ""}}) {
        SCOPED_TRACE(std::string(step.from) + " -> " + step.to);
        {
            Probe ds;
            ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, step.from), 1);
            ASSERT_EQ(ds.ChangePassword(step.to), 1);
            // Every dataset of the list is left open.
            for (int i = 0; i < ds.GetDatasetCount(); ++i)
                EXPECT_EQ(ds.GetDatasetAt(i)->IsOpen(), 1) << ds.GetDatasetAt(i)->GetName().str();
            EXPECT_EQ(dstest::CheckOpenPair(ds), "");
            // A dataset made after the change takes the new key.
            ASSERT_NE(ds.CreateDataset((std::string("Added") + step.to).c_str(), 1, 0, CRect2D(0, 0, 1, 1)),
                      nullptr);
            // Deleted again because OpensWith accepts exactly three datasets.
            ASSERT_EQ(ds.DeleteDataset((std::string("Added") + step.to).c_str()), 1);
            ds.Close();
        }
        EXPECT_EQ(OpensWith(path, step.to), "");
        // In the last step q is offered to a pair that no longer has a password, and that is
        // refused as well.
        EXPECT_EQ(OpensWith(path, step.from), "refused with 13167");
        const bool protectedNow = *step.to != 0;
        EXPECT_EQ(Probe().HasPassword(path.c_str()), protectedNow ? 1 : 0);
        EXPECT_EQ(DatabaseNeedsPassword(path), protectedNow);
        EXPECT_EQ(StoredInfo(path + ".kvt", "Wells") == plain, !protectedNow);
        // A child's Info is never masked.
        EXPECT_EQ(StoredInfo(path + ".kvt", "Roads").size(), StoredInfo(path + ".kvt", "Wells").size());
    }
}

TEST_F(PasswordChange, SamePasswordClosedAndReadOnlyChangeNothing) {
    Probe ds;
    EXPECT_EQ(ds.ChangePassword("p"), 0);
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    const std::string before = vrtest::FileBytes(path + ".kvt");
    // The current password counts as success and returns before anything is saved, so the store
    // keeps its bytes.
    EXPECT_EQ(ds.ChangePassword(""), 1);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), before);
    ds.Close();
    ASSERT_EQ(ds.Open(path.c_str(), 1, 0, 0, 0, ""), 1);
    // This has to be a different password: ChangePassword answers 1 for the current one before it
    // looks at read-only.
    EXPECT_EQ(ds.ChangePassword("p"), 0);
    ds.Close();
    EXPECT_EQ(OpensWith(path, ""), "");
}

TEST_F(PasswordChange, AFailedDatasetLeavesEveryDatasetOnTheOldPassword) {
    for (const char* from : {"", "p"}) {
        SCOPED_TRACE(from);
        // The first round left the pair without a password, so the second can open it with "" and
        // set p by a real change.
        if (*from) {
            Probe ds;
            ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
            ASSERT_EQ(ds.ChangePassword(from), 1);
            ds.Close();
        }
        const std::string stored = StoredInfo(path + ".kvt", "Parcels");
        {
            FailingRekey ds;
            // The first dataset already has the new key when the second fails, so the undo has
            // something to take back. The third is not tried, and calls ends at 2.
            ds.failAt = 2;
            ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, from), 1);
            EXPECT_EQ(ds.ChangePassword("new"), 0);
            EXPECT_EQ(ds.calls, 2);
            // The data source goes on under the old password.
            EXPECT_EQ(dstest::CheckOpenPair(ds), "");
            ds.Close();
        }
        EXPECT_EQ(StoredInfo(path + ".kvt", "Parcels"), stored);
        EXPECT_EQ(OpensWith(path, from), "");
        EXPECT_EQ(OpensWith(path, "new"), "refused with 13167");
        // The failure comes before ChangePassword touches the database, so its protection still
        // matches the old password.
        EXPECT_EQ(DatabaseNeedsPassword(path), *from != 0);
    }
}

// Writes a dataset's Info of a closed store as given.
static void WriteStoredInfo(const std::string& store, const char* dataset,
                            const std::vector<uint8_t>& bytes) {
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(store.c_str(), 0x12));
    CVrssFile* f = nullptr;
    ASSERT_TRUE(s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder(dataset)->OpenFile("Info", f));
    // Emptied first, so that a shorter Info leaves no tail of the old one behind it.
    ASSERT_TRUE(f->SetLength(0));
    ASSERT_EQ(f->Write(bytes.data(), UINT(bytes.size())), bytes.size());
    f->Close();
    ASSERT_TRUE(s.Close(TRUE));
}

// A key is made from the password and the pair's verifier, so one password gives different keys
// where the verifiers differ. The legacy key takes the password alone.
TEST(DatasetKey, TwoDataSourcesOfOnePasswordKeyTheirDatasetsApart) {
    vrtest::TempDir dir;
    dstest::MakePair(dir.file("a"), "pw", {{"Wells", 1}});
    dstest::MakePair(dir.file("b"), "pw", {{"Wells", 1}});
    std::vector<uint32_t> keys;
    for (const char* name : {"a", "b"}) {
        Probe ds;
        ASSERT_EQ(ds.Open(dir.file(name).c_str(), 0, 0, 0, 0, "pw"), 1);
        keys.push_back(ds.GetDataset("Wells")->GetDatasetInfo().GetKey());
        EXPECT_NE(keys.back(), CVrPassword::GenerateLegacyKey("pw"));
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST(DatasetKey, APairOfTheOldKeyFormOpensAndTakesTheNewFormWhenSaved) {
    vrtest::TempDir dir;
    const std::string path = dir.file("old");
    dstest::MakePair(path, "pw", {{"Wells", 1}, {"Roads", 4}});
    // Both datasets in the form of pairs written before the salted key.
    CKvtDatasetKey legacy;
    legacy.key = CVrPassword::GenerateLegacyKey("pw");
    legacy.mask = CVrPassword::MakeMask(legacy.key);
    std::vector<std::vector<uint8_t>> old;
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
        for (const char* name : {"Wells", "Roads"}) {
            CElemDatasetInfo info = ds.GetDataset(name)->GetDatasetInfo();
            // The key held in the Info is switched along with the one the stream is written under,
            // so both are of the old form.
            info.SetKey(legacy.key);
            old.push_back(kvtvec::InfoStreamBytes(info, legacy, true));
        }
    }
    WriteStoredInfo(path + ".kvt", "Wells", old[0]);
    WriteStoredInfo(path + ".kvt", "Roads", old[1]);

    EXPECT_EQ(OpensWith(path, "wrong"), "refused with 13167");
    // Checked by hand, since this pair has two datasets and OpensWith would report the count. The
    // refusal above returns before that count.
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
    ASSERT_EQ(ds.GetDatasetCount(), 2);
    EXPECT_EQ(dstest::CheckOpenPair(ds), "");
    // Worked out again from the password and the stored verifier, to have a key to compare with
    // that does not come from the dataset.
    const CKvtDatasetKey key = CKvtDatasetKey::FromPassword("pw", ds.Info().GetPasswordVerifier());
    CVrDataset* wells = ds.GetDataset("Wells");
    ASSERT_EQ(wells->Open(), 1);
    wells->SetDescription("saved");
    wells->SetModifiedFlag();
    ASSERT_EQ(wells->SaveInfo(), 1);
    // A copy, because the data source is closed before the comparison.
    const CElemDatasetInfo saved = wells->GetDatasetInfo();
    ds.Close();
    // Saved in the new form; the dataset left alone keeps the old one, and both still open.
    const std::string stored = StoredInfo(path + ".kvt", "Wells");
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), kvtvec::InfoStreamBytes(saved, key, true));
    EXPECT_EQ(saved.GetKey(), key.key);
    const std::string roads = StoredInfo(path + ".kvt", "Roads");
    // Opening the pair and saving Wells must not rewrite Roads, so one store now holds both key
    // forms.
    EXPECT_EQ(std::vector<uint8_t>(roads.begin(), roads.end()), old[1]);
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
    EXPECT_EQ(ds.GetDatasetCount(), 2);
    EXPECT_EQ(dstest::CheckOpenPair(ds), "");
}

TEST_F(PasswordChange, HasPasswordReadsTheStoreAndClosesTheObject) {
    dstest::MakePair(dir.file("locked"), "secret", {{"Wells", 1}});
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    // The object is open on another pair here; HasPassword closes that one before it looks at the
    // path it was given.
    EXPECT_EQ(ds.HasPassword(dir.file("locked").c_str()), 1);
    EXPECT_EQ(ds.IsOpen(), 0);
    // The extension is changed to .kvt, so naming the database file leads to the same store.
    EXPECT_EQ(ds.HasPassword((dir.file("locked") + ".kvu").c_str()), 1);
    EXPECT_EQ(ds.HasPassword(path.c_str()), 0);
    // A dataset whose Info no longer reads does not change the answer.
    {
        CVrssStorehouse s;
        ASSERT_TRUE(s.Open((dir.file("locked") + ".kvt").c_str(), 0x12));
        CVrssFile* f = nullptr;
        ASSERT_TRUE(s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder("Wells")->OpenFile("Info", f));
        // Three bytes are left of the dataset's Info. HasPassword reads just the data source's own
        // info stream, so it still answers 1.
        EXPECT_TRUE(f->SetLength(3));
        f->Close();
        ASSERT_TRUE(s.Close(TRUE));
    }
    EXPECT_EQ(ds.HasPassword(dir.file("locked").c_str()), 1);
    FILE* junk = std::fopen(dir.file("junk.kvt").c_str(), "wb");
    std::fputs("not a store", junk);
    std::fclose(junk);
    // A file that is no store, a missing one and an empty path all answer 0, so 0 does not tell
    // that a pair exists.
    EXPECT_EQ(ds.HasPassword(dir.file("junk").c_str()), 0);
    EXPECT_EQ(ds.HasPassword(dir.file("missing").c_str()), 0);
    EXPECT_EQ(ds.HasPassword(""), 0);
}

}  // namespace
