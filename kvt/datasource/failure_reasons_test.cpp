// Wrong calls of a host: each keeps its answer and leaves in the error object a number and a text that names
// what the host gave.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/engine/dataset_raster.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "testing/temp_dir.h"

namespace {

const CRect2D kBounds(0, 1000, 1000, 0);

// A fresh pair for each case: a point dataset with one row and an open recordset on it. The
// directory is declared before the data source, so the data source is destroyed first, while its
// files still exist.
struct Pair {
    vrtest::TempDir dir;
    std::unique_ptr<CVrDataSource> ds{new CKvtDataSourcePlus};
    CDatasetVector* wells = nullptr;
    CVrRecordset* rs = nullptr;

    // The checks are EXPECT because the ASSERT macros return from their function and cannot be
    // used in a constructor. The test therefore checks the recordset again before it runs a case.
    Pair() {
        EXPECT_EQ(ds->Create(dir.file("p").c_str(), 0, ""), 1);
        wells = ds->CreateDataset("wells", 1, 0, kBounds);
        EXPECT_NE(wells, nullptr);
        EXPECT_EQ(wells->CreateField("Population", dbLong, 4, 0), 1);
        CVrQueryDef all;
        rs = wells->Query(all);
        EXPECT_NE(rs, nullptr);
        CGeoPoint p(CPoint2D(5, 5));
        EXPECT_EQ(rs->AddNew(&p), 1);
        EXPECT_EQ(rs->Update(), 1);
        // Whatever the setup recorded is dropped, so a number found later comes from the call
        // under test.
        VrGetErrorMsgObj()->Clear();
        VrGetLogManageObj()->Clear();
    }
};

struct Case {
    const char* name;
    // The call gives its answer as a long. A call that answers a pointer is turned into 1 for an
    // object and 0 for null, while AddNew and Update keep their own -1 for failure.
    std::function<long(Pair&)> call;
    long answer;
    LONG code;
    const char* named;  // what the text must name
};

// Failures print the case by its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FailureReasons : public ::testing::TestWithParam<Case> {};

// Three things are checked for each case: the answer, the number and a part of the text. The text
// is only searched for the name, so its other wording may change freely.
TEST_P(FailureReasons, KeepTheAnswerAndNameWhatWasGiven) {
    const Case& c = GetParam();
    Pair pair;
    ASSERT_NE(pair.rs, nullptr);
    EXPECT_EQ(c.call(pair), c.answer);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), c.code) << VrGetErrorMsgObj()->GetErrorMessage().str();
    const std::string text = VrGetErrorMsgObj()->GetErrorMessage().str();
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
}

CGeoLine Line() {
    CGeoLine line;
    line.AddPart({{1, 1}, {2, 2}});
    return line;
}

// Answers 1 when the query gave a recordset and 0 when it gave null, so a case whose query must be
// refused expects 0.
long QueryFails(Pair& p, const char* filter, const char* sort = "") {
    CVrQueryDef def;
    def.m_strFilter = filter;
    def.m_strSort = sort;
    return p.wells->Query(def) != nullptr;
}

const Case kCases[] = {
    {"OpenOfAMissingPath",
     [](Pair& p) {
         // The path is given without an extension, and the text must name the store file that was
         // looked for, "nothing.kvt".
         CKvtDataSourcePlus other;
         return long(other.Open((p.dir.file("nothing")).c_str(), 0u, ""));
     },
     0, 3024, "nothing.kvt"},
    {"OpenOfAFileThatIsNoStore",
     [](Pair& p) {
         // The file exists but holds plain text, so the open gets past the missing-file answer
         // 3024 and must end with 3049.
         FILE* f = std::fopen(p.dir.file("junk.kvt").c_str(), "w");
         std::fputs("not a store", f);
         std::fclose(f);
         CKvtDataSourcePlus other;
         return long(other.Open((p.dir.file("junk")).c_str(), 0u, ""));
     },
     0, 3049, "junk.kvt"},
    {"CreateInAFolderThatDoesNotExist",
     [](Pair& p) {
         CKvtDataSourcePlus other;
         return long(other.Create(p.dir.file("missing/p").c_str(), 0, ""));
     },
     0, 3024, "missing"},
    {"CreateDatasetOfATakenName",
     [](Pair& p) { return long(p.ds->CreateDataset("WELLS", 1, 0, kBounds) != nullptr); }, 0, 13116,
     "\"WELLS\""},
    {"CreateDatasetOfAnInvalidName",
     [](Pair& p) { return long(p.ds->CreateDataset("a.b", 1, 0, kBounds) != nullptr); }, 0, 13116, "\"a.b\""},
    {"AddNewOfTheWrongGeometryType",
     [](Pair& p) {
         // The dataset takes points, so a line is refused, and the text must give the type of the
         // element that was handed in.
         CGeoLine line = Line();
         return p.rs->AddNew(&line);
     },
     -1, 3001, "element type 3"},
    {"SetGeometryOfTheWrongType",
     [](Pair& p) {
         CGeoLine line = Line();
         // The row is put into edit first, so the refusal concerns the geometry and not a missing
         // Edit, which is a different error (3020).
         p.rs->MoveFirst();
         EXPECT_EQ(p.rs->Edit(), 1);
         return long(p.rs->SetGeometry(line));
     },
     0, 3001, "element type 3"},
    {"SetFieldValueOfAnUnknownField",
     [](Pair& p) {
         p.rs->MoveFirst();
         EXPECT_EQ(p.rs->Edit(), 1);
         return long(p.rs->SetFieldValue(CString("Nope"), COleVariant(3L)));
     },
     0, 3265, "Nope"},
    {"UpdateWithoutAddNewOrEdit", [](Pair& p) { return p.rs->Update(); }, -1, 3020, "wells"},
    {"RasterOfAnUnknownPixelFormat",
     [](Pair& p) {
         // The palette stays empty and the sizes are ordinary; the pixel format 12345 is the value
         // the text must repeat.
         std::vector<tagPALETTEENTRY> palette;
         return long(p.ds->CreateDataset("img", 81, palette, 12345, 100, 100, 64, 0, 0) != nullptr);
     },
     0, 3001, "12345"},
    {"ABadFilter", [](Pair& p) { return QueryFails(p, "Population >>> 3"); }, 0, 3075, "'Population >>> 3'"},
    {"AnUnknownFieldInAFilter", [](Pair& p) { return QueryFails(p, "Nope > 3"); }, 0, 3061, "Nope"},
    {"AnUnknownFieldInAnOrder", [](Pair& p) { return QueryFails(p, "", "ORDER BY Nope"); }, 0, 3061, "Nope"},
    {"ABadOrderNamesTheOrder",
     [](Pair& p) { return QueryFails(p, "Population > 1", "ORDER BY Population DESC DESC"); }, 0, 3075,
     "'Population DESC DESC'"},
    {"DeleteDatasetOfAnUnknownName", [](Pair& p) { return long(p.ds->DeleteDataset("nothing")); }, 0, 3265,
     "\"nothing\""},
    {"CompactOfAClosedDataSource",
     [](Pair& p) {
         // The object stays usable after Close, so the call still answers and records 3420 instead
         // of working on a closed pair.
         p.ds->Close();
         return long(p.ds->Compact(0));
     },
     0, 3420, "compaction"},
    {"CreateOverAPairOpenElsewhere",
     [](Pair& p) {
         // The fixture still holds the pair "p" open, so a second data source must not create over
         // it.
         CKvtDataSourcePlus other;
         return long(other.Create(p.dir.file("p").c_str(), 0, ""));
     },
     0, 3045, "p.kvt"},
    {"ChangePasswordOfAReadOnlyDataSource",
     [](Pair& p) {
         // The pair is closed first because the same object opens it again, this time read-only.
         p.ds->Close();
         EXPECT_EQ(p.ds->Open(p.dir.file("p").c_str(), CVrDataSource::kOptReadOnly, ""), 1);
         return long(p.ds->ChangePassword("new"));
     },
     0, 3027, "read-only"},
    {"AMomentOnADatasetWithoutHistory",
     [](Pair& p) {
         CVrQueryDef def;
         // Setting a moment asks for the rows as they stood then, which a dataset created with
         // options 0 cannot answer.
         def.m_time = COleDateTime(2024, 1, 1, 0, 0, 0);
         return long(p.wells->Query(def) != nullptr);
     },
     0, 3061, "\"wells\" keeps no history"},
};

INSTANTIATE_TEST_SUITE_P(Calls, FailureReasons, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters and digits only.
                             return std::string(info.param.name);
                         });

TEST(FailureReasons, ATakenNameIsALogItemToo) {
    Pair pair;
    // "Wells" differs from the existing "wells" only in case and still counts as taken.
    EXPECT_EQ(pair.ds->CreateDataset("Wells", 5, 0, kBounds), nullptr);
    EXPECT_TRUE(VrGetLogManageObj()->HasItem(CKvtDataSourcePlus::kLogNameTaken, 2));
    // An invalid name is the host's mistake alone: no log item.
    VrGetLogManageObj()->Clear();
    EXPECT_EQ(pair.ds->CreateDataset("bad]name", 5, 0, kBounds), nullptr);
    EXPECT_FALSE(VrGetLogManageObj()->HasItem(CKvtDataSourcePlus::kLogNameTaken));
}

}  // namespace
