// Event geometry: 100k point events and 100k line events on 1k routes, built from scratch.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/recordset.h"
#include "platform/element/geo_line.h"
#include "platform/engine/vr_recordset.h"

namespace {

constexpr int kRoutes = 1000;
constexpr int kEvents = 100000;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "event_bench: %s\n", what);
    std::exit(1);
}

// An event table of kEvents rows on random routes and measures, its rows written straight to the database.
CKvtDatasetVectorPlus* MakeEvents(CKvtDataSourcePlus& ds, const char* name, int kind) {
    // The cast is needed for the event methods used later; a failed creation and a dataset of
    // another class both leave d null and end in Die.
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.CreateDataset(name, 0, 0, CRect2D()));
    if (!d || !d->CreateField("RID", dbLong, 4, 0) || !d->CreateField("M", dbDouble, 8, 0) ||
        !d->CreateField("M2", dbDouble, 8, 0))
        Die("create event table");
    // The same seed on every call gives the point and the line table the same routes and measures,
    // row by row.
    std::mt19937 rng(11);
    CDaoRecordset rows(ds.GetVectorDatabase());
    rows.Open(dbOpenTable, name);
    for (long id = 1; id <= kEvents; ++id) {
        // Measures run from 0 to 99.9 in steps of 0.1, and M2 lies up to 9.9 further on. The
        // largest, 109.8, is still below the 110 at which a route ends.
        const double m = double(rng() % 1000) / 10;
        rows.AddNew();
        rows.SetFieldValue("VrID", COleVariant(id));
        // The ids 0 to 999 are the ones main gives its routes, so each event names an existing
        // route.
        rows.SetFieldValue("RID", COleVariant(long(rng() % kRoutes)));
        rows.SetFieldValue("M", COleVariant(m));
        rows.SetFieldValue("M2", COleVariant(m + double(rng() % 100) / 10));
        rows.Update();
    }
    rows.Close();
    d->Close();  // the next open counts the rows
    if (!d->Open()) Die("reopen event table");
    // One set of settings serves both kinds: M is the measure of a point event and the start of a
    // line event, whose end is M2.
    CVrEventProperty ev;
    ev.m_nEventType = kind;
    ev.SetRouteDataset(&ds, "routes");
    ev.m_strRouteIDField = "RID";
    ev.m_strRouteRouteIDField = "RID";
    ev.m_strMeasureField = "M";
    ev.m_strFromMeasureField = "M";
    ev.m_strToMeasureField = "M2";
    if (!d->AddEvent(ev)) Die("event settings");
    return d;
}

}  // namespace

int main() {
    std::string dir = (std::filesystem::temp_directory_path() / "event_benchXXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so dir holds the created folder from
    // here on.
    if (!mkdtemp(dir.data())) Die("temporary folder");
    CKvtDataSourcePlus ds;
    if (ds.Create((dir + "/bench").c_str(), 0, "") != 1) Die("create data source");
    CDatasetVector* routes = ds.CreateDataset("routes", 35, 0, CRect2D(0, 0, 1000, 100));
    if (!routes || !routes->CreateField("RID", dbLong, 4, 0)) Die("create routes");
    {
        CVrQueryDef def;
        CVrRecordset* rs = routes->Query(def);
        if (!rs) Die("query routes");
        for (int r = 0; r < kRoutes; ++r) {
            // Ten bent segments, measures 0 to 110.
            CGeoLineM line;
            std::vector<CPointM> points;
            // The x coordinate swings between r and r + 0.5: point 3 of route 7 is (7.5, 30) with
            // measure 33.
            for (int i = 0; i <= 10; ++i) points.push_back(CPointM(r + 0.5 * (i % 2), 10.0 * i, 11.0 * i));
            line.AddPart(points);
            if (rs->AddNew(&line) < 0 || !rs->SetFieldValue(CString("RID"), COleVariant(long(r), VT_I4)) ||
                rs->Update() < 0)
                Die("add a route");
        }
        routes->ReleaseRecordset(rs);
    }
    // The routes have to be complete before the events are built on them, so their bounds and the
    // data source are settled first.
    if (!routes->ComputeBounds() || !ds.SaveInfo()) Die("save routes");

    CKvtDatasetVectorPlus* points = MakeEvents(ds, "stops", CVrEventProperty::PointEvent);
    CKvtDatasetVectorPlus* lines = MakeEvents(ds, "spans", CVrEventProperty::LineEvent);
    const double pointBuild = vrbench::seconds([&] {
        if (points->BuildEventGeometry() != 1) Die("build point events");
    });
    const double lineBuild = vrbench::seconds([&] {
        if (lines->BuildEventGeometry() != 1) Die("build line events");
    });
    // Keeps a fast but wrong build from being reported: the 100,000 point events may cost at most
    // 1,000 route queries, one a route, and leave at most 20,000 events unplaced.
    if (points->GetEventRouteQueryCount() > kRoutes || points->GetUnlocatedEventCount() > kEvents / 5)
        Die("point events not placed");
    vrbench::figure("event", "build_100k", pointBuild, "s");
    vrbench::figure("event", "build_100k lines", lineBuild, "s");
    // Closed first, so that no file is in use when the folder is removed.
    ds.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
