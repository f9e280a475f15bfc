// A disk that refuses to grow the store: SQLite rolls the open transaction back by itself. The Save reports
// the failure and takes the store back to its last commit, from which it reads and takes changes again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

constexpr const char* kCommitted = "committed text";

struct Case {
    const char* name;
    size_t cacheBytes;
    size_t grownBytes;
    bool failsInWrite;  // the cache spills into SQLite, whose own cache spills into the file
};
// A test's name and a failure show the case by its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 977) & 0xff);
    return s;
}

std::string StreamText(CVrssFolder* folder, const char* name) {
    CVrssFile* f = nullptr;
    if (!folder->OpenFile(name, f)) return "<missing>";
    std::string s(size_t(f->GetLength()), '\0');
    s.resize(f->Read(s.data(), UINT(s.size())));
    f->Close();
    return s;
}

// Runs in a forked child, so that the file size limit binds no one else. Answers what went wrong.
std::string ChangeAgainstTheLimit(const std::string& path, const Case& c) {
    std::string errors;
    auto check = [&errors](bool ok, const char* what) {
        if (!ok) errors += std::string(what) + "; ";
    };
    CVrssStorehouse store;
    if (!store.Open(path.c_str(), 0x12)) return "open failed";
    store.SetCacheBytes(c.cacheBytes);
    CVrssFolder* root = store.GetRootFolder();
    CVrssFolder* folder = nullptr;
    CVrssFile* kept = nullptr;
    if (!root->CreateFolder("fresh", folder) || !root->OpenFile("kept", kept) || kept->Write("new", 3) != 3)
        return "changes before the limit failed";

    bool wrote = false, saved = false;
    CVrssFile* grown = nullptr;
    const std::string data = Pattern(c.grownBytes);
    {
        vrtest::FileSizeLimit limit(path);
        if (!limit.error().empty()) return limit.error();
        wrote =
            root->CreateFile("grown", grown) && grown->Write(data.data(), UINT(data.size())) == data.size();
        saved = store.Save();  // after a failed write too: it says what the write lost
    }
    check(wrote != c.failsInWrite, c.failsInWrite ? "the spill past the limit succeeded" : "write failed");
    check(!saved, "Save past the size limit answered success");

    check(store.WasRolledBack(), "the failed Save did not say that the changes were lost");

    // The disk has room again: the store holds its last commit, and handles of what is gone are closed.
    check(StreamText(root, "kept") == kCommitted, "the committed stream does not read as committed");
    char bytes[32] = {};
    kept->SeekToBegin();
    check(kept->Read(bytes, sizeof bytes) == 14 && std::string(bytes, 14) == kCommitted,
          "an open handle of a committed stream does not read the commit");
    check(!grown->IsOpen() && grown->Read(bytes, 1) == 0, "a handle of a lost stream still reads");
    check(root->GetSubFolder("fresh") == nullptr, "a lost folder is still there");
    // Later changes commit.
    check(root->CreateFolder("after", folder) && kept->Write("later", 5) == 5, "a change after it failed");
    check(store.Save() == TRUE, "a Save after the rollback failed");
    check(store.Close(TRUE) == TRUE, "Close(TRUE) after the rollback failed");
    return errors;
}

class FailedCommit : public ::testing::TestWithParam<Case> {};

TEST_P(FailedCommit, RollbackTakesTheStoreBackToItsCommitWhichThenTakesChanges) {
    const Case& c = GetParam();
    vrtest::TempDir dir;
    const std::string path = dir.file("full.kvt");
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        CVrssFile* f = nullptr;
        ASSERT_TRUE(store.GetRootFolder()->CreateFile("kept", f));
        ASSERT_EQ(f->Write(kCommitted, 14), 14u);
        ASSERT_TRUE(store.Close(TRUE));
    }
    EXPECT_EQ(vrtest::RunInChild([&] { return ChangeAgainstTheLimit(path, c); }), "");

    // The file holds the last commit alone, and takes changes again once reopened.
    CVrssStorehouse store;
    ASSERT_TRUE(store.Open(path.c_str(), 0x12));
    CVrssFolder* root = store.GetRootFolder();
    EXPECT_EQ(StreamText(root, "kept"), "committed textlater");
    EXPECT_EQ(StreamText(root, "grown"), "<missing>");
    EXPECT_EQ(root->GetSubFolderCount(), 1);
    EXPECT_NE(root->GetSubFolder("after"), nullptr);
    CVrssFile* f = nullptr;
    ASSERT_TRUE(root->CreateFile("grown", f));
    const std::string data = Pattern(c.grownBytes / 8);
    ASSERT_EQ(f->Write(data.data(), UINT(data.size())), data.size());
    ASSERT_TRUE(store.Close(TRUE));
    ASSERT_TRUE(store.Open(path.c_str(), 0x40));
    EXPECT_EQ(StreamText(store.GetRootFolder(), "grown"), data);
}

INSTANTIATE_TEST_SUITE_P(Storehouse, FailedCommit,
                         ::testing::Values(Case{"AtCommit", size_t(16) << 20, 5 * 65024, false},
                                           Case{"AtCacheSpill", 2 * 65024, size_t(12) << 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
