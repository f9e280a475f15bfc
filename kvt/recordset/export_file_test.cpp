/*
 * Runs two exports onto one target in a temporary folder and checks, by the names left there,
 * which sibling files an export clears away and which it leaves alone.
 */
#include "kvt/recordset/export_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testing/temp_dir.h"

TEST(ExportFile, TheNextExportRemovesWhatAKilledOneLeftBesideItsTarget) {
    vrtest::TempDir dir;
    const std::vector<std::string> stale = {".out.txt.aB3xYz", ".out.txt.Q1w2E3.old"};
    // None of these may go: one has too short a suffix, one an ending other than .old, one belongs
    // to another target and one is no sibling.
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

TEST(ExportFile, ASiblingAnotherExportIsWritingStays) {
    vrtest::TempDir dir;
    CVrExportFile running;
    ASSERT_TRUE(running.Open(dir.file("out.txt").c_str()));
    ASSERT_TRUE(running.Write("first\n"));
    CVrExportFile next;
    ASSERT_TRUE(next.Open(dir.file("out.txt").c_str()));
    ASSERT_TRUE(next.Write("second\n"));
    EXPECT_EQ(dir.names().size(), 2u);  // both siblings
    ASSERT_TRUE(next.Commit());
    // The export committed last replaces the other's file, so the target ends up with "first".
    ASSERT_TRUE(running.Commit());
    std::ifstream in(dir.file("out.txt"));
    std::string line;
    std::getline(in, line);
    // The line read may still end in the CR, so only five characters are compared.
    EXPECT_EQ(line.substr(0, 5), "first");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
}
