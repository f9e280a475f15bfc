// A raster folder whose one stream is arbitrary bytes, listed, opened and read block by block. The other
// streams come from a valid plain or encoded raster, so that the damaged stream is reached. The first byte
// picks the raster (bit 0) and the stream (bits 1 to 3).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"

namespace {

// The order is shared by Seed::streams and by the stream number taken from the input, so inserting
// a name would change what saved inputs mean.
const char* const kStreams[] = {"Info", "Geometry", "Index", "Metadata", "Color Table"};

// The using-declarations make these base members public, so the harness can list again and reach
// the folder without a reopen.
class Probe : public CKvtDataSourcePlus {
public:
    using CKvtDataSourcePlus::FillDatasets;
    using CKvtDataSourcePlus::m_pDatasetsFolder;
};

struct Seed {
    std::vector<std::string> streams;  // by kStreams
};

char g_dir[] = "/tmp/vr_raster_fuzz_XXXXXX";

void CleanUp() {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

// A stream that does not open still adds an empty entry, which keeps the indexes in step with
// kStreams.
Seed Take(Probe& ds, const char* name) {
    Seed seed;
    CVrssFolder* folder = ds.m_pDatasetsFolder->GetSubFolder(name);
    for (const char* stream : kStreams) {
        std::string bytes;
        CVrssFile* f = nullptr;
        if (folder->OpenFile(stream, f)) {
            bytes.resize(size_t(f->GetLength()));
            f->Read(bytes.data(), UINT(bytes.size()));
            f->Close();
        }
        seed.streams.push_back(bytes);
    }
    return seed;
}

struct World {
    Probe ds;
    Seed seeds[2];

    World() {
        if (!::mkdtemp(g_dir)) std::abort();
        // Registered while World is still being built, so at exit it runs after World, and with it
        // ds, is destroyed.
        std::atexit(CleanUp);
        if (!ds.Create((std::string(g_dir) + "/f").c_str(), 0, "")) std::abort();
        CDatasetRaster* plain = ds.CreateDataset("plain", 83, {}, IPF_TBYTE, 40, 24, 16, 0, 0);
        CDatasetRaster* encoded = ds.CreateDataset("encoded", 81, {}, IPF_RGB, 40, 24, 16, 0, 8);
        if (!plain || !encoded) std::abort();
        for (long y = 0; y < 24; ++y) {
            for (long x = 0; x < 40; ++x) {
                plain->SetValue(x, y, x * y);
                encoded->SetValue(x, y, x + 7 * y);
            }
        }
        plain->AddMetadataDesc("a", "b");
        if (!ds.SaveInfo()) std::abort();
        // The streams are taken after SaveInfo has written them and before the datasets are
        // deleted.
        seeds[0] = Take(ds, "plain");
        seeds[1] = Take(ds, "encoded");
        ds.DeleteDataset("plain");
        ds.DeleteDataset("encoded");
        // One folder, rewritten for every input: the store keeps the objects of what is removed.
        CVrssFolder* folder = nullptr;
        if (!ds.m_pDatasetsFolder->CreateFolder("r", folder)) std::abort();
        for (const char* stream : kStreams) {
            CVrssFile* f = nullptr;
            if (!folder->CreateFile(stream, f)) std::abort();
            f->Close();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const Seed& seed = world.seeds[data[0] & 1];
    // For a first byte of 7 the seed is encoded (bit 0) and the stream is 3 % 5 = 3, Metadata.
    const size_t damaged = (data[0] >> 1) % std::size(kStreams);
    CVrssFolder* folder = world.ds.m_pDatasetsFolder->GetSubFolder("r");
    for (size_t i = 0; i < std::size(kStreams); ++i) {
        const std::string bytes =
            i == damaged ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : seed.streams[i];
        CVrssFile* f = nullptr;
        // Cutting to 0 first keeps the tail of a longer earlier input out of a shorter stream.
        if (!folder->OpenFile(kStreams[i], f) || !f->SetLength(0) ||
            f->Write(bytes.data(), UINT(bytes.size())) != bytes.size())
            std::abort();
        f->Close();
    }
    // Lists the folder again so that r is built from the streams just written, not from an earlier
    // run's.
    world.ds.FillDatasets();
    if (auto* r = dynamic_cast<CKvtDatasetRasterPlus*>(world.ds.GetDataset("r"))) {
        if (r->Open()) {
            CString name, value;
            for (long i = 0; r->GetMetadataDesc(i, name, value); ++i) {
            }
            // Damaged streams can declare huge block counts, so at most 8 by 8 blocks are loaded.
            // The caller owns a loaded block, and deleting a null one is harmless.
            for (long row = 0; row < r->GetRowBlocks() && row < 8; ++row)
                for (long column = 0; column < r->GetColumnBlocks() && column < 8; ++column)
                    delete r->LoadBlock(row, column);
            r->GetValue(r->Width() - 1, r->Height() - 1);
            r->Close();
        }
    }
    return 0;
}
