#include "platform/base/gbk.h"

#include <gtest/gtest.h>

TEST(GbkTest, CountsBytesOfTheCodePage) {
    struct {
        const char* text;
        int bytes;
    } cases[] = {
        {"", 0},
        {"VrID", 4},
        {"道路名称", 8},
        {"一二三四五六七八九十一二三四五", 30},  // 15 Chinese characters fit a 30-byte field name
        {"a中b", 4},
        {"\xF0\x9F\x98\x80", -1},  // an emoji has no GBK form
        {"\xC3\x28", -1},          // not UTF-8
        {"\xE4\xB8", -1},          // cut in the middle of a character
    };
    for (const auto& c : cases) EXPECT_EQ(VrGbkByteLength(c.text), c.bytes) << c.text;
}
