// The Index entry's stored layout is fixed: other programs and older stores read it at these offsets.
#include "kvt/format/index_entry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IndexEntry, EntriesFollowTheHeaderAsTwoLittleEndianInt32) {
    EXPECT_EQ(kvtfmt::IndexEntryAt(0), 16);
    EXPECT_EQ(kvtfmt::IndexEntryAt(2), 32);
    const struct {
        int64_t length, held;
    } lengths[] = {{0, 0}, {15, 0}, {16, 0}, {23, 0}, {24, 1}, {16 + 8 * 5 + 7, 5}};
    for (const auto& c : lengths) EXPECT_EQ(kvtfmt::IndexEntriesHeld(c.length), c.held) << c.length;

    std::vector<uint8_t> b(8);
    kvtfmt::EncodeIndexEntry(b.data(), {0x01020304, -1});
    EXPECT_EQ(b, (std::vector<uint8_t>{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
    const kvtfmt::IndexEntry back = kvtfmt::DecodeIndexEntry(b.data());
    EXPECT_EQ(back.id, 0x01020304);
    EXPECT_EQ(back.offset, kvtfmt::kNoIndexValue);
    // A new entry holds no ID and no record.
    EXPECT_EQ(kvtfmt::IndexEntry().id, kvtfmt::kNoIndexValue);
    EXPECT_EQ(kvtfmt::IndexEntry().offset, kvtfmt::kNoIndexValue);
}

}  // namespace
