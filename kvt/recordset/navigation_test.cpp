#include <gtest/gtest.h>

#include "kvt/recordset/recordset_test_host.h"
#include "platform/toolkit/error_msg.h"

namespace {

using rstest::Host;

// A point dataset with ten records, IDs 1 to 10, Code = 10 * ID.
class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        d = host.Make("Points", CElemDatasetInfo::Point);
        ASSERT_NE(d, nullptr);
        Host::AddUserFields(*d);
        for (int i = 1; i <= 10; ++i) {
            auto p = rstest::Point(i, 2 * i);
            Host::Insert(*d, p.get(), "n" + std::to_string(i), 10 * i, i / 2.0);
        }
    }
    CVrRecordset* Ids(std::vector<long> ids, long options = CVrQueryDef::Both) {
        return d->QueryWithIDs(ids.data(), long(ids.size()), options, 0);
    }
    std::vector<long> Forward(CVrRecordset* r) {
        std::vector<long> out;
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) out.push_back(r->GetID());
        return out;
    }

    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

TEST_F(Walk, GeneralQueryWalksEveryRecordWithItsRow) {
    CVrQueryDef def;
    CVrRecordset* r = d->Query(def);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetRecordCount(), 10);
    std::vector<long> ids;
    for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) {
        ids.push_back(r->GetID());
        COleVariant code;
        ASSERT_TRUE(r->GetFieldValue(CString("Code"), code));
        EXPECT_EQ(code.lVal, 10 * r->GetID());
    }
    EXPECT_EQ(ids, (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
