// Spatial queries of the library: 1,000,000 points and 100,000 regions of about 50 vertices, each asked
// 1,000 windows of 0.1% of the extent (walked with geometry) and 1,000 intersects queries with small
// polygons; and the spatial index of the points built from the stored records.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Coordinates run from 0 to this value on both axes, for the data as well as for the queries.
constexpr double kExtent = 1000000;
constexpr int kPoints = 1000000, kRegions = 100000, kQueries = 1000, kVertices = 50;
const char* kBench = "spatial";

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "spatial_bench: %s\n", what);
    std::exit(1);
}

// Wraps one wobbly ring as a region with a single part; the caller owns the result.
std::unique_ptr<CGeoRegion> Ring(double x, double y, double r, int n, std::mt19937_64& rng) {
    auto g = std::make_unique<CGeoRegion>();
    g->AddPart(vrbench::WobblyRing(x, y, r, n, rng));
    return g;
}

// The rectangle is given as left, top, right, bottom, so the top edge carries the larger y.
CDatasetVector* Make(CKvtDataSourcePlus& ds, const char* name, int type) {
    CDatasetVector* d = ds.CreateDataset(name, type, 0, CRect2D(0, kExtent, kExtent, 0));
    if (!d) Die("create dataset");
    return d;
}

// Adds count records through a recordset opened on the whole dataset. make is called once per
// record in rising order, so a generator it draws from yields the same data in every run. AddNew
// starts a record and Update stores it; a negative result from either ends the run.
void Fill(CDatasetVector* d, int count, const std::function<std::unique_ptr<CElemGeometry>(int)>& make) {
    CVrQueryDef all;
    all.m_nOptions = CVrQueryDef::Geometry;
    CVrRecordset* rs = d->Query(all);
    if (!rs) Die("query for adding");
    for (int i = 0; i < count; ++i) {
        auto g = make(i);
        if (rs->AddNew(g.get()) < 0 || rs->Update() < 0) Die("add a record");
    }
    d->ReleaseRecordset(rs);
}

// Milliseconds per query of the queries, each walked with its geometry; hits receives the records seen.
double Walk(CDatasetVector* d, const std::vector<CVrQueryDef>& queries, double& hits) {
    long seen = 0;
    const double s = vrbench::seconds([&] {
        // Reset inside the timed part, so that a repeated pass does not add to the count of the
        // one before.
        seen = 0;
        // One geometry pointer serves all records of all queries: GetGeometry takes it by
        // reference, starting from null, and it is deleted once after the last query.
        CElemGeometry* g = nullptr;
        for (const CVrQueryDef& q : queries) {
            CVrRecordset* rs = d->Query(q);
            if (!rs) Die("spatial query");
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                if (!rs->GetGeometry(g)) Die("read a record");
                ++seen;
            }
            d->ReleaseRecordset(rs);
        }
        delete g;
    });
    hits = double(seen) / double(queries.size());
    return s / double(queries.size()) * 1e3;
}

void Queries(CDatasetVector* d, const char* name, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> at(0, kExtent);
    // The root of 0.001 gives a side of about 31,623, so the square covers 0.1% of the extent's
    // area.
    const double side = kExtent * std::sqrt(0.001);
    std::vector<CVrQueryDef> windows(kQueries), polygons(kQueries);
    for (CVrQueryDef& q : windows) {
        // Scaling by 1 - side / kExtent keeps the lower left corner below about 968,377, so the
        // whole window stays inside the extent.
        const double x = at(rng) * (1 - side / kExtent), y = at(rng) * (1 - side / kExtent);
        q.m_nType = CVrQueryDef::Bounds;
        q.m_nOptions = CVrQueryDef::Geometry;
        q.m_rcBounds = CRect2D(x, y + side, x + side, y);
    }
    for (CVrQueryDef& q : polygons) {
        q.m_nType = CVrQueryDef::QueryType(VrSRIntersects);
        q.m_nOptions = CVrQueryDef::Geometry;
        // Twelve vertices at a radius of up to about 7,906. The centre may lie anywhere in the
        // extent, so a polygon can reach over its edge.
        q.SetGeometry(Ring(at(rng), at(rng), side / 4, 12, rng).get());
    }
    double hits = 0;
    const std::string base = name;
    // Walk sets hits as a side effect, so the hits figure has to be a later statement than the one
    // that calls Walk.
    vrbench::figure(kBench, base + "_window_0.1pct", Walk(d, windows, hits), "ms/query");
    vrbench::figure(kBench, base + "_window_hits", hits, "records/query");
    vrbench::figure(kBench, base + "_intersects_polygon", Walk(d, polygons, hits), "ms/query");
    vrbench::figure(kBench, base + "_intersects_hits", hits, "records/query");
}

}  // namespace

int main() {
    std::string dir = (std::filesystem::temp_directory_path() / "spatial_benchXXXXXX").string();
    if (!mkdtemp(dir.data())) Die("temporary folder");
    const std::string path = dir + "/bench";
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> at(0, kExtent);
    {
        // The data is written, saved and closed in a scope of its own, so that everything measured
        // afterwards works on a reopened data source.
        CKvtDataSourcePlus ds;
        if (ds.Create(path.c_str(), 0, "") != 1) Die("create data source");
        Fill(Make(ds, "points", 1), kPoints,
             [&](int) { return std::make_unique<CGeoPoint>(CPoint2D(at(rng), at(rng))); });
        // Points and regions draw from the same generator, so swapping the two Fill calls or
        // changing kPoints would change the regions as well.
        Fill(Make(ds, "regions", 5), kRegions,
             [&](int) { return Ring(at(rng), at(rng), 600, kVertices, rng); });
        if (!ds.SaveInfo()) Die("save");
        ds.Close();
    }
    CKvtDataSourcePlus ds;
    if (ds.Open(path.c_str(), 0u, "") != 1) Die("reopen");
    auto* points = dynamic_cast<CDatasetVector*>(ds.GetDataset("points"));
    auto* regions = dynamic_cast<CDatasetVector*>(ds.GetDataset("regions"));
    if (!points || !regions || !points->Open() || !regions->Open()) Die("open datasets");
    const double build = vrbench::seconds([&] {
        if (!points->BuildSpatialIndex(VrSpatialIndexInfo())) Die("build the points' index");
    });
    vrbench::figure(kBench, "build_index_1M", build, "s");
    // The regions get their index untimed; both datasets are indexed before the first query is
    // measured.
    if (!regions->BuildSpatialIndex(VrSpatialIndexInfo())) Die("build the regions' index");
    Queries(points, "points_1M", rng);
    Queries(regions, "regions_100k", rng);
    ds.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
