// A damaged page of the attribute database: every walk over the records ends, with the error recorded.
#include <gtest/gtest.h>

#include "kvt/datasource/testing/datasource_probe.h"
#include "platform/element/geo_point.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/error_msg.h"
#include "testing/raw_sql.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

// Also the limit of the walks below: one that never reached its end would stop at 401 steps and
// fail EXPECT_LE instead of hanging the test.
constexpr int kRows = 400;

// A tabular dataset holds records without geometry, so its query is narrowed to attributes; for
// other types the definition keeps its default options.
CVrQueryDef All(int32_t type, const char* sort = "") {
    CVrQueryDef def;
    def.m_strSort = sort;
    if (type == CElemDatasetInfo::Tabular) def.m_nOptions = CVrQueryDef::Attribute;
    return def;
}

// A pair with one dataset "D" of kRows records whose notes are longer than two pages, and pages of those
// notes zeroed once closed.
std::string MakeDamagedPair(const vrtest::TempDir& dir, int32_t type) {
    const std::string path = dir.file("damaged") + ".kvt";
    Probe ds;
    // ASSERT macros need a void function and this one returns a string, so failures are noted with
    // EXPECT and the null checks on d and r guard the steps that follow.
    EXPECT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    auto* d = dynamic_cast<CDatasetVector*>(ds.CreateDataset("D", type, 0, CRect2D(0, 0, 1000, 1000)));
    EXPECT_NE(d, nullptr);
    if (!d) return path;
    EXPECT_EQ(d->CreateField("Note", dbMemo, 0, 0), 1);
    CVrRecordset* r = d->Query(All(type));
    EXPECT_NE(r, nullptr);
    for (int i = 0; r && i < kRows; ++i) {
        CGeoPoint p(CPoint2D(i, i));
        EXPECT_GT(r->AddNew(type == CElemDatasetInfo::Tabular ? nullptr : &p), 0);
        // The letter changes from row to row: a for row 0, z for row 25, then a again for row 26.
        EXPECT_EQ(r->SetFieldValue(CString("Note"), CString(std::string(12000, char('a' + i % 26)))), 1);
        EXPECT_GT(r->Update(), 0);
    }
    ds.Close();
    vrtest::DamageTablePage(dir.file("damaged") + ".kvu", "D", "overflow");
    return path;
}

}  // namespace

TEST(DamagedDatabase, AWalkForwardOrBackEndsWithTheErrorRecorded) {
    for (int32_t type : {CElemDatasetInfo::Tabular, CElemDatasetInfo::Point}) {
        SCOPED_TRACE(type);
        vrtest::TempDir dir;
        const std::string path = MakeDamagedPair(dir, type);
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("D"));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->Open(), 0);
        for (const char* sort : {"", "ORDER BY VrID DESC"}) {
            SCOPED_TRACE(sort);
            CVrRecordset* r = d->Query(All(type, sort));
            ASSERT_NE(r, nullptr);
            // Cleared for each sort order, so that a code found after the walk was not left by the
            // previous one.
            VrGetErrorMsgObj()->SetMessage(0, -1, "");
            int steps = 0, read = 0;
            COleVariant note;
            for (r->MoveFirst(); !r->IsEOF() && steps <= kRows; r->MoveNext(), ++steps)
                read += r->GetFieldValue(CString("Note"), note);
            EXPECT_LE(steps, kRows);
            // A successful read adds 1, so a sum below 400 shows that at least one note could not
            // be read.
            EXPECT_LT(read, kRows);
            EXPECT_NE(VrGetErrorMsgObj()->GetErrorCode(), 0);
            steps = 0;
            // The way back reads no notes and is held to the step limit alone.
            for (r->MoveLast(); !r->IsBOF() && steps <= kRows; r->MovePrev()) ++steps;
            EXPECT_LE(steps, kRows);
            d->ReleaseRecordset(r);
        }
    }
}
