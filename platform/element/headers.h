#pragma once
// The two 16-byte headers of the store: the stream file header at the start of a stream, and the record
// header in front of every record. Both little-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

class CElemFileHeader {
public:
    static constexpr size_t kSize = 16;
    static constexpr int32_t kVersion5002003 = 5002003;  // 0x4C5313
    static constexpr int32_t kDefaultVersion = 5000000;

    char m_szMagic[4] = {0, 0, 0, 0};
    int32_t m_nVersion = kDefaultVersion;
    int32_t m_nKind = 1;
    int32_t m_nCount = 0;

    CElemFileHeader() = default;
    // magic: four letters, stored in this order ("VrDI" is V, r, D, I).
    CElemFileHeader(const char* magic, int32_t version, int32_t kind, int32_t count = 0);

    void SetMagic(const char* magic);
    bool HasMagic(const char* magic) const;

    void Write(std::vector<uint8_t>& out) const;
    // False when fewer than 16 bytes are given; the header is then unchanged.
    bool Read(const uint8_t* bytes, size_t length);
};

class CElemRecordHeader {
public:
    static constexpr size_t kSize = 16;
    static constexpr uint32_t kMaxSize = 0x2FFFFFFF;

    // Flags of geometry records.
    static constexpr uint32_t kSuperseded = 0x01;
    static constexpr uint32_t kBounds = 0x08;
    static constexpr uint32_t kZipped = 0x20;
    static constexpr uint32_t kCoded = 0x100;

    int32_t m_nID = -1;
    int32_t m_nType = 0;
    uint32_t m_nFlags = 0;
    uint32_t m_nSize = 0;

    CElemRecordHeader() = default;
    CElemRecordHeader(int32_t id, int32_t type, uint32_t flags, uint32_t size)
        : m_nID(id), m_nType(type), m_nFlags(flags), m_nSize(size) {}

    void Write(std::vector<uint8_t>& out) const;
    // Reads the 16 bytes at bytes[0..16); length counts every byte available from there, the header
    // included. False (header unchanged) on a short read, a size above kMaxSize, or a size beyond what
    // follows the header.
    bool Read(const uint8_t* bytes, size_t length);
    // For a header read from a stream: bytesAfter is what the stream holds after the 16 bytes.
    bool ReadHeader(const uint8_t* bytes16, uint64_t bytesAfter);

    bool operator==(const CElemRecordHeader&) const = default;
};
