// Pyramids of an 8192 x 8192 8-bit image built by 2x2 reduction and by the Gaussian filter, against GDAL
// building the same tiers (overview factors 2 to 128) of the same pixels in a tiled GeoTIFF with `average`
// and `gauss` resampling, in the same run. Both sides end with their file durable: our store commits with
// fsync, the GeoTIFF is fsynced after GDAL closes it.
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/testing/tier_fidelity.h"

namespace {

constexpr int kSize = 8192;
constexpr int kSide = 256;
constexpr int kRepeat = 3;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "pyramid_bench: %s\n", what);
    std::exit(1);
}

// A smooth surface with a little noise, as scanned images have.
void FillBlock(int row, int column, uint8_t* out) {
    uint32_t seed = uint32_t(row * 7919 + column * 104729 + 1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int gx = column * kSide + x, gy = row * kSide + y;
            out[y * kSide + x] = uint8_t((gx / 16 + gy / 24) + (seed >> 30));
        }
    }
}

// Seconds of one build and commit; the image is written once, and each build starts without pyramids.
double Ours(const std::string& dir, int method) {
    const std::string path = dir + "/ours";
    if (!std::filesystem::exists(path + ".kvt")) {
        CKvtDataSourcePlus ds;
        if (!ds.Create(path.c_str(), 0, "")) Die("data source");
        CDatasetRaster* raster =
            ds.CreateDataset("image", CElemDatasetInfo::Image, {}, IPF_BYTE, kSize, kSize, kSide, 0, 0);
        if (!raster) Die("raster");
        for (int row = 0; row < kSize / kSide; ++row) {
            for (int column = 0; column < kSize / kSide; ++column) {
                CGeoImgBlock* block = raster->GetBlockAt(row, column);
                if (!block) Die("block");
                FillBlock(row, column, block->GetPixels());
                block->SetModifiedFlag();
            }
            raster->ReleaseAllBlock();
        }
        raster->SetModifiedFlag();
        if (!ds.SaveInfo()) Die("save");
    }
    CKvtDataSourcePlus ds;
    if (!ds.Open(path.c_str(), 0, "")) Die("reopen");
    auto* raster = dynamic_cast<CKvtDatasetRasterPlus*>(ds.GetDataset("image"));
    if (!raster || !raster->Open()) Die("open raster");
    raster->RemovePyramids();
    if (!ds.SaveInfo()) Die("save");
    const double s = vrbench::seconds([&] {
        if (!raster->BuildPyramids(method, 0)) Die("build pyramids");
        if (!ds.SaveInfo()) Die("save pyramids");
    });
    if (raster->GetTiers().size() != 7) Die("tiers");
    return s;
}

double Theirs(const std::string& dir, const char* resampling) {
    const std::string base = dir + "/base.tif", path = dir + "/theirs.tif";
    if (!std::filesystem::exists(base)) {
        GDALDriverH driver = GDALGetDriverByName("GTiff");
        if (!driver) Die("GTiff driver");
        char** options = nullptr;
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
        options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
        GDALDatasetH ds = GDALCreate(driver, base.c_str(), kSize, kSize, 1, GDT_Byte, options);
        CSLDestroy(options);
        if (!ds) Die("GDALCreate");
        std::vector<uint8_t> buffer(size_t(kSide) * kSide);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        for (int row = 0; row < kSize / kSide; ++row) {
            for (int column = 0; column < kSize / kSide; ++column) {
                FillBlock(row, column, buffer.data());
                if (GDALWriteBlock(band, column, row, buffer.data()) != CE_None) Die("GDALWriteBlock");
            }
        }
        GDALClose(ds);
    }
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_Update);
    if (!ds) Die("GDALOpen");
    int factors[] = {2, 4, 8, 16, 32, 64, 128};
    const double s = vrbench::seconds([&] {
        if (GDALBuildOverviews(ds, resampling, 7, factors, 0, nullptr, nullptr, nullptr) != CE_None)
            Die("GDALBuildOverviews");
        GDALClose(ds);
        if (!vrbench::fsync_file(path)) Die("fsync");
    });
    return s;
}

// Fidelity of every method on a photo-like 8-bit image and a float grid with no-value regions, both of odd
// sides: the drift of each tier's mean from the exact area mean of the base, and the no-value pixels a tier
// keeps against those of the exact area mean (a footprint less than half valid).
void Fidelity(const std::string& dir) {
    constexpr long kWidth = 1001, kHeight = 757;
    constexpr double kNoValue = -9999;
    const char* names[] = {"average", "bilinear", "box", "gauss", "blackman", "hamming"};
    CKvtDataSourcePlus ds;
    if (!ds.Create((dir + "/fidelity").c_str(), 0, "")) Die("fidelity data source");
    auto* image = dynamic_cast<CKvtDatasetRasterPlus*>(
        ds.CreateDataset("photo", CElemDatasetInfo::Image, {}, IPF_BYTE, kWidth, kHeight, kSide, 0, 0));
    auto* grid = dynamic_cast<CKvtDatasetRasterPlus*>(
        ds.CreateDataset("grid", CElemDatasetInfo::Grid83, {}, IPF_FLOAT, kWidth, kHeight, kSide, 0, 0));
    if (!image || !grid) Die("fidelity rasters");
    grid->SetNoValue(int32_t(kNoValue));
    uint32_t seed = 12345;
    for (long y = 0; y < kHeight; ++y) {
        for (long x = 0; x < kWidth; ++x) {
            // Smooth shading, two shapes with hard edges, and grain.
            seed = seed * 1664525u + 1013904223u;
            double v = 30 + 40 * std::sin(x / 97.0) * std::cos(y / 73.0) + 0.12 * x + 0.1 * y;
            if ((x - 600) * (x - 600) + (y - 400) * (y - 400) < 150 * 150) v += 50;
            if (x >= 100 && x < 300 && y >= 500 && y < 700) v -= 60;
            v += double(seed >> 28) - 7.5;
            image->SetValue(x, y, std::round(std::clamp(v, 0.0, 255.0)));
            const bool hole = (x - 300) * (x - 300) + (y - 300) * (y - 300) < 120 * 120 ||
                              (x >= 700 && x < 760) || (x >= 850 && y >= 600);
            grid->SetValue(
                x, y,
                hole ? kNoValue : 500 + 0.3 * x + 0.2 * y + 80 * std::sin(x / 50.0) * std::sin(y / 40.0));
        }
    }
    const rastest::Plane imageBase = rastest::ReadPlane(*image), gridBase = rastest::ReadPlane(*grid);
    for (int method = 0; method <= 5; ++method) {
        if (!image->BuildPyramids(method, 0) || !grid->BuildPyramids(method, 0)) Die("fidelity pyramids");
        const std::string name = names[method];
        double worstKept = 1;
        long leaks = 0;
        for (size_t k = 0; k < image->GetTiers().size(); ++k) {
            CKvtDatasetRasterPlus* tier = image->GetTiers()[k];
            CKvtDatasetRasterPlus* gridTier = grid->GetTiers()[k];
            if (!tier->Open() || !gridTier->Open()) Die("fidelity tier");
            const double group = std::pow(2.0, double(k + 1));
            const double sx = method == 0 ? group : double(kWidth) / tier->Width();
            const double sy = method == 0 ? group : double(kHeight) / tier->Height();
            const rastest::Fidelity f = rastest::Measure(imageBase, rastest::ReadPlane(*tier), sx, sy);
            vrbench::figure("pyramid", name + "_tier" + std::to_string(k) + "_drift", f.Drift(), "levels");
            const rastest::Fidelity g =
                rastest::Measure(gridBase, rastest::ReadPlane(*gridTier), sx, sy, &kNoValue);
            if (std::fabs(g.NoValueKept() - 1) > std::fabs(worstKept - 1)) worstKept = g.NoValueKept();
            leaks += g.leaks;
        }
        vrbench::figure("pyramid", name + "_novalue_kept", worstKept, "");
        if (leaks) Die("a no-value leaked into the values of a tier");
        if (!image->RemovePyramids() || !grid->RemovePyramids()) Die("fidelity remove");
    }
    ds.Close();
}

}  // namespace

int main() {
    GDALAllRegister();
    char tmpl[] = "/tmp/vr_pyramid_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) Die("temporary folder");
    const std::string dir = tmpl;
    Fidelity(dir);
    const struct {
        const char* name;
        int method;
        const char* resampling;
    } runs[] = {{"image_8192_u8_average", 0, "AVERAGE"}, {"image_8192_u8_gauss", 3, "GAUSS"}};
    for (const auto& run : runs) {
        // The two sides take turns, so that a busy moment of the machine does not fall on one side only.
        double ours = 1e300, theirs = 1e300;
        for (int i = 0; i < kRepeat; ++i) {
            ours = std::min(ours, Ours(dir, run.method));
            theirs = std::min(theirs, Theirs(dir, run.resampling));
        }
        vrbench::figure("pyramid", run.name, ours, "s");
        vrbench::ratio("pyramid", run.name, "gdaladdo", theirs / ours);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
