/*
 * Checks the log manager and the error log through their in-memory lists and through the files
 * that two environment variables name. The manager is one object for the whole process, so each
 * test that uses it clears the items first and again at the end, or entries would leak from one
 * test into the next. The variables are set only around the lines meant to reach the files.
 */
#include "platform/toolkit/log_manage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CVrLogManageTest, StoresItemsByIdOrTextWithTheirLevel) {
    CVrLogManage* log = VrGetLogManageObj();
    log->Clear();
    int heard = 0;
    // The listener holds a reference to the local counter, so the old one has to go back before
    // this test returns.
    auto old = log->SetListener([&](const VrLogItem&) { ++heard; });
    log->StoreItem(13116, 2);
    log->StoreItem(31348, 8);
    log->StoreItem("no such table: x", 4);
    log->StoreItem(999999, 8);
    log->SetListener(old);
    ASSERT_EQ(log->GetItems().size(), 4u);
    EXPECT_EQ(heard, 4);
    EXPECT_EQ(log->GetItems()[0].level, 2);
    EXPECT_NE(log->GetItems()[0].text.Find("name"), -1);
    EXPECT_EQ(log->GetItems()[2].id, 0u);
    EXPECT_EQ(log->GetItems()[2].text, "no such table: x");
    EXPECT_EQ(log->GetItems()[3].text, "string 999999");
    EXPECT_TRUE(log->HasItem(31348, 8));
    EXPECT_FALSE(log->HasItem(31348, 2));
    EXPECT_TRUE(log->HasItem(13116));
    log->Clear();
    EXPECT_TRUE(log->GetItems().empty());
}

TEST(CVrLogManageTest, KeepsOnlyTheMostRecentItems) {
    CVrLogManage* log = VrGetLogManageObj();
    log->Clear();
    // 1005 items, "0" to "1004", go in; the five oldest drop out, which leaves "5" at the front.
    for (size_t i = 0; i < CVrLogManage::kKeep + 5; ++i) log->StoreItem(CString(std::to_string(i)), 4);
    EXPECT_EQ(log->GetItems().size(), CVrLogManage::kKeep);
    EXPECT_EQ(log->GetItems().front().text, "5");
    log->Clear();
}

TEST(CVrLogFileTest, ErrorLinesGoToMemoryTheLogAndTheNamedFiles) {
    vrtest::TempDir dir;
    setenv("VR_ERROR_LOG", dir.file("error.log").c_str(), 1);
    setenv("VR_LOG_FILE", dir.file("items.log").c_str(), 1);
    CVrLogFile::ClearLines();
    VrGetLogManageObj()->Clear();
    CVrLogFile::RecordErrorLog("DataSource Is Bad,Please tel to Quarnel!");
    // A trace line joins the error lines but is no log item, hence three lines and two items
    // below.
    CVrLogFile::FormatLog(200, 124, "roads", "Width");
    unsetenv("VR_ERROR_LOG");
    unsetenv("VR_LOG_FILE");
    // With the variables gone the line still reaches memory, which shows that the path is looked
    // up at each write.
    CVrLogFile::RecordErrorLog("not in the file");

    ASSERT_EQ(CVrLogFile::GetLines().size(), 3u);
    EXPECT_EQ(CVrLogFile::GetLines()[1], "200.124: roads Width");
    EXPECT_TRUE(VrGetLogManageObj()->GetItems().size() == 2 && VrGetLogManageObj()->GetItems()[0].level == 8);
    std::string errors = slurp(dir.file("error.log"));
    EXPECT_NE(errors.find("DataSource Is Bad,Please tel to Quarnel!\n"), std::string::npos);
    EXPECT_NE(errors.find("200.124: roads Width"), std::string::npos);
    EXPECT_EQ(errors.find("not in the file"), std::string::npos);
    EXPECT_NE(slurp(dir.file("items.log")).find("[8] DataSource Is Bad"), std::string::npos);
    CVrLogFile::ClearLines();
    VrGetLogManageObj()->Clear();
}

}  // namespace
