/*
 * Presents the last committed state of the database file as a seekable, read-only byte stream.
 * Read and GetLength each build a fresh Image through LoadImage, which maps changed pages to their
 * original copies in the rollback journal; Read then picks journal or database file page by page.
 * Nothing but the position is kept between calls, so each call sees the commit state of its own
 * moment.
 */
#include "platform/storage/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/file_ops.h"

// The committed image of the database file: while a write transaction is open, SQLite may already have
// written changed pages into the file; their committed contents are the first copies in the rollback
// journal, and the committed file ends at the journal's original size.
struct CVrssStoreFile::Image {
    bool overlay = false;
    ULONGLONG size = 0;
    uint32_t pageSize = 0;
    int journalFd = -1;
    std::map<uint32_t, off_t> original;  // page number (from 1) -> offset of its copy in the journal
    ~Image() {
        if (journalFd >= 0) ::close(journalFd);
    }
};

namespace {

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The range check rules out 0, which the bit test alone would accept. 512 & 511 is 0 and passes;
// 768 & 767 is 512 and fails.
bool PowerOfTwoIn(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi && (v & (v - 1)) == 0;
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file before n
// bytes counts as failure.
bool PreadAll(int fd, void* buf, size_t n, off_t at) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r, n -= size_t(r), at += r;
    }
    return true;
}

}  // namespace

CVrssStoreFile::CVrssStoreFile(int fd, const std::string& path, const std::string& journalPath,
                               std::function<bool()> pending)
    : m_journal(journalPath), m_pending(std::move(pending)) {
    m_fd = fd;
    m_strFileName = path.c_str();
}

CVrssStoreFile::~CVrssStoreFile() {
    m_fd = -1;
}

// Fails only when a file's status cannot be read. A journal header or record that does not check
// out merely ends the scan, and the pages gathered so far stay in use.
bool CVrssStoreFile::LoadImage(Image& image) const {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return false;
    image.size = ULONGLONG(st.st_size);
    if (!m_pending || !m_pending()) return true;
    int jfd;
    if (VrGetFileOps().Open(m_journal.c_str(), O_RDONLY, 0, jfd) != 0)
        return true;  // no journal: nothing has reached the file
    image.journalFd = jfd;
    struct stat js;
    if (::fstat(jfd, &js) != 0) return false;
    static const uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    off_t hdr = 0;
    bool first = true;
    while (hdr + 28 <= js.st_size) {
        uint8_t h[28];
        if (!PreadAll(jfd, h, sizeof h, hdr) || std::memcmp(h, kMagic, 8) != 0) break;
        uint32_t nRec = Be32(h + 8), nonce = Be32(h + 12), origPages = Be32(h + 16);
        uint32_t sector = Be32(h + 20), pageSize = Be32(h + 24);
        if (!PowerOfTwoIn(sector, 32, 65536) || !PowerOfTwoIn(pageSize, 512, 65536)) break;
        // The first header fixes page size and committed length. If a transaction grew the file
        // from 10 to 12 pages of 4096, the size is cut from 49152 to 40960.
        if (first) {
            image.overlay = true;
            image.pageSize = pageSize;
            image.size = std::min<ULONGLONG>(image.size, ULONGLONG(origPages) * pageSize);
            first = false;
        } else if (pageSize != image.pageSize) {
            break;
        }
        // A record is a 4-byte page number, the page and a 4-byte checksum; the records start one
        // whole sector after the header.
        const off_t recSize = off_t(pageSize) + 8;
        off_t at = hdr + sector;
        // Without a usable count in the header, the journal's length gives it: with 512-byte
        // sectors, 4096-byte pages and 8720 bytes, (8720 - 512) / 4104 is 2 records.
        uint64_t count = (nRec == 0 || nRec == 0xffffffffu) ? uint64_t((js.st_size - at) / recSize) : nRec;
        std::vector<uint8_t> rec(static_cast<size_t>(recSize));
        uint64_t i = 0;
        for (; i < count && at + recSize <= js.st_size; ++i, at += recSize) {
            if (!PreadAll(jfd, rec.data(), rec.size(), at)) break;
            uint32_t pgno = Be32(rec.data());
            uint32_t sum = nonce;
            // The checksum is the nonce plus every 200th byte counted back from the page's end:
            // for 4096 bytes, offsets 3896 down to 96. The 4 skips the page number.
            for (int k = int(pageSize) - 200; k > 0; k -= 200) sum += rec[4 + size_t(k)];
            if (pgno == 0 || sum != Be32(rec.data() + 4 + pageSize)) break;  // torn or unsynced tail
            image.original.emplace(pgno, at + 4);                            // the first copy counts
        }
        if (i < count) break;
        // The next header starts on a sector boundary: 8720 rounds up to 9216 for 512-byte
        // sectors.
        hdr = ((at + sector - 1) / sector) * sector;
    }
    return true;
}

// Returns fewer bytes than asked at the committed end, and 0 from there on. The position moves
// only after all chunks are read.
UINT CVrssStoreFile::Read(void* buffer, UINT count) {
    if (!IsOpen()) ThrowOsError(EBADF);
    Image image;
    if (!LoadImage(image)) ThrowOsError(errno ? errno : EIO);
    if (m_pos >= image.size || count == 0) return 0;
    const UINT n = UINT(std::min<ULONGLONG>(count, image.size - m_pos));
    auto* out = static_cast<uint8_t*>(buffer);
    UINT done = 0;
    while (done < n) {
        ULONGLONG at = m_pos + done;
        UINT chunk = n - done;
        int fd = m_fd;
        off_t from = off_t(at);
        if (image.overlay) {
            // Each chunk stops at a page boundary, since neighbouring pages may come from
            // different files. With 4096-byte pages, offset 5000 is page 2 at 904, leaving at most
            // 3192 bytes. A page absent from the map is read from the database file.
            uint32_t page = uint32_t(at / image.pageSize) + 1;
            ULONGLONG inPage = at % image.pageSize;
            chunk = UINT(std::min<ULONGLONG>(chunk, image.pageSize - inPage));
            auto it = image.original.find(page);
            if (it != image.original.end()) fd = image.journalFd, from = it->second + off_t(inPage);
        }
        if (!PreadAll(fd, out + done, chunk, from)) ThrowOsError(errno ? errno : EIO);
        done += chunk;
    }
    m_pos += n;
    return n;
}

void CVrssStoreFile::Write(const void*, UINT) {
    ThrowOsError(EBADF);
}
void CVrssStoreFile::SetLength(ULONGLONG) {
    ThrowOsError(EBADF);
}

// A position past the end is accepted, and Read returns 0 there; one before the start is refused
// with the old position kept.
ULONGLONG CVrssStoreFile::Seek(LONGLONG offset, UINT from) {
    if (!IsOpen()) ThrowOsError(EBADF);
    LONGLONG base = from == begin ? 0 : from == current ? LONGLONG(m_pos) : LONGLONG(GetLength());
    if (from > end || base + offset < 0) ThrowOsError(EINVAL);
    m_pos = ULONGLONG(base + offset);
    return m_pos;
}

ULONGLONG CVrssStoreFile::GetLength() const {
    if (!IsOpen()) ThrowOsError(EBADF);
    Image image;
    if (!LoadImage(image)) ThrowOsError(errno ? errno : EIO);
    return image.size;
}
