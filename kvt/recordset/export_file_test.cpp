#include "kvt/recordset/export_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testing/temp_dir.h"

TEST(ExportFile, TheNextExportRemovesWhatAKilledOneLeftBesideItsTarget) {
    vrtest::TempDir dir;
    const std::vector<std::string> stale = {".out.txt.aB3xYz", ".out.txt.Q1w2E3.old"};
    const std::vector<std::string> kept = {".out.txt.keep", ".out.txt.aB3xYz.bak", ".other.txt.aB3xYz",
                                           "out2.txt"};
    for (const auto& names : {stale, kept})
        for (const std::string& name : names) std::ofstream(dir.file(name)) << "left";
    CVrExportFile f;
    ASSERT_TRUE(f.Open(dir.file("out.txt").c_str()));
    ASSERT_TRUE(f.Write("data\n"));
    ASSERT_TRUE(f.Commit());
    std::vector<std::string> want = kept;
    want.push_back("out.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.names(), want);
}
