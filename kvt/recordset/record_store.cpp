/*
 * Reads, appends and replaces geometry records in a dataset's Geometry stream, addressed by byte
 * offset. Reads go through a StreamSource that feeds the record reader from a window, while a new
 * record is built whole in m_bytes before WriteAt touches the stream. Both buffers are members
 * reused from call to call, so two calls on one store must not overlap. The record format is
 * worked out anew from the dataset on each call. Append and Rewrite hand back an offset that the
 * caller has to keep, because it is the way back to the record.
 */
#include "kvt/recordset/record_store.h"

#include <algorithm>
#include <cstring>

#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/storage/stream.h"

namespace {

// A record is read with one stream read of this many bytes ahead when it has a header (header, bounds and
// a small payload come in one go); longer payloads are read on as they are needed.
constexpr size_t kReadAhead = 512;
// Reads beyond this many bytes go straight into the reader's buffer.
constexpr size_t kWindowMax = 64 * 1024;

// The Geometry stream from a record's first byte, with the bytes read ahead kept in a window.
class StreamSource : public CGeoRecordSource {
public:
    // An offset past the end is pulled back to the end, so Remaining() answers 0 instead of
    // wrapping round below zero.
    StreamSource(CVrssFile& file, uint64_t offset, std::vector<uint8_t>& window, size_t ahead)
        : m_file(file), m_window(window), m_ahead(ahead), m_pos(offset) {
        const LONGLONG length = file.GetLength();
        m_end = length > 0 ? uint64_t(length) : 0;
        if (m_pos > m_end) m_pos = m_end;
    }

    // Answers fewer bytes than asked only at the end of the stream or when a read fails. With 512
    // bytes ahead, a read of 40 fills the window with 512; a following read of 1000 copies the 472
    // still there, then fills again for the last 528, this time with up to 2048.
    size_t Read(void* into, size_t n) override {
        auto* out = static_cast<uint8_t*>(into);
        n = size_t(std::min<uint64_t>(n, m_end - m_pos));
        size_t done = 0;
        while (done < n) {
            if (m_pos >= m_winStart && m_pos < m_winStart + m_winLength) {
                const size_t at = size_t(m_pos - m_winStart);
                const size_t step = std::min(n - done, m_winLength - at);
                std::memcpy(out + done, m_window.data() + at, step);
                done += step;
                m_pos += step;
                continue;
            }
            const size_t left = n - done;
            // A direct read leaves the window alone: it still describes its own range, and m_pos
            // has simply moved past it.
            if (left >= kWindowMax) {
                const size_t got = ReadStream(out + done, left);
                done += got;
                if (got < left) break;
                continue;
            }
            if (!Fill(std::max(left, m_ahead))) break;
        }
        return done;
    }

    uint64_t Remaining() const override { return m_end - m_pos; }

private:
    bool Fill(size_t want) {
        // Never asks for bytes past the end. Starting from 512 the successive fills are 512, 2048,
        // 8192, 32768 and then 65536 bytes.
        want = size_t(std::min<uint64_t>(std::max(want, m_ahead), m_end - m_pos));
        // A record that needs a second read is a long one: read further ahead each time.
        m_ahead = std::min(m_ahead * 4, kWindowMax);
        if (m_window.size() < want) m_window.resize(want);
        // The window is declared empty before the seek, so a failed fill cannot pass off old bytes
        // as those at m_pos.
        m_winStart = m_pos;
        m_winLength = 0;
        if (m_file.Seek(LONGLONG(m_pos), CVrssFile::begin) < 0) return false;
        m_winLength = m_file.Read(m_window.data(), UINT(want));
        return m_winLength > 0;
    }

    size_t ReadStream(uint8_t* out, size_t n) {
        if (m_file.Seek(LONGLONG(m_pos), CVrssFile::begin) < 0) return 0;
        const size_t got = m_file.Read(out, UINT(n));
        m_pos += got;
        return got;
    }

    CVrssFile& m_file;
    std::vector<uint8_t>& m_window;
    size_t m_ahead;
    uint64_t m_pos;
    uint64_t m_end = 0;
    uint64_t m_winStart = 0;
    size_t m_winLength = 0;
};

// The file header fills the first bytes of the stream, so no record can start inside it.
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

CVrssFile* CKvtRecordStore::Stream() const {
    CVrssFile* f = m_pDataset ? m_pDataset->GetGeometryFile() : nullptr;
    return f && f->IsOpen() ? f : nullptr;
}

bool CKvtRecordStore::Read(long offset, CElemGeometry*& geometry) {
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    const size_t fixed = format.FixedSize();
    StreamSource source(*f, uint64_t(offset), m_window, fixed ? fixed : kReadAhead);
    return m_io.Read(source, format, geometry);
}

bool CKvtRecordStore::ReadBounds(long offset, CRect2D& bounds, double& minZ, double& maxZ) {
    // The results are reset ahead of the checks, so an early refusal leaves default bounds and a
    // zero z range, not the caller's old values.
    bounds = CRect2D();
    minZ = maxZ = 0;
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    const size_t fixed = format.FixedSize();
    // Header, bounds and z range: 64 bytes.
    StreamSource source(*f, uint64_t(offset), m_window, fixed ? fixed : 64);
    return m_io.ReadBounds(source, format, bounds, minZ, maxZ);
}

bool CKvtRecordStore::WriteAt(CVrssFile& stream, long offset) {
    // The end of the record has to stay within the limit, not just its start; the sum is taken in
    // 64 bits.
    if (uint64_t(offset) + m_bytes.size() > uint64_t(kMaxOffset)) return false;
    return stream.Seek(offset, CVrssFile::begin) == offset &&
           stream.Write(m_bytes.data(), UINT(m_bytes.size())) == m_bytes.size();
}

bool CKvtRecordStore::Append(const CElemGeometry& geometry, long& offset) {
    CVrssFile* f = Stream();
    if (!f) return false;
    m_bytes.clear();
    if (!m_io.Build(geometry, Format(), m_bytes)) return false;
    // In a stream shorter than its file header the first record still goes behind the space of the
    // header.
    const LONGLONG end = std::max<LONGLONG>(f->GetLength(), CElemFileHeader::kSize);
    if (end > kMaxOffset || !WriteAt(*f, long(end))) return false;
    offset = long(end);
    return true;
}

// Writes over the old record when the new one is no longer, otherwise puts it at the end of the
// stream. With an old length of 200 bytes, a record of 180 keeps its offset, while one of 260 gets
// a new offset that the caller must store. On failure offset is unchanged.
bool CKvtRecordStore::Rewrite(const CElemGeometry& geometry, long& offset) {
    CVrssFile* f = Stream();
    if (!f || !ValidOffset(offset)) return false;
    const CGeoRecordFormat format = Format();
    uint64_t oldLength = 0;
    StreamSource source(*f, uint64_t(offset), m_window, format.FixedSize() ? format.FixedSize() : 64);
    const bool oldHolds = m_io.ReadRecordLength(source, format, oldLength);
    m_bytes.clear();
    if (!m_io.Build(geometry, format, m_bytes)) return false;
    if (oldHolds && m_bytes.size() <= oldLength) return WriteAt(*f, offset);
    // A fixed record has one size, so it always fits unless the stream lost it.
    if (format.FixedSize()) return false;
    // The new copy is written before the old one is marked, so a failed write leaves the old
    // record unmarked at the offset the caller still holds.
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
    // The order of these tests matters: a full read of the header shows that at least kSize bytes
    // follow offset, so the subtraction handed to ReadHeader cannot wrap.
    if (f->Seek(offset, CVrssFile::begin) != offset || f->Read(raw, sizeof raw) != sizeof raw ||
        !h.ReadHeader(raw, uint64_t(length - offset) - sizeof raw))
        return false;
    h.m_nFlags = on ? (h.m_nFlags | flags) : (h.m_nFlags & ~flags);
    std::vector<uint8_t> bytes;
    h.Write(bytes);
    return f->Seek(offset, CVrssFile::begin) == offset &&
           f->Write(bytes.data(), UINT(bytes.size())) == bytes.size();
}
