// The host's road through the engine, end to end: every snippet of docs/host-guide.md is a marked part of
// this program (between "[guide:<name>]" and "[guide-end]"), and the test suite runs it, so the guide says
// only what works.
//
//   host_road <folder>
//
// It creates a protected data source in <folder>, loads 10,000 points and 1,000 regions, queries, walks,
// edits, deletes and restores records, keeps their history, builds event geometry, counts statistics,
// updates in bulk, exports, builds a raster with pyramids, repairs, makes the backup pair, compacts and
// changes the password. It prints one line per task and answers 0 when every task did what it should.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/recordset.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/engine/dataset_raster.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/spatial_relation.h"
#include "platform/engine/vr_recordset.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

namespace {

int g_failures = 0;

// One line per task: what it showed, or why it failed (the error object's number and text).
void Task(const char* name, bool ok, const std::string& shown = "") {
    std::printf("%-28s %s", name, ok ? "ok" : "FAILED");
    if (!shown.empty()) std::printf("  %s", shown.c_str());
    if (!ok) {
        ++g_failures;
        CVrErrorMsg* error = VrGetErrorMsgObj();
        if (error->GetErrorCode())
            std::printf("  (error %ld: %s)", long(error->GetErrorCode()), error->GetErrorMessage().c_str());
        for (const VrLogItem& item : VrGetLogManageObj()->GetItems())
            std::printf("\n    log [%d] %s", item.level, item.text.c_str());
    }
    std::printf("\n");
    VrGetErrorMsgObj()->Clear();
    VrGetLogManageObj()->Clear();
}

std::string Count(const char* what, long n) {
    return std::string(what) + " " + std::to_string(n);
}

long Walk(CVrRecordset* rs) {
    long n = 0;
    if (rs)
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ++n;
    return n;
}

// A recordset that restores deleted records: Restore is protected, a host reaches it through a subclass.
// [guide:restorer]
class Restorer : public CKvtRecordsetPlus {
public:
    using CKvtRecordsetPlus::CKvtRecordsetPlus;
    using CKvtRecordsetPlus::Restore;
};
// [guide-end]

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_road <folder>\n");
        return 2;
    }
    const CString folder = argv[1];
    const CString path = folder + "/road";
    const CString password = "road-Password-1";

    // [guide:create]
    std::unique_ptr<CVrDataSource> ds(new CKvtDataSourcePlus);
    if (!ds->Create(path, 0, password)) {  // path without extension: road.kvt and road.kvu
        CVrErrorMsg* error = VrGetErrorMsgObj();
        std::printf("not created: %ld %s\n", long(error->GetErrorCode()), error->GetErrorMessage().c_str());
        return 1;
    }
    // [guide-end]
    Task("create", ds->IsOpen());

    // [guide:replace]
    ds->CreateDataset("scratch", 1, 0, CRect2D(0, 10, 10, 0));
    ds->Close();
    ds->Create(path, 0, password);  // over an existing pair: a new, empty pair replaces it
    const bool emptied = ds->GetDatasetCount() == 0;
    // [guide-end]
    Task("create replaces", emptied);

    // [guide:open]
    ds->Close();
    CKvtDataSourcePlus refused;
    if (!refused.Open(path, 0u, "wrong"))  // answers 0; the error object says why
        std::printf("refused: %s\n", VrGetErrorMsgObj()->GetErrorMessage().c_str());
    if (!ds->Open(path, 0u, password))  // options 0: read-write, shared
        std::printf("not opened: %s\n", VrGetErrorMsgObj()->GetErrorMessage().c_str());
    // [guide-end]
    Task("open", ds->IsOpen() && !refused.IsOpen());

    // [guide:datasets]
    const CRect2D bounds(0, 1000, 1000, 0);  // left, top, right, bottom: y grows upwards
    CDatasetVector* wells = ds->CreateDataset("wells", 1, 0, bounds);      // type 1: points
    CDatasetVector* parcels = ds->CreateDataset("parcels", 5, 0, bounds);  // type 5: regions
    bool fields = wells && parcels && wells->CreateField("Name", dbText, 40, 0) &&
                  wells->CreateField("Population", dbLong, 4, 0) &&
                  wells->CreateField("Depth", dbDouble, 8, 0) && parcels->CreateField("Owner", dbText, 40, 0);
    // [guide-end]
    Task("datasets and fields", fields);
    if (!fields) return 1;

    // [guide:add]
    CVrQueryDef all;  // type General, geometry and attributes, no filter: every record
    CVrRecordset* rs = wells->Query(all);
    for (int i = 0; i < 10000; ++i) {
        CGeoPoint point(CPoint2D(i % 100 * 10 + 5, i / 100 * 10 + 5));
        if (rs->AddNew(&point) < 0) break;  // the new record's ID, -1 when refused
        rs->SetFieldValue(CString("Name"), COleVariant(CString("well ") + std::to_string(i).c_str()));
        rs->SetFieldValue(CString("Population"), COleVariant(long(i % 50)));
        rs->SetFieldValue(CString("Depth"), COleVariant(i * 0.5));
        if (rs->Update() < 0) break;  // the record's ID, -1 when it was not stored
    }
    wells->ReleaseRecordset(rs);  // the dataset owns its recordsets: never delete one
    // [guide-end]
    {
        CVrRecordset* regions = parcels->Query(all);
        for (int i = 0; i < 1000; ++i) {
            const double x = i % 40 * 25, y = i / 40 * 25;
            CGeoRegion square;
            square.AddPart({{x, y}, {x + 20, y}, {x + 20, y + 20}, {x, y + 20}});
            if (regions->AddNew(&square) < 0) break;
            regions->SetFieldValue(CString("Owner"), COleVariant(CString(i % 2 ? "city" : "state")));
            if (regions->Update() < 0) break;
        }
        parcels->ReleaseRecordset(regions);
    }
    Task("add records", wells->GetObjectCount() == 10000 && parcels->GetObjectCount() == 1000,
         Count("points", wells->GetObjectCount()) + ", " + Count("regions", parcels->GetObjectCount()));

    // [guide:filter]
    CVrQueryDef def;
    def.m_strFilter = "Population >= 45 AND Name LIKE 'well 1*'";  // Jet SQL, without WHERE
    def.m_strSort = "ORDER BY Depth DESC";                         // with ORDER BY
    CVrRecordset* found = wells->Query(def);                       // null when refused
    // [guide-end]
    long expected = 0;
    for (int i = 0; i < 10000; ++i) expected += i % 50 >= 45 && std::to_string(i)[0] == '1';
    const long filtered = Walk(found);
    wells->ReleaseRecordset(found);
    Task("filter and order", filtered == expected, Count("records", filtered));

    // [guide:fields]
    CVrQueryDef some;
    some.m_nOptions = CVrQueryDef::Attribute;  // attributes only, no geometry
    some.m_strFields = {"Name", "Depth"};      // VrID comes along
    CVrRecordset* named = wells->Query(some);
    // [guide-end]
    Task("field list", named && named->GetFieldCount() >= 2,
         Count("fields", named ? named->GetFieldCount() : 0));
    wells->ReleaseRecordset(named);

    // [guide:ids]
    long ids[] = {1, 500, 9999, 20000};  // an ID that is not there is left out
    CVrRecordset* listed = wells->QueryWithIDs(ids, 4, CVrQueryDef::Both, 0);
    // [guide-end]
    const long listedCount = Walk(listed);
    wells->ReleaseRecordset(listed);
    Task("IDs", listedCount == 3, Count("records", listedCount));

    // [guide:bounds]
    CVrQueryDef window;
    window.m_nType = CVrQueryDef::Bounds;
    window.m_rcBounds = CRect2D(0, 100, 100, 0);  // left, top, right, bottom
    CVrRecordset* inWindow = wells->Query(window);
    // [guide-end]
    const long windowCount = Walk(inWindow);
    wells->ReleaseRecordset(inWindow);
    Task("bounds", windowCount == 100, Count("records", windowCount));

    // [guide:relation]
    CGeoRegion area;
    area.AddPart({{0, 0}, {200, 0}, {200, 200}, {0, 200}});
    std::string perType;
    for (int type = kVrFirstSpatialRelation; type <= kVrLastSpatialRelation; ++type) {
        CVrQueryDef spatial;
        spatial.m_nType = CVrQueryDef::QueryType(type);  // 10 intersects ... 31 touches along a line
        spatial.SetGeometry(&area);                      // the definition keeps its own copy
        CVrRecordset* related = parcels->Query(spatial);
        perType += std::to_string(type) + ":" + std::to_string(Walk(related)) + " ";
        parcels->ReleaseRecordset(related);
    }
    // [guide-end]
    Task("spatial relations", perType.find("12:64 ") != std::string::npos, perType);

    // [guide:walk]
    CVrRecordset* walk = wells->Query(all);
    CElemGeometry* geometry = nullptr;  // GetGeometry makes it once and refills it after: the host deletes it
    double depths = 0;
    for (walk->MoveFirst(); !walk->IsEOF(); walk->MoveNext()) {
        COleVariant depth;
        if (!walk->GetGeometry(geometry) || !walk->GetFieldValue(CString("Depth"), depth)) break;
        depths += depth.dblVal;
    }
    delete geometry;
    wells->ReleaseRecordset(walk);
    // [guide-end]
    Task("walk and read", depths == 0.5 * 9999 * 10000 / 2);

    // [guide:edit]
    CVrRecordset* editing = wells->QueryWithIDs(ids, 1, CVrQueryDef::Both, 0);
    CGeoPoint moved(CPoint2D(999, 999));
    bool edited = editing->MoveFirst() && editing->Edit() &&
                  editing->SetFieldValue(CString("Name"), COleVariant(CString("moved well"))) &&
                  editing->SetGeometry(moved) && editing->Update() == 1;
    wells->ReleaseRecordset(editing);
    // [guide-end]
    Task("edit", edited);

    // [guide:delete]
    long victim[] = {42};
    CVrRecordset* doomed = wells->QueryWithIDs(victim, 1, CVrQueryDef::Both, 0);
    doomed->MoveFirst();
    // An undo keeps the record's row, every field, with its index entry (ID - 1), in a database of its own.
    CVrFieldInfos columns;
    doomed->GetFieldInfos(columns, CVrQueryDef::Primary);
    CDaoDatabase undo;  // the database layer throws CDaoException (GetErrorCode: Jet's number)
    std::remove((folder + "/undo.mdb").c_str());
    undo.Create(folder + "/undo.mdb");
    CDaoTableDef keep(&undo);
    keep.Create("Kept");
    for (const CVrFieldInfo& f : columns) keep.CreateField(f.m_strName, f.m_nType, f.m_lSize, 0);
    keep.CreateField("vrObjIndexPos", dbLong, 4, 0);
    keep.Append();
    CDaoRecordset kept(&undo);
    kept.Open(dbOpenDynaset, "SELECT * FROM [Kept]");
    kept.AddNew();
    for (int i = 0; i < columns.GetSize(); ++i) {
        COleVariant value;
        doomed->GetFieldValue(long(i), value);
        kept.SetFieldValue(columns[i].m_strName, value);
    }
    kept.SetFieldValue("vrObjIndexPos", COleVariant(41L));
    kept.Update();
    const bool deleted = doomed->Delete() == 1;
    wells->ReleaseRecordset(doomed);
    // [guide-end]
    Task("delete", deleted && wells->GetObjectCount() == 9999);

    // [guide:restore]
    auto* kvtWells = dynamic_cast<CKvtDatasetVectorPlus*>(wells);
    Restorer restorer(kvtWells);
    kept.Requery();
    kept.MoveFirst();
    CGeoPoint where(CPoint2D(25, 5));
    const bool restored = restorer.Create(all) && restorer.Restore(42, &where, &kept) == 1;
    restorer.Close();
    // [guide-end]
    kept.Close();
    undo.Close();
    Task("restore", restored && wells->GetObjectCount() == 10000);

    // [guide:history]
    CDatasetVector* tracked = ds->CreateDataset("tracked", 1, 0, bounds);
    tracked->CreateField("State", dbText, 20, 0);
    const bool registered = tracked->RegisterOption(CElemDatasetInfo::kOptSequence);
    CVrRecordset* history = tracked->Query(all);
    CGeoPoint site(CPoint2D(10, 10));
    history->AddNew(&site);
    history->SetFieldValue(CString("State"), COleVariant(CString("planned")));
    history->Update();
    const COleDateTime before = COleDateTime::GetCurrentTime();
    // [guide-end]
    // Versions are kept to the second: the change comes a second later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // [guide:history-query]
    history->MoveFirst();
    history->Edit();
    history->SetFieldValue(CString("State"), COleVariant(CString("built")));
    history->Update();
    tracked->ReleaseRecordset(history);
    CVrQueryDef then;
    then.m_time = before;  // the versions valid at that moment
    CVrRecordset* past = tracked->Query(then);
    COleVariant state;
    if (past) past->MoveFirst(), past->GetFieldValue(CString("State"), state);
    // [guide-end]
    Task("record history", registered && state.vt == VT_BSTR && state.GetString() == "planned",
         state.vt == VT_BSTR ? "state then: " + state.GetString().str() : "");
    tracked->ReleaseRecordset(past);

    // [guide:events]
    CDatasetVector* routes =
        ds->CreateDataset("routes", 35, 0, bounds);  // type 35: routes (lines with measures)
    routes->CreateField("Code", dbLong, 4, 0);
    CVrRecordset* routeRows = routes->Query(all);
    CGeoLineM road;
    road.AddPart({{0, 0, 0}, {100, 0, 100}});
    routeRows->AddNew(&road);
    routeRows->SetFieldValue(CString("Code"), COleVariant(7L));
    routeRows->Update();
    routes->ReleaseRecordset(routeRows);
    CDatasetVector* stops = ds->CreateDataset("stops", 0, 0, bounds);  // type 0: a table
    stops->CreateField("Route", dbLong, 4, 0);
    stops->CreateField("At", dbDouble, 8, 0);
    CVrEventProperty event;
    event.m_nEventType = CVrEventProperty::PointEvent;
    event.SetRouteDataset(ds.get(), "routes");
    event.m_strRouteIDField = "Route";      // in the event table
    event.m_strRouteRouteIDField = "Code";  // in the route dataset
    event.m_strMeasureField = "At";
    stops->AddEvent(event);  // not stored: give it again after each open
    CVrQueryDef rows;
    rows.m_nOptions = CVrQueryDef::Attribute;
    CVrRecordset* stopRows = stops->Query(rows);
    stopRows->AddNew(nullptr);  // a table's record has no geometry
    stopRows->SetFieldValue(CString("Route"), COleVariant(7L));
    stopRows->SetFieldValue(CString("At"), COleVariant(30.0));
    stopRows->Update();
    stops->ReleaseRecordset(stopRows);
    const bool built = stops->BuildEventGeometry();
    // [guide-end]
    Task("events", built && stops->IsEventTable());

    // [guide:statistics]
    COleVariant deepest(
        wells->Statistic("Depth", 1));  // 1 max, 2 min, 3 average, 4 sum, 5 deviation, 6 variance
    const int updated = wells->UpdateField("Population", COleVariant(0L), "Depth > 4000");  // bulk update
    const int computed = wells->UpdateFieldEx("Depth", "Depth * 2", "Population = 0");
    // [guide-end]
    Task("statistics, bulk updates", deepest.dblVal == 4999.5 && updated && computed);

    // [guide:export]
    double cell = 0;
    long left = 0, top = 0, right = 0, bottom = 0;
    const int exported = kvtWells->Export2Txt(folder + "/wells.txt", cell, left, top, right, bottom, ",");
    // [guide-end]
    Task("export", exported == 1);

    // [guide:raster]
    std::vector<tagPALETTEENTRY> palette;  // none: a 24-bit image
    CDatasetRaster* image = ds->CreateDataset("image", 81, palette, IPF_RGB, 512, 512, 128, 0, 0);
    for (long y = 0; image && y < 512; ++y)
        for (long x = 0; x < 512; ++x) image->SetPixel(x, y, uint32_t(x ^ y) * 0x010101u);
    const bool pyramids = image && image->BuildPyramids(0, 0);     // method 0: 2x2 reduction; no dialog
    image->RegisterOption(CElemDatasetInfo::kOptRebuildPyramids);  // option 4: compaction builds them again
    // [guide-end]
    Task("raster and pyramids", pyramids);

    // [guide:save]
    const bool saved = ds->SaveInfo();  // commits both files
    // [guide-end]
    Task("save", saved);

    // [guide:repair]
    const bool repaired =
        ds->RepairDatabase(path, password);  // closes the data source, mends the pair at path
    ds->Open(path, 0u, password);
    // [guide-end]
    Task("repair", repaired && ds->IsOpen());

    // [guide:backup]
    setenv("VR_KVTPLUS_SECURITY", "1", 1);  // the switch: a backup pair, and opens that restore from it
    const bool backup = ds->CloneSelf();    // #road.kvt and #road.kvu beside the pair
    // [guide-end]
    FILE* copy = std::fopen((folder + "/#road.kvt").c_str(), "rb");
    Task("backup pair", backup && copy);
    if (copy) std::fclose(copy);

    // [guide:compact]
    const bool compacted = ds->Compact(0);  // 0: no dialog
    auto* compactedImage = dynamic_cast<CDatasetRaster*>(ds->GetDataset("image"));
    // [guide-end]
    Task("compaction", compacted && ds->GetDataset("wells") && compactedImage &&
                           compactedImage->GetDatasetInfo().HasPyramid());

    // [guide:password]
    const bool changed = ds->ChangePassword("road-Password-2");
    ds->Close();
    const bool reopened = ds->Open(path, 0u, "road-Password-2");
    // [guide-end]
    Task("password change", changed && reopened);
    ds->Close();

    std::printf("%s\n", g_failures ? "the road has failures" : "the road is walked");
    return g_failures ? 1 : 0;
}
