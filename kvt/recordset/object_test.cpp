#include <gtest/gtest.h>

#include "kvt/recordset/recordset_test_host.h"

namespace {

// Reaches the protected members of the object under test.
class Probe : public CKvtRecordsetPlus {
public:
    using CKvtRecordsetPlus::CKvtRecordsetPlus;
    using CKvtRecordsetPlus::GetSpatialFilterFlag;
    using CKvtRecordsetPlus::InitSpatialFilterFlag;
    using CKvtRecordsetPlus::IsOpen;
    using CKvtRecordsetPlus::SetSpatialFilterFlag;
    int32_t Length() const { return m_nFilterFlagLength; }
};

TEST(RecordsetObject, StateWordBitsStandApart) {
    Probe r;
    EXPECT_EQ(r.GetSendMessageToSurvey(), 0u);
    r.SetNeedReadNodeColor(1);
    EXPECT_NE(r.GetNeedReadNodeColor(), 0u);
    EXPECT_EQ(r.GetSendMessageToSurvey(), 0u);
    r.SetFirstChanged(1);
    EXPECT_EQ(r.GetFirstChanged(), 256u);
    r.SetEditMode(3);
    EXPECT_EQ(r.GetEditMode(), 3);
    EXPECT_EQ(r.GetFirstChanged(), 256u);
    EXPECT_NE(r.GetNeedReadNodeColor(), 0u);
    r.SetSendMessageToSurvey(1);
    EXPECT_EQ(r.GetSendMessageToSurvey(), 65536u);
    r.SetFirstChanged(0);
    EXPECT_EQ(r.GetFirstChanged(), 0u);
    EXPECT_EQ(r.GetEditMode(), 3);
}

TEST(RecordsetObject, FixtureMakesEveryMainType) {
    vrtest::TempDir dir;
    rstest::Host host(dir);
    host.MakeAll();
    for (const rstest::DatasetKind& k : rstest::MainKinds()) {
        CKvtDatasetVectorPlus* d = host.Get(k.name);
        ASSERT_NE(d, nullptr) << k.name;
        EXPECT_EQ(d->GetType(), k.type);
    }
}

}  // namespace
