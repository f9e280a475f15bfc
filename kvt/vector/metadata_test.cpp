#include <gtest/gtest.h>

#include "kvt/vector/testing/vector_test_host.h"

using vectest::Host;

namespace {

// The marker tells a refused index from an entry whose name is empty.
CString NameAt(CKvtDatasetVectorPlus& d, long i) {
    CString name, value;
    return d.GetMetadataDesc(i, name, value) ? name : CString("<none>");
}

}  // namespace

TEST(VectorMetadata, AddGetDeleteClear) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("d", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetMetadataDescCount(), 0);
    EXPECT_EQ(d->AddMetadataDesc("a", "1"), 1);
    EXPECT_EQ(d->AddMetadataDesc("b", "2"), 2);
    EXPECT_EQ(d->AddMetadataDesc("c", "3"), 3);
    CString name, value;
    // Indexes start at 0, so with three entries 3 is the first one out of range.
    EXPECT_EQ(d->GetMetadataDesc(3, name, value), 0);
    EXPECT_EQ(d->GetMetadataDesc(-1, name, value), 0);
    EXPECT_EQ(d->DeleteMetadataDesc(3), 0);

    // Removing the first entry forces both later ones to move, which the names below confirm.
    ASSERT_EQ(d->DeleteMetadataDesc(0), 1);
    EXPECT_EQ(d->GetMetadataDescCount(), 2);
    EXPECT_EQ(NameAt(*d, 0), "b");
    EXPECT_EQ(NameAt(*d, 1), "c");

    // Deleting the last entry is a change like any other; its bytes are overwritten by the next append.
    d->SetModifiedFlag(0);
    CVrssFolder* folder = host.Datasets()->GetSubFolder("d");
    long long before = vectest::StreamLength(folder, "Metadata");
    ASSERT_EQ(d->DeleteMetadataDesc(1), 1);
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(d->GetMetadataDescCount(), 1);
    EXPECT_EQ(vectest::StreamLength(folder, "Metadata"), before);
    EXPECT_EQ(d->AddMetadataDesc("x", "9"), 2);
    ASSERT_TRUE(d->GetMetadataDesc(1, name, value));
    EXPECT_EQ(name, "x");
    EXPECT_EQ(value, "9");

    d->ClearMetadataDesc();
    EXPECT_EQ(d->GetMetadataDescCount(), 0);
    // Clearing does cut the stream, leaving just the 16-byte file header.
    EXPECT_EQ(vectest::StreamLength(folder, "Metadata"), 16);
}

TEST(VectorMetadata, WritersRefuseNotUpdatableDataset) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("d", 1);
    ASSERT_NE(d, nullptr);
    // One entry is stored while updates are still allowed, so that deleting and clearing have
    // something to refuse.
    ASSERT_EQ(d->AddMetadataDesc("a", "1"), 1);
    ASSERT_EQ(d->RegisterOption(0x20000), 1);
    EXPECT_EQ(d->AddMetadataDesc("b", "2"), -1);
    EXPECT_EQ(d->DeleteMetadataDesc(0), 0);
    d->ClearMetadataDesc();
    // ClearMetadataDesc returns nothing, so its refusal shows only in the unchanged count.
    EXPECT_EQ(d->GetMetadataDescCount(), 1);
}

TEST(VectorMetadata, DamagedEntrySizesAreRefused) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("d", 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->AddMetadataDesc("a", "1"), 1);
    // The first entry claims more bytes than the stream holds.
    CVrssFile* f = d->GetMetadataFile();
    ASSERT_NE(f, nullptr);
    f->Seek(16 + 12, CVrssFile::begin);
    uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x0F};
    ASSERT_EQ(f->Write(huge, 4), 4u);
    CString name, value;
    EXPECT_EQ(d->GetMetadataDesc(0, name, value), 0);
    EXPECT_EQ(d->AddMetadataDesc("b", "2"), -1);
    EXPECT_EQ(d->GetMetadataDescCount(), 1);
    // A count far beyond the entries: reading past them fails cleanly.
    f->Seek(12, CVrssFile::begin);
    uint8_t many[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(f->Write(many, 4), 4u);
    EXPECT_EQ(d->GetMetadataDesc(5000, name, value), 0);
    EXPECT_EQ(d->DeleteMetadataDesc(10), 0);
}
