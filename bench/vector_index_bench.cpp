// The ID/position index of a vector dataset: appending entries, then reading them at random, through the
// stream alone and with the in-memory copy, side by side on the same dataset.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "figure.h"
#include "kvt/datasource/kvt_datasource_plus.h"

namespace {

// IDs run from 1 to this number, while the entries are read by index, from 0 to one less.
constexpr long kEntries = 200000;
constexpr int kReads = 400000;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "vector_index_bench: %s\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    std::string dir = (std::filesystem::temp_directory_path() / "vector_index_benchXXXXXX").string();
    if (!mkdtemp(dir.data())) Die("temporary folder");
    CKvtDataSourcePlus ds;
    if (ds.Create((dir + "/bench").c_str(), 0, "") != 1) Die("create data source");
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.CreateDataset("lines", 3, 0, CRect2D(0, 0, 1, 1)));
    if (!d) Die("create dataset");

    double append = vrbench::seconds([&] {
        for (long id = 1; id <= kEntries; ++id)
            if (!d->AddNewIDandPos(id, 16 + 64 * (id - 1))) Die("append entry");
    });
    vrbench::figure("vector_index", "append", double(kEntries) / append, "entries/s");
    d->SetModifiedFlag();
    if (!d->SaveInfo()) Die("save");

    std::mt19937 rng(7);
    std::vector<long> entries(kReads);
    for (long& e : entries) e = long(rng() % kEntries);
    long sum = 0;
    auto reads = [&] {
        for (long e : entries) sum += d->GetGeoPosByIndex(e);
    };
    double stream = vrbench::seconds(reads, 3);
    d->Close();
    d->SetIndexInMemory(1);
    if (d->Open() != 1) Die("reopen");
    double memory = vrbench::seconds(reads, 3);
    if (sum == 0) Die("no entries read");

    vrbench::figure("vector_index", "random reads, stream", double(kReads) / stream, "reads/s");
    vrbench::figure("vector_index", "random reads, in-memory copy", double(kReads) / memory, "reads/s");
    vrbench::ratio("vector_index", "random reads", "stream", stream / memory);
    ds.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
