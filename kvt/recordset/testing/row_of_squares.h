#pragma once
// Fixtures for the tests of statistics and field copy: twenty squares in a row, square i at x = 10 i, with
// Code and Value fixed by the ID, added through a recordset so that they are in the spatial index.
#include <gtest/gtest.h>

#include <memory>

#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"

namespace rstest {

class RowOfSquares : public ::testing::Test {
protected:
    static constexpr int kRecords = 20;
    static long CodeOf(long id) { return (id * id) % 17; }
    static double ValueOf(long id) { return id * 1.5 - 4; }

    static std::unique_ptr<CGeoRegion> Square(double x, double y, double side) {
        auto r = std::make_unique<CGeoRegion>();
        r->AddPart({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
        return r;
    }

    void SetUp() override {
        d = host.Make("Regions", CElemDatasetInfo::Region);
        ASSERT_NE(d, nullptr);
        Host::AddUserFields(*d);
        Probe r(d);
        ASSERT_TRUE(r.Create(CVrQueryDef()));
        for (long id = 1; id <= kRecords; ++id) {
            auto g = Square(10.0 * id, 0, 4);
            ASSERT_EQ(r.AddNew(g.get()), id);
            ASSERT_TRUE(r.SetFieldValue("Code", COleVariant(LONG(CodeOf(id)))));
            ASSERT_TRUE(r.SetFieldValue("Value", COleVariant(ValueOf(id))));
            ASSERT_TRUE(r.SetFieldValue("Name", COleVariant("n")));
            ASSERT_EQ(r.Update(), id);
        }
    }
    // The recordset of a definition, owned by the test.
    std::unique_ptr<Probe> Open(const CVrQueryDef& def) {
        auto r = std::make_unique<Probe>(d);
        EXPECT_TRUE(r->Create(def));
        return r;
    }
    static CVrQueryDef Def(CVrQueryDef::QueryType type, long options, const char* filter = "") {
        CVrQueryDef def;
        def.m_nType = type;
        def.m_nOptions = options;
        def.m_strFilter = filter;
        return def;
    }
    // Squares from..to lie inside this rectangle, and no other.
    static CRect2D Covering(long from, long to) { return CRect2D(10.0 * from - 1, 5, 10.0 * to + 5, -1); }

    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

// A dataset named "Hist" of the type, with record history and the user fields; null when it was refused.
inline CKvtDatasetVectorPlus* MakeHistory(Host& host, int32_t type) {
    CKvtDatasetVectorPlus* d = host.Make("Hist", type, CElemDatasetInfo::kOptSequence);
    if (d) Host::AddUserFields(*d);
    return d;
}

}  // namespace rstest
