// Every name the naming rules accept makes a dataset that every kind of query answers.
#include <gtest/gtest.h>

#include "kvt/datasource/testing/datasource_probe.h"
#include "platform/element/geo_point.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/error_msg.h"
#include "testing/temp_dir.h"

using dstest::Probe;

TEST(DatasetNames, EveryAcceptedNameIsQueriedLikeAnyOther) {
    vrtest::TempDir dir;
    Probe ds;
    ASSERT_EQ(ds.Create(dir.file("n").c_str(), 0, ""), 1);
    // Spaces, quotes, commas, semicolons, percent signs and brackets mean something in SQL text,
    // so a name pasted in without quoting could break or change a statement.
    for (const char* name : {"a b", "x'y", "a-b", "a,b", "q\"r", "a%b", "a;b", "a(b)", "a b_Node"}) {
        SCOPED_TRACE(name);
        for (int32_t type : {CElemDatasetInfo::Point, CElemDatasetInfo::Tabular}) {
            SCOPED_TRACE(type);
            // Both types are created in the one data source, so the tabular dataset gets a name of
            // its own: "a b" for points, "a b t" for the table.
            CString full = CString(name) + (type == CElemDatasetInfo::Tabular ? " t" : "");
            auto* d = dynamic_cast<CDatasetVector*>(ds.CreateDataset(full, type, 0, CRect2D(0, 0, 10, 10)));
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->CreateField("Code", dbLong, 4, 0), 1);
            const long options =
                type == CElemDatasetInfo::Tabular ? CVrQueryDef::Attribute : CVrQueryDef::Both;
            CVrQueryDef all;
            all.m_nOptions = options;
            CVrRecordset* rs = d->Query(all);
            ASSERT_NE(rs, nullptr) << VrGetErrorMsgObj()->GetErrorCode() << " "
                                   << VrGetErrorMsgObj()->GetErrorMessage().str();
            // Records 1 to 3 lie at (1,1), (2,2) and (3,3) with Code 10, 20 and 30; the counts
            // expected below follow from these. AddNew and Update must both return the record's
            // ID, which the IDs query uses.
            for (int i = 1; i <= 3; ++i) {
                CGeoPoint p(CPoint2D(i, i));
                ASSERT_EQ(rs->AddNew(type == CElemDatasetInfo::Tabular ? nullptr : &p), i);
                ASSERT_EQ(rs->SetFieldValue(CString("Code"), COleVariant(long(10 * i), VT_I4)), 1);
                ASSERT_EQ(rs->Update(), i);
            }
            d->ReleaseRecordset(rs);
            struct Q {
                const char* what;
                CVrQueryDef def;
                long count;
            };
            std::vector<Q> queries;
            CVrQueryDef q = all;
            queries.push_back({"all", q, 3});
            // Codes 20 and 30 pass, 10 does not.
            q.m_strFilter = "Code > 10";
            queries.push_back({"filter", q, 2});
            // q is reused, so the filter has to go before the sort is tried; otherwise two records
            // would come back instead of three.
            q.m_strFilter.Empty();
            q.m_strSort = "ORDER BY Code DESC";
            queries.push_back({"sort", q, 3});
            q = all;
            q.m_nType = CVrQueryDef::IDs;
            q.m_IDs = {1, 3};
            queries.push_back({"IDs", q, 2});
            if (type != CElemDatasetInfo::Tabular) {
                q = all;
                q.m_nType = CVrQueryDef::Bounds;
                // Takes in (1,1) and (2,2) and leaves out (3,3).
                q.m_rcBounds = CRect2D(0.5, 0.5, 2.5, 2.5);
                queries.push_back({"bounds", q, 2});
            }
            for (const Q& each : queries) {
                SCOPED_TRACE(each.what);
                CVrRecordset* r = d->Query(each.def);
                ASSERT_NE(r, nullptr);
                long n = 0;
                COleVariant code;
                // Adds up successful reads rather than steps, so a record whose Code does not read
                // is missing from n; the limit of 10 ends a walk that keeps handing out readable
                // records.
                for (r->MoveFirst(); !r->IsEOF() && n < 10; r->MoveNext())
                    n += r->GetFieldValue(CString("Code"), code);
                EXPECT_EQ(n, each.count);
                d->ReleaseRecordset(r);
            }
        }
    }
    // The name with a quote must also be found after the pair is closed and opened again.
    ds.Close();
    ASSERT_EQ(ds.Open(dir.file("n").c_str(), 0u, ""), 1);
    EXPECT_NE(ds.GetDataset("x'y"), nullptr);
}
