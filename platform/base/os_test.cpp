/*
 * Runs the operating-system helpers against real files in temporary folders and checks content,
 * permission bits and leftover names after successes and failures. Where a disk failure is needed,
 * a FaultFileOps object stands in for the file operations as long as it lives, so its scope
 * decides which calls it counts or fails. The last error is read straight after the failed call,
 * since the next failure would replace it.
 */
#include "platform/base/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/fault_file_ops.h"
#include "testing/temp_dir.h"

namespace {

// A file that cannot be opened reads as empty text, so only a comparison with non-empty content
// proves that the file is there.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the content can be read by the
    // next one. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(MulDivTest, RoundsInSixtyFourBits) {
    struct {
        int32_t a, b, c, want;
    } cases[] = {
        {100, 1, 3, 33},
        {100, 2, 3, 67},  // 66.67 rounds up
        {1, 1, 2, 1},
        {-1, 1, 2, -1},  // halves away from zero
        {3, 1, -2, -2},
        {-3, -1, 2, 2},
        {100, 20, 20, 100},
        {0, 5, 7, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 62 bits
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1},  // 2^31 does not fit
        {INT_MAX, 2, 1, -1},
        {5, 5, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(OsTest, TickCountIsMonotonic) {
    uint64_t a = GetTickCount64();
    usleep(20000);
    uint64_t b = GetTickCount64();
    // Each reading is cut to whole milliseconds, so the bound lies below the 20 ms slept.
    EXPECT_GE(b - a, 15u);
    EXPECT_EQ(static_cast<uint32_t>(GetTickCount64()) - GetTickCount() < 1000u, true);
}

TEST(OsTest, TempPathFollowsTmpdirAndEndsInSlash) {
    vrtest::TempDir dir;
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(VrGetTempPath(), dir.path() + "/");
    // A TMPDIR that names no folder is ignored in favour of /tmp.
    setenv("TMPDIR", (dir.path() + "/absent").c_str(), 1);
    EXPECT_EQ(VrGetTempPath(), "/tmp/");
    // The environment belongs to the whole process, so later tests need it restored, including the
    // difference between unset and set.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(OsTest, FreeSpaceOfMissingPathIsThatOfItsParent) {
    vrtest::TempDir dir;
    uint64_t free1 = 0, free2 = 0;
    ASSERT_TRUE(VrGetDiskFreeSpace(dir.path().c_str(), free1));
    // Three levels are missing, so the query climbs from made.kvt through yet and not to the
    // existing folder.
    ASSERT_TRUE(VrGetDiskFreeSpace(dir.file("not/yet/made.kvt").c_str(), free2));
    EXPECT_GT(free1, 0u);
    // Other processes write to the same volume; the two must still be of one volume.
    EXPECT_LT(free1 > free2 ? free1 - free2 : free2 - free1, free1 / 2 + 1);
    // An empty path has no parent to fall back on and fails at once.
    EXPECT_FALSE(VrGetDiskFreeSpace("", free1));
}

TEST(OsTest, CopyReplacesThroughASibling) {
    vrtest::TempDir dir;
    std::string src = dir.file("src"), dst = dir.file("dst");
    // 200003 bytes are more than three 65536-byte buffers (196608), so the copy loop needs at
    // least four reads, and "end" shows that the last short one is kept.
    put(src, std::string(200000, 'x') + "end");
    // Differs from the 0600 that mkstemp gives, so the mode check below proves that the source's
    // bits were copied.
    chmod(src.c_str(), 0640);
    put(dst, "old");
    EXPECT_FALSE(VrCopyFile(src.c_str(), dst.c_str(), true));
    EXPECT_EQ(VrGetLastError(), EEXIST);
    EXPECT_EQ(slurp(dst), "old");
    ASSERT_TRUE(VrCopyFile(src.c_str(), dst.c_str(), false));
    EXPECT_EQ(slurp(dst), slurp(src));
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // There is no target yet, so this copy is published by link instead of rename.
    ASSERT_TRUE(VrCopyFile(src.c_str(), dir.file("new").c_str(), true));
    EXPECT_EQ(slurp(dir.file("new")), slurp(src));

    // A failed copy leaves the target and no sibling behind.
    EXPECT_FALSE(VrCopyFile(dir.file("missing").c_str(), dst.c_str(), false));
    EXPECT_EQ(VrGetLastError(), ENOENT);
    // A folder as the source must be refused without touching the target.
    EXPECT_FALSE(VrCopyFile(dir.path().c_str(), dst.c_str(), false));
    EXPECT_EQ(slurp(dst), slurp(src));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    // The three are src, dst and new; a sibling left behind would be a fourth, as the iterator
    // also lists names that begin with a dot.
    EXPECT_EQ(entries, 3);
}

TEST(OsTest, CopyIsSyncedAndAFailedFileOperationKeepsTheOldTarget) {
    using vrtest::FileOp;
    vrtest::TempDir dir;
    std::string src = dir.file("src"), dst = dir.file("dst");
    put(src, "new");
    {
        // The inner block removes this object before the failing cases install their own.
        vrtest::FaultFileOps ops;
        ASSERT_TRUE(VrCopyFile(src.c_str(), dst.c_str(), false));
        // One sync is for the sibling's data and one for the folder that holds the new name.
        EXPECT_EQ(ops.Calls(FileOp::syncFile), 1);
        EXPECT_EQ(ops.Calls(FileOp::syncDirectory), 1);
    }
    // A failure before publication must keep the old state. The folder sync comes after the
    // rename, so that row finds the new content although the copy answers false.
    const struct {
        FileOp kind;
        bool failIfExists;
        const char* after;  // the target's content after the failed copy; nullptr for no target
    } cases[] = {
        {FileOp::syncFile, false, "old"},
        {FileOp::rename, false, "old"},
        {FileOp::link, true, nullptr},
        {FileOp::syncDirectory, false, "new"},  // published, but not known to be on disk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The link row needs an absent target; with one present the copy would stop at EEXIST
        // before it reached link.
        if (c.failIfExists)
            VrDeleteFile(dst.c_str());
        else
            put(dst, "old");
        // Installed after the target is prepared, so the setup's own file operations are neither
        // counted nor failed.
        vrtest::FaultFileOps ops;
        ops.FailAt(c.kind, 1, EIO);
        EXPECT_FALSE(VrCopyFile(src.c_str(), dst.c_str(), c.failIfExists));
        EXPECT_EQ(VrGetLastError(), EIO);
        // Confirms that the planned failure happened and that no further operation was made to
        // fail.
        EXPECT_EQ(ops.Failures(), 1);
        if (c.after) {
            EXPECT_EQ(slurp(dst), c.after);
            // The folder's full list shows that the sibling was removed as well.
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"dst", "src"}));
        } else {
            EXPECT_EQ(dir.names(), std::vector<std::string>{"src"});
        }
    }
}

TEST(OsTest, FaultFileOpsFailTheChosenCallWhileInstalled) {
    vrtest::TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    put(a, "1");
    for (bool sticky : {false, true}) {
        vrtest::FaultFileOps ops;
        ASSERT_EQ(&VrGetFileOps(), &ops);
        // The second rename fails. With sticky the third fails too, giving true, false, false;
        // without it the third succeeds.
        ops.FailAt(vrtest::FileOp::rename, 2, EACCES, sticky);
        std::vector<bool> answers;
        // Renaming a file to its own name succeeds and changes nothing in POSIX, so the same call
        // can be repeated.
        for (int i = 0; i < 3; ++i) answers.push_back(VrRenameFile(a.c_str(), a.c_str()));
        EXPECT_EQ(answers, (std::vector<bool>{true, false, !sticky}));
        EXPECT_EQ(ops.Calls(vrtest::FileOp::rename), 3);
        // Calls are counted by kind, so the renames do not show up as removals.
        EXPECT_EQ(ops.Calls(vrtest::FileOp::removeFile), 0);
    }
    EXPECT_TRUE(VrRenameFile(a.c_str(), b.c_str()));  // the POSIX calls are back
    EXPECT_EQ(dir.names(), std::vector<std::string>{"b"});
}

TEST(OsTest, DeleteRenameAndFolders) {
    vrtest::TempDir dir;
    std::string f = dir.file("f"), sub = dir.file("sub");
    put(f, "1");
    uint64_t size = 0;
    EXPECT_TRUE(VrGetFileSize(f.c_str(), size));
    EXPECT_EQ(size, 1u);
    EXPECT_TRUE(VrFileExists(f.c_str()));
    EXPECT_FALSE(VrFileExists(dir.path().c_str()));
    EXPECT_TRUE(VrCreateDirectory(sub.c_str()));
    EXPECT_FALSE(VrCreateDirectory(sub.c_str()));
    EXPECT_EQ(VrGetLastError(), EEXIST);
    EXPECT_TRUE(VrDirectoryExists(sub.c_str()));
    // Moves the file into sub, which gives the next check a folder that is not empty.
    EXPECT_TRUE(VrRenameFile(f.c_str(), (sub + "/g").c_str()));
    EXPECT_FALSE(VrRemoveDirectory(sub.c_str()));  // not empty
    EXPECT_TRUE(VrDeleteFile((sub + "/g").c_str()));
    // Deleting a file that is already gone is a failure, not a silent success.
    EXPECT_FALSE(VrDeleteFile((sub + "/g").c_str()));
    EXPECT_EQ(VrGetLastError(), ENOENT);
    EXPECT_TRUE(VrRemoveDirectory(sub.c_str()));
}

TEST(OsTest, SameFileSeesLinksAndOtherSpellings) {
    vrtest::TempDir dir;
    const std::string f = dir.file("f"), g = dir.file("g"), link = dir.file("link");
    put(f, "1");
    // The same content as f, so a comparison by content would wrongly take the two for one file.
    put(g, "1");
    ASSERT_EQ(::symlink(f.c_str(), link.c_str()), 0);
    EXPECT_TRUE(VrIsSameFile(f.c_str(), (dir.path() + "/./f").c_str()));
    EXPECT_TRUE(VrIsSameFile(f.c_str(), link.c_str()));
    EXPECT_FALSE(VrIsSameFile(f.c_str(), g.c_str()));
    // A missing path gives false, the same answer as for two different files.
    EXPECT_FALSE(VrIsSameFile(f.c_str(), dir.file("missing").c_str()));
}

TEST(OsTest, PrivateTempDirectories) {
    // The same prefix twice must still give two folders, told apart by their random characters.
    CString a = VrMakeTempDirectory("vrtest"), b = VrMakeTempDirectory("vrtest");
    ASSERT_FALSE(a.IsEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.Left(VrGetTempPath().GetLength()), VrGetTempPath());
    EXPECT_EQ(a[a.GetLength() - 1], '/');
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The path is passed with its trailing slash, as callers receive it.
    EXPECT_TRUE(VrRemoveDirectory(a.c_str()));
    EXPECT_TRUE(VrRemoveDirectory(b.c_str()));
    // The slash in the prefix is refused before a folder is made, so there is nothing to remove
    // afterwards.
    EXPECT_TRUE(VrMakeTempDirectory("../escape").IsEmpty());
    EXPECT_EQ(VrGetLastError(), EINVAL);
}

}  // namespace
