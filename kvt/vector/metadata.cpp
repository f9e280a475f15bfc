// Metadata entries: named text values in the stream Metadata, after its file header, one record each.
#include "platform/element/metadata.h"

#include <algorithm>

#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/element/element.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"

using namespace kvtfmt;

namespace {

// The header's count, or -1 when the header cannot be read.
int32_t ReadCount(CVrssFile& file, CElemFileHeader& header) {
    if (file.Seek(0, CVrssFile::begin) < 0 || !ReadFileHeader(file, header)) return -1;
    // Every entry takes at least its 16-byte record header.
    LONGLONG room =
        (file.GetLength() - LONGLONG(CElemFileHeader::kSize)) / LONGLONG(CElemRecordHeader::kSize);
    // The count is limited to what the stream has room for, so a damaged header cannot send
    // callers far past the end. With 48 bytes, (48 - 16) / 16 = 2, and a stored count of 5 is read
    // as 2; a negative one is read as 0.
    return int32_t(std::clamp<LONGLONG>(header.m_nCount, 0, std::max<LONGLONG>(room, 0)));
}

// Moves to the start of entry n; false when an entry before it does not hold up.
bool SeekEntry(CVrssFile& file, int32_t n) {
    // Entries differ in length, so the way to entry n leads over all those before it. With n equal
    // to the count, the stream ends up just behind the last entry, where an append belongs.
    if (file.Seek(CElemFileHeader::kSize, CVrssFile::begin) < 0) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!SkipRecord(file)) return false;
    return true;
}

// The header comes by value: its other fields are written back as read, and the caller's copy
// keeps its old count.
bool WriteCount(CVrssFile& file, CElemFileHeader header, int32_t count) {
    header.m_nCount = count;
    return file.Seek(0, CVrssFile::begin) >= 0 && WriteFileHeader(file, header);
}

}  // namespace

long CKvtDatasetVectorPlus::GetMetadataDescCount() {
    if (!Open() || !m_pMetadataFile) return -1;
    CElemFileHeader header;
    return ReadCount(*m_pMetadataFile, header);
}

int CKvtDatasetVectorPlus::GetMetadataDesc(long index, CString& name, CString& value) {
    if (!Open() || !m_pMetadataFile) return 0;
    CElemFileHeader header;
    int32_t count = ReadCount(*m_pMetadataFile, header);
    if (index < 0 || index >= count) return 0;
    if (!SeekEntry(*m_pMetadataFile, int32_t(index))) return 0;
    CElemMetadata entry;
    if (!StreamReader(m_pMetadataFile).ReadRecord(entry)) return 0;
    entry.GetMetadata(name, value);
    return 1;
}

long CKvtDatasetVectorPlus::AddMetadataDesc(CString name, CString value) {
    if (!Open() || !m_pMetadataFile || !CanUpdate()) return -1;
    CElemFileHeader header;
    int32_t count = ReadCount(*m_pMetadataFile, header);
    // The new entry goes behind the last counted one, not at the stream's end, so bytes left there
    // by a deletion are overwritten.
    if (count < 0 || !SeekEntry(*m_pMetadataFile, count)) return -1;
    CElemMetadata entry;
    entry.SetMetadata(name, value);
    // The entry first, so that a failed write never leaves a count that covers a missing entry.
    if (!WriteElement(*m_pMetadataFile, entry)) return -1;
    if (!WriteCount(*m_pMetadataFile, header, count + 1)) return -1;
    SetModifiedFlag();
    // The new count is returned; the entry's own index is one less.
    return count + 1;
}

void CKvtDatasetVectorPlus::ClearMetadataDesc() {
    if (!Open() || !m_pMetadataFile || !CanUpdate()) return;
    CElemFileHeader header;
    if (ReadCount(*m_pMetadataFile, header) < 0)
        header = CElemFileHeader(kMetadataMagic, CElemFileHeader::kVersion5002003, 1);
    if (!WriteCount(*m_pMetadataFile, header, 0)) return;
    // The count already reads 0, so entries left beyond the header are never read.
    (void)m_pMetadataFile->SetLength(CElemFileHeader::kSize);
    SetModifiedFlag();
}

int CKvtDatasetVectorPlus::DeleteMetadataDesc(long index) {
    if (!Open() || !m_pMetadataFile || !CanUpdate()) return 0;
    CElemFileHeader header;
    int32_t count = ReadCount(*m_pMetadataFile, header);
    if (index < 0 || index >= count) return 0;
    // The last entry needs no move: lowering the count is enough to hide it.
    if (index < count - 1) {
        if (!SeekEntry(*m_pMetadataFile, int32_t(index))) return 0;
        LONGLONG start = m_pMetadataFile->GetPosition();
        if (!SkipRecord(*m_pMetadataFile)) return 0;
        // The later entries are all gathered before anything is written, so one that does not read
        // ends the deletion with the stream untouched.
        std::vector<uint8_t> kept;
        for (int32_t i = int32_t(index) + 1; i < count; ++i) {
            CElemRecordHeader rh;
            std::vector<uint8_t> payload;
            if (!ReadRecord(*m_pMetadataFile, rh, payload)) return 0;
            rh.Write(kept);
            kept.insert(kept.end(), payload.begin(), payload.end());
        }
        // Deleting entry 0 of 3 moves entries 1 and 2 forward by the length of entry 0. The stream
        // is not shortened; the leftover bytes lie beyond the new count.
        if (m_pMetadataFile->Seek(start, CVrssFile::begin) < 0 ||
            m_pMetadataFile->Write(kept.data(), UINT(kept.size())) != kept.size())
            return 0;
    }
    if (!WriteCount(*m_pMetadataFile, header, count - 1)) return 0;
    SetModifiedFlag();
    return 1;
}
