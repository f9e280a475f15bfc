/*
 * Checks the disk, memory and text file classes through their public calls. The disk cases work in
 * a temporary folder and read results back with slurp, which goes round the classes under test, so
 * a wrong write cannot be hidden by an equally wrong read. The writer is closed before slurp
 * looks, by Close or by the end of its scope. The sharing cases open one path through two objects
 * at once and watch what the second is refused.
 */
#include "platform/base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CFileTest, WriteSeekReadAndLength) {
    vrtest::TempDir dir;
    std::string path = dir.file("a.bin");
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    // Seek answers the new position: five back from the end of 11 bytes is offset 6, where "world"
    // starts.
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    // Zeroed, so that the five bytes read are followed by a NUL and can be compared as a string.
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);  // fewer at the end
    EXPECT_STREQ(buf, "world");
    // Cuts the file to "hello", which the last check finds on the disk.
    f.SetLength(5);
    EXPECT_EQ(f.SeekToEnd(), 5u);
    f.SeekToBegin();
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.GetFileName(), "a.bin");
    CFileStatus st;
    ASSERT_TRUE(f.GetStatus(st));
    EXPECT_EQ(st.m_size, 5u);
    EXPECT_GT(st.m_mtime, 0);
    EXPECT_GT(st.m_ctime, 0);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(slurp(path), "hello");
}

TEST(CFileTest, CreateTruncatesUnlessNoTruncate) {
    vrtest::TempDir dir;
    std::string path = dir.file("t");
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write("abcdef", 6);
    }
    {
        // The position starts at 0 in the kept file, so "XY" replaces "ab" and the other four
        // bytes stay.
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        f.Write("XY", 2);
    }
    EXPECT_EQ(slurp(path), "XYcdef");
    { CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite); }
    // Opening with modeCreate empties the file even though nothing was written.
    EXPECT_EQ(slurp(path), "");
}

TEST(CFileTest, OpenFailuresFillTheException) {
    vrtest::TempDir dir;
    // An empty path counts as a missing file, and a folder opened as a file as a denied access.
    struct Case {
        std::string path;
        UINT flags;
        int cause;
    } cases[] = {
        {dir.file("missing"), CFile::modeRead, CFileException::fileNotFound},
        {dir.file("no/such/dir/x"), CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
        {dir.path(), CFile::modeRead, CFileException::accessDenied},
        {"", CFile::modeRead, CFileException::fileNotFound},
    };
    for (const Case& c : cases) {
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &e)) << c.path;
        EXPECT_EQ(e.m_cause, c.cause) << c.path;
        EXPECT_FALSE(e.GetMessageText().IsEmpty());
    }
    // The constructor has no exception argument to fill, so it throws.
    EXPECT_THROW(CFile(dir.file("missing").c_str(), CFile::modeRead), CFileException);
}

TEST(CFileTest, WriteOnReadOnlyFileThrows) {
    vrtest::TempDir dir;
    std::string path = dir.file("r");
    { CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite); }
    CFile f(path.c_str(), CFile::modeRead);
    try {
        f.Write("x", 1);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_NE(e.m_lOsError, 0);
        // The message names the file, here "r", followed by a colon.
        EXPECT_NE(e.GetMessageText().Find("r:"), -1);
    }
    // A file that was never opened throws even when asked for zero bytes.
    CFile closed;
    EXPECT_THROW(closed.Read(nullptr, 0), CFileException);
}

TEST(CFileTest, ExclusiveShareRefusesASecondOpen) {
    vrtest::TempDir dir;
    std::string path = dir.file("lock");
    // Both objects live in one process, so the lock has to hold between two opens and not just
    // between processes.
    CFile a(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
    CFile b;
    CFileException e;
    EXPECT_FALSE(b.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    EXPECT_TRUE(b.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));  // no lock asked
    b.Close();
    a.Close();
    // Closing the first object released its lock, so even an exclusive open succeeds.
    EXPECT_TRUE(b.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive));
}

TEST(CFileTest, RefusedCreateLeavesTheLockedFileWhole) {
    vrtest::TempDir dir;
    std::string path = dir.file("held");
    CFile a(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
    a.Write("kept", 4);
    CFile b;
    CFileException e;
    // This open asks for an emptied file. If the emptying came before the lock test, the holder
    // would lose its four bytes although the open fails.
    EXPECT_FALSE(b.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(a.GetLength(), 4u);
    a.Close();
    ASSERT_TRUE(b.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    EXPECT_EQ(b.GetLength(), 0u);  // once the lock is free, create still empties the file
}

TEST(CMemFileTest, GrowsSeeksAndDetaches) {
    CMemFile m;
    m.Write("abc", 3);
    // The position may lie past the end. The "z" lands at offset 10, so the length becomes 11 and
    // offsets 3 to 9 read as zero.
    m.Seek(10, CFile::begin);
    m.Write("z", 1);  // writing past the end fills the gap with zeros
    EXPECT_EQ(m.GetLength(), 11u);
    EXPECT_EQ(m.GetData()[5], 0);
    m.SeekToBegin();
    char buf[4] = {};
    EXPECT_EQ(m.Read(buf, 3), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_THROW(m.Seek(-1, CFile::begin), CFileException);
    // Shortening below the position pulls it back to the new end, so the next read finds nothing.
    m.SetLength(2);
    EXPECT_EQ(m.GetPosition(), 2u);
    EXPECT_EQ(m.Read(buf, 3), 0u);
    // Detach hands the bytes over and leaves the object empty.
    std::vector<BYTE> bytes = m.Detach();
    EXPECT_EQ(bytes, (std::vector<BYTE>{'a', 'b'}));
    EXPECT_EQ(m.GetLength(), 0u);

    const BYTE init[] = {1, 2, 3};
    CMemFile copy(init, 3);
    EXPECT_EQ(copy.GetLength(), 3u);
    EXPECT_EQ(copy.GetPosition(), 0u);
}

TEST(CStdioFileTest, TextModeWritesCrLfAndReadsLinesBack) {
    vrtest::TempDir dir;
    std::string path = dir.file("lines.txt");
    {
        CStdioFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.WriteString("one|1\n");
        f.WriteString("two\n\nlast");
        f.Close();
    }
    // Each "\n" is written as "\r\n"; the last line had none and gets none.
    EXPECT_EQ(slurp(path), "one|1\r\ntwo\r\n\r\nlast");
    CStdioFile f(path.c_str(), CFile::modeRead);
    CString line;
    // Reading strips the line ends. The empty line comes back as an empty text and does not end
    // the loop, and "last" is returned without a line end after it.
    std::vector<std::string> lines;
    while (f.ReadString(line)) lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"one|1", "two", "", "last"}));

    // With typeBinary "\n" stays one byte, so the length is 2 and not 3. It is asked before
    // closing, so it must count what was just written.
    CStdioFile bin(dir.file("b").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    bin.WriteString("a\n");
    EXPECT_EQ(bin.GetLength(), 2u);
}

}  // namespace
