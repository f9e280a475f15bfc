/*
 * Puts geometry records and index entries between a dataset's streams and its callers. Reading a
 * record takes the open stream from Stream() and the layout from Format(), then lets m_io parse
 * through a StreamSource, which draws its bytes from the m_geometry window. Writing first builds
 * the whole record in m_bytes and then puts it on the stream with WriteAt, past the window, so the
 * window relies on the stream's stamp to notice the change. Index lookups try a table of recent
 * entries, then the m_index window, and go to the dataset itself when ReadEntry answers -1.
 */
#include "kvt/vector/record_store.h"

#include <algorithm>
#include <cstring>

#include "kvt/format/index_entry.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/byte_io.h"
#include "platform/storage/stream.h"

namespace {

// Reads beyond this many bytes go straight to the caller; a window never holds more.
constexpr size_t kWindowMax = 64 * 1024;
// A header record is first read this far ahead (header, bounds and a small payload in one go).
constexpr size_t kHeaderAhead = 512;

}  // namespace

// Serves a read from the buffered bytes or refills the buffer starting at pos. With least 16, a
// jump reads 16 bytes ahead, and refills that continue from the last read take 32, 64, 128 and so
// on, up to kWindowMax. Hits move lastEnd too, so a walk still counts as sequential when it runs
// off the window. The answer is below n at the stream's end and 0 when the seek fails.
size_t CKvtRecordStore::Window::Read(CVrssFile& file, uint64_t pos, void* into, size_t n, size_t least) {
    auto* out = static_cast<uint8_t*>(into);
    // Bytes of another stream, or from before a change of this one, must not answer the read.
    if (this->file != &file || stamp != file.GetStamp()) bytes.clear();
    // Compared before lastEnd moves on. Its initial UINT64_MAX makes a first read count as a jump.
    const bool sequential = pos == lastEnd;
    lastEnd = pos + n;
    // Only a request lying wholly inside the window is a hit; a partial overlap is read again from
    // pos.
    if (!bytes.empty() && pos >= start && pos + n <= start + bytes.size()) {
        std::memcpy(out, bytes.data() + (pos - start), n);
        return n;
    }
    if (file.Seek(LONGLONG(pos), CVrssFile::begin) != LONGLONG(pos)) return 0;
    if (n >= kWindowMax) return file.Read(out, UINT(n));
    // Reading on from where the last read ended reads further ahead each time; a jump starts small.
    ahead = sequential ? std::min(std::max(ahead, least) * 2, kWindowMax) : least;
    bytes.resize(std::max(n, ahead));
    // Shrunk to what the stream gave, so that the hit test cannot answer with bytes past its end.
    bytes.resize(file.Read(bytes.data(), UINT(bytes.size())));
    this->file = &file;
    stamp = file.GetStamp();
    start = pos;
    const size_t got = std::min(n, bytes.size());
    if (got) std::memcpy(out, bytes.data(), got);
    return got;
}

namespace {

// The Geometry stream from a record's first byte, read through the store's window.
class StreamSource : public CGeoRecordSource {
public:
    StreamSource(CVrssFile& file, uint64_t offset, CKvtRecordStore::Window& window, size_t least)
        : m_file(file), m_window(window), m_least(least), m_pos(offset) {
        const LONGLONG length = file.GetLength();
        m_end = length > 0 ? uint64_t(length) : 0;
        // Keeps m_end - m_pos from wrapping around; a source placed past the end has nothing
        // remaining.
        if (m_pos > m_end) m_pos = m_end;
    }

    size_t Read(void* into, size_t n) override {
        n = size_t(std::min<uint64_t>(n, m_end - m_pos));
        const size_t got = n ? m_window.Read(m_file, m_pos, into, n, m_least) : 0;
        m_pos += got;
        return got;
    }

    uint64_t Remaining() const override { return m_end - m_pos; }

private:
    CVrssFile& m_file;
    CKvtRecordStore::Window& m_window;
    size_t m_least;
    uint64_t m_pos;
    uint64_t m_end = 0;
};

// Rejects offsets inside the file header and those an int32 index entry could not hold. It does
// not look at the stream's length; StreamSource deals with that.
bool ValidOffset(long offset) {
    return offset >= long(CElemFileHeader::kSize) && offset <= CKvtRecordStore::kMaxOffset;
}

}  // namespace

CGeoRecordFormat CKvtRecordStore::Format() const {
    int32_t eventKind = 0;
    if (m_pDataset && m_pDataset->GetType() == 0 && m_pDataset->IsEventTable())
        eventKind = m_pDataset->GetEventType();
    return CGeoRecordFormat::Of(m_pDataset ? m_pDataset->GetDatasetInfo() : CElemDatasetInfo(), eventKind);
}

// A missing dataset answers 0 and not -1, which is why the callers may use m_pDataset on -1
// without testing it. The range is checked before the source is chosen, so an entry out of range
// gives 0 for an index in memory too.
int CKvtRecordStore::ReadEntry(long entry, int32_t& id, int32_t& offset) {
    if (!m_pDataset || entry < 0 || entry >= m_pDataset->GetIndexCount()) return 0;
    CVrssFile* f = m_pDataset->GetIndexFile();
    if (m_pDataset->GetIndexCapacity() > 0 || !f || !f->IsOpen()) return -1;
    if (m_known.empty()) m_known.resize(kKnownEntries);
    // Each entry has one possible slot: entries 1 and 8193 share slot 1, and the later one read
    // replaces the other. The number kept in the slot tells them apart.
    KnownEntry& known = m_known[size_t(entry) % kKnownEntries];
    const uint64_t stamp = f->GetStamp();
    if (known.entry == entry && known.stamp == stamp) {
        id = known.id;
        offset = known.offset;
        return 1;
    }
    uint8_t b[kvtfmt::kIndexEntryBytes];
    if (m_index.Read(*f, uint64_t(kvtfmt::IndexEntryAt(entry)), b, sizeof b, sizeof b) != sizeof b) return 0;
    const kvtfmt::IndexEntry stored = kvtfmt::DecodeIndexEntry(b);
    id = stored.id;
    offset = stored.offset;
    known = {entry, stamp, id, offset};
    return 1;
}

long CKvtRecordStore::EntryOffset(long entry) {
    int32_t id = -1, offset = -1;
    const int read = ReadEntry(entry, id, offset);
    return read < 0 ? m_pDataset->GetGeoPosByIndex(entry) : read ? offset : -1;
}

long CKvtRecordStore::EntryID(long entry) {
    int32_t id = 0, offset = -1;
    const int read = ReadEntry(entry, id, offset);
    return read < 0 ? m_pDataset->GetIDByIndex(entry) : read ? id : 0;
}

void CKvtRecordStore::Entry(long entry, long& id, long& offset) {
    int32_t i = -1, o = -1;
    const int read = ReadEntry(entry, i, o);
    if (read < 0) return m_pDataset->GetIDandGeoPos(entry, id, offset);
    id = read ? i : -1;
    offset = read ? o : -1;
}

// Reads the entries straight from the stream into m_bulk, leaving the m_index window and the table
// of known entries untouched.
void CKvtRecordStore::EntryIDs(long first, long count, std::vector<int32_t>& ids) {
    ids.resize(size_t(std::max<long>(count, 0)));
    long done = 0;
    CVrssFile* f = m_pDataset ? m_pDataset->GetIndexFile() : nullptr;
    if (f && f->IsOpen() && m_pDataset->GetIndexCapacity() <= 0 && first >= 0 &&
        first + count <= m_pDataset->GetIndexCount()) {
        m_bulk.resize(size_t(count) * size_t(kvtfmt::kIndexEntryBytes));
        const LONGLONG at = kvtfmt::IndexEntryAt(first);
        const size_t got =
            f->Seek(at, CVrssFile::begin) == at ? f->Read(m_bulk.data(), UINT(m_bulk.size())) : 0;
        // Only entries that arrived whole are decoded. If the read stops in the middle of the
        // third entry, done ends at 2 and the loop below fetches the rest.
        for (; done < count && size_t(done + 1) * kvtfmt::kIndexEntryBytes <= got; ++done)
            ids[size_t(done)] = kvtfmt::DecodeIndexEntry(m_bulk.data() + done * kvtfmt::kIndexEntryBytes).id;
    }
    // The dataset's copy in memory, or what the stream did not give, entry by entry.
    for (; done < count; ++done) ids[size_t(done)] = int32_t(EntryID(first + done));
}

CVrssFile* CKvtRecordStore::Stream() const {
    CVrssFile* f = m_pDataset ? m_pDataset->GetGeometryFile() : nullptr;
    return f && f->IsOpen() ? f : nullptr;
}

bool CKvtRecordStore::Read(long offset, CElemGeometry*& geometry) {
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    const size_t fixed = format.FixedSize();
    StreamSource source(*f, uint64_t(offset), m_geometry, fixed ? fixed : kHeaderAhead);
    return m_io.Read(source, format, geometry);
}

bool CKvtRecordStore::ReadBounds(long offset, CRect2D& bounds, double& minZ, double& maxZ) {
    // Cleared first, so a failure leaves empty bounds and a zero z range and not the caller's old
    // values.
    bounds = CRect2D();
    minZ = maxZ = 0;
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    const size_t fixed = format.FixedSize();
    // Header, bounds and z range: 64 bytes.
    StreamSource source(*f, uint64_t(offset), m_geometry, fixed ? fixed : 64);
    return m_io.ReadBounds(source, format, bounds, minZ, maxZ);
}

bool CKvtRecordStore::ReadStored(long offset, std::vector<uint8_t>& bytes) {
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    const size_t fixed = format.FixedSize();
    uint64_t length = 0;
    StreamSource header(*f, uint64_t(offset), m_geometry, fixed ? fixed : 64);
    // The length is tested before bytes is sized by it.
    if (!m_io.ReadRecordLength(header, format, length) || length > uint64_t(kMaxOffset)) return false;
    bytes.resize(size_t(length));
    // The first source has moved past what it parsed, so the copy needs a new one from the
    // record's first byte.
    StreamSource body(*f, uint64_t(offset), m_geometry, fixed ? fixed : kHeaderAhead);
    return body.Read(bytes.data(), bytes.size()) == bytes.size();
}

// Writes what Build left in m_bytes. A record that would end beyond kMaxOffset is refused before
// anything is written.
bool CKvtRecordStore::WriteAt(CVrssFile& stream, long offset) {
    if (uint64_t(offset) + m_bytes.size() > uint64_t(kMaxOffset)) return false;
    return stream.Seek(offset, CVrssFile::begin) == offset &&
           stream.Write(m_bytes.data(), UINT(m_bytes.size())) == m_bytes.size();
}

bool CKvtRecordStore::Append(const CElemGeometry& geometry, long& offset) {
    CVrssFile* f = Stream();
    if (!f) return false;
    m_bytes.clear();
    if (!m_io.Build(geometry, Format(), m_bytes)) return false;
    // A record must not start inside the file header, even if the stream is shorter than that.
    const LONGLONG end = std::max<LONGLONG>(f->GetLength(), CElemFileHeader::kSize);
    if (end > kMaxOffset || !WriteAt(*f, long(end))) return false;
    offset = long(end);
    return true;
}

bool CKvtRecordStore::Rewrite(const CElemGeometry& geometry, long& offset) {
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    uint64_t oldLength = 0;
    StreamSource source(*f, uint64_t(offset), m_geometry, format.FixedSize() ? format.FixedSize() : 64);
    // The old length is measured before anything is written, as it decides between writing in
    // place and appending.
    const bool oldHolds = m_io.ReadRecordLength(source, format, oldLength);
    m_bytes.clear();
    if (!m_io.Build(geometry, format, m_bytes)) return false;
    if (oldHolds && m_bytes.size() <= oldLength) return WriteAt(*f, offset);
    // A fixed record has one size, so it always fits unless the stream lost it.
    if (format.FixedSize()) return false;
    const LONGLONG end = f->GetLength();
    if (end > kMaxOffset || !WriteAt(*f, long(end))) return false;
    // An old record that does not read is left as it is: nothing refers to it any more.
    if (oldHolds) SetHeaderFlags(offset, CElemRecordHeader::kSuperseded, true);
    offset = long(end);
    return true;
}

bool CKvtRecordStore::SetHeaderFlags(long offset, uint32_t flags, bool on) {
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset) || Format().FixedSize() || Format().RecordType() < 0) return false;
    uint8_t raw[CElemRecordHeader::kSize];
    const LONGLONG length = f->GetLength();
    CElemRecordHeader h;
    if (f->Seek(offset, CVrssFile::begin) != offset || f->Read(raw, sizeof raw) != sizeof raw ||
        !h.ReadHeader(raw, uint64_t(length - offset) - sizeof raw))
        return false;
    // Only the given bits change; other flags in the header keep their state.
    h.m_nFlags = on ? (h.m_nFlags | flags) : (h.m_nFlags & ~flags);
    std::vector<uint8_t> bytes;
    h.Write(bytes);
    return f->Seek(offset, CVrssFile::begin) == offset &&
           f->Write(bytes.data(), UINT(bytes.size())) == bytes.size();
}
