// A writer killed at seeded counts of its calls: every reopen must succeed and hold exactly one committed
// state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "testing/power_loss.h"
#include "testing/temp_dir.h"

namespace {

// A running 64-bit hash: each byte is XORed in and the result multiplied, so the order of the
// bytes counts as well as their values.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
    void Add(const std::string& s) {
        // The length goes in before the bytes, so that neighbouring strings keep their borders:
        // "ab" then "c" hashes differently from "a" then "bc".
        uint64_t n = s.size();
        Add(&n, sizeof n);
        Add(s.data(), s.size());
    }
};

// Adds the folder's name, then each stream's name and bytes, then the sub-folders depth first.
// Elements are taken by index, so a changed creation order changes the digest too. A failed ASSERT
// returns from this call only, and the digest then stays partial.
void Walk(CVrssFolder* folder, Digest& d) {
    d.Add(folder->GetName().str());
    for (int i = 0; i < folder->GetFileCount(); ++i) {
        CString name = folder->GetFileName(i);
        CVrssFile* f = nullptr;
        ASSERT_TRUE(folder->OpenFile(name, f));
        std::string bytes(size_t(f->GetLength()), '\0');
        ASSERT_EQ(f->Read(bytes.data(), UINT(bytes.size())), bytes.size());
        d.Add(name.str());
        d.Add(bytes);
        f->Close();
    }
    for (int i = 0; i < folder->GetSubFolderCount(); ++i) Walk(folder->GetSubFolder(i), d);
}

uint64_t StoreDigest(CVrssStorehouse& store) {
    Digest d;
    Walk(store.GetRootFolder(), d);
    return d.h;
}

// Makes four random changes. Names come from small pools (s0 to s5, f0 to f2), so later calls
// often meet elements that earlier ones made. Of the ten values of op, 0 to 5 overwrite or extend
// a stream, 6 and 7 set its length, 8 and 9 work on folders.
void Mutate(CVrssStorehouse& store, std::mt19937_64& rng) {
    CVrssFolder* root = store.GetRootFolder();
    for (int n = 0; n < 4; ++n) {
        int op = int(rng() % 10);
        std::string name = "s" + std::to_string(rng() % 6);
        CVrssFolder* folder = root;
        if (op >= 8) {
            std::string fname = "f" + std::to_string(rng() % 3);
            // A folder that exists is removed with its contents; an absent one is created with a
            // single stream. Repeated draws of one name thus alternate between the two.
            if (root->FindSubFolder(fname.c_str())) {
                root->RemoveElement(fname.c_str());
            } else if (root->CreateFolder(fname.c_str(), folder)) {
                CVrssFile* f = nullptr;
                folder->CreateFile("inner", f);
                std::string data(size_t(rng() % 70000), char('a' + rng() % 26));
                // The planted fault may refuse any write; the check is what the store holds afterwards.
                (void)f->Write(data.data(), UINT(data.size()));
            }
            continue;
        }
        CVrssFile* f = nullptr;
        // OpenFile has to come first, since CreateFile would empty a stream that exists.
        if (!root->OpenFile(name.c_str(), f) && !root->CreateFile(name.c_str(), f)) continue;
        // As above, a refused write or cut is part of the test.
        if (op < 6) {
            std::vector<uint8_t> data(size_t(rng() % 200000));
            for (auto& b : data) b = uint8_t(rng());
            // The + 1 allows a write to start right at the end, and keeps the divisor above zero
            // for an empty stream.
            f->Seek(int64_t(rng() % uint64_t(f->GetLength() + 1)), CVrssFile::begin);
            (void)f->Write(data.data(), UINT(data.size()));
        } else {
            (void)f->SetLength(int64_t(rng() % 300000));
        }
        f->Close();
    }
}

// Crosses the pipe as raw bytes between two processes of the same program. It is far smaller than
// PIPE_BUF, so a write never arrives in pieces.
struct Message {
    char tag;  // 'I' about to commit this digest, 'D' committed it
    uint64_t digest;
};

// Writes and saves until it kills itself at its callsth file operation or SQLite call.
[[noreturn]] void Writer(const std::string& path, int out, uint64_t seed, int calls) {
    vrtest::PowerLoss counter;
    // Armed before Open, so that the kill can also fall while the store is being opened.
    counter.KillAtCall(calls);
    CVrssStorehouse store;
    if (!store.Open(path.c_str(), 0x12)) _exit(3);
    store.SetCacheBytes(2 * CVrssStorehouse::kPageBytes);  // pages reach the file before commits
    std::mt19937_64 rng(seed);
    for (;;) {
        Mutate(store, rng);
        // Must be sent before Save: were the writer killed after the commit but before any
        // message, the parent would find a state it had never heard of.
        Message m{'I', StoreDigest(store)};
        (void)!write(out, &m, sizeof m);
        if (!store.Save()) _exit(4);
        m.tag = 'D';
        (void)!write(out, &m, sizeof m);
    }
}

TEST(Crash, KilledWriterLeavesExactlyOneCommittedState) {
    vrtest::TempDir dir;
    const std::string path = dir.file("crash.kvt");
    uint64_t committed;
    {
        CVrssStorehouse store;
        ASSERT_TRUE(store.Create(path.c_str(), 0x2000));
        ASSERT_TRUE(store.Close(TRUE));
        ASSERT_TRUE(store.Open(path.c_str(), 0x40));
        // The starting state, which must still be there if the first writer dies before it commits
        // anything.
        committed = StoreDigest(store);
    }
    std::mt19937_64 rng(77);
    int landedMidCommit = 0;
    for (int round = 0; round < 36; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const int calls = 1 + int(rng() % 400);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Writer(path, fds[1], 1000 + uint64_t(round), calls);
        }
        // The parent gives up its write end; otherwise read would never see the end of the pipe
        // after the writer's death.
        close(fds[1]);
        uint64_t pending = committed;
        bool hasPending = false;
        Message m;
        // Ends when the dead writer's end closes. After I(A), D(A), I(B) and then the kill,
        // committed is A, pending is B and hasPending is true.
        while (read(fds[0], &m, sizeof m) == ssize_t(sizeof m)) {
            if (m.tag == 'I') pending = m.digest, hasPending = true;
            if (m.tag == 'D') committed = m.digest, hasPending = false;
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit means that Open (3) or Save (4) failed in the writer, not that the kill
        // struck.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
        // Read-only opens must play a left-over journal back as well as writable ones.
        CVrssStorehouse store;
        ASSERT_TRUE(store.Open(path.c_str(), round % 2 ? 0x40 : 0x12)) << "round " << round;
        uint64_t now = StoreDigest(store);
        // Killed between 'I' and 'D', the writer may or may not have finished its commit, so
        // either state is right. The one found becomes the base of the next round.
        if (hasPending && now == pending) {
            ++landedMidCommit;
            committed = pending;
        } else {
            ASSERT_EQ(now, committed) << "round " << round;
        }
        store.Close(FALSE);
    }
    RecordProperty("killed_during_commit", landedMidCommit);
}

}  // namespace
