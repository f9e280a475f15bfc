/*
 * Checks which ids the engine's table answers, how a newer entry overrides it until removed, and
 * how "%s" and "%%" are filled in. Each test removes the table it added, because the chain is
 * shared by the whole process and a leftover entry would change later lookups.
 */
#include "platform/base/string_table.h"

#include <gtest/gtest.h>

#include "platform/base/cstring.h"

TEST(StringTableTest, EngineStringsArePresentAndNewerEntriesWin) {
    for (UINT id : {13101u, 13102u, 13109u, 13116u, 13132u, 13167u, 13172u, 13182u, 13185u, 13260u, 13261u,
                    17303u, 31333u, 31341u, 31348u})
        EXPECT_NE(VrFindResourceString(id), nullptr) << id;
    EXPECT_EQ(VrFindResourceString(17302), nullptr);  // the storage library's own table is its to add

    // Static because the chain keeps a span over the array, not a copy of it.
    static const VrStringEntry mine[] = {{17302, "engine name"}, {13101, "override"}};
    int before = VrResourceChainLength();
    VrResourceHandle h = VrAddResourceModule("mine", mine);
    EXPECT_GT(h, 0);
    EXPECT_EQ(VrResourceChainLength(), before + 1);
    CString s;
    EXPECT_TRUE(s.LoadString(17302));
    EXPECT_EQ(s, "engine name");
    EXPECT_STREQ(VrFindResourceString(13101), "override");
    EXPECT_TRUE(VrRemoveResourceModule(h));
    EXPECT_FALSE(VrRemoveResourceModule(h));
    EXPECT_FALSE(s.LoadString(17302));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STRNE(VrFindResourceString(13101), "override");
}

TEST(StringTableTest, FormatPutsTheArgumentInLiterally) {
    static const VrStringEntry t[] = {{900001, "name \"%s\" (100%%) %s"}};
    VrResourceHandle h = VrAddResourceModule("fmt", t);
    // The argument's own "%s" and "%n" come through untouched, and the second "%s" of the text
    // stays because one placement is made.
    EXPECT_EQ(VrFormatResourceString(900001, "a%sb%n"), "name \"a%sb%n\" (100%) %s");
    EXPECT_EQ(VrFormatResourceString(900002, "x"), "");
    EXPECT_NE(VrFormatResourceString(13260, "Road").Find("\"Road\""), -1);
    VrRemoveResourceModule(h);
}
