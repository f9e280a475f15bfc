/*
 * Values are taken apart and put together by shifts, so the stored bytes do not depend on the
 * machine's byte order. The writer appends to a vector it does not own, and the reader walks over
 * borrowed memory; both must outlive their user.
 */
#pragma once
// Little-endian, fixed-width writing and bounds-checked reading of the trees' stored forms.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vrss {

class LeWriter {
public:
    explicit LeWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U32(uint32_t v) {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F64(double d) {
        uint64_t v;
        // Copies the bit pattern, so NaNs and negative zero are stored as they are.
        std::memcpy(&v, &d, 8);
        for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Raw(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) m_out.push_back(static_cast<uint8_t>(s[i]));
    }

private:
    std::vector<uint8_t>& m_out;
};

// Every read checks what is left; after the first short read all reads fail.
class LeReader {
public:
    LeReader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    size_t Left() const { return m_left; }
    bool U32(uint32_t& v) {
        if (m_left < 4) return Fail();
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_p[i]) << (8 * i);
        Skip(4);
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool F64(double& d) {
        if (m_left < 8) return Fail();
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(m_p[i]) << (8 * i);
        std::memcpy(&d, &v, 8);
        Skip(8);
        return true;
    }
    bool Match(const char* s, size_t n) {
        if (m_left < n || std::memcmp(m_p, s, n) != 0) return Fail();
        Skip(n);
        return true;
    }

private:
    bool Fail() {
        // Left() is 0 after a failure as well, so it proves that the data was used up only if all
        // reads succeeded.
        m_left = 0;
        return false;
    }
    // The caller has checked n against m_left; a larger n would wrap the unsigned count.
    void Skip(size_t n) { m_p += n, m_left -= n; }
    const uint8_t* m_p;
    size_t m_left;
};

}  // namespace vrss
