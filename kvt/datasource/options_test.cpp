/*
 * Checks the option mappings as plain tables of inputs and results, then the answers of a data
 * source that was never opened, and last the behaviour that needs real files in a temporary
 * directory. Probe stands in for the data source and gives the tests access to the two mapping
 * functions. The file tests create a pair through Create with a base path and then look at the
 * .kvt store it leaves on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kvt/datasource/testing/datasource_probe.h"
#include "platform/base/file.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "testing/temp_dir.h"

using dstest::Probe;

// Expected modes are literal numbers, so a change in the CFile constants shows up too. Word 6 sets
// exclusive and transacted together and must equal word 2; words 8 and 9 carry a bit the mapping
// ignores.
TEST(DataSourceOptions, StoreModeOfEveryOptionsWord) {
    struct Case {
        uint32_t options;
        UINT mode;
    } cases[] = {{0, 0x42}, {1, 0x40}, {2, 0x12}, {3, 0x10}, {4, 0x22},
                 {5, 0x20}, {6, 0x12}, {8, 0x42}, {9, 0x40}};
    for (const Case& c : cases) EXPECT_EQ(Probe::VrOptToKvtOpt(c.options), c.mode) << "options " << c.options;
}

TEST(DataSourceOptions, DatabaseFlagsAreOnlySetAndReadOnlyImpliesExclusive) {
    struct Case {
        uint32_t options;
        int exclusive, readOnly;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 0}, {3, 1, 1}, {8, 0, 0}, {0x10, 0, 0}};
    for (const Case& c : cases) {
        // Zeroed for each case because the mapping never clears a flag; otherwise the 1s from word
        // 3 would carry over into the case for word 8.
        int exclusive = 0, readOnly = 0;
        Probe::VrOptToMdbOpt(c.options, exclusive, readOnly);
        EXPECT_EQ(exclusive, c.exclusive) << "options " << c.options;
        EXPECT_EQ(readOnly, c.readOnly) << "options " << c.options;
    }
    // Flags the caller set stay set.
    int exclusive = 1, readOnly = 0;
    Probe::VrOptToMdbOpt(0, exclusive, readOnly);
    EXPECT_EQ(exclusive, 1);
}

TEST(DataSourceAnswers, FixedAnswersAndClosedState) {
    Probe ds;
    EXPECT_EQ(ds.GetEngineType(), 14);
    EXPECT_EQ(ds.Info().GetVersion(), 5000);
    EXPECT_EQ(ds.IsOpen(), 0);
    EXPECT_STREQ(ds.GetEngineName(), "Quarnel 空间数据库引擎(KVT 5)");
    // The neighbours 18 and 20 are included to catch an answer that widens to a range.
    for (int action : {18, 19, 20, 0}) EXPECT_EQ(ds.IsSupport(action), action == 19 ? 1 : 0) << action;
    for (int ability : {0, 5, 6, 7, 8, 9, 10}) {
        EXPECT_EQ(ds.HasAbility(ability), ability == 5 || ability == 7 || ability == 9 ? 1 : 0) << ability;
    }
    EXPECT_EQ(ds.GetDateCreated(), COleDateTime(time_t(0)));
    EXPECT_EQ(ds.GetDateLastUpdated(), COleDateTime(time_t(0)));
    std::vector<CString> names, values;
    EXPECT_EQ(ds.QueryMetaData(names, values, 0), 0);
    CString a = "a", b = "b", c = "c", d = "d";
    EXPECT_EQ(ds.WriteLog(a, b, c, 0, d), 1);
    ds.SetLogLevel(3);
    EXPECT_EQ(ds.GetLogLevel(), 3);
    ds.Close();  // closing a closed data source does nothing
    EXPECT_EQ(ds.IsOpen(), 0);
}

TEST(DataSourceAnswers, DatesOfAnOpenDataSourceAreTheStoreFileTimes) {
    vrtest::TempDir dir;
    Probe ds;
    ASSERT_EQ(ds.Create(dir.file("d").c_str(), 0, ""), 1);
    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus(dir.file("d.kvt").c_str(), status));
    // The expected times are read by path, while the data source asks its own open store file;
    // both must agree.
    EXPECT_EQ(ds.GetDateLastUpdated(), COleDateTime(status.m_mtime));
    EXPECT_EQ(ds.GetDateCreated(), COleDateTime(status.m_ctime));
    // BeginTrans answers 0, and a Commit and Rollback after it must still leave the data source
    // open.
    EXPECT_EQ(ds.BeginTrans(), 0);
    ds.Commit();
    ds.Rollback();
    EXPECT_EQ(ds.IsOpen(), 1);
}

TEST(DataSourceModule, StringsAreOnTheChainAndInitAddsAnEntry) {
    CString text;
    // Loaded before InitVreKvtPlusDLL is called here, so the strings must already be on the chain
    // without it.
    EXPECT_TRUE(text.LoadString(17311));
    EXPECT_STREQ(text, "移除临时数据源失败");
    const int before = VrResourceChainLength();
    VrResourceHandle h = InitVreKvtPlusDLL();
    EXPECT_GT(h, 0);
    EXPECT_EQ(VrResourceChainLength(), before + 1);
    // Takes the added entry off again, so the chain does not stay longer for tests run later in
    // the same process.
    EXPECT_TRUE(VrRemoveResourceModule(h));
}

TEST(IsKvt5File, RecognisesOnlyStoresWithKvtInfo) {
    vrtest::TempDir dir;
    {
        // The inner scope destroys the data source, which closes it, before its store file is
        // copied and probed below.
        Probe ds;
        ASSERT_EQ(ds.Create(dir.file("good").c_str(), 0, ""), 1);
    }
    std::ofstream(dir.file("garbage.kvt")) << "this is not a store at all, only some text";
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(dir.file("bare.kvt").c_str(), 0));
        CVrssFolder* f = nullptr;
        // A well-formed store with a Datasets folder but no info folder, so the 0 expected for it
        // comes from the folder test and not from a failed open.
        ASSERT_TRUE(store.GetRootFolder()->CreateFolder("Datasets", f));
        store.Close(TRUE);
    }
    {
        std::ifstream in(dir.file("good.kvt"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(dir.file("cut.kvt"), std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    // The path is used as given: "good" answers 0 because Create added the .kvt extension and
    // IsKvt5File does not.
    struct Case {
        const char* name;
        int expected;
    } cases[] = {{"missing.kvt", 0}, {"garbage.kvt", 0}, {"cut.kvt", 0}, {"bare.kvt", 0},
                 {"good.kvt", 1},    {"good", 0},        {"good.kvu", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CKvtDataSourcePlus::IsKvt5File(dir.file(c.name).c_str()), c.expected) << c.name;
}
