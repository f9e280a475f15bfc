// The engine beside a GeoPackage written and read through GDAL's OGR C API, on the same seeded data in one
// run: 1,000,000 points with a Long, a Double and a Text of 20, and 100,000 regions of 50 vertices (every
// fourth with a hole). Each side loads both datasets with their spatial index, then answers the same work:
// windows of 0.1% of the extent and a full scan of the points, walked with geometry and fields; small
// polygons intersected exactly with the regions; an attribute condition matching 1% of the points; random
// IDs. Every answer (hit counts per query and a checksum of what was read) is compared between the two sides
// before anything is timed, and again for every timed run. The intersects work is timed on the GeoPackage's
// side twice: as the candidates of a rectangle each tested with OGR_G_Intersects, and with the polygon itself
// as OGR's spatial filter, which OGR prepares once.
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/engine/spatial_relation.h"
#include "platform/engine/vr_recordset.h"
#include "wobbly_ring.h"

namespace {

constexpr double kExtent = 1000000;
constexpr int kPoints = 1000000, kRegions = 100000, kVertices = 50, kHoleVertices = 12;
constexpr int kWindows = 1000, kPolygons = 1000, kSeeks = 10000;
constexpr int kGrowth = 4;  // the points of the growth figure, as a multiple of kPoints
constexpr int kLabelLength = 20;
// 1,000,000 points take ten transactions, 100,000 regions a single one.
constexpr int kFeaturesPerTransaction = 100000;
// Best of a few runs: the machines are shared.
constexpr int kLoadRepeat = 2, kQueryRepeat = 3;
const char* kBench = "gpkg";
const char* kFilter = "Weight < 1";  // Weight is uniform in [0, 100): 1% of the points

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "gpkg_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------------------------------------
// The data, made once and handed to both sides.

struct PointRow {
    double x, y;
    int32_t code;
    double weight;
    std::string label;
};

// Rings are open: the first point is not repeated at the end.
struct RegionRow {
    std::vector<CPoint2D> outer, hole;
};

// Built once and passed as const to both sides, so the two load the same rows and answer the same
// queries in the same order.
struct Data {
    std::vector<PointRow> points;
    std::vector<RegionRow> regions;
    std::vector<CRect2D> windows;
    std::vector<std::vector<CPoint2D>> polygons;
    std::vector<long> ids;
};

Data MakeData(int points = kPoints) {
    std::mt19937_64 rng(25);
    std::uniform_real_distribution<double> at(0, kExtent), weight(0, 100);
    std::uniform_int_distribution<int32_t> code(0, 999999);
    std::uniform_int_distribution<int> letter('a', 'z');
    Data d;
    d.points.reserve(size_t(points));
    for (int i = 0; i < points; ++i) {
        PointRow p{at(rng), at(rng), code(rng), weight(rng), {}};
        char head[16];
        std::snprintf(head, sizeof head, "P%07d ", i + 1);
        p.label = head;
        while (int(p.label.size()) < kLabelLength) p.label += char(letter(rng));
        d.points.push_back(std::move(p));
    }
    constexpr double radius = 600;
    d.regions.reserve(kRegions);
    for (int i = 0; i < kRegions; ++i) {
        const double x = at(rng), y = at(rng);
        RegionRow r{vrbench::WobblyRing(x, y, radius, kVertices, rng), {}};
        // The hole lies within 0.3 r, the outer ring beyond 0.7 r.
        if (i % 4 == 0) r.hole = vrbench::WobblyRing(x, y, 0.3 * radius, kHoleVertices, rng);
        d.regions.push_back(std::move(r));
    }
    const double side = kExtent * std::sqrt(0.001);
    std::uniform_real_distribution<double> corner(0, kExtent - side);
    for (int i = 0; i < kWindows; ++i) {
        const double x = corner(rng), y = corner(rng);
        d.windows.emplace_back(x, y + side, x + side, y);
    }
    for (int i = 0; i < kPolygons; ++i)
        d.polygons.push_back(vrbench::WobblyRing(at(rng), at(rng), side / 4, 12, rng));
    std::uniform_int_distribution<long> id(1, kPoints);
    for (int i = 0; i < kSeeks; ++i) d.ids.push_back(id(rng));
    return d;
}

// ---------------------------------------------------------------------------------------------------------
// What a piece of work answered: the hits of each query and a checksum of the geometry and fields read.

struct Answer {
    // Windows and polygons give one entry per query; the scan, the filter and the seeks put their
    // whole count into a single entry.
    std::vector<long> hits;
    double sum = 0;

    long Total() const {
        long n = 0;
        for (long h : hits) n += h;
        return n;
    }
};

// Hits must match exactly, query by query. Sums may differ by a billionth of the peer's sum: for
// 5,000,000 that is 0.005. For sums below 1 the allowance stays at 1e-9, so a sum of zero does not
// demand bitwise equality.
void Check(const char* work, const Answer& ours, const Answer& peer) {
    if (ours.hits != peer.hits) {
        // Finds the first query that differs, for the message: 5, 7, 9 against 5, 8, 9 gives query
        // 1. If one list is just shorter, the index is its length.
        size_t i = 0;
        while (i < ours.hits.size() && i < peer.hits.size() && ours.hits[i] == peer.hits[i]) ++i;
        Die(std::string(work) + ": the two sides answer other hits, first at query " + std::to_string(i));
    }
    // The sides may walk the hits of a query in other orders, so the sums may differ in their last bits.
    if (std::fabs(ours.sum - peer.sum) > 1e-9 * std::max(1.0, std::fabs(peer.sum)))
        Die(std::string(work) + ": the two sides read other values");
}

// ---------------------------------------------------------------------------------------------------------
// The engine, through its public classes.

class Engine {
public:
    // The path has no extension; the data source's two files are this path with .kvt and .kvu.
    explicit Engine(std::string path) : m_path(std::move(path)) {}

    // Creates the data source, so it runs before LoadRegions, which opens the same one and adds to
    // it. Everything up to Close belongs to the measured load.
    void LoadPoints(const Data& data) {
        CKvtDataSourcePlus ds;
        if (ds.Create(m_path.c_str(), 0, "") != 1) Die("engine: create the data source");
        CDatasetVector* d = ds.CreateDataset("points", 1, 0, CRect2D(0, kExtent, kExtent, 0));
        if (!d || !d->CreateField("Code", dbLong, 4, 0) || !d->CreateField("Weight", dbDouble, 8, 0) ||
            !d->CreateField("Label", dbText, kLabelLength, 0))
            Die("engine: create the points");
        CVrRecordset* rs = d->Query(CVrQueryDef());
        if (!rs) Die("engine: query for adding");
        // The positions of the fields are looked up once here, not by name for each of the million
        // records.
        const Fields f = FieldsOf(rs);
        CGeoPoint point;
        for (const PointRow& p : data.points) {
            // One point object serves all records and only gets new coordinates.
            point.SetPoint(CPoint2D(p.x, p.y));
            // A record is begun by AddNew, filled, and stored by Update. The chain stops at the
            // first step that fails, and the run ends, since a store with missing records would
            // make every later comparison meaningless.
            if (rs->AddNew(&point) < 0 || !rs->SetFieldValue(f.code, COleVariant(long(p.code), VT_I4)) ||
                !rs->SetFieldValue(f.weight, COleVariant(p.weight)) ||
                !rs->SetFieldValue(f.label, COleVariant(p.label.c_str())) || rs->Update() < 0)
                Die("engine: add a point");
        }
        d->ReleaseRecordset(rs);
        // Built once, after the last record. It counts in the load time, as the GeoPackage's index
        // does.
        if (!d->BuildSpatialIndex(VrSpatialIndexInfo())) Die("engine: index the points");
        if (!ds.SaveInfo()) Die("engine: save");
        ds.Close();
    }

    void LoadRegions(const Data& data) {
        CKvtDataSourcePlus ds;
        if (ds.Open(m_path.c_str(), 0u, "") != 1) Die("engine: reopen the data source");
        CDatasetVector* d = ds.CreateDataset("regions", 5, 0, CRect2D(0, kExtent, kExtent, 0));
        if (!d) Die("engine: create the regions");
        CVrQueryDef def;
        // The regions have no fields of their own, so the recordset is asked for geometry alone.
        def.m_nOptions = CVrQueryDef::Geometry;
        CVrRecordset* rs = d->Query(def);
        if (!rs) Die("engine: query for adding");
        for (const RegionRow& r : data.regions) {
            CGeoRegion region;
            // The outer ring goes in first; Intersects later reads the first point of the region
            // and compares it with the first point of OGR's outer ring.
            region.AddPart(r.outer);
            if (!r.hole.empty()) region.AddPart(r.hole);
            if (rs->AddNew(&region) < 0 || rs->Update() < 0) Die("engine: add a region");
        }
        d->ReleaseRecordset(rs);
        if (!d->BuildSpatialIndex(VrSpatialIndexInfo())) Die("engine: index the regions");
        if (!ds.SaveInfo()) Die("engine: save");
        ds.Close();
    }

    // With regions false, a data source that holds the points only.
    void Open(bool regions = true) {
        m_ds = std::make_unique<CKvtDataSourcePlus>();
        if (m_ds->Open(m_path.c_str(), 0u, "") != 1) Die("engine: open the data source");
        m_points = dynamic_cast<CDatasetVector*>(m_ds->GetDataset("points"));
        m_regions = regions ? dynamic_cast<CDatasetVector*>(m_ds->GetDataset("regions")) : nullptr;
        if (!m_points || !m_points->Open() || (regions && (!m_regions || !m_regions->Open())))
            Die("engine: open datasets");
    }

    void Close() {
        // Works without a preceding Open too. The dataset pointers come from the data source and
        // would dangle after the reset, so they are cleared with it.
        if (m_ds) m_ds->Close();
        m_ds.reset();
        m_points = m_regions = nullptr;
    }

    uint64_t FileBytes() const {
        // Both files count, since together they stand against the single file of the GeoPackage.
        return std::filesystem::file_size(m_path + ".kvt") + std::filesystem::file_size(m_path + ".kvu");
    }

    Answer Windows(const Data& data) {
        Answer a;
        for (const CRect2D& w : data.windows) {
            CVrQueryDef def;
            def.m_nType = CVrQueryDef::Bounds;
            def.m_rcBounds = w;
            // The time of a window covers the query, the field lookup and the reading of every
            // hit, not just the search in the index.
            a.hits.push_back(WalkPoints(m_points->Query(def), a.sum));
        }
        return a;
    }

    Answer Intersects(const Data& data) {
        Answer a;
        // Starts null, is passed by reference to every GetGeometry call, so one object can serve
        // all hits of all polygons, and is deleted once at the end.
        CElemGeometry* g = nullptr;
        for (const std::vector<CPoint2D>& ring : data.polygons) {
            CGeoRegion polygon;
            polygon.AddPart(ring);
            CVrQueryDef def;
            // The spatial relation is itself the type of the query, so the engine does the exact
            // test and the loop below just counts what comes back.
            def.m_nType = CVrQueryDef::QueryType(VrSRIntersects);
            def.m_nOptions = CVrQueryDef::Geometry;
            def.SetGeometry(&polygon);
            CVrRecordset* rs = m_regions->Query(def);
            if (!rs) Die("engine: intersects query");
            long hits = 0;
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                if (!rs->GetGeometry(g)) Die("engine: read a region");
                // One coordinate per hit is enough to show that both sides read the same regions;
                // the order of the hits does not matter to a sum.
                a.sum += static_cast<CGeoRegion*>(g)->GetPoints()[0].x;
                ++hits;
            }
            m_regions->ReleaseRecordset(rs);
            a.hits.push_back(hits);
        }
        delete g;
        return a;
    }

    Answer FullScan() {
        Answer a;
        // A default query definition sets no condition, so all 1,000,000 points are walked.
        a.hits.push_back(WalkPoints(m_points->Query(CVrQueryDef()), a.sum));
        return a;
    }

    Answer Filter() {
        CVrQueryDef def;
        // The same text goes to OGR as its attribute filter, and about 10,000 points meet it.
        def.m_strFilter = kFilter;
        Answer a;
        a.hits.push_back(WalkPoints(m_points->Query(def), a.sum));
        return a;
    }

    Answer Seek(const Data& data) {
        // One recordset over all points is moved from id to id, so its creation is spread over
        // 10,000 seeks.
        CVrRecordset* rs = m_points->Query(CVrQueryDef());
        if (!rs) Die("engine: query for seeks");
        const Fields f = FieldsOf(rs);
        Answer a;
        a.hits.push_back(0);
        CElemGeometry* g = nullptr;
        for (long id : data.ids) {
            // Every id lies between 1 and kPoints, so one that is not found means a broken store,
            // not a miss to be counted.
            if (!rs->SeekID(id)) Die("engine: seek");
            Read(rs, f, g, a.sum);
            ++a.hits[0];
        }
        delete g;
        m_points->ReleaseRecordset(rs);
        return a;
    }

private:
    struct Fields {
        long code, weight, label;
    };

    static Fields FieldsOf(CVrRecordset* rs) {
        CVrFieldInfos infos;
        if (!rs->GetFieldInfos(infos, CVrQueryDef::All)) Die("engine: fields");
        const Fields f{infos.Find("Code"), infos.Find("Weight"), infos.Find("Label")};
        // A negative position means the name was not found. Stopping here keeps Read from working
        // with a bad index.
        if (f.code < 0 || f.weight < 0 || f.label < 0) Die("engine: a field is missing");
        return f;
    }

    // Adds up everything read from one point, so that a wrong value in any part shows in the
    // checksum. Point (10, 20) with code 5, weight 0.5 and a label of 20 bytes adds 55.5. The
    // caller owns g and deletes it after the last call.
    static void Read(CVrRecordset* rs, const Fields& f, CElemGeometry*& g, double& sum) {
        COleVariant code, weight, label;
        if (!rs->GetGeometry(g) || !rs->GetFieldValue(f.code, code) || !rs->GetFieldValue(f.weight, weight) ||
            !rs->GetFieldValue(f.label, label) || label.vt != VT_BSTR)
            Die("engine: read a point");
        const CPoint2D& p = static_cast<CGeoPoint*>(g)->GetPoint();
        // The label counts by its length in bytes, to match strlen on the GeoPackage's side. The
        // type was checked above because bstrVal means something only for a VT_BSTR.
        sum += p.x + p.y + double(code.lVal) + weight.dblVal + double(SysStringByteLen(label.bstrVal));
    }

    // Walks a recordset of points with geometry and fields and releases it; answers the records seen.
    long WalkPoints(CVrRecordset* rs, double& sum) {
        // Callers pass the result of Query straight in, so a failed query is caught here for all
        // of them.
        if (!rs) Die("engine: query the points");
        const Fields f = FieldsOf(rs);
        CElemGeometry* g = nullptr;
        long seen = 0;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            Read(rs, f, g, sum);
            ++seen;
        }
        delete g;
        m_points->ReleaseRecordset(rs);
        return seen;
    }

    std::string m_path;
    std::unique_ptr<CKvtDataSourcePlus> m_ds;
    CDatasetVector* m_points = nullptr;
    CDatasetVector* m_regions = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// The GeoPackage, through OGR's C API, as GDAL's own loaders write one: a transaction per 100,000 features,
// the spatial index on.

// An OGR polygon of open rings, each closed as the format wants.
OGRGeometryH Polygon(const std::vector<const std::vector<CPoint2D>*>& rings) {
    // The caller owns the result: LoadRegions hands it on to a feature, Intersects destroys it.
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    for (const std::vector<CPoint2D>* ring : rings) {
        OGRGeometryH r = OGR_G_CreateGeometry(wkbLinearRing);
        for (const CPoint2D& p : *ring) OGR_G_AddPoint_2D(r, p.x, p.y);
        // Repeats the first point, so a ring of 50 vertices has 51 points in OGR. A ring must not
        // be empty, as front() needs an element.
        OGR_G_AddPoint_2D(r, ring->front().x, ring->front().y);
        // The Directly form hands the ring over to the polygon, so r is not destroyed here.
        OGR_G_AddGeometryDirectly(polygon, r);
    }
    return polygon;
}

class GeoPackage {
public:
    explicit GeoPackage(std::string path) : m_path(std::move(path)) {}
    // Calling Close again after an explicit one does nothing, because Close leaves the handle
    // null.
    ~GeoPackage() { Close(); }

    // Creates the file, so it has to run before LoadRegions, which opens it for update and adds
    // the second layer.
    void LoadPoints(const Data& data) {
        GDALDriverH driver = GDALGetDriverByName("GPKG");
        if (!driver) Die("gdal: no GeoPackage driver");
        // No width, height or bands: the dataset holds vector layers only.
        GDALDatasetH ds = GDALCreate(driver, m_path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        if (!ds) Die("gdal: create the GeoPackage");
        OGRLayerH layer = CreateLayer(ds, "points", wkbPoint);
        AddField(layer, "Code", OFTInteger, 0);
        AddField(layer, "Weight", OFTReal, 0);
        AddField(layer, "Label", OFTString, kLabelLength);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        // Looked up once, as on the engine's side, and captured by the function that fills each
        // feature.
        const int code = OGR_FD_GetFieldIndex(defn, "Code"), weight = OGR_FD_GetFieldIndex(defn, "Weight"),
                  label = OGR_FD_GetFieldIndex(defn, "Label");
        Load(ds, layer, data.points.size(), [&](OGRFeatureH f, size_t i) {
            const PointRow& p = data.points[i];
            OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(g, 0, p.x, p.y);
            // The feature takes ownership of the geometry and frees it when it is destroyed.
            OGR_F_SetGeometryDirectly(f, g);
            OGR_F_SetFieldInteger(f, code, p.code);
            OGR_F_SetFieldDouble(f, weight, p.weight);
            OGR_F_SetFieldString(f, label, p.label.c_str());
        });
        // Part of the measured load, so whatever GDAL still has to write on closing is counted.
        GDALClose(ds);
    }

    void LoadRegions(const Data& data) {
        // Without the update flag the file would be opened for reading only and the new layer
        // refused.
        GDALDatasetH ds =
            GDALOpenEx(m_path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        if (!ds) Die("gdal: reopen the GeoPackage");
        OGRLayerH layer = CreateLayer(ds, "regions", wkbPolygon);
        Load(ds, layer, data.regions.size(), [&](OGRFeatureH f, size_t i) {
            const RegionRow& r = data.regions[i];
            // The outer ring must come first: a polygon's first ring is its shell, the later ones
            // are holes.
            std::vector<const std::vector<CPoint2D>*> rings{&r.outer};
            if (!r.hole.empty()) rings.push_back(&r.hole);
            OGR_F_SetGeometryDirectly(f, Polygon(rings));
        });
        GDALClose(ds);
    }

    void Open() {
        m_ds = GDALOpenEx(m_path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (!m_ds) Die("gdal: open the GeoPackage");
        m_points = GDALDatasetGetLayerByName(m_ds, "points");
        m_regions = GDALDatasetGetLayerByName(m_ds, "regions");
        if (!m_points || !m_regions) Die("gdal: open layers");
        // The positions are kept in members because Read needs them for every feature of every
        // later query.
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(m_points);
        m_code = OGR_FD_GetFieldIndex(defn, "Code");
        m_weight = OGR_FD_GetFieldIndex(defn, "Weight");
        m_label = OGR_FD_GetFieldIndex(defn, "Label");
        if (m_code < 0 || m_weight < 0 || m_label < 0) Die("gdal: a field is missing");
    }

    void Close() {
        // Closing the dataset also ends its layers, so their handles are cleared along with it.
        if (m_ds) GDALClose(m_ds);
        m_ds = nullptr;
        m_points = m_regions = nullptr;
    }

    uint64_t FileBytes() const { return std::filesystem::file_size(m_path); }

    Answer Windows(const Data& data) {
        Answer a;
        for (const CRect2D& w : data.windows) {
            // OGR wants minimum x, minimum y, maximum x, maximum y; bottom is the smaller y of the
            // rectangle, so it goes second.
            OGR_L_SetSpatialFilterRect(m_points, w.left, w.bottom, w.right, w.top);
            a.hits.push_back(WalkPoints(a.sum));
        }
        // A filter stays on the layer until it is replaced. Left in place, it would limit the full
        // scan that follows to the last window.
        OGR_L_SetSpatialFilter(m_points, nullptr);
        return a;
    }

    // The spatial filter takes the candidates whose envelopes meet the polygon's; each is then tested
    // exactly against the polygon. With prepared set, the polygon itself is the filter, which OGR prepares
    // once and tests each candidate against.
    Answer Intersects(const Data& data, bool prepared) {
        Answer a;
        for (const std::vector<CPoint2D>& ring : data.polygons) {
            OGRGeometryH polygon = Polygon({&ring});
            if (prepared) {
                // OGR keeps a copy of the filter geometry, so the polygon can be destroyed at the
                // end of the turn.
                OGR_L_SetSpatialFilter(m_regions, polygon);
            } else {
                OGREnvelope e;
                OGR_G_GetEnvelope(polygon, &e);
                OGR_L_SetSpatialFilterRect(m_regions, e.MinX, e.MinY, e.MaxX, e.MaxY);
            }
            OGR_L_ResetReading(m_regions);
            long hits = 0;
            // Each feature returned belongs to the caller and is destroyed in the loop, whether it
            // was a hit or not.
            while (OGRFeatureH f = OGR_L_GetNextFeature(m_regions)) {
                OGRGeometryH g = OGR_F_GetGeometryRef(f);
                if (!g) Die("gdal: read a region");
                // With the polygon as the filter OGR has already tested the feature, and a second
                // test would be timed twice. With the rectangle, a region whose envelope merely
                // touches that of the polygon still has to be sorted out.
                if (prepared || OGR_G_Intersects(polygon, g)) {
                    // Ring 0 is the outer ring, and its first x is the value the engine's side
                    // adds.
                    a.sum += OGR_G_GetX(OGR_G_GetGeometryRef(g, 0), 0);
                    ++hits;
                }
                OGR_F_Destroy(f);
            }
            OGR_G_DestroyGeometry(polygon);
            a.hits.push_back(hits);
        }
        OGR_L_SetSpatialFilter(m_regions, nullptr);
        return a;
    }

    Answer FullScan() {
        Answer a;
        a.hits.push_back(WalkPoints(a.sum));
        return a;
    }

    Answer Filter() {
        if (OGR_L_SetAttributeFilter(m_points, kFilter) != OGRERR_NONE) Die("gdal: attribute filter");
        Answer a;
        a.hits.push_back(WalkPoints(a.sum));
        // Removed again, as the seeks and the repeated runs use the same layer.
        OGR_L_SetAttributeFilter(m_points, nullptr);
        return a;
    }

    Answer Seek(const Data& data) {
        Answer a;
        a.hits.push_back(0);
        for (long id : data.ids) {
            // Gives null for an id without a feature; a found one is owned here and destroyed
            // after reading.
            OGRFeatureH f = OGR_L_GetFeature(m_points, id);
            if (!f) Die("gdal: seek");
            Read(f, a.sum);
            OGR_F_Destroy(f);
            ++a.hits[0];
        }
        return a;
    }

private:
    static OGRLayerH CreateLayer(GDALDatasetH ds, const char* name, OGRwkbGeometryType type) {
        // GDAL takes options as a list ended by a null pointer. The cast further down only drops
        // const to fit the C signature.
        const char* options[] = {"SPATIAL_INDEX=YES", nullptr};
        OGRLayerH layer = GDALDatasetCreateLayer(ds, name, nullptr, type, const_cast<char**>(options));
        if (!layer) Die(std::string("gdal: create the layer ") + name);
        return layer;
    }

    static void AddField(OGRLayerH layer, const char* name, OGRFieldType type, int width) {
        OGRFieldDefnH field = OGR_Fld_Create(name, type);
        // Zero stands for no width limit, so only the label gets one.
        if (width) OGR_Fld_SetWidth(field, width);
        const OGRErr err = OGR_L_CreateField(layer, field, TRUE);
        // The layer has its own copy of the definition, so this one is freed before the result is
        // looked at.
        OGR_Fld_Destroy(field);
        if (err != OGRERR_NONE) Die(std::string("gdal: create the field ") + name);
    }

    static void Load(GDALDatasetH ds, OGRLayerH layer, size_t count,
                     const std::function<void(OGRFeatureH, size_t)>& fill) {
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (size_t i = 0; i < count; ++i) {
            // At i = 0 a transaction is only started; at 100,000, 200,000 and so on the full one
            // is committed first. The last is committed after the loop, and with a count of zero
            // none is started or committed.
            if (i % kFeaturesPerTransaction == 0) {
                if (i && GDALDatasetCommitTransaction(ds) != OGRERR_NONE) Die("gdal: commit");
                if (GDALDatasetStartTransaction(ds, FALSE) != OGRERR_NONE) Die("gdal: start a transaction");
            }
            OGRFeatureH f = OGR_F_Create(defn);
            // The caller's function sets geometry and fields; creating, storing and freeing the
            // feature stay here.
            fill(f, i);
            if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) Die("gdal: add a feature");
            OGR_F_Destroy(f);
        }
        if (count && GDALDatasetCommitTransaction(ds) != OGRERR_NONE) Die("gdal: commit");
    }

    void Read(OGRFeatureH f, double& sum) const {
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        if (!g) Die("gdal: read a point");
        // Adds the same five terms as the engine's Read: x, y, code, weight and the label's
        // length. A change to one needs the same change to the other, or Check ends the run.
        sum += OGR_G_GetX(g, 0) + OGR_G_GetY(g, 0) + double(OGR_F_GetFieldAsInteger(f, m_code)) +
               OGR_F_GetFieldAsDouble(f, m_weight) + double(std::strlen(OGR_F_GetFieldAsString(f, m_label)));
    }

    long WalkPoints(double& sum) {
        // An earlier walk leaves the layer's cursor at its end, and reading on from there would
        // yield nothing.
        OGR_L_ResetReading(m_points);
        long seen = 0;
        while (OGRFeatureH f = OGR_L_GetNextFeature(m_points)) {
            Read(f, sum);
            OGR_F_Destroy(f);
            ++seen;
        }
        return seen;
    }

    std::string m_path;
    GDALDatasetH m_ds = nullptr;
    OGRLayerH m_points = nullptr;
    OGRLayerH m_regions = nullptr;
    int m_code = -1, m_weight = -1, m_label = -1;
};

// ---------------------------------------------------------------------------------------------------------

using WorkFn = std::function<Answer()>;

// A piece of work done by both sides; some have a second form on the GeoPackage's side.
struct Work {
    const char* name;
    // An empty alternative marks work without a second form; it tests as false and is skipped when
    // checking, timing and reporting.
    WorkFn ours, peer, alternative;
    double scale;  // from seconds to the unit
    const char* unit;
};

struct Timed {
    // Larger than any real time, so the first run replaces it in std::min.
    double ours = 1e300, peer = 1e300, alternative = 1e300;
};

// Times one run and returns the smaller of it and the best so far. The answer is checked after the
// clock stops, so the comparison costs no measured time and a wrong answer cannot leave a figure.
double Best(double best, const WorkFn& fn, const Answer& expected, const char* name) {
    Answer a;
    best = std::min(best, vrbench::seconds([&] { a = fn(); }));
    Check(name, a, expected);
    return best;
}

// The engine's time per hit of the windows over each set of points alone, each set loaded into a data
// source of its own under dir. The sets are timed in turn, best of a few runs each, so that a change in the
// machine's load meets them alike.
std::vector<double> WindowCostsPerHit(const std::string& dir, const std::vector<const Data*>& sets) {
    std::vector<std::unique_ptr<Engine>> engines;
    for (size_t i = 0; i < sets.size(); ++i) {
        engines.push_back(std::make_unique<Engine>(dir + "/growth" + std::to_string(i)));
        engines.back()->LoadPoints(*sets[i]);
    }
    std::vector<Answer> expected;
    for (size_t i = 0; i < sets.size(); ++i) {
        engines[i]->Open(false);
        expected.push_back(engines[i]->Windows(*sets[i]));
    }
    std::vector<double> best(sets.size(), 1e300);
    for (int r = 0; r < kQueryRepeat; ++r)
        for (size_t i = 0; i < sets.size(); ++i)
            best[i] = Best(
                best[i], [&] { return engines[i]->Windows(*sets[i]); }, expected[i], "bounds_query growth");
    for (size_t i = 0; i < sets.size(); ++i) {
        engines[i]->Close();
        best[i] /= double(std::max<long>(expected[i].Total(), 1));
    }
    return best;
}

void Report(const char* name, const Timed& t, double scale, const char* unit) {
    const std::string n = name;
    vrbench::figure(kBench, n, t.ours * scale, unit);
    vrbench::figure(kBench, n + "_geopackage", t.peer * scale, unit);
    // GeoPackage time over engine time: 6 s against 2 s prints 3.000.
    vrbench::ratio(kBench, n, "gpkg", t.peer / t.ours);
}

}  // namespace

int main() {
    std::string dir = (std::filesystem::temp_directory_path() / "gpkg_benchXXXXXX").string();
    if (!mkdtemp(dir.data())) Die("temporary folder");
    GDALAllRegister();
    const Data data = MakeData();
    Engine ours(dir + "/pair");
    GeoPackage peer(dir + "/peer.gpkg");
    const auto load = [&](Timed& points, Timed& regions) {
        for (const char* name : {"pair.kvt", "pair.kvu", "peer.gpkg"})
            std::filesystem::remove(dir + "/" + name);
        points.ours = std::min(points.ours, vrbench::seconds([&] { ours.LoadPoints(data); }));
        regions.ours = std::min(regions.ours, vrbench::seconds([&] { ours.LoadRegions(data); }));
        points.peer = std::min(points.peer, vrbench::seconds([&] { peer.LoadPoints(data); }));
        regions.peer = std::min(regions.peer, vrbench::seconds([&] { peer.LoadRegions(data); }));
    };

    const std::vector<Work> works = {
        {"bounds_query", [&] { return ours.Windows(data); }, [&] { return peer.Windows(data); }, nullptr,
         1e3 / kWindows, "ms/query"},
        {"intersects_query", [&] { return ours.Intersects(data); },
         [&] { return peer.Intersects(data, false); }, [&] { return peer.Intersects(data, true); },
         1e3 / kPolygons, "ms/query"},
        {"full_scan", [&] { return ours.FullScan(); }, [&] { return peer.FullScan(); }, nullptr, 1, "s"},
        {"filter_query", [&] { return ours.Filter(); }, [&] { return peer.Filter(); }, nullptr, 1e3, "ms"},
        {"seek_id", [&] { return ours.Seek(data); }, [&] { return peer.Seek(data); }, nullptr, 1e6 / kSeeks,
         "us/seek"},
    };

    // A first load, untimed, for the two sides to answer every piece of work alike before anything is timed.
    Timed warmPoints, warmRegions;
    load(warmPoints, warmRegions);
    ours.Open();
    peer.Open();
    std::vector<Answer> expected;
    for (const Work& w : works) {
        const Answer a = w.ours();
        Check(w.name, a, w.peer());
        if (w.alternative) Check(w.name, a, w.alternative());
        std::printf("checked %s: %zu queries, %ld hits on both sides\n", w.name, a.hits.size(), a.Total());
        expected.push_back(a);
    }
    ours.Close();
    peer.Close();

    // The loads, best of a few, each from no file; then the work on the last files loaded, every answer
    // checked again.
    Timed points, regions;
    for (int i = 0; i < kLoadRepeat; ++i) load(points, regions);
    ours.Open();
    peer.Open();
    std::vector<Timed> timed(works.size());
    for (size_t i = 0; i < works.size(); ++i) {
        for (int r = 0; r < kQueryRepeat; ++r) {
            const Work& w = works[i];
            timed[i].ours = Best(timed[i].ours, w.ours, expected[i], w.name);
            timed[i].peer = Best(timed[i].peer, w.peer, expected[i], w.name);
            if (w.alternative)
                timed[i].alternative = Best(timed[i].alternative, w.alternative, expected[i], w.name);
        }
    }
    ours.Close();
    peer.Close();
    const double bytesOurs = double(ours.FileBytes()), bytesPeer = double(peer.FileBytes());
    for (const char* name : {"pair.kvt", "pair.kvu", "peer.gpkg"}) std::filesystem::remove(dir + "/" + name);

    // The windows' cost per hit as the points grow fourfold: the same windows over points loaded the same
    // way, a table that no longer fits the page caches.
    double perHit1M = 0, perHit4M = 0;
    {
        Data big = MakeData(kGrowth * kPoints);
        big.windows = data.windows;
        const std::vector<double> perHit = WindowCostsPerHit(dir, {&data, &big});
        perHit1M = perHit[0];
        perHit4M = perHit[1];
    }
    std::filesystem::remove_all(dir);

    Report("load_points", points, 1, "s");
    Report("load_regions", regions, 1, "s");
    for (size_t i = 0; i < works.size(); ++i) {
        const Work& w = works[i];
        Report(w.name, timed[i], w.scale, w.unit);
        if (!w.alternative) continue;
        vrbench::figure(kBench, std::string(w.name) + "_geopackage_prepared", timed[i].alternative * w.scale,
                        w.unit);
        vrbench::ratio(kBench, w.name, "gpkg prepared filter", timed[i].alternative / timed[i].ours);
    }
    vrbench::figure(kBench, "bounds_query_per_hit_1M", perHit1M * 1e6, "us/hit");
    vrbench::figure(kBench, "bounds_query_per_hit_4M", perHit4M * 1e6, "us/hit");
    vrbench::figure(kBench, "bounds_query_per_hit growth 4M vs 1M", perHit4M / perHit1M, "x");
    vrbench::figure(kBench, "file_bytes", bytesOurs / (1 << 20), "MiB");
    vrbench::figure(kBench, "file_bytes_geopackage", bytesPeer / (1 << 20), "MiB");
    vrbench::ratio(kBench, "file_bytes", "gpkg", bytesPeer / bytesOurs);
    return 0;
}
