// Raster blocks written and read through a data source, against GDAL writing and reading the same pixels as a
// tiled GeoTIFF, block by block, in the same run. Both sides make the file durable (our store commits with
// fsync; the GeoTIFF is fsynced after GDAL closes it) and read it back from the page cache.
#include <cpl_string.h>
#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"

namespace {

// Takes two rasters, each plain and encoded, through Compare, which runs Ours and then Gdal on
// identical FillBlock pixels and stops if the byte sums read back differ. Within a side the write
// closure has to run first, because the read closure opens the file it leaves behind. The sides
// share only the folder, the Raster description and the pixel generator. The block side below has
// to agree with the "256" given to GTiff as text, and raster sides have to be multiples of it.
constexpr int kSide = 256;
// Best of a few runs: the machines are shared.
constexpr int kRepeat = 3;

// Exits without unwinding, so the cleanup at the end of main is skipped and the temporary folder
// stays behind.
[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "raster_bench: %s\n", what);
    std::exit(1);
}

// The format, the GDAL type and pixelBytes have to describe the same pixel: pixelBytes sizes the
// buffers, and FillBlock writes bytes for 1 and 4-byte floats for any other value. Block counts
// come from integer division, so 8192 gives 32 columns.
struct Raster {
    const char* name;
    int32_t type;
    int32_t format;  // ours
    GDALDataType gdalType;
    int width;
    int height;
    int pixelBytes;
};

// Pixels of block (r, c): a smooth surface with a little noise, as scanned images and elevation grids have.
void FillBlock(const Raster& r, int row, int column, uint8_t* out) {
    // The seed depends on the block position alone, so both sides get the same pixels whatever ran
    // before.
    uint32_t seed = uint32_t(row * 7919 + column * 104729 + 1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int gx = column * kSide + x, gy = row * kSide + y;
            const size_t at = size_t(y * kSide + x);
            if (r.pixelBytes == 1) {
                // The shift leaves noise of 0 to 3. The cast wraps the surface modulo 256: at gx =
                // gy = 8191 it is 511 + 341 = 852, stored as 84 plus noise.
                out[at] = uint8_t((gx / 16 + gy / 24) + (seed >> 30));
            } else {
                // The top four bits give 0 to 15, so the noise stays within 0.015; at gx = gy =
                // 100 the value lies between about 3 and 3.015.
                const float v = float(gx) * 0.01f + float(gy) * 0.02f + float(seed >> 28) * 0.001f;
                std::memcpy(out + 4 * at, &v, 4);
            }
        }
    }
}

// Touches every byte, so a read run has to deliver all pixels. 64 bits are needed: the 8192 x 8192
// image can reach 67,108,864 * 255, about 17 * 10^9.
uint64_t Sum(const uint8_t* p, size_t n) {
    uint64_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

// The times are seconds. Gdal leaves written at 0; Ours alone fills it.
struct Result {
    double write = 0, read = 0;
    uint64_t sum = 0;
    uint64_t bytes = 0;    // on disk
    uint64_t written = 0;  // handed to the file system by one write, journals and rewrites included
};

// Bytes this process has handed to write calls so far.
uint64_t BytesWritten() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return 0;
    char key[64];
    unsigned long long value = 0, written = 0;
    // Each line is a label and a number. %s stops at white space, so the colon stays part of the
    // key, and 63 characters plus the terminator fill the buffer exactly.
    while (std::fscanf(f, "%63s %llu", key, &value) == 2)
        if (!std::strcmp(key, "wchar:")) written = value;
    std::fclose(f);
    return written;
}

Result Ours(const Raster& r, const std::string& dir, bool encoded) {
    const std::string path = dir + "/ours";
    const int columns = r.width / kSide, rows = r.height / kSide;
    const long options = encoded ? CElemDatasetInfo::kOptZipped : 0;
    // Encoding 8 goes with one-byte pixels only; the encoded float grid has the zipped option with
    // encoding 0.
    const int32_t encoding = encoded && r.pixelBytes == 1 ? 8 : 0;
    Result out;
    // Every Compare call uses the same path, so the files of the previous one are cleared first.
    // Removing a missing file is no error.
    std::filesystem::remove(path + ".kvt");
    std::filesystem::remove(path + ".kvu");
    uint64_t before = 0;
    out.write = vrbench::seconds(
        [&] {
            // Taken anew in each run, so written covers the last run alone and not the sum of the
            // repeats.
            before = BytesWritten();
            CKvtDataSourcePlus ds;
            if (!ds.Create(path.c_str(), 0, "")) Die("data source");
            CDatasetRaster* raster =
                ds.CreateDataset(r.name, r.type, {}, r.format, r.width, r.height, kSide, options, encoding);
            if (!raster) Die("raster");
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    CGeoImgBlock* block = raster->GetBlockAt(row, column);
                    if (!block) Die("block");
                    FillBlock(r, row, column, block->GetPixels());
                    block->SetModifiedFlag();
                    if (!raster->SaveBlock(block)) Die("save block");
                }
                // Comes after the last use of the row's block pointers, which are fetched again
                // for the next row.
                raster->ReleaseAllBlock();
            }
            raster->SetModifiedFlag();
            if (!ds.SaveInfo()) Die("save");
            ds.Close();
            out.written = BytesWritten() - before;
        },
        kRepeat);
    out.read = vrbench::seconds(
        [&] {
            CKvtDataSourcePlus ds;
            if (!ds.Open(path.c_str(), CVrDataSource::kOptReadOnly, "")) Die("reopen");
            auto* raster = dynamic_cast<CDatasetRaster*>(ds.GetDataset(r.name));
            if (!raster || !raster->Open()) Die("open raster");
            // The closure is repeated; without this reset the sum would grow with each run and no
            // longer stand for one pass.
            out.sum = 0;
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    CGeoImgBlock* block = raster->GetBlockAt(row, column);
                    if (!block) Die("load block");
                    out.sum += Sum(block->GetPixels(), block->GetDataSize());
                }
                raster->ReleaseAllBlock();
            }
            ds.Close();
        },
        kRepeat);
    // Counts the .kvt file alone, not the .kvu file.
    out.bytes = std::filesystem::file_size(path + ".kvt");
    return out;
}

Result Gdal(const Raster& r, const std::string& dir, bool deflate) {
    const std::string path = dir + "/theirs.tif";
    const int columns = r.width / kSide, rows = r.height / kSide;
    std::vector<uint8_t> buffer(size_t(kSide) * kSide * size_t(r.pixelBytes));
    Result out;
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) Die("GTiff driver");
    out.write = vrbench::seconds(
        [&] {
            char** options = nullptr;
            // CSLSetNameValue may reallocate the list, so its result has to replace the old
            // pointer each time.
            options = CSLSetNameValue(options, "TILED", "YES");
            options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
            options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
            if (deflate) {
                // The same deflate level as ours, with the predictor closest to our filter.
                options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
                options = CSLSetNameValue(options, "ZLEVEL", "1");
                // Predictor 2 stores differences between horizontal neighbours; 1 stores the
                // values as they are.
                options = CSLSetNameValue(options, "PREDICTOR", r.pixelBytes == 1 ? "2" : "1");
            }
            GDALDatasetH ds = GDALCreate(driver, path.c_str(), r.width, r.height, 1, r.gdalType, options);
            CSLDestroy(options);
            if (!ds) Die("GDALCreate");
            GDALRasterBandH band = GDALGetRasterBand(ds, 1);
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    FillBlock(r, row, column, buffer.data());
                    // GDAL takes the column before the row, the reverse of GetBlockAt.
                    if (GDALWriteBlock(band, column, row, buffer.data()) != CE_None) Die("GDALWriteBlock");
                }
            }
            // Closing writes out the blocks GDAL still caches, so the fsync has to come after it
            // to cover them.
            GDALClose(ds);
            if (!vrbench::fsync_file(path)) Die("fsync");
        },
        kRepeat);
    out.read = vrbench::seconds(
        [&] {
            GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
            if (!ds) Die("GDALOpen");
            GDALRasterBandH band = GDALGetRasterBand(ds, 1);
            out.sum = 0;
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    if (GDALReadBlock(band, column, row, buffer.data()) != CE_None) Die("GDALReadBlock");
                    out.sum += Sum(buffer.data(), buffer.size());
                }
            }
            GDALClose(ds);
        },
        kRepeat);
    out.bytes = std::filesystem::file_size(path);
    return out;
}

void Compare(const Raster& r, const std::string& dir, bool encoded) {
    const Result ours = Ours(r, dir, encoded);
    const Result theirs = Gdal(r, dir, encoded);
    if (ours.sum != theirs.sum) Die("the two sides read different pixels");
    // Uncompressed size, also for encoded runs. Both rasters come to 64 MiB, so 0.5 s gives 128
    // MiB/s.
    const double mib = double(r.width) * r.height * r.pixelBytes / (1 << 20);
    const std::string name = std::string(r.name) + (encoded ? "_encoded" : "_plain");
    const std::string peer = encoded ? "gdal gtiff deflate" : "gdal gtiff";
    vrbench::figure("raster", name + "_write", mib / ours.write, "MiB/s");
    // Theirs over ours: 0.4 s against 0.2 s gives 2, so above 1 we are faster, or smaller in the
    // file ratio.
    vrbench::ratio("raster", name + "_write", peer, theirs.write / ours.write);
    vrbench::figure("raster", name + "_read", mib / ours.read, "MiB/s");
    vrbench::ratio("raster", name + "_read", peer, theirs.read / ours.read);
    vrbench::figure("raster", name + "_file", double(ours.bytes) / (1 << 20), "MiB");
    vrbench::ratio("raster", name + "_file", peer, double(theirs.bytes) / double(ours.bytes));
    if (!encoded) vrbench::figure("raster", name + "_bytes_written", double(ours.written) / (1 << 20), "MiB");
}

}  // namespace

int main() {
    GDALAllRegister();
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/vr_raster_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) Die("temporary folder");
    const std::string dir = tmpl;
    const Raster image{"image_8192_u8", CElemDatasetInfo::Image, IPF_BYTE, GDT_Byte, 8192, 8192, 1};
    const Raster grid{"grid_4096_f32", CElemDatasetInfo::Grid83, IPF_FLOAT, GDT_Float32, 4096, 4096, 4};
    for (const Raster* r : {&image, &grid})
        for (bool encoded : {false, true}) Compare(*r, dir, encoded);
    std::filesystem::remove_all(dir);
    return 0;
}
