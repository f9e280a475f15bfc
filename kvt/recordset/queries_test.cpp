#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/recordset/kvt_recordset_sequence.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/projection/coord_sys.h"

namespace {

using rstest::Host;

class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        d = host.Make("Points", CElemDatasetInfo::Point);
        ASSERT_NE(d, nullptr);
        Host::AddUserFields(*d);
        for (int i = 1; i <= 300; ++i) {
            auto p = rstest::Point(i, i);
            // Codes are ten times the ID except for 150 and 300, which share -7, so that one key
            // value can lead to two records.
            Host::Insert(*d, p.get(), "n", i % 150 == 0 ? -7 : 10 * i, 0);
        }
    }
    static std::vector<long> Ids(CVrRecordset* r) {
        std::vector<long> out;
        if (!r) return out;
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) out.push_back(r->GetID());
        return out;
    }

    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

TEST_F(Queries, EachSuccessfulQueryEntersTheListOnce) {
    CVrRecordset* a = d->Query(CVrQueryDef());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(d->GetRecordsets().GetSize(), 1);
    EXPECT_EQ(d->GetRecordsets().GetAt(0), a);
    // A refused type and a filter that does not parse must leave no entry behind, which the size
    // of 2 after the next good query confirms.
    CVrQueryDef bad;
    bad.m_nType = CVrQueryDef::QueryType(4);
    EXPECT_EQ(d->Query(bad), nullptr);
    CVrQueryDef badFilter;
    badFilter.m_strFilter = "Code = = 3";
    EXPECT_EQ(d->Query(badFilter), nullptr);
    long ids[] = {2, 4};
    CVrRecordset* b = d->QueryWithIDs(ids, 2, CVrQueryDef::Both, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d->GetRecordsets().GetSize(), 2);
    EXPECT_EQ(d->GetRecordsets().GetAt(1), b);
    EXPECT_EQ(d->QueryWithIDs(ids, -1, CVrQueryDef::Both, 0), nullptr);
    EXPECT_EQ(d->GetRecordsets().GetSize(), 2);
    EXPECT_TRUE(d->ReleaseRecordset(a));
    EXPECT_EQ(d->GetRecordsets().GetSize(), 1);

    d->Close();
    // Querying a closed dataset must not open it again as a side effect.
    EXPECT_EQ(d->Query(CVrQueryDef()), nullptr);
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(d->QueryWithIDs(ids, 2, CVrQueryDef::Both, 0), nullptr);
    EXPECT_EQ(d->QueryWithIDs(CString("Code"), ids, 2, CVrQueryDef::Both, 0), nullptr);
}

TEST_F(Queries, HandedOutRecordsetCarriesTheMeasuringValues) {
    host.SetProjection(CVrPJCoordSys::Planar(VrPJFoot));
    CVrRecordset* planar = d->Query(CVrQueryDef());
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->GetCoordSysType(), VrPJPlanar);
    EXPECT_EQ(planar->GetDistUnits(), VrPJFoot);

    const CVrPJDatum datum("Xian", CVrPJSpheroid("Xian_1980", 6378140.0, 298.257));
    host.SetProjection(CVrPJCoordSys::Geographic(CVrPJGeoCoordSys("GCS_Xian", datum)));
    // Measuring values are taken when the recordset is handed out: the new projection shows in r,
    // while the earlier recordset stays planar.
    CVrRecordset* r = d->Query(CVrQueryDef());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetSpheroidAxis(), 6378140.0);
    EXPECT_EQ(r->GetCoordSysType(), VrPJGeographic);
    EXPECT_EQ(planar->GetCoordSysType(), VrPJPlanar);
}

TEST_F(Queries, KeyFieldForms) {
    long values[] = {30, 10, -7, 99999};
    EXPECT_EQ(Ids(d->QueryWithIDs(CString("Code"), values, 4, CVrQueryDef::Both, 0)),
              (std::vector<long>{1, 3, 150, 300}));
    CVrRecordset* filtered = d->QueryWithIDs(CString("Code"), values, 3, CVrQueryDef::Attribute, 0);
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(filtered->GetFilter(), CString(" [Code] IN (30,10,-7) "));

    // "vrid" in any case is the ID-list form.
    long ids[] = {5, 5, 2};
    EXPECT_EQ(Ids(d->QueryWithIDs(CString("vRiD"), ids, 3, CVrQueryDef::Both, 0)), (std::vector<long>{2, 5}));

    // More than 100 values go to the chunked lookup.
    std::vector<long> many;
    for (long i = 1; i <= 101; ++i) many.push_back(10 * i);
    std::vector<long> want;
    for (long i = 1; i <= 101; ++i) want.push_back(i);
    EXPECT_EQ(Ids(d->QueryWithIDs(CString("Code"), many.data(), 101, CVrQueryDef::Both, 0)), want);

    // No value selects no record.
    for (long options : {2L, 3L}) {
        CVrRecordset* none = d->QueryWithIDs(CString("Code"), values, 0, options, 0);
        ASSERT_NE(none, nullptr) << options;
        EXPECT_TRUE(none->IsEmpty()) << options;
        none = d->QueryWithIDs(values, 0, options, 0);
        ASSERT_NE(none, nullptr) << options;
        EXPECT_TRUE(none->IsEmpty()) << options;
    }

    EXPECT_EQ(d->QueryWithIDs(CString(""), values, 2, CVrQueryDef::Both, 0), nullptr);
    EXPECT_EQ(d->QueryWithIDs(CString("Code"), values, -1, CVrQueryDef::Both, 0), nullptr);
    EXPECT_EQ(d->QueryWithIDs(CString("Co]de"), values, 2, CVrQueryDef::Both, 0), nullptr);
}

TEST(QueriesSequence, SequenceDatasetsAnswerTheSequenceRecordset) {
    vrtest::TempDir dir;
    Host host(dir);
    CKvtDatasetVectorPlus* d = host.Make("Hist", CElemDatasetInfo::Point, 8);
    ASSERT_NE(d, nullptr);
    long ids[] = {1};
    EXPECT_NE(dynamic_cast<CKvtRecordsetSequence*>(d->Query(CVrQueryDef())), nullptr);
    EXPECT_NE(dynamic_cast<CKvtRecordsetSequence*>(d->QueryWithIDs(ids, 1, CVrQueryDef::Both, 0)), nullptr);
    EXPECT_NE(
        dynamic_cast<CKvtRecordsetSequence*>(d->QueryWithBounds(CRect2D(0, 0, 10, 10), CVrQueryDef::Both, 0)),
        nullptr);
    // The key-field form never answers a sequence dataset, not even for VrID.
    EXPECT_EQ(d->QueryWithIDs(CString(kvtfmt::kIDField), ids, 1, CVrQueryDef::Both, 0), nullptr);
    EXPECT_EQ(d->QueryWithIDs(CString(kvtfmt::kUserIDField), ids, 1, CVrQueryDef::Both, 0), nullptr);
    EXPECT_EQ(d->GetRecordsets().GetSize(), 3);
}

// Truncating the dataset empties the recordsets it handed out.
TEST_F(Queries, TruncationEmptiesTheHandedOutRecordsets) {
    CVrRecordset* r = d->Query(CVrQueryDef());
    ASSERT_NE(r, nullptr);
    r->MoveFirst();
    // The recordset is positioned on a record when its rows go, and the pointer must stay usable
    // afterwards: moving answers 0 and the ID reads -1.
    ASSERT_TRUE(d->Truncate());
    EXPECT_TRUE(r->IsEmpty());
    EXPECT_EQ(r->GetRecordCount(), 0);
    EXPECT_EQ(r->MoveFirst(), 0);
    EXPECT_TRUE(r->IsEOF());
    EXPECT_EQ(r->GetID(), -1);
    EXPECT_TRUE(Ids(d->Query(CVrQueryDef())).empty());
}

// Records of every main type survive saving and reopening and are read back by every kind of query.
TEST(QueriesAllTypes, RecordsAreQueriedAfterReopen) {
    vrtest::TempDir dir;
    Host host(dir);
    host.MakeAll();
    for (const rstest::DatasetKind& k : rstest::MainKinds()) {
        CKvtDatasetVectorPlus* d = host.Get(k.name);
        for (int i = 1; i <= 30; ++i) {
            auto p = rstest::Point(i, i);
            // Records hold no geometry here: what is read back are the rows in bitmap and cursor order.
            Host::Insert(*d, nullptr, "r" + std::to_string(i), i, i * 1.5);
            if (d->HasGeometry()) {
                long id = i;
                EXPECT_TRUE(d->AddNewIDandPos(id, 16));
            }
        }
        ASSERT_TRUE(d->SaveInfo()) << k.name;
    }
    host.Reopen();
    for (const rstest::DatasetKind& k : rstest::MainKinds()) {
        CKvtDatasetVectorPlus* d = host.Get(k.name);
        ASSERT_NE(d, nullptr) << k.name;
        ASSERT_TRUE(d->Open()) << k.name;
        const long options = d->HasGeometry() ? CVrQueryDef::Both : CVrQueryDef::Attribute;
        CVrQueryDef all;
        all.m_nOptions = options;
        CVrRecordset* r = d->Query(all);
        ASSERT_NE(r, nullptr) << k.name;
        EXPECT_EQ(r->GetRecordCount(), 30) << k.name;
        long n = 0;
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) {
            ++n;
            COleVariant code, name, value;
            ASSERT_TRUE(r->GetFieldValue(CString("Code"), code)) << k.name;
            ASSERT_TRUE(r->GetFieldValue(CString("Name"), name)) << k.name;
            ASSERT_TRUE(r->GetFieldValue(CString("Value"), value)) << k.name;
            EXPECT_EQ(code.lVal, n) << k.name;
            EXPECT_EQ(name.GetString(), CString("r" + std::to_string(n))) << k.name;
            EXPECT_EQ(value.dblVal, n * 1.5) << k.name;
            if (d->HasGeometry()) {
                EXPECT_EQ(r->GetID(), n) << k.name;
            }
        }
        EXPECT_EQ(n, 30) << k.name;

        CVrQueryDef query;
        query.m_nOptions = options;
        query.m_strFilter = "Code > 10";
        query.m_strSort = "ORDER BY Value DESC";
        query.m_strFields = {"Code", "Value"};
        r = d->Query(query);
        ASSERT_NE(r, nullptr) << k.name;
        std::vector<long> codes;
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) {
            COleVariant code;
            ASSERT_TRUE(r->GetFieldValue(0L, code));
            codes.push_back(code.lVal);
        }
        ASSERT_EQ(codes.size(), 20u) << k.name;
        EXPECT_EQ(codes.front(), 30) << k.name;
        EXPECT_EQ(codes.back(), 11) << k.name;

        CVrQueryDef grouped;
        grouped.m_nOptions = CVrQueryDef::Attribute;
        grouped.m_strFields = {"Code Mod 3 AS K", "Count(*) AS N"};
        grouped.m_strGroupBy = "GROUP BY Code Mod 3";
        r = d->Query(grouped);
        ASSERT_NE(r, nullptr) << k.name;
        EXPECT_EQ(r->GetRecordCount(), 3) << k.name;

        long ids[] = {30, 2, 2, 31};
        r = d->QueryWithIDs(ids, 4, options, 0);
        ASSERT_NE(r, nullptr) << k.name;
        EXPECT_EQ(r->GetRecordCount(), 2) << k.name;

        std::vector<long> keys;
        for (long i = 1; i <= 150; ++i) keys.push_back(i);
        r = d->QueryWithIDs(CString("Code"), keys.data(), long(keys.size()), options, 0);
        ASSERT_NE(r, nullptr) << k.name;
        EXPECT_EQ(r->GetRecordCount(), 30) << k.name;
    }
}

}  // namespace
