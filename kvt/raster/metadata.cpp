// The Metadata stream of a raster: its header counts the entries that follow it.
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/raster_streams.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"

using namespace vrraster;

// Reads from m_pMetadata, which must be open. When a record fails in mid-stream, the entries read
// before it stay in the vector although the result is false.
bool CKvtDatasetRasterPlus::ReadMetadata(std::vector<CElemMetadata>& entries) {
    entries.clear();
    kvtfmt::StreamReader in(m_pMetadata);
    uint8_t head[CElemFileHeader::kSize];
    CElemFileHeader header;
    if (!in.Seek(0) || !in.Read(head, sizeof head) || !header.Read(head, sizeof head)) return false;
    // Every entry takes at least its record header.
    if (header.m_nCount < 0 || header.m_nCount > in.Remaining() / LONGLONG(CElemRecordHeader::kSize))
        return false;
    for (int32_t i = 0; i < header.m_nCount; ++i) {
        CElemMetadata entry;
        if (!in.ReadRecord(entry)) return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

// The whole stream is rewritten, as the count in the header and the entries behind it must agree.
// Setting the length first cuts off the old tail when there are fewer entries than before.
bool CKvtDatasetRasterPlus::WriteMetadata(const std::vector<CElemMetadata>& entries) {
    std::vector<uint8_t> bytes;
    CElemFileHeader(kvtfmt::kMetadataMagic, CElemFileHeader::kVersion5002003, 1,
                    static_cast<int32_t>(entries.size()))
        .Write(bytes);
    for (const CElemMetadata& entry : entries) entry.AppendRecord(bytes);
    return m_pMetadata && m_pMetadata->SetLength(LONGLONG(bytes.size())) &&
           kvtfmt::WriteAt(m_pMetadata, 0, bytes);
}

// ReadMetadata works on the member stream, so the stream is opened into m_pMetadata for this one
// read, then closed and cleared, and the raster still counts as closed. The first entry with the
// description's name counts, whatever its case. Without one, m_strDescription keeps its value and
// the result is still true if the stream was read.
bool CKvtDatasetRasterPlus::ReadLinkDescription() {
    if (IsOpen()) return true;
    CVrssFolder* folder = m_pDatasetsFolder ? m_pDatasetsFolder->GetSubFolder(m_strName) : nullptr;
    if (!IsLink() || !folder || !folder->OpenFile(kvtfmt::kMetadataStream, m_pMetadata)) {
        m_pMetadata = nullptr;
        return false;
    }
    std::vector<CElemMetadata> entries;
    const bool read = ReadMetadata(entries);
    m_pMetadata->Close();
    m_pMetadata = nullptr;
    // Runs even after a failed read, so a description that came before the damaged record is still
    // taken.
    for (const CElemMetadata& entry : entries) {
        CString name, value;
        entry.GetMetadata(name, value);
        if (name.CompareNoCase(kvtfmt::kDescriptionEntry) == 0) {
            m_strDescription = value;
            break;
        }
    }
    return read;
}

// -1 stands for a closed raster or an unreadable stream, which keeps it apart from 0 for a raster
// without entries.
long CKvtDatasetRasterPlus::GetMetadataDescCount() {
    std::vector<CElemMetadata> entries;
    if (!IsOpen() || !ReadMetadata(entries)) return -1;
    return static_cast<long>(entries.size());
}

int CKvtDatasetRasterPlus::GetMetadataDesc(long index, CString& name, CString& value) {
    std::vector<CElemMetadata> entries;
    if (!IsOpen() || index < 0 || !ReadMetadata(entries) || index >= static_cast<long>(entries.size()))
        return 0;
    entries[static_cast<size_t>(index)].GetMetadata(name, value);
    return 1;
}

// Opens a closed raster, unlike the reading methods, which refuse one. The result is 1 for
// success, not the number of the new entry.
long CKvtDatasetRasterPlus::AddMetadataDesc(CString name, CString value) {
    std::vector<CElemMetadata> entries;
    if (!CanUpdate() || !Open() || !ReadMetadata(entries)) return -1;
    CElemMetadata entry;
    entry.SetMetadata(name, value);
    entries.push_back(entry);
    if (!WriteMetadata(entries)) return -1;
    SetModifiedFlag();
    return 1;
}

// Only the file header remains, with a count of 0.
void CKvtDatasetRasterPlus::ClearMetadataDesc() {
    if (!CanUpdate() || !Open() || !WriteMetadata({})) return;
    SetModifiedFlag();
}

int CKvtDatasetRasterPlus::DeleteMetadataDesc(long index) {
    std::vector<CElemMetadata> entries;
    if (!CanUpdate() || !IsOpen() || index < 0 || !ReadMetadata(entries) ||
        index >= static_cast<long>(entries.size()))
        return 1;
    // Later entries move down by one. After entry 0 of three is deleted, the former entry 1
    // answers to 0, so a caller deleting several should go from the highest number down.
    entries.erase(entries.begin() + index);
    if (WriteMetadata(entries)) SetModifiedFlag();
    return 1;
}
