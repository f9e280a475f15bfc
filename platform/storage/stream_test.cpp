#include "platform/storage/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "testing/raw_sql.h"
#include "testing/temp_dir.h"

namespace {

// Offsets are written in pages because the cases of interest lie at page edges.
constexpr int64_t P = CVrssStorehouse::kPageBytes;

using Bytes = std::vector<uint8_t>;

// Reads the whole stream from its start and leaves the position at its end. The result is cut to
// the bytes really read, so a short read shows up as a size mismatch in the caller's comparison.
Bytes Contents(CVrssFile* f) {
    Bytes b(size_t(f->GetLength()));
    f->SeekToBegin();
    b.resize(f->Read(b.data(), UINT(b.size())));
    return b;
}

// A new store at path in the page format of that version (the first version stores pages from their start).
void MakeStore(const std::string& path, int version) {
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        ASSERT_TRUE(store.Close(TRUE));
    }
    if (version == 1) vrtest::RunSql(path, "UPDATE vr_meta SET value = 1 WHERE key = 'version'");
}

// Random writes, reads, cuts and growths across page edges, with a cache of one page so that pages keep
// going into the transaction (and of a few pages, so that writes meet in cached pages), against a plain
// byte vector; saves, discards and reopens on the way. Some writes are mostly zeros, as block records laid
// out in an empty stream are, in both page formats.
TEST(Stream, RandomOperationsMatchAByteModel) {
    for (int version : {2, 1}) {
        for (size_t cache : {size_t(0), size_t(4 * P)}) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", cache " << cache);
            vrtest::TempDir dir;
            const std::string path = dir.file("m.kvt");
            MakeStore(path, version);
            std::mt19937_64 rng(1234);
            const char* names[] = {"a", "b", "c"};
            std::vector<Bytes> model(3), saved(3);
            CVrssStorehouse store;
            ASSERT_TRUE(store.Open(path.c_str(), 0x12));
            for (const char* n : names) {
                CVrssFile* f = nullptr;
                ASSERT_TRUE(store.GetRootFolder()->CreateFile(n, f));
            }
            ASSERT_TRUE(store.Save());
            store.SetCacheBytes(cache);
            auto pos = [&](int64_t len) -> int64_t {
                switch (rng() % 4) {
                    case 0:
                        return int64_t(rng() % uint64_t(len + 1));
                    case 1:
                        return std::max<int64_t>(
                            0, int64_t(rng() % 6) * P - int64_t(rng() % 3));  // at a page edge
                    case 2:
                        return len;  // append
                    default:
                        return int64_t(rng() % uint64_t(6 * P));
                }
            };
            for (int step = 0; step < 600; ++step) {
                int si = int(rng() % 3);
                CVrssFile* f = nullptr;
                ASSERT_TRUE(store.GetRootFolder()->OpenFile(names[si], f));
                Bytes& m = model[size_t(si)];
                int op = int(rng() % 100);
                if (op < 45) {
                    int64_t at = pos(int64_t(m.size()));
                    Bytes data(size_t(rng() % uint64_t(op < 5 ? 3 * P : 5000)) + 1);
                    const bool sparse = rng() % 3 == 0;
                    for (auto& b : data) b = sparse && rng() % 64 ? 0 : uint8_t(rng());
                    ASSERT_EQ(f->Seek(at, CVrssFile::begin), at);
                    ASSERT_EQ(f->Write(data.data(), UINT(data.size())), data.size());
                    if (m.size() < size_t(at) + data.size()) m.resize(size_t(at) + data.size());
                    std::copy(data.begin(), data.end(), m.begin() + at);
                    EXPECT_EQ(f->GetPosition(), at + int64_t(data.size()));
                } else if (op < 75) {
                    int64_t at = pos(int64_t(m.size()));
                    Bytes got(size_t(rng() % uint64_t(2 * P)) + 1);
                    f->Seek(at, CVrssFile::begin);
                    UINT n = f->Read(got.data(), UINT(got.size()));
                    size_t expect = at >= int64_t(m.size()) ? 0 : std::min(got.size(), m.size() - size_t(at));
                    ASSERT_EQ(n, expect) << "step " << step;
                    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, m.begin() + at)) << "step " << step;
                } else if (op < 87) {
                    int64_t len = pos(int64_t(m.size()));
                    ASSERT_TRUE(f->SetLength(len));
                    m.resize(size_t(len));
                } else if (op < 90) {
                    ASSERT_TRUE(f->Flush());
                } else if (op < 96) {
                    ASSERT_TRUE(store.Save());
                    saved = model;
                } else {
                    bool save = op < 98;
                    ASSERT_TRUE(store.Close(save));
                    if (save) saved = model;
                    model = saved;
                    ASSERT_TRUE(store.Open(path.c_str(), 0x12));
                    store.SetCacheBytes(cache);
                }
                for (int k = 0; k < 3; ++k) {
                    CVrssFile* g = nullptr;
                    ASSERT_TRUE(store.GetRootFolder()->OpenFile(names[k], g));
                    ASSERT_EQ(g->GetLength(), int64_t(model[size_t(k)].size())) << "step " << step;
                    if (step % 50 == 0) {
                        ASSERT_EQ(Contents(g), model[size_t(k)]) << "step " << step;
                    }
                    g->Close();
                }
            }
            ASSERT_TRUE(store.Close(TRUE));
            ASSERT_TRUE(store.Open(path.c_str(), 0x40));
            for (int k = 0; k < 3; ++k) {
                CVrssFile* g = nullptr;
                ASSERT_TRUE(store.GetRootFolder()->OpenFile(names[k], g));
                EXPECT_EQ(Contents(g), model[size_t(k)]);
            }
        }
    }
}

// A page holds only the bytes written into it: a later write before or after them, in the same page, must
// read zeros in between, from the cache, after the page went into the transaction and after a reopen.
TEST(Stream, WritesAroundTheBytesOfAPageLeaveZerosBetween) {
    struct Case {
        int64_t first, second;
        size_t bytes;
    };
    const Case cases[] = {
        {5000, 100, 8},      // before, with a gap
        {5000, 4995, 8},     // overlapping the front
        {100, 60000, 8},     // after, with a gap
        {P - 4, 3, 8},       // the first spills into the next page
        {40000, 39990, 30},  // across the front into the bytes
        {P + 7, P + 2, 1},   // in the second page, a byte before
    };
    for (int version : {2, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "version " << version << ", " << c.first << " then " << c.second);
            vrtest::TempDir dir;
            const std::string path = dir.file("z.kvt");
            MakeStore(path, version);
            CVrssStorehouse store;
            ASSERT_TRUE(store.Open(path.c_str(), 0x12));
            CVrssFile* f = nullptr;
            ASSERT_TRUE(store.GetRootFolder()->CreateFile("s", f));
            Bytes model(size_t(3 * P));
            ASSERT_TRUE(f->SetLength(3 * P));
            uint8_t fill = 0x41;
            for (int64_t at : {c.first, c.second}) {
                const Bytes data(c.bytes, fill++);
                ASSERT_EQ(f->Seek(at, CVrssFile::begin), at);
                ASSERT_EQ(f->Write(data.data(), UINT(data.size())), data.size());
                std::copy(data.begin(), data.end(), model.begin() + at);
            }
            EXPECT_EQ(Contents(f), model) << "cached";
            ASSERT_TRUE(f->Flush());
            store.SetCacheBytes(0);
            EXPECT_EQ(Contents(f), model) << "in the transaction";
            ASSERT_TRUE(store.Close(TRUE));
            ASSERT_TRUE(store.Open(path.c_str(), 0x12));
            ASSERT_TRUE(store.GetRootFolder()->OpenFile("s", f));
            EXPECT_EQ(Contents(f), model) << "reopened";
            // A write over the front of the stored bytes of a page read back from the store.
            const Bytes more(4, 0x7A);
            const int64_t at = std::max<int64_t>(c.second - 2, 0);
            ASSERT_EQ(f->Seek(at, CVrssFile::begin), at);
            ASSERT_EQ(f->Write(more.data(), UINT(more.size())), more.size());
            std::copy(more.begin(), more.end(), model.begin() + at);
            ASSERT_TRUE(store.Close(TRUE));
            ASSERT_TRUE(store.Open(path.c_str(), 0x10));
            ASSERT_TRUE(store.GetRootFolder()->OpenFile("s", f));
            EXPECT_EQ(Contents(f), model) << "rewritten";
        }
    }
}

TEST(Stream, CutThenGrowReadsZerosWhetherThePageWasCachedOrStored) {
    for (bool cached : {true, false}) {
        vrtest::TempDir dir;
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(dir.file("z.kvt").c_str(), 0x2000));
        CVrssFile* f = nullptr;
        ASSERT_TRUE(store.GetRootFolder()->CreateFile("s", f));
        Bytes ones(size_t(2 * P), 1);
        ASSERT_EQ(f->Write(ones.data(), UINT(ones.size())), ones.size());
        // In the second round the pages are committed and the cache is shrunk, so the cut has to
        // deal with stored bytes instead of cached ones.
        if (!cached) {
            ASSERT_TRUE(store.Save());
            store.SetCacheBytes(0);
        }
        // Bytes P + 10 to 2 * P - 1 held ones before the cut. Growing again covers them, and they
        // must now read as zeros like the wholly new third page.
        ASSERT_TRUE(f->SetLength(P + 10));
        ASSERT_TRUE(f->SetLength(3 * P));
        Bytes got = Contents(f);
        ASSERT_EQ(got.size(), size_t(3 * P));
        EXPECT_TRUE(std::all_of(got.begin(), got.begin() + P + 10, [](uint8_t b) { return b == 1; }));
        EXPECT_TRUE(std::all_of(got.begin() + P + 10, got.end(), [](uint8_t b) { return b == 0; })) << cached;
        ASSERT_TRUE(store.Close(TRUE));
    }
}

// Zeros at a page's end are not stored: over committed bytes they must still read back as zeros.
TEST(Stream, ZerosOverCommittedBytesReadAsZerosAfterReopen) {
    vrtest::TempDir dir;
    const std::string path = dir.file("z.kvt");
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
    CVrssFile* f = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->CreateFile("s", f));
    Bytes model(size_t(3 * P), 7);
    ASSERT_EQ(f->Write(model.data(), UINT(model.size())), model.size());
    // Commits the sevens, so that the zeros written next have old stored bytes beneath them.
    ASSERT_TRUE(store.Save());
    // Page 0 ends in zeros, page 1 is all zeros, page 2 keeps a byte at its very end.
    std::fill(model.begin() + 100, model.begin() + 2 * P + 5, 0);
    // Stops one byte short of the end, where a 7 stays behind the run of zeros.
    std::fill(model.begin() + 2 * P + 5, model.end() - 1, 0);
    ASSERT_EQ(f->Seek(0, CVrssFile::begin), 0);
    ASSERT_EQ(f->Write(model.data(), UINT(model.size())), model.size());
    ASSERT_TRUE(store.Close(TRUE));
    ASSERT_TRUE(store.Open(path.c_str(), 0x12));
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("s", f));
    EXPECT_EQ(Contents(f), model);
    // Growing the stream again past a shortened page brings nothing old back.
    ASSERT_TRUE(f->SetLength(P / 2));
    // Goes back over all three pages, including the 7 that stood at the very end before the cut.
    ASSERT_TRUE(f->SetLength(3 * P));
    ASSERT_TRUE(store.Close(TRUE));
    ASSERT_TRUE(store.Open(path.c_str(), 0x12));
    ASSERT_TRUE(store.GetRootFolder()->OpenFile("s", f));
    // Only the first 100 sevens lie before the cut at P / 2; everything after them must be zero.
    model.assign(size_t(3 * P), 0);
    std::fill(model.begin(), model.begin() + 100, 7);
    EXPECT_EQ(Contents(f), model);
}

TEST(Stream, PositionsAndLengthsStopAt2To31Bytes) {
    vrtest::TempDir dir;
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(dir.file("l.kvt").c_str(), 0x2000));
    CVrssFile* f = nullptr;
    ASSERT_TRUE(store.GetRootFolder()->CreateFile("s", f));
    const int64_t max = CVrssStorehouse::kMaxStreamLength;
    EXPECT_EQ(f->Seek(-1, CVrssFile::begin), -1);
    EXPECT_EQ(f->Seek(max + 1, CVrssFile::begin), -1);
    EXPECT_EQ(f->Seek(3, CVrssFile::begin), 3);
    // From position 3 this would land on -1.
    EXPECT_EQ(f->Seek(-4, CVrssFile::current), -1);
    EXPECT_EQ(f->GetPosition(), 3) << "a refused seek leaves the position";
    // 7 is none of the SeekPosition values.
    EXPECT_EQ(f->Seek(0, 7), -1);
    EXPECT_FALSE(f->SetLength(-1));
    EXPECT_FALSE(f->SetLength(max + 1));
    // The limit itself is a valid length, and the end of such a stream a valid position.
    ASSERT_TRUE(f->SetLength(max));
    EXPECT_EQ(f->SeekToEnd(), max);
    EXPECT_EQ(f->Write("x", 1), 0u) << "past 2^31";
    // Writing the last four bytes ends exactly at the limit, so the write is accepted.
    ASSERT_EQ(f->Seek(-4, CVrssFile::end), max - 4);
    ASSERT_EQ(f->Write("abcd", 4), 4u);
    char tail[8] = {};
    ASSERT_EQ(f->Seek(-6, CVrssFile::end), max - 6);
    // Eight bytes are asked for but six remain: two zeros from the extension, then the four just
    // written.
    ASSERT_EQ(f->Read(tail, 8), 6u);
    // The explicit size is needed because the text begins with zero bytes, which would otherwise
    // end it.
    EXPECT_EQ(std::string(tail, 6), std::string("\0\0abcd", 6));
    EXPECT_EQ(f->Read(tail, 8), 0u);
    ASSERT_TRUE(store.Save());
    ASSERT_TRUE(f->SetLength(0));
    // The position now lies far past the end of an empty stream, which is allowed.
    EXPECT_EQ(f->GetPosition(), max) << "SetLength does not move the position";
}

}  // namespace
