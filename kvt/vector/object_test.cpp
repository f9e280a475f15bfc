#include <gtest/gtest.h>

#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"

using vectest::Host;

namespace {

// Returns the metadata entries in stored order, which lets a test see that a replaced entry has
// moved.
std::vector<std::pair<std::string, std::string>> Entries(CKvtDatasetVectorPlus& d) {
    std::vector<std::pair<std::string, std::string>> out;
    long n = d.GetMetadataDescCount();
    for (long i = 0; i < n; ++i) {
        CString name, value;
        EXPECT_TRUE(d.GetMetadataDesc(i, name, value));
        out.emplace_back(name.str(), value.str());
    }
    return out;
}

}  // namespace

// Type 4 comes with a node dataset, so closing and opening can be watched on both objects.
TEST(VectorObject, OpenCloseAndChildThroughParent) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* net = host.Make("net", 4);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->Open(), 1);  // already open
    net->Close();
    EXPECT_FALSE(net->IsOpen());
    EXPECT_FALSE(net->GetNodeDataset()->IsOpen());
    EXPECT_EQ(net->GetGeometryFile(), nullptr);
    // The child opens only through its parent, which opens it along.
    EXPECT_EQ(net->GetNodeDataset()->Open(), 1);
    EXPECT_TRUE(net->IsOpen());
    EXPECT_TRUE(net->GetNodeDataset()->IsOpen());

    // A dataset that is not listed is refused.
    CKvtDatasetVectorPlus stray(&host);
    // It has the name of a listed dataset, yet it is another object and so not in the list.
    stray.SetName("net");
    EXPECT_EQ(stray.Open(), 0);
}

// The children of networks and TINs open alone, through their parent; the node child of a type-6 dataset
// opens only with its parent.
TEST(VectorObject, ChildrenOpenAloneButThatOfTypeSix) {
    for (int type : {4, 6, 139}) {
        SCOPED_TRACE(type);
        vrtest::TempDir dir;
        Host host(dir);
        ASSERT_NE(host.Make("p", type), nullptr);
        host.Reopen();
        CKvtDatasetVectorPlus* child = host.Get("p")->GetChildDataset();
        ASSERT_NE(child, nullptr);
        const int alone = type == 6 ? 0 : 1;
        EXPECT_EQ(child->IsValidDataset(), alone);
        EXPECT_EQ(child->Open(), alone);
        EXPECT_EQ(child->IsOpen(), alone);
        EXPECT_EQ(host.Get("p")->IsOpen(), alone);
        ASSERT_EQ(host.Get("p")->Open(), 1);
        EXPECT_TRUE(child->IsOpen());
    }
}

// Both datasets have no rows, so stored counts of 5 and 7 cannot match the table.
TEST(VectorObject, CountMismatchAnswersMinusOne) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* t = host.Make("tab", 0);
    CKvtDatasetVectorPlus* p = host.Make("pts", 1);
    ASSERT_TRUE(t && p);
    t->GetDatasetInfo().SetElementCount(5);
    p->GetDatasetInfo().SetElementCount(7);
    host.Reopen();
    t = host.Get("tab");
    EXPECT_EQ(t->Open(), -1);
    // The tabular count has been taken from the table: 5 became 0.
    EXPECT_EQ(t->GetDatasetInfo().GetElementCount(), 0);
    t->Close();
    EXPECT_EQ(t->Open(), 1);  // corrected and saved by the close
    host.SetReadOnly(true);
    EXPECT_EQ(host.Get("pts")->Open(), -1);
    // Read-only keeps OpenEx from repairing, so the wrong count of 7 is still there.
    EXPECT_EQ(host.Get("pts")->GetDatasetInfo().GetElementCount(), 7);
    EXPECT_EQ(host.Get("pts")->SaveInfo(), 0);  // read-only data source
}

TEST(VectorObject, DescriptionEntryFollowsTheDescription) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("d", 3);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->AddMetadataDesc("Description", "roads"), 1);
    ASSERT_EQ(d->AddMetadataDesc("k", "v"), 2);
    d->SetDescription("ROADS");  // equal without case: kept as it is
    // SaveInfo returns early when nothing is marked as modified, so the flag is set to make it
    // compare the descriptions.
    d->SetModifiedFlag();
    ASSERT_TRUE(d->SaveInfo());
    using E = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Entries(*d), (E{{"Description", "roads"}, {"k", "v"}}));
    d->SetDescription("rivers");
    d->SetModifiedFlag();
    ASSERT_TRUE(d->SaveInfo());
    // The old entry was deleted and the new one added at the end, so "k" now comes first.
    EXPECT_EQ(Entries(*d), (E{{"k", "v"}, {"Description", "rivers"}}));
    EXPECT_FALSE(d->IsModified());

    // Destroying the modified dataset saves it; the reopened one reads its description.
    d->SetDescription("lakes");
    d->SetModifiedFlag();
    host.Reopen();
    ASSERT_TRUE(host.Get("d")->Open());
    EXPECT_EQ(host.Get("d")->GetDescription(), "lakes");
}

TEST(VectorObject, RegisterAndUnregisterOptions) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("d", 3);
    ASSERT_NE(d, nullptr);
    // One bit per call, in the order 0x20000, 0x100000, 0x200000.
    EXPECT_EQ(d->RegisterOption(0x20000 | 0x200000), 1);
    EXPECT_EQ(d->GetDatasetInfo().GetOptions(), 0x20000u);
    EXPECT_FALSE(d->CanUpdate());
    EXPECT_EQ(d->RegisterOption(0x200000), 0);  // not updatable now
    EXPECT_EQ(d->UnRegisterOption(0x20000), 1);
    EXPECT_TRUE(d->CanUpdate());
    CVrFieldInfo state;
    EXPECT_FALSE(d->GetFieldInfo(kvtfmt::kEditStateField, state, CVrQueryDef::All));
    EXPECT_EQ(d->RegisterOption(0x100000), 1);
    // The option brings the field that editing writes, with its description row.
    ASSERT_TRUE(d->GetFieldInfo(kvtfmt::kEditStateField, state, CVrQueryDef::All));
    EXPECT_EQ(state.m_nType, dbLong);
    EXPECT_EQ(
        vectest::Rows(host.Db(),
                      "SELECT VrID FROM VrFieldInfo WHERE VrTableName = 'd' AND VrFieldName = 'VrEditState'")
            .size(),
        1u);
    EXPECT_EQ(d->UnRegisterOption(0x100000), 0);  // the edit-state option stays
    EXPECT_EQ(d->RegisterOption(0x100000), 0);    // already set
    EXPECT_EQ(d->GetDatasetInfo().GetOptions(), 0x100000u);
    host.Reopen();
    EXPECT_EQ(host.Get("d")->GetDatasetInfo().GetOptions(), 0x100000u);
    ASSERT_TRUE(host.Get("d")->Open());
    EXPECT_TRUE(host.Get("d")->GetFieldInfo(kvtfmt::kEditStateField, state, CVrQueryDef::All));
}

TEST(VectorObject, DatesOfTheTableOpenOrClosed) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("d", 1);
    ASSERT_NE(d, nullptr);
    COleDateTime created = d->GetDateCreated();
    // OLE dates count days, and a failed look-up gives a default date of 0, which would not pass.
    EXPECT_GT(double(created), 40000.0);
    d->Close();
    // The closed dataset takes the other path, through a temporary table definition, and must give
    // the same date.
    EXPECT_EQ(double(d->GetDateCreated()), double(created));
    EXPECT_GE(double(d->GetDateLastUpdated()), double(created));
    // Asking for the dates must not open the dataset as a side effect.
    EXPECT_FALSE(d->IsOpen());
}
