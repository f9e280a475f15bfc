// Open modes between processes: a child holds the store open in one mode while the parent tries another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "testing/temp_dir.h"

namespace {

// Forks a child that opens path with mode and holds it until the returned pipe is closed; answers whether
// the child's open succeeded.
struct Holder {
    pid_t pid = -1;
    int release = -1;
    bool opened = false;

    Holder(const std::string& path, UINT mode) {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            CVrssStorehouse store;
            char ok = store.Open(path.c_str(), mode) ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(hold[0], &c, 1);
            store.Close(FALSE);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        release = hold[1];
        char ok = 0;
        opened = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~Holder() {
        if (release >= 0) close(release);
        int status;
        if (pid > 0) waitpid(pid, &status, 0);
    }
};

TEST(ShareMode, SecondOpenObeysTheFirstOpensShareMode) {
    vrtest::TempDir dir;
    const std::string path = dir.file("shared.kvt");
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        ASSERT_TRUE(store.Close(TRUE));
    }
    struct Case {
        UINT first, second;
        bool allowed;
    };
    const Case cases[] = {
        {0x12, 0x40, false},  // exclusive refuses a reader
        {0x12, 0x42, false},  // and a writer
        {0x10, 0x40, false},  // a read-only exclusive open too
        {0x40, 0x12, false},  // an exclusive open is refused while anyone reads
        {0x22, 0x42, false},  // deny-write refuses a second writer
        {0x22, 0x40, true},   // but lets readers in
        {0x20, 0x22, false},  // deny-write beside deny-write needs no writer: a writer is refused
        {0x20, 0x20, true},   // two deny-write readers
        {0x42, 0x22, false},  // deny-write is refused while a writer is in
        {0x40, 0x22, true},   // a reader does not stop a deny-write writer
        {0x42, 0x40, true},   // deny-none allows readers
        {0x40, 0x40, true},  {0x42, 0x42, true},  // and writers
        {0x32, 0x40, false},                      // deny-read refuses readers
    };
    for (const Case& c : cases) {
        Holder first(path, c.first);
        ASSERT_TRUE(first.opened) << std::hex << c.first;
        CVrssStorehouse second;
        EXPECT_EQ(bool(second.Open(path.c_str(), c.second)), c.allowed)
            << std::hex << c.first << " then " << c.second;
        second.Close(FALSE);
    }
    // Nothing stays locked once the holders are gone.
    CVrssStorehouse store;
    EXPECT_TRUE(store.Open(path.c_str(), 0x12));
}

TEST(ShareMode, CreateRefusesToReplaceAStoreInUse) {
    vrtest::TempDir dir;
    const std::string path = dir.file("busy.kvt");
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        ASSERT_TRUE(store.Close(TRUE));
    }
    {
        Holder reader(path, 0x40);
        ASSERT_TRUE(reader.opened);
        CVrssStorehouse store;
        EXPECT_FALSE(store.Create(path.c_str(), 0x2000));
    }
    CVrssStorehouse store;
    EXPECT_TRUE(store.Create(path.c_str(), 0x2000));
}

// Two stores of one process on one file: closing one must not drop the other's SQLite locks, which POSIX
// ties to the process and any close of the file.
TEST(ShareMode, ClosingOneOpenKeepsAnotherOpensDatabaseLocks) {
    vrtest::TempDir dir;
    const std::string path = dir.file("two.kvt");
    CVrssStorehouse writer;
    ASSERT_TRUE(writer.Create(path.c_str(), 0x2000));
    ASSERT_TRUE(writer.Close(TRUE));
    ASSERT_TRUE(writer.Open(path.c_str(), 0x42));
    CVrssFile* f = nullptr;
    ASSERT_TRUE(writer.GetRootFolder()->CreateFile("s", f));  // holds SQLite's write lock from here
    {
        CVrssStorehouse probe;
        ASSERT_TRUE(probe.Open(path.c_str(), 0x40));
        probe.Close(FALSE);
    }
    // Another process must still find SQLite's reserved byte locked.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDONLY);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x40000001;
        fl.l_len = 1;
        bool locked = fd >= 0 && fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        _exit(locked ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other process could take the write lock";
    ASSERT_TRUE(writer.Save());
}

}  // namespace
