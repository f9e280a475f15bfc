/*
 * Runs the path helpers over tables of input and expected text, and the file and disk helpers
 * against a real temporary folder. The path tables name files that need not exist, since those
 * functions only work on text. Each table check prints its path on failure, which tells the rows
 * apart.
 */
#include "platform/toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace {

TEST(CVrToolkitTest, ChangeExtName) {
    struct {
        const char* path;
        const char* ext;
        const char* want;
    } cases[] = {
        {"/d/city.kvt", ".kvu", "/d/city.kvu"},
        {"/d/city.KVU", "kvt", "/d/city.kvt"},
        {"/d/city", ".kvt", "/d/city.kvt"},
        {"city", ".kvu", "city.kvu"},
        {"/d/roads.v2", ".kvt", "/d/roads.kvt"},  // any extension is replaced
        {"/d/town.mdb", ".kvu", "/d/town.kvu"},
        {"/d/town.tar.gz", ".kvt", "/d/town.tar.kvt"},       // only the last one
        {"/d/my.maps/city", ".kvt", "/d/my.maps/city.kvt"},  // a dot in a folder is no extension
        {"/d/#city.kvt", ".kvu", "/d/#city.kvu"},
        {"/d/.kvt", ".kvu", "/d/.kvt.kvu"},  // a leading dot starts no extension
        {"/d/city.kvt", "", "/d/city"},
        {"/d/", ".kvt", "/d/"},
        {"", ".kvt", ".kvt"},
    };
    // The rows without a plain extension matter most: a folder path comes back untouched, an empty
    // path yields just the extension, and an empty ext strips the old one.
    for (const auto& c : cases) EXPECT_EQ(CVrToolkit::ChangeExtName(c.path, c.ext), c.want) << c.path;
}

TEST(CVrToolkitTest, SplitPath) {
    struct {
        const char* path;
        const char *folder, *title, *ext;
    } cases[] = {
        {"/maps/city.kvt", "/maps/", "city", ".kvt"},
        {"city.kvt", "", "city", ".kvt"},
        {"/maps/a.b/city", "/maps/a.b/", "city", ""},
        {"/maps/city.tar.gz", "/maps/", "city.tar", ".gz"},
        {"/maps/.hidden", "/maps/", ".hidden", ""},
        {"/maps/", "/maps/", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // drive starts as "x" to show that SplitPath clears it and does not merely leave it alone.
        CString drive = "x", folder, title, ext;
        CVrToolkit::SplitPath(c.path, drive, folder, title, ext);
        EXPECT_EQ(drive, "");
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(title, c.title) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
        // Joined again, the parts must give the input, so no character, slash or dot is lost or
        // doubled.
        EXPECT_EQ(folder + title + ext, c.path);
    }
}

TEST(CVrToolkitTest, GetAbsolutePath2) {
    struct {
        const char *base, *path, *want;
    } cases[] = {
        {"/maps/city.kvt", "image.sid", "/maps/image.sid"},
        {"/maps/city.kvt", "../img/./a.ecw", "/img/a.ecw"},
        {"/maps/city.kvt", "/abs/a.sid", "/abs/a.sid"},
        {"/maps/city.kvt", "../../../a", "/a"},
        {"city.kvt", "a.sid", "a.sid"},
        {"rel/city.kvt", "../../a.sid", "../a.sid"},
        {"/maps/city.kvt", "", ""},
    };
    // Climbing too far ends differently by kind: "../../../a" from "/maps" stops at the root as
    // "/a", while the relative base keeps the one ".." it could not resolve.
    for (const auto& c : cases) EXPECT_EQ(CVrToolkit::GetAbsolutePath2(c.base, c.path), c.want) << c.path;
}

TEST(CVrToolkitTest, FilesAndDisk) {
    vrtest::TempDir dir;
    std::string f = dir.file("x.kvt");
    EXPECT_FALSE(CVrToolkit::IsFileExisted(f.c_str()));
    // The unnamed stream is closed at the end of this statement, so the file is on disk for the
    // checks that follow.
    std::ofstream(f) << "1";
    EXPECT_TRUE(CVrToolkit::IsFileExisted(f.c_str()));
    // The folder exists, yet must be answered with false: only files count.
    EXPECT_FALSE(CVrToolkit::IsFileExisted(dir.path().c_str()));
    EXPECT_GT(CVrToolkit::GetDiskSpace(dir.path().c_str()), 0u);
    EXPECT_GT(CVrToolkit::GetDiskSpace(f.c_str()), 0u);
    EXPECT_EQ(CVrToolkit::GetDiskSpace(""), 0u);
    CString t = CVrToolkit::GetTempPathA();
    // Stops the test here if the text is empty, because the next check would then index position
    // -1.
    ASSERT_FALSE(t.IsEmpty());
    EXPECT_EQ(t[t.GetLength() - 1], '/');
    EXPECT_EQ(CVrToolkit::GetCharset(), 134);
}

}  // namespace
