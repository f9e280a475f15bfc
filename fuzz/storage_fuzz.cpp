// Arbitrary bytes opened as a store and walked: every folder, every stream read in pieces.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"

namespace {

void Walk(CVrssFolder* folder, int depth) {
    if (depth > 64) return;
    std::vector<uint8_t> buf(70000);
    for (int i = 0; i < folder->GetFileCount(); ++i) {
        CVrssFile* f = nullptr;
        if (!folder->OpenFile(folder->GetFileName(i), f)) continue;
        // Declared lengths may be huge; the walk reads the head, the tail and a piece across a page edge.
        f->Read(buf.data(), UINT(buf.size()));
        f->Seek(CVrssStorehouse::kPageBytes - 10, CVrssFile::begin);
        f->Read(buf.data(), 100);
        f->Seek(-1000, CVrssFile::end);
        f->Read(buf.data(), 2000);
        f->Close();
    }
    for (int i = 0; i < folder->GetSubFolderCount(); ++i) Walk(folder->GetSubFolder(i), depth + 1);
    folder->GetSubFolder("KvtInfo");
}

// Plain arrays: the clean-up at exit runs after static objects are gone.
char g_dir[] = "/tmp/vr_storage_fuzz_XXXXXX";
char g_path[sizeof g_dir + 16];
char g_journal[sizeof g_path + 16];

void CleanUp() {
    unlink(g_path);
    unlink(g_journal);
    rmdir(g_dir);
}

const char* Path() {
    if (!g_path[0]) {
        if (!mkdtemp(g_dir)) std::abort();
        std::snprintf(g_path, sizeof g_path, "%s/input.kvt", g_dir);
        std::snprintf(g_journal, sizeof g_journal, "%s-journal", g_path);
        std::atexit(CleanUp);
    }
    return g_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = Path();
    unlink(g_journal);
    int fd = open(path, O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    CVrssStorehouse store;
    if (store.Open(path, 0x40)) {
        Walk(store.GetRootFolder(), 0);
        if (CFile* file = store.GetFile()) {
            uint8_t head[512];
            file->SeekToBegin();
            file->Read(head, sizeof head);
        }
        store.Close(FALSE);
    }
    return 0;
}
