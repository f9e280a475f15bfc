/*
 * Builds and reads whole records around the virtual type, size and payload methods that subclasses
 * supply; GetDataSize must equal what AppendData writes, because the header with the size goes out
 * first.
 */
#include "platform/element/element.h"

CElemRecordHeader CElement::GetRecordHeader() const {
    return CElemRecordHeader(-1, GetType(), 0, static_cast<uint32_t>(GetDataSize()));
}

std::vector<uint8_t> CElement::GetData() const {
    std::vector<uint8_t> out;
    out.reserve(GetDataSize());
    AppendData(out);
    return out;
}

void CElement::AppendRecord(std::vector<uint8_t>& out) const {
    GetRecordHeader().Write(out);
    AppendData(out);
}

bool CElement::ReadRecord(const uint8_t* bytes, size_t length, size_t* used) {
    CElemRecordHeader header;
    if (!header.Read(bytes, length) || header.m_nType != GetType()) return false;
    if (!SetData(bytes + CElemRecordHeader::kSize, header.m_nSize)) return false;
    // Lets a caller step on to the next record; left untouched on failure.
    if (used) *used = CElemRecordHeader::kSize + header.m_nSize;
    return true;
}
