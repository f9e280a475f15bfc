// Compaction of a data source of 1,000,000 points with a code field each and a built spatial index, of
// which 30% were deleted (the records whose code ends in 0, 1 or 2), saved: the time of Compact and the
// bytes of the pair before and after.
#include <filesystem>
#include <random>
#include <string>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/element/geo_point.h"
#include "platform/engine/vr_recordset.h"

namespace {

constexpr int kPoints = 1000000;
constexpr double kExtent = 1000000;
const char* kBench = "maintenance";

[[noreturn]] void Die(const char* what) {
    vrbench::die("compact_bench", what);
}

double PairBytes(const std::string& path) {
    return double(std::filesystem::file_size(path + ".kvt") + std::filesystem::file_size(path + ".kvu"));
}

}  // namespace

int main() {
    const std::string dir = vrbench::temp_folder("compact_bench");
    const std::string path = dir + "/bench";
    {
        CKvtDataSourcePlus ds;
        if (ds.Create(path.c_str(), 0, "") != 1) Die("create data source");
        CDatasetVector* d = ds.CreateDataset("points", 1, 0, CRect2D(0, kExtent, kExtent, 0));
        if (!d || !d->CreateField("Code", dbLong, 4, 0)) Die("create dataset");
        CVrRecordset* rs = d->Query(CVrQueryDef());
        if (!rs) Die("query for adding");
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> at(0, kExtent);
        for (int i = 0; i < kPoints; ++i) {
            CGeoPoint p(CPoint2D(at(rng), at(rng)));
            if (rs->AddNew(&p) < 0 || !rs->SetFieldValue(CString("Code"), COleVariant(long(i), VT_I4)) ||
                rs->Update() < 0)
                Die("add a record");
        }
        d->ReleaseRecordset(rs);
        // The index a data source in use has; compaction builds it again.
        if (!d->BuildSpatialIndex(VrSpatialIndexInfo())) Die("build the spatial index");
        CVrQueryDef doomed;
        doomed.m_strFilter = "Code Mod 10 < 3";
        rs = d->Query(doomed);
        if (!rs || !rs->DeleteAll()) Die("delete 30%");
        d->ReleaseRecordset(rs);
        if (!ds.SaveInfo()) Die("save");
        ds.Close();
    }
    const double before = PairBytes(path);
    CKvtDataSourcePlus ds;
    if (ds.Open(path.c_str(), 0u, "") != 1) Die("reopen");
    const double s = vrbench::seconds([&] {
        if (ds.Compact(0) != 1) Die("compact");
    });
    ds.Close();
    vrbench::figure(kBench, "compact_1M", s, "s");
    vrbench::figure(kBench, "compact_1M_bytes_before", before, "bytes");
    vrbench::figure(kBench, "compact_1M_bytes_after", PairBytes(path), "bytes");
    std::filesystem::remove_all(dir);
    return 0;
}
