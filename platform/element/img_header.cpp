/*
 * Keeps an image header as one fixed-size byte array and reads or writes its fields in place at
 * their offsets, so bytes that no setter touches stay as SetData loaded them.
 */
#include "platform/element/img_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/byte_io.h"

// Any length but kDataSize is refused, and the bytes held before stay.
bool CElemImgHeader::SetData(const uint8_t* bytes, size_t length) {
    if (length != kDataSize || !bytes) return false;
    std::memcpy(m_bytes.data(), bytes, kDataSize);
    return true;
}

int32_t CElemImgHeader::GetInt(size_t offset) const {
    vrbase::ByteReader r(m_bytes.data() + offset, offset + 4 <= kDataSize ? 4 : 0);
    int32_t v = 0;
    r.I32(v);
    return v;
}

void CElemImgHeader::SetInt(size_t offset, int32_t v) {
    if (offset + 4 > kDataSize) return;
    std::vector<uint8_t> b;
    vrbase::ByteWriter(b).I32(v);
    std::memcpy(m_bytes.data() + offset, b.data(), 4);
}

CRect2D CElemImgHeader::GetGeoBounds() const {
    vrbase::ByteReader r(m_bytes.data() + kGeoBounds, 32);
    CRect2D b;
    r.Rect(b);
    return b;
}

void CElemImgHeader::SetGeoBounds(const CRect2D& b) {
    std::vector<uint8_t> out;
    vrbase::ByteWriter(out).Rect(b);
    std::memcpy(m_bytes.data() + kGeoBounds, out.data(), 32);
}

std::string CElemImgHeader::GetLinkFile() const {
    const char* p = reinterpret_cast<const char*>(m_bytes.data() + kLinkFile);
    return std::string(p, strnlen(p, kLinkFileBytes - 1));
}

void CElemImgHeader::SetLinkFile(const std::string& name) {
    // Clearing first leaves no tail of a longer old name, and the last byte stays zero because at
    // most kLinkFileBytes - 1 bytes are copied; a longer name is cut.
    std::memset(m_bytes.data() + kLinkFile, 0, kLinkFileBytes);
    std::memcpy(m_bytes.data() + kLinkFile, name.data(), std::min(name.size(), kLinkFileBytes - 1));
}
