/*
 * Checks how raster blocks are loaded, saved, cached and let go, both through the raster and in
 * the raw bytes of its streams. The tests on stored bytes make a raster in a Host, write pixels,
 * close it so that the streams are complete, read or edit those streams, then reopen and load
 * again. Raster and block pointers from before a close are fetched anew afterwards. The byte
 * offsets used throughout come from a 16 byte stream header followed by records with a 48 byte
 * head, in which the number is at 0, the flags at 8, the payload size at 12 and the valid columns
 * at 32.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "kvt/raster/testing/raster_test_host.h"
#include "platform/toolkit/log_manage.h"

using rastest::Host;
using rastest::Int32At;
using rastest::RasterRequest;
using rastest::SetInt32At;

namespace {

// Looks for part of the text that LogDamagedBlock stores at level 8. The raster's name is not
// compared, so a test has to clear the log before the load it wants to judge.
bool LoggedDamage(long block) {
    CString text;
    text.Format("block %ld is damaged", block);
    for (const VrLogItem& item : VrGetLogManageObj()->GetItems())
        if (item.level == 8 && item.text.str().find(text.str()) != std::string::npos) return true;
    return false;
}

// Fills a block with bytes that deflate cannot shorten.
void FillNoise(CGeoImgBlock& block, uint32_t seed) {
    for (size_t i = 0; i < block.GetDataSize(); ++i) {
        // The product wraps modulo 2^32. The top byte is taken because the low bits of such a
        // generator repeat after a few steps. The same seed gives the same bytes, so a test can
        // rebuild what it wrote.
        seed = seed * 1664525u + 1013904223u;
        block.GetPixels()[i] = uint8_t(seed >> 24);
    }
}

}  // namespace

TEST(RasterBlocks, BlocksNeverWrittenLoadEmptyAndAGridsHoldItsNoValue) {
    Host host;
    CKvtDatasetRasterPlus* image = host.Make("img", RasterRequest{81, IPF_BYTE, 20, 20, 8, 0, 8});
    CKvtDatasetRasterPlus* grid = host.Make("dem", RasterRequest{83, IPF_DOUBLE, 20, 20, 8, 0, 9});
    ASSERT_TRUE(image && grid);
    // Has to come before the load, which fills the empty block with the no-value of that moment.
    grid->SetNoValue(-32768);
    // Twenty pixels in blocks of 8 make three block columns, so row 1, column 2 is block 1 * 3 + 2
    // = 5. It starts at pixel 16 and has 4 valid columns, yet still holds all 8 * 8 = 64 bytes.
    std::unique_ptr<CGeoImgBlock> empty(image->LoadBlock(1, 2));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetBlockInfo().nBlockNo, 5);
    EXPECT_EQ(empty->GetBlockInfo().nValidColumns, 4);
    EXPECT_EQ(empty->GetBlockInfo().nLeft, 16);
    EXPECT_EQ(empty->GetDataSize(), 64u);
    EXPECT_EQ(empty->GetValue(3, 3), 0);
    std::unique_ptr<CGeoImgBlock> noValue(grid->LoadBlock(0, 0));
    ASSERT_NE(noValue, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(noValue->GetValue(x, y), -32768);
    // Three block rows are numbered 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(image->LoadBlock(3, 0), nullptr);
    EXPECT_EQ(image->LoadBlock(0, -1), nullptr);
    // One block of 64 bytes was loaded from the image. It counts although it has no record, and
    // the two refused loads add nothing.
    EXPECT_EQ(image->GetLoadedBytes(), 64);
}

TEST(RasterBlocks, EncodedRecordsAreRewrittenInPlaceWhenTheyFitAndMovedWhenNot) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("enc", RasterRequest{81, IPF_BYTE, 64, 64, 32, 0, 8});
    ASSERT_NE(r, nullptr);
    // The raster is two blocks wide, so this is block 1 and its index entry lies at 16 + 4.
    CGeoImgBlock* block = r->GetBlockAt(0, 1);
    ASSERT_NE(block, nullptr);
    block->GetPixels()[0] = 9;
    block->SetModifiedFlag();
    ASSERT_EQ(r->SaveBlock(block), 1);
    EXPECT_FALSE(block->IsModified());
    host.Close();
    const size_t firstLength = host.Stream("enc", "Geometry").size();
    const int32_t firstEntry = Int32At(host.Stream("enc", "Index"), 16 + 4);
    // Records are placed in the order they are first written: block 1 comes directly after the
    // stream header, with no gap left for block 0.
    EXPECT_EQ(firstEntry, 16);
    // Less than the header, one record head and 32 * 32 raw bytes, so the payload was shortened.
    EXPECT_LT(firstLength, 16u + 48 + 1024);

    // The same content again: the record is reused.
    ASSERT_TRUE(host.Reopen());
    r = host.Get("enc");
    ASSERT_EQ(r->Open(), 1);
    block = r->GetBlockAt(0, 1);
    ASSERT_EQ(block->GetPixels()[0], 9);
    // The flag has to be set by hand: SaveBlock returns 1 for an unmodified block without writing,
    // and the reuse would not be tested.
    block->SetModifiedFlag();
    ASSERT_EQ(r->SaveBlock(block), 1);
    // Bytes that do not shorten: stored raw, larger, at the end.
    CGeoImgBlock* noisy = r->GetBlockAt(0, 1);
    FillNoise(*noisy, 7);
    noisy->SetModifiedFlag();
    r->SetModifiedFlag();
    // Copied now, as the block belongs to the raster, which Close lets go. No SaveBlock follows:
    // closing writes the noisy block.
    const std::vector<uint8_t> expected(noisy->GetPixels(), noisy->GetPixels() + noisy->GetDataSize());
    host.Close();
    const std::string g = host.Stream("enc", "Geometry");
    const std::string index = host.Stream("enc", "Index");
    // Only the raw record was added to the first length, which also shows that the save of the
    // same content took no new space.
    EXPECT_EQ(g.size(), firstLength + 48 + 1024);
    // The entry now names the appended record, which starts where the stream used to end.
    EXPECT_EQ(Int32At(index, 16 + 4), int32_t(firstLength));
    EXPECT_EQ(Int32At(g, int32_t(firstLength) + 8), 0);      // no encoded flag
    EXPECT_EQ(Int32At(g, int32_t(firstLength) + 12), 1024);  // raw: the block bytes

    ASSERT_TRUE(host.Reopen());
    r = host.Get("enc");
    ASSERT_EQ(r->Open(), 1);
    block = r->GetBlockAt(0, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block->GetPixels(), block->GetPixels() + 1024), expected);
}

TEST(RasterBlocks, CacheBlocksClipsItsRectangleAndCanKeepTheStoredBytes) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("c", RasterRequest{81, IPF_BYTE, 64, 32, 16, 0, 8});
    ASSERT_NE(r, nullptr);
    // Pixel 20 lies in block column 1 at x = 4. This is the only block written, so its record is
    // the first in Geometry and its size is at 16 + 12.
    ASSERT_EQ(r->SetValue(20, 3, 200), 1);
    host.Close();
    const uint32_t stored = uint32_t(Int32At(host.Stream("c", "Geometry"), 16 + 12));
    EXPECT_LT(stored, 256u);

    ASSERT_TRUE(host.Reopen());
    r = host.Get("c");
    ASSERT_EQ(r->Open(), 1);
    // The start is moved to 0 and the counts are cut to the 4 by 2 blocks there are.
    EXPECT_EQ(r->CacheBlocks(-3, -3, 100, 100, 1), 1);
    // All eight blocks count with their full 16 * 16 bytes, although only one has a record.
    EXPECT_EQ(r->GetLoadedBytes(), 8 * 256);
    for (long row = 0; row < 2; ++row)
        for (long column = 0; column < 4; ++column) EXPECT_NE(r->GetBlockAt(row, column), nullptr);
    EXPECT_EQ(r->GetValue(20, 3), 200);

    // CacheBlocks takes the column first, while GetBlockAt and LoadBlock take the row first: both
    // calls mean block 1.
    ASSERT_EQ(r->CacheBlocks(1, 0, 1, 1, 0), 1);
    ASSERT_NE(r->GetBlockAt(0, 1), nullptr);
    // The block holds the record's payload as it is stored, so its size is that of the record and
    // not 256.
    EXPECT_EQ(r->GetBlockAt(0, 1)->GetDataSize(), stored);
    // Decoding is on again for the next load.
    std::unique_ptr<CGeoImgBlock> decoded(r->LoadBlock(0, 1));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->GetDataSize(), 256u);
    EXPECT_EQ(decoded->GetValue(4, 3), 200);
}

TEST(RasterBlocks, AFullCacheWritesItsChangedBlocksBeforeLettingThemGo) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("big", RasterRequest{81, IPF_TBYTE, 300, 200, 32, 0, 0});
    ASSERT_NE(r, nullptr);
    // Room for three blocks of 32 * 32 samples of two bytes. A pixel row crosses ten block
    // columns, so changed blocks are pushed out and loaded again throughout the writing loop.
    r->SetCacheBytes(3 * 2048);
    for (long y = 0; y < 200; ++y)
        for (long x = 0; x < 300; ++x) ASSERT_EQ(r->SetValue(x, y, x - y), 1);
    host.Close();
    ASSERT_TRUE(host.Reopen());
    r = host.Get("big");
    ASSERT_EQ(r->Open(), 1);
    // With room for a single block, reading along a row keeps replacing the held block by one from
    // the stream.
    r->SetCacheBytes(2048);
    for (long y = 0; y < 200; y += 7)
        for (long x = 0; x < 300; x += 3) ASSERT_EQ(r->GetValue(x, y), x - y);
}

TEST(RasterBlocks, DamagedRecordsLoadAsCleanFailuresAndAreLogged) {
    struct Case {
        const char* what;
        int32_t encoding;
        // Gets copies of both streams and changes them in place; for a plain raster the index is
        // an empty string and is not written back.
        std::function<void(std::string& geometry, std::string& index)> damage;
        bool loadsEmpty;  // the record is out of range: read as an empty block, logged
    };
    // Block bytes: a side of 16 with one byte per pixel.
    const size_t bb = 256;
    // The edits aim at block 0, whose record starts at 16 in both layouts: number at 16, flags at
    // 24, size at 28, valid columns at 48 and payload from 64. Each case breaks one thing, so that
    // a single check has to catch it.
    const Case cases[] = {
        {"plain record of another block", 0, [](std::string& g, std::string&) { SetInt32At(g, 16, 3); },
         false},
        {"plain record of another size", 0, [](std::string& g, std::string&) { SetInt32At(g, 28, 255); },
         false},
        {"plain record with the encoded flag", 0,
         [](std::string& g, std::string&) { SetInt32At(g, 24, 0x20); }, false},
        {"plain record of other valid columns", 0,
         [](std::string& g, std::string&) {
             // The block really has 16 valid columns.
             const double wrong = 3;
             std::memcpy(g.data() + 16 + 32, &wrong, 8);
         },
         false},
        {"index entry past the stream", 8, [](std::string&, std::string& i) { SetInt32At(i, 16, 1 << 20); },
         false},
        {"index entry on no record", 8, [](std::string&, std::string& i) { SetInt32At(i, 16, 5); }, false},
        {"encoded bytes that do not decode", 8,
         [](std::string& g, std::string&) {
             // Starts after the stream header and record head, 16 + 48, so the head stays valid
             // and only the decoding can fail.
             for (size_t at = 64; at < g.size(); ++at) g[at] = char(0x5A);
         },
         false},
        {"encoded record with a byte after its stream", 8,
         [](std::string& g, std::string&) {
             // The size grows together with the stream, so the read succeeds and the decoder
             // itself has to refuse the extra byte. Appending works because block 0 has the only
             // record.
             SetInt32At(g, 28, Int32At(g, 28) + 1);
             g.push_back('\0');
         },
         false},
        {"encoded record whose checksum is wrong", 8, [](std::string& g, std::string&) { g.back() ^= 1; },
         false},
        {"raw record shorter than a block", 8,
         [](std::string& g, std::string&) { SetInt32At(g, 24, 0), SetInt32At(g, 28, 10); }, false},
        {"record size of ten blocks", 8,
         [bb](std::string& g, std::string&) {
             // Ten blocks, 2560 bytes, is the first size refused. The stream is lengthened to
             // match, so the limit is what stops it and not a short read.
             SetInt32At(g, 28, int32_t(10 * bb));
             g.resize(g.size() + 10 * bb);
         },
         true},
        {"record size 0", 8, [](std::string& g, std::string&) { SetInt32At(g, 28, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        CKvtDatasetRasterPlus* r = host.Make("d", RasterRequest{81, IPF_BYTE, 32, 16, 16, 0, c.encoding});
        ASSERT_NE(r, nullptr);
        // Writes 0, 1, 2, 0, 1 and so on along the first row, so pixel 1 differs from what an
        // empty block holds.
        for (long x = 0; x < 16; ++x) r->SetValue(x, 0, double(x % 3));
        host.Close();
        std::string geometry = host.Stream("d", "Geometry");
        std::string index = c.encoding ? host.Stream("d", "Index") : std::string();
        c.damage(geometry, index);
        host.Edit("d", "Geometry", [&](std::string& b) { b = geometry; });
        if (c.encoding) host.Edit("d", "Index", [&](std::string& b) { b = index; });

        ASSERT_TRUE(host.Reopen());
        r = host.Get("d");
        ASSERT_EQ(r->Open(), 1);
        // Cleared after Open, so that only the load below can supply the entry looked for.
        VrGetLogManageObj()->Clear();
        std::unique_ptr<CGeoImgBlock> block(r->LoadBlock(0, 0));
        EXPECT_EQ(block != nullptr, c.loadsEmpty);
        if (block) {
            EXPECT_EQ(block->GetValue(1, 0), 0);
        }
        EXPECT_TRUE(LoggedDamage(0));
        // The pixel written there (1) is not read back either way.
        EXPECT_EQ(r->GetValue(1, 0), 0);
        // The other block is untouched.
        EXPECT_NE(std::unique_ptr<CGeoImgBlock>(r->LoadBlock(0, 1)), nullptr);
    }
}

TEST(RasterBlocks, DamagedStreamsFailToOpenOrToList) {
    struct Case {
        const char* what;
        const char* stream;
        std::function<void(std::string&)> damage;
        // Whether the reopened source still offers the dataset. Where it does, Open has to be what
        // fails.
        bool listed;
        int32_t encoding = 8;
    };
    const size_t header = 32 + CElemDatasetInfo::kDataSize + 16;  // image header payload in Info
    // The raster has four blocks. Its index needs 16 + 4 * 4 = 32 bytes, and 20 leaves one entry;
    // plain geometry needs 16 + 4 * 304 = 1232 bytes, and one is taken away. The last two cases
    // damage the image header record itself (header - 4 is its size field), and then the dataset
    // is not listed at all.
    const Case cases[] = {
        {"index shorter than its blocks", "Index", [](std::string& b) { b.resize(20); }, true},
        {"plain geometry shorter than its blocks", "Geometry", [](std::string& b) { b.resize(b.size() - 1); },
         true, 0},
        {"block bytes that disagree with the side", "Info",
         [header](std::string& b) { SetInt32At(b, header + CElemImgHeader::kBlockBytes, 1 << 30); }, true},
        {"more block columns than the width needs", "Info",
         [header](std::string& b) { SetInt32At(b, header + CElemImgHeader::kColumnBlocks, 1 << 20); }, true},
        {"negative block side", "Info",
         [header](std::string& b) { SetInt32At(b, header + CElemImgHeader::kBlockSide, -16); }, true},
        {"colour table record beyond its stream", "Color Table",
         [](std::string& b) { SetInt32At(b, 28, 1 << 24); }, true},
        {"info cut inside the image header", "Info", [header](std::string& b) { b.resize(header + 100); },
         false},
        {"image header record of another size", "Info",
         [header](std::string& b) { SetInt32At(b, header - 4, 6000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        ASSERT_NE(host.Make("d", RasterRequest{81, IPF_BYTE, 32, 32, 16, 0, c.encoding}), nullptr);
        // An intact neighbour in the same source: a damaged dataset must not keep others from
        // being listed and opened.
        ASSERT_NE(host.Make("ok", RasterRequest{}), nullptr);
        host.Close();
        host.Edit("d", c.stream, c.damage);
        ASSERT_TRUE(host.Reopen());
        ASSERT_NE(host.Get("ok"), nullptr);
        CKvtDatasetRasterPlus* r = host.Get("d");
        ASSERT_EQ(r != nullptr, c.listed);
        if (r) {
            EXPECT_EQ(r->Open(), 0);
            EXPECT_EQ(r->IsOpen(), 0);
        }
        EXPECT_EQ(host.Get("ok")->Open(), 1);
    }
}

// Blocks let go are reused for later loads: nothing of the block before may show through.
TEST(RasterBlocks, ABlockLoadedAfterOthersWereLetGoHoldsOnlyItsOwnPixels) {
    Host host;
    CKvtDatasetRasterPlus* image = host.Make("img", RasterRequest{81, IPF_BYTE, 32, 16, 16, 0, 8});
    CKvtDatasetRasterPlus* grid =
        host.Make("dem", RasterRequest{83, IPF_FLOAT, 32, 16, 16, CElemDatasetInfo::kOptZipped, 0});
    ASSERT_TRUE(image && grid);
    grid->SetNoValue(-9999);
    for (CKvtDatasetRasterPlus* r : {image, grid}) {
        CGeoImgBlock* written = r->GetBlockAt(0, 0);
        ASSERT_NE(written, nullptr);
        // Noise leaves no part of the buffer at zero for long, so leftovers would show in the next
        // block. For the float grid the same bytes are arbitrary bit patterns.
        FillNoise(*written, 5);
        written->SetModifiedFlag();
        // Writes the changed block and lets it go, so its memory may serve the load that follows.
        ASSERT_EQ(r->ReleaseAllBlock(), 1);
        // A block never written comes back empty (the no-value of the grid), unmodified.
        CGeoImgBlock* fresh = r->GetBlockAt(0, 1);
        ASSERT_NE(fresh, nullptr);
        EXPECT_FALSE(fresh->IsModified());
        EXPECT_EQ(fresh->GetBlockInfo().nBlockNo, 1);
        // Looks at all 256 samples, as leftovers could sit anywhere in the block.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(fresh->GetValue(x, y), r == grid ? -9999 : 0) << x << "," << y;
        ASSERT_EQ(r->ReleaseAllBlock(), 1);
        CGeoImgBlock* again = r->GetBlockAt(0, 0);
        ASSERT_NE(again, nullptr);
        CGeoImgBlock expected;
        ASSERT_TRUE(expected.Create(again->GetBlockInfo()));
        // The seed used for writing gives the expected bytes again.
        FillNoise(expected, 5);
        // Bytes are compared and not values: noise read as floats can be NaN, which is not equal
        // to itself.
        EXPECT_TRUE(
            std::equal(again->GetPixels(), again->GetPixels() + again->GetDataSize(), expected.GetPixels()));
        ASSERT_EQ(r->ReleaseAllBlock(), 1);
    }
}

// Blocks of a raster that closed go to the rasters opened next: a block never written still comes back empty.
TEST(RasterBlocks, ABlockOfARasterOpenedAfterAnotherClosedHoldsOnlyItsOwnPixels) {
    {
        // The inner scope ends this host, with its raster and blocks, before the second one is
        // made.
        Host host;
        CKvtDatasetRasterPlus* image = host.Make("img", RasterRequest{81, IPF_BYTE, 64, 16, 16, 0, 8});
        ASSERT_NE(image, nullptr);
        for (int c = 0; c < 4; ++c) {
            CGeoImgBlock* written = image->GetBlockAt(0, c);
            ASSERT_NE(written, nullptr);
            // A different seed for each of the four blocks.
            FillNoise(*written, 7 + c);
            written->SetModifiedFlag();
        }
        ASSERT_EQ(image->ReleaseAllBlock(), 1);
    }
    Host host;
    CKvtDatasetRasterPlus* image = host.Make("img", RasterRequest{81, IPF_BYTE, 64, 16, 16, 0, 8});
    // Float blocks take 16 * 16 * 4 = 1024 bytes against the image's 256, so blocks of the old
    // size and of another size are both asked for.
    CKvtDatasetRasterPlus* grid =
        host.Make("dem", RasterRequest{83, IPF_FLOAT, 64, 16, 16, CElemDatasetInfo::kOptZipped, 0});
    ASSERT_TRUE(image && grid);
    grid->SetNoValue(-9999);
    for (CKvtDatasetRasterPlus* r : {image, grid}) {
        for (int c = 0; c < 4; ++c) {
            CGeoImgBlock* fresh = r->GetBlockAt(0, c);
            ASSERT_NE(fresh, nullptr);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) ASSERT_EQ(fresh->GetValue(x, y), r == grid ? -9999 : 0) << c;
        }
    }
}

// Large blocks are deflated in pieces on several threads: the record is still one zlib stream that a plain
// inflater reads to exactly the block bytes, and the pixels come back.
TEST(RasterBlocks, LargeEncodedBlocksAreOneZlibStreamOfTheirBytes) {
    // Both rasters have two blocks of 65536 bytes: 256 * 256 of one byte and 128 * 128 of four.
    const std::pair<const char*, RasterRequest> cases[] = {
        {"img", RasterRequest{81, IPF_BYTE, 512, 256, 256, 0, 8}},
        {"dem", RasterRequest{83, IPF_FLOAT, 256, 128, 128, CElemDatasetInfo::kOptZipped, 0}},
    };
    Host host;
    for (const auto& [name, asked] : cases) {
        CKvtDatasetRasterPlus* r = host.Make(name, asked);
        ASSERT_NE(r, nullptr);
        // Whole values from 0 to 199, which fit a byte and a float exactly. Slow steps with a
        // small ripple deflate well without being constant.
        for (long y = 0; y < asked.height; ++y)
            for (long x = 0; x < asked.width; ++x)
                ASSERT_EQ(r->SetValue(x, y, double((x / 8 + y / 3 + x * y % 3) % 200)), 1);
    }
    host.Close();
    for (const auto& [name, asked] : cases) {
        SCOPED_TRACE(name);
        const std::string geometry = host.Stream(name, "Geometry");
        const std::string index = host.Stream(name, "Index");
        for (int k = 0; k < 2; ++k) {
            const int32_t at = Int32At(index, 16 + 4 * size_t(k));
            // A negative entry would mean that no record was written for the block.
            ASSERT_GT(at, 0);
            EXPECT_EQ(Int32At(geometry, size_t(at) + 8), CElemRecordHeader::kZipped);
            const uint32_t size = uint32_t(Int32At(geometry, size_t(at) + 12));
            const size_t blockBytes = size_t(asked.side * asked.side) * (asked.format == IPF_FLOAT ? 4 : 1);
            // Far below the raw size, so the payload must have been shortened and not just
            // wrapped.
            ASSERT_LT(size, blockBytes / 2);
            // One byte more than a block, so that a stream giving a byte too many shows up in the
            // length.
            std::vector<uint8_t> plain(blockBytes + 1);
            uLongf got = plain.size();
            // The payload begins 48 bytes into the record. Z_OK requires a complete stream with a
            // matching checksum; got goes in as the room and comes out as the length.
            ASSERT_EQ(uncompress(plain.data(), &got,
                                 reinterpret_cast<const Bytef*>(geometry.data() + at + 48), size),
                      Z_OK);
            EXPECT_EQ(got, blockBytes);
        }
    }
    // The second half reads the same records through the raster's own decoder.
    ASSERT_TRUE(host.Reopen());
    for (const auto& [name, asked] : cases) {
        CKvtDatasetRasterPlus* r = host.Get(name);
        ASSERT_EQ(r->Open(), 1);
        for (long y = 0; y < asked.height; ++y)
            for (long x = 0; x < asked.width; ++x)
                ASSERT_EQ(r->GetValue(x, y), double((x / 8 + y / 3 + x * y % 3) % 200))
                    << name << " " << x << "," << y;
    }
}

// Blocks whose sample count is no multiple of sixteen decode their last samples too, in every filter.
TEST(RasterBlocks, EncodedBlocksOfOddSidesComeBackWhole) {
    // A side of 9 gives 81 samples, five groups of sixteen and one over; a side of 17 gives 289,
    // eighteen groups and one over. Each raster is two blocks wide and one high.
    const std::pair<const char*, RasterRequest> cases[] = {
        {"img", RasterRequest{81, IPF_BYTE, 18, 9, 9, 0, 8}},
        {"rgba", RasterRequest{81, IPF_RGBA, 34, 17, 17, 0, 8}},
        {"dem", RasterRequest{83, IPF_FLOAT, 18, 9, 9, CElemDatasetInfo::kOptZipped, 0}},
        {"big", RasterRequest{83, IPF_FLOAT, 34, 17, 17, CElemDatasetInfo::kOptZipped, 0}},
        {"wide", RasterRequest{83, IPF_DOUBLE, 18, 9, 9, CElemDatasetInfo::kOptZipped, 0}},
    };
    // Values 0 to 6, raised by 100 from x = 13 on. The jump falls inside a block for both widths,
    // since blocks start at 0 and 9 or at 0 and 17.
    const auto value = [](long x, long y) { return double((x + 2 * y) % 7 + (x > 12 ? 100 : 0)); };
    Host host;
    for (const auto& [name, asked] : cases) {
        CKvtDatasetRasterPlus* r = host.Make(name, asked);
        ASSERT_NE(r, nullptr);
        for (long y = 0; y < asked.height; ++y)
            for (long x = 0; x < asked.width; ++x) ASSERT_EQ(r->SetValue(x, y, value(x, y)), 1);
    }
    host.Close();
    for (const auto& [name, asked] : cases) {
        // The blocks were kept encoded, so that reading them decodes.
        const std::string geometry = host.Stream(name, "Geometry");
        // The entry of block 0, the first one after the stream header.
        const int32_t at = Int32At(host.Stream(name, "Index"), 16);
        ASSERT_GT(at, 0) << name;
        // A block stored raw would come back right without any decoding, and the comparison below
        // would prove nothing about it.
        EXPECT_EQ(Int32At(geometry, size_t(at) + 8), CElemRecordHeader::kZipped) << name;
    }
    ASSERT_TRUE(host.Reopen());
    for (const auto& [name, asked] : cases) {
        CKvtDatasetRasterPlus* r = host.Get(name);
        ASSERT_EQ(r->Open(), 1);
        for (long y = 0; y < asked.height; ++y)
            for (long x = 0; x < asked.width; ++x)
                ASSERT_EQ(r->GetValue(x, y), value(x, y)) << name << " " << x << "," << y;
    }
}
