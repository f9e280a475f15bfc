/*
 * Writes and reads the two fixed 16-byte headers field by field, so the stored form does not
 * depend on how the compiler lays out the classes. Both readers fill local variables first and
 * assign the members only once everything has passed.
 */
#include "platform/element/headers.h"

#include <cstring>

#include "platform/base/byte_io.h"

CElemFileHeader::CElemFileHeader(const char* magic, int32_t version, int32_t kind, int32_t count)
    : m_nVersion(version), m_nKind(kind), m_nCount(count) {
    SetMagic(magic);
}

void CElemFileHeader::SetMagic(const char* magic) {
    std::memset(m_szMagic, 0, 4);
    // Stops at the terminator or after four letters; a shorter magic keeps zeros behind it, and
    // null gives four zeros.
    for (int i = 0; magic && i < 4 && magic[i]; ++i) m_szMagic[i] = magic[i];
}

bool CElemFileHeader::HasMagic(const char* magic) const {
    // Goes through SetMagic so that a short argument is padded the same way before the comparison.
    CElemFileHeader other;
    other.SetMagic(magic);
    return std::memcmp(m_szMagic, other.m_szMagic, 4) == 0;
}

void CElemFileHeader::Write(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.Bytes(m_szMagic, 4);
    w.I32(m_nVersion);
    w.I32(m_nKind);
    w.I32(m_nCount);
}

bool CElemFileHeader::Read(const uint8_t* bytes, size_t length) {
    vrbase::ByteReader r(bytes, length);
    char magic[4];
    int32_t version, kind, count;
    if (!r.Bytes(magic, 4) || !r.I32(version) || !r.I32(kind) || !r.I32(count)) return false;
    std::memcpy(m_szMagic, magic, 4);
    m_nVersion = version;
    m_nKind = kind;
    m_nCount = count;
    return true;
}

void CElemRecordHeader::Write(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.I32(m_nID);
    w.I32(m_nType);
    w.U32(m_nFlags);
    w.U32(m_nSize);
}

bool CElemRecordHeader::Read(const uint8_t* bytes, size_t length) {
    if (!bytes || length < kSize) return false;
    // The subtraction cannot wrap, as shorter input was turned away above.
    return ReadHeader(bytes, length - kSize);
}

bool CElemRecordHeader::ReadHeader(const uint8_t* bytes16, uint64_t bytesAfter) {
    vrbase::ByteReader r(bytes16, kSize);
    int32_t id, type;
    uint32_t flags, size;
    if (!r.I32(id) || !r.I32(type) || !r.U32(flags) || !r.U32(size)) return false;
    // A payload of exactly bytesAfter is allowed; one byte more is refused.
    if (size > kMaxSize || size > bytesAfter) return false;
    m_nID = id;
    m_nType = type;
    m_nFlags = flags;
    m_nSize = size;
    return true;
}
