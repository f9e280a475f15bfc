// Store streams against a plain file, and the R-tree against SQLite's R*Tree module, side by side.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "figure.h"
#include "platform/storage/folder.h"
#include "platform/storage/rtree.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"

namespace {

// 268,435,456 bytes, exactly 65,536 pieces of 4,096. The loops write and read whole pieces only,
// so this must remain a multiple of kPiece.
constexpr size_t kStreamBytes = size_t(256) << 20;
constexpr size_t kPiece = 4096;
constexpr int kRandomReads = 100000;
constexpr size_t kRandomBytes = 100;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "storage_bench: %s\n", what);
    std::exit(1);
}

// Writes the same content to a plain file and to a stream in a store, then reads both back in
// order and at the same random offsets. Any short read or write ends the run, so each figure
// stands for the full amount of data.
void Streams(const std::string& dir) {
    const std::string plain = dir + "/plain.bin", store = dir + "/store.kvt";
    std::vector<uint8_t> piece(kPiece);
    std::mt19937_64 rng(11);
    for (auto& b : piece) b = uint8_t(rng());
    std::vector<int64_t> offsets(kRandomReads);
    // Offsets stay below the stream size less 100 bytes, so a random read never runs past the end.
    for (auto& o : offsets) o = int64_t(rng() % (kStreamBytes - kRandomBytes));
    std::vector<uint8_t> buf(kPiece);
    // Collects a byte from every read, so that the compiler cannot treat the buffers as unused.
    uint64_t sink = 0;

    double plainWrite = vrbench::seconds([&] {
        // Opening, fsync and closing are inside the timed part, as creating and saving the store
        // are in the measurement that follows.
        int fd = ::open(plain.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0) Die("plain file");
        for (size_t at = 0; at < kStreamBytes; at += kPiece)
            if (::pwrite(fd, piece.data(), kPiece, off_t(at)) != ssize_t(kPiece)) Die("pwrite");
        ::fsync(fd);
        ::close(fd);
    });
    double ourWrite = vrbench::seconds([&] {
        CVrssStorehouse s;
        CVrssFile* f = nullptr;
        if (!s.Create(store.c_str(), 0x2000) || !s.GetRootFolder()->CreateFile("Geometry", f)) Die("store");
        for (size_t at = 0; at < kStreamBytes; at += kPiece)
            if (f->Write(piece.data(), kPiece) != kPiece) Die("stream write");
        // Saving on close belongs to the cost of writing, so it is timed too.
        if (!s.Close(TRUE)) Die("save");
    });

    // Both files are opened once, outside the timings, so the read figures contain reading only.
    int fd = ::open(plain.c_str(), O_RDONLY);
    CVrssStorehouse s;
    CVrssFile* f = nullptr;
    if (fd < 0 || !s.Open(store.c_str(), 0x40) || !s.GetRootFolder()->OpenFile("Geometry", f)) Die("reopen");
    auto plainSeq = [&] {
        for (size_t at = 0; at < kStreamBytes; at += kPiece) {
            if (::pread(fd, buf.data(), kPiece, off_t(at)) != ssize_t(kPiece)) Die("pread");
            sink += buf[7];
        }
    };
    auto ourSeq = [&] {
        // The stream keeps a current position and this lambda runs several times, so each pass has
        // to go back to the start. pread needs no such step, as it is given its offset.
        f->SeekToBegin();
        for (size_t at = 0; at < kStreamBytes; at += kPiece) {
            if (f->Read(buf.data(), kPiece) != kPiece) Die("stream read");
            sink += buf[7];
        }
    };
    auto plainRandom = [&] {
        for (int64_t o : offsets) {
            if (::pread(fd, buf.data(), kRandomBytes, off_t(o)) != ssize_t(kRandomBytes)) Die("pread");
            sink += buf[3];
        }
    };
    auto ourRandom = [&] {
        for (int64_t o : offsets) {
            // A random read of the stream takes two calls, Seek and Read, against a single pread;
            // the ratio includes both.
            f->Seek(o, CVrssFile::begin);
            if (f->Read(buf.data(), kRandomBytes) != kRandomBytes) Die("stream read");
            sink += buf[3];
        }
    };
    double plainSeqS = vrbench::seconds(plainSeq, 3), ourSeqS = vrbench::seconds(ourSeq, 3);
    double plainRandS = vrbench::seconds(plainRandom, 3), ourRandS = vrbench::seconds(ourRandom, 3);
    ::close(fd);
    // Nothing was written since the store was reopened, so it is closed without saving. The stream
    // f is not deleted here.
    s.Close(FALSE);

    // Gives 256, so a write that takes 0.5 s is reported as 512 MiB/s.
    const double mib = double(kStreamBytes) / double(1 << 20);
    vrbench::figure("storage", "stream_write_256MiB", mib / ourWrite, "MiB/s");
    // The plain file's time is divided by the store's, so a value above 1 means that the store was
    // faster.
    vrbench::ratio("storage", "stream_write_256MiB", "plain file pwrite+fsync", plainWrite / ourWrite);
    vrbench::figure("storage", "stream_read_sequential", mib / ourSeqS, "MiB/s");
    vrbench::ratio("storage", "stream_read_sequential", "plain file pread", plainSeqS / ourSeqS);
    vrbench::figure("storage", "stream_read_random_100B", ourRandS / kRandomReads * 1e6, "us/read");
    vrbench::ratio("storage", "stream_read_random_100B", "plain file pread", plainRandS / ourRandS);
    struct stat st;
    // File size over stream size: 1.01 would mean 1% on top of the bytes written. The figure is
    // left out if stat fails.
    if (::stat(store.c_str(), &st) == 0)
        vrbench::figure("storage", "store_file_overhead", double(st.st_size) / double(kStreamBytes),
                        "x stream bytes");
    // Makes the output depend on sink, which keeps the summed reads alive; at most an empty line
    // is printed.
    if (sink == 42) std::puts("");
}

// Builds both trees from the same rectangles, asks both the same windows and compares the answers.
// A difference ends the run before any R-tree figure is printed.
void RTree(const std::string& dir) {
    constexpr int kItems = 1000000, kQueries = 1000;
    constexpr int kExtent = 1000000;  // integer coordinates are exact in the R*Tree's 32-bit floats
    std::mt19937_64 rng(3);
    std::vector<VrRTreeItem> items(kItems);
    for (int i = 0; i < kItems; ++i) {
        // Sizes are 0 to 199, so an item may be a point or a line, and one near the edge may reach
        // up to 198 beyond the extent.
        double x = double(rng() % kExtent), y = double(rng() % kExtent);
        double w = double(rng() % 200), h = double(rng() % 200);
        items[size_t(i)] = {i, CRect2D(x, y + h, x + w, y)};
    }
    // About 31,623 units, whose square is a thousandth of the extent's area.
    const double side = kExtent * 0.0316227766;  // a window of 0.1% of the extent's area
    std::vector<CRect2D> windows(kQueries);
    for (auto& q : windows) {
        // The corner is drawn below 968,377, so the window does not leave the extent.
        double x = double(rng() % uint64_t(kExtent - side)), y = double(rng() % uint64_t(kExtent - side));
        q = CRect2D(x, y + side, x + side, y);
    }

    // Every repeat calls Create on this same tree. If Create added to the earlier contents, the
    // results would hold duplicates and fail the comparison at the end.
    CVrRTree tree;
    // Best of three, as for the other figures of a shared machine; the R*Tree's build is long enough alone.
    double ourBuild =
        vrbench::seconds([&] { tree.Create(items, CRect2D(0, kExtent, kExtent, 0), 5, FALSE); }, 3);

    const std::string dbPath = dir + "/rtree.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) Die("sqlite");
    // Fails where SQLite was built without its R*Tree module. Creating the table is not part of
    // the timed build.
    if (sqlite3_exec(db, "CREATE VIRTUAL TABLE rt USING rtree(id, minx, maxx, miny, maxy)", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        Die("rtree module");
    double theirBuild = vrbench::seconds([&] {
        // All inserts share one transaction, and its commit is timed with them.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO rt VALUES(?1, ?2, ?3, ?4, ?5)", -1, &ins, nullptr);
        for (const auto& it : items) {
            sqlite3_bind_int(ins, 1, it.entry);
            // The table takes each axis as a minimum and maximum pair, hence left, right, bottom,
            // top instead of the rectangle's own order.
            sqlite3_bind_double(ins, 2, it.bounds.left);
            sqlite3_bind_double(ins, 3, it.bounds.right);
            sqlite3_bind_double(ins, 4, it.bounds.bottom);
            sqlite3_bind_double(ins, 5, it.bounds.top);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Die("rtree commit");
    });

    std::vector<std::vector<LONG>> ours(kQueries), theirs(kQueries);
    double ourQuery = vrbench::seconds(
        [&] {
            for (int i = 0; i < kQueries; ++i) {
                std::vector<LONG>& r = ours[size_t(i)];
                // Cleared in every repeat, so that the lists hold the answers of one pass when
                // they are compared.
                r.clear();
                std::vector<LONG> maybe;
                tree.Query(windows[size_t(i)], r, maybe);
                // Query sorts its answers into two lists, while the R*Tree gives one set of
                // overlapping rectangles; only the two lists joined can be compared with that.
                r.insert(r.end(), maybe.begin(), maybe.end());
            }
        },
        3);
    sqlite3_stmt* q = nullptr;
    // Two rectangles overlap when each begins before the other ends on both axes. The comparisons
    // include equality, so an item that only touches the window counts as a hit.
    sqlite3_prepare_v2(db, "SELECT id FROM rt WHERE minx <= ?2 AND maxx >= ?1 AND miny <= ?4 AND maxy >= ?3",
                       -1, &q, nullptr);
    double theirQuery = vrbench::seconds(
        [&] {
            for (int i = 0; i < kQueries; ++i) {
                const CRect2D& w = windows[size_t(i)];
                std::vector<LONG>& r = theirs[size_t(i)];
                r.clear();
                sqlite3_bind_double(q, 1, w.left);
                sqlite3_bind_double(q, 2, w.right);
                sqlite3_bind_double(q, 3, w.bottom);
                sqlite3_bind_double(q, 4, w.top);
                while (sqlite3_step(q) == SQLITE_ROW) r.push_back(sqlite3_column_int(q, 0));
                sqlite3_reset(q);
            }
        },
        3);
    sqlite3_finalize(q);
    sqlite3_close(db);

    size_t hits = 0;
    for (int i = 0; i < kQueries; ++i) {
        // The two trees may return their hits in different orders, so both lists are sorted before
        // they are compared.
        std::sort(ours[size_t(i)].begin(), ours[size_t(i)].end());
        std::sort(theirs[size_t(i)].begin(), theirs[size_t(i)].end());
        if (ours[size_t(i)] != theirs[size_t(i)]) Die("R-tree results differ from SQLite's R*Tree");
        hits += ours[size_t(i)].size();
    }
    vrbench::figure("storage", "rtree_build_1M", ourBuild, "s");
    vrbench::ratio("storage", "rtree_build_1M", "SQLite R*Tree", theirBuild / ourBuild);
    // Seconds for a pass of 1,000 queries become milliseconds for one: 0.2 s gives 0.2 ms.
    vrbench::figure("storage", "rtree_query_0.1pct", ourQuery / kQueries * 1e3, "ms/query");
    vrbench::ratio("storage", "rtree_query_0.1pct", "SQLite R*Tree", theirQuery / ourQuery);
    // With a million items spread evenly and windows of 0.1% of the area, about 1,000 hits per
    // query are to be expected.
    vrbench::figure("storage", "rtree_hits_per_query", double(hits) / kQueries, "items");
    vrbench::figure("storage", "rtree_memory_per_item", double(tree.MemoryBytes()) / kItems, "bytes");
}

}  // namespace

// Both parts share one temporary folder under different file names. Die exits at once, so after a
// failure the folder stays on disk.
int main() {
    char tmpl[] = "/tmp/vr_storage_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) Die("temporary folder");
    const std::string dir = tmpl;
    Streams(dir);
    RTree(dir);
    std::filesystem::remove_all(dir);
    return 0;
}
