#include "demo_records.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/vr_data_source.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/error_msg.h"

namespace vrdemo {
namespace {

// The geometry of record i of a dataset of this type (null for an attribute table).
std::unique_ptr<CElemGeometry> GeometryOf(int type, int i) {
    // Spreads the records over a 1000 by 1000 square: record 30 lies at (110, 730), from 1110 and
    // 2730 modulo 1000.
    const double x = (i * 37) % 1000, y = (i * 91) % 1000;
    switch (type) {
        case 1:
            return std::make_unique<CGeoPoint>(CPoint2D(x, y));
        case 3:
        case 4: {
            auto line = std::make_unique<CGeoLine>();
            line->AddPart({{x, y}, {x + 5, y + 2}, {x + 9, y - 3}});
            return line;
        }
        case 5: {
            auto region = std::make_unique<CGeoRegion>();
            region->AddPart({{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}});
            return region;
        }
        case 35: {
            auto route = std::make_unique<CGeoLineM>();
            // The third number is the measure, here the distance along the route: 30 after the
            // first leg and 70 after the second, which is 40 long.
            route->AddPart({{x, y, 0}, {x + 30, y, 30}, {x + 30, y + 40, 70}});
            return route;
        }
        default:
            return nullptr;
    }
}

CString LabelOf(int i) {
    CString s;
    s.Format("site %03d", i);
    return s;
}

// Multiples of 1.5 are exact in a double at these sizes, so WalkRecords can compare weights
// without a tolerance.
double WeightOf(int i) {
    return i * 1.5;
}

COleDateTime SurveyedOf(int i) {
    // Days stop at 28, so the date exists in every month: record 30 gives 3 July.
    return COleDateTime(2024, 1 + i % 12, 1 + i % 28, 8, 0, 0);
}

// Datasets of type 0 have no geometry, so only their attributes are requested. The sort text
// includes the ORDER BY keywords, and empty texts mean no filter and no sorting.
CVrRecordset* QueryWith(CDatasetVector& d, const char* filter, const char* sort) {
    CVrQueryDef def;
    def.m_nOptions = d.GetType() == 0 ? CVrQueryDef::Attribute : CVrQueryDef::Both;
    def.m_strFilter = filter;
    def.m_strSort = sort;
    return d.Query(def);
}

// Returns either a fixed text or the caller's buffer, so the result is good only until that buffer
// is used again.
const char* Describe(const CElemGeometry* g, char* buffer, size_t size) {
    if (!g) return "no geometry";
    const CRect2D& b = g->GetBounds();
    std::snprintf(buffer, size, "element %d at (%.0f %.0f)-(%.0f %.0f)", g->GetType(), b.left, b.bottom,
                  b.right, b.top);
    return buffer;
}

int Fail(const char* what, const CString& dataset) {
    std::printf("  %s: %s failed", dataset.c_str(), what);
    if (VrGetErrorMsgObj()->GetErrorCode())
        std::printf(" (error %ld: %s)", static_cast<long>(VrGetErrorMsgObj()->GetErrorCode()),
                    VrGetErrorMsgObj()->GetErrorMessage().c_str());
    std::printf("\n");
    VrGetErrorMsgObj()->Clear();
    return 1;
}

}  // namespace

int AddRecords(CVrDataSource& ds) {
    int failures = 0;
    for (int k = 0; k < ds.GetDatasetCount(); ++k) {
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDatasetAt(k));
        if (!d || !d->Open()) continue;
        // An unfiltered recordset, used here for adding records only.
        CVrRecordset* rs = QueryWith(*d, "", "");
        if (!rs) {
            failures += Fail("query to add", d->GetName());
            continue;
        }
        int added = 0;
        for (int i = 0; i < kRecordsPerDataset; ++i) {
            std::unique_ptr<CElemGeometry> g = GeometryOf(d->GetType(), i);
            // AddNew starts the record, the fields are set on it and Update stores it. The chain
            // stops at the first step that fails.
            if (rs->AddNew(g.get()) < 0 || !rs->SetFieldValue(CString("Label"), COleVariant(LabelOf(i))) ||
                !rs->SetFieldValue(CString("Weight"), COleVariant(WeightOf(i))) ||
                !rs->SetFieldValue(CString("Surveyed"), COleVariant(SurveyedOf(i))) || rs->Update() < 0) {
                failures += Fail("adding a record", d->GetName());
                // Drops the half-made record. The rest of this dataset is given up, and the loop
                // goes on with the next one.
                rs->CancelUpdate();
                break;
            }
            ++added;
        }
        std::printf("  %-14s %d records added\n", d->GetName().c_str(), added);
    }
    return failures;
}

int WalkRecords(CVrDataSource& ds) {
    int failures = 0;
    char text[128];
    for (int k = 0; k < ds.GetDatasetCount(); ++k) {
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDatasetAt(k));
        if (!d || !d->Open()) continue;
        const CString name = d->GetName();
        CVrRecordset* rs = QueryWith(*d, "", "");
        if (!rs) {
            failures += Fail("query all", name);
            continue;
        }
        const bool geometry = d->GetType() != 0;
        long walked = 0, wrong = 0;
        CElemGeometry* g = nullptr;
        // The count is raised in the loop header, so records left early through continue are
        // counted as walked too.
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++walked) {
            // Record IDs start at 1 and the index at 0, so ID 1 is checked against the values of
            // index 0.
            const int i = int(rs->GetID() - 1);
            COleVariant label, weight;
            if (!rs->GetFieldValue(CString("Label"), label) ||
                !rs->GetFieldValue(CString("Weight"), weight) || label.GetString() != LabelOf(i) ||
                weight.dblVal != WeightOf(i)) {
                ++wrong;
                continue;
            }
            if (geometry) {
                std::unique_ptr<CElemGeometry> want = GeometryOf(d->GetType(), i);
                // Only the type and the bounds are compared, not the single vertices. The pointer
                // g is reused from record to record and deleted after the walk.
                if (!rs->GetGeometry(g) || g->GetType() != want->GetType() ||
                    !(g->GetBounds() == want->GetBounds())) {
                    ++wrong;
                    continue;
                }
            }
            if (walked < 2)
                std::printf("    %s #%ld: %s, weight %.1f, %s\n", name.c_str(), rs->GetID(),
                            label.GetString().c_str(), weight.dblVal,
                            Describe(geometry ? g : nullptr, text, sizeof text));
        }
        delete g;
        std::printf("  %-14s %ld records walked, %ld differ from what was added\n", name.c_str(), walked,
                    wrong);
        // A wrong number of records fails the dataset as well as a wrong value does.
        if (walked != kRecordsPerDataset || wrong) ++failures;

        CVrRecordset* heavy = QueryWith(*d, "Weight >= 300", "ORDER BY Weight DESC");
        long heavyCount = 0;
        COleVariant top;
        if (heavy) {
            for (heavy->MoveFirst(); !heavy->IsEOF(); heavy->MoveNext()) {
                // The order is by falling weight, so the first record is the heaviest. If nothing
                // is read, top holds no string and a dash is printed.
                if (heavyCount == 0) heavy->GetFieldValue(CString("Label"), top);
                ++heavyCount;
            }
        }
        // Weight is 1.5 times the index, so 300 is reached at index 200 and the 200 records before
        // it drop out.
        const long expectHeavy = kRecordsPerDataset - 200;
        std::printf("  %-14s Weight >= 300: %ld records, heaviest %s\n", name.c_str(), heavyCount,
                    top.vt == VT_BSTR ? top.GetString().c_str() : "-");
        if (heavyCount != expectHeavy) failures += Fail("the filter query", name);

        // Four of these IDs exist and 4000 does not, so the query must leave out an unknown ID
        // without failing. This holds while a dataset has at least 299 and fewer than 4000
        // records.
        long ids[] = {5, 50, 150, 299, 4000};
        CVrRecordset* listed =
            d->QueryWithIDs(ids, 5, geometry ? CVrQueryDef::Both : CVrQueryDef::Attribute, 0);
        long listedCount = 0;
        // A null recordset leaves the count at 0, which the check for four records then reports as
        // a failure.
        if (listed)
            for (listed->MoveFirst(); !listed->IsEOF(); listed->MoveNext()) ++listedCount;
        std::printf("  %-14s IDs 5, 50, 150, 299, 4000: %ld records\n", name.c_str(), listedCount);
        if (listedCount != 4) failures += Fail("the ID-list query", name);
    }
    return failures;
}

}  // namespace vrdemo
