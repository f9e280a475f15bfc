/*
 * Converts numbers, texts and rectangles to and from little-endian bytes, whatever the byte order
 * of the machine. The free functions work on a raw pointer without a bounds check; ByteWriter
 * appends to a vector owned by the caller, and ByteReader walks a borrowed buffer. Reads must
 * follow the order and widths of the writes, as nothing in the bytes marks a field's type. A
 * reader's failure is sticky, so a caller can chain reads and test the result once.
 */
#pragma once
// Little-endian, fixed-width fields of the stored layouts: writers that append to a buffer and readers that
// check what is left before every read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vrbase {

// An unsigned value of n bytes (at most 8) at p.
inline uint64_t LoadLE(const uint8_t* p, int n) {
    // Each byte is widened to 64 bits before the shift, since a shift by 32 or more would be
    // undefined on a plain int. The bytes D4 C3 B2 A1 give 0xA1B2C3D4.
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
// Keeps the low n bytes of v and drops any higher bits.
inline void StoreLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(LoadLE(p, 4));
}
inline int32_t LoadI32(const uint8_t* p) {
    return static_cast<int32_t>(LoadU32(p));
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    StoreLE(p, v, 4);
}
inline void StoreI32(uint8_t* p, int32_t v) {
    StoreLE(p, static_cast<uint32_t>(v), 4);
}

class ByteWriter {
public:
    // Holds a reference, so the vector must outlive the writer; bytes already in it stay in front
    // of what is written.
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
    void U64(uint64_t v) { Put(v, 8); }
    // The bit pattern is copied with memcpy, so the value comes back exactly, and no pointer cast
    // breaks the aliasing rules.
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Put(bits, 8);
    }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Put(bits, 4);
    }
    void Bytes(const void* data, size_t n) {
        // An empty write returns before memcpy, so data may be null when n is 0.
        if (n == 0) return;
        // resize + memcpy rather than insert: GCC 12 at -O2 misreads insert's range after a clear().
        const size_t at = m_out.size();
        m_out.resize(at + n);
        std::memcpy(m_out.data() + at, data, n);
    }
    // Stored as left, top, right, bottom.
    template <class R>
    void Rect(const R& r) {
        F64(r.left);
        F64(r.top);
        F64(r.right);
        F64(r.bottom);
    }
    // int32 byte count, then the bytes.
    void Text(const std::string& s) {
        I32(static_cast<int32_t>(s.size()));
        Bytes(s.data(), s.size());
    }

private:
    void Put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& m_out;
};

// After the first failure every later read fails too.
class ByteReader {
public:
    // A null buffer counts as empty whatever size is given, so a read of one byte or more fails
    // instead of dereferencing it.
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Ok() const { return m_ok; }
    // Valid for Remaining() bytes; the pointer refers to the caller's buffer, which must still
    // exist.
    const uint8_t* Current() const { return m_data + m_pos; }

    bool U8(uint8_t& v) {
        uint64_t x;
        if (!Get(x, 1)) return false;
        v = static_cast<uint8_t>(x);
        return true;
    }
    bool U16(uint16_t& v) {
        uint64_t x;
        if (!Get(x, 2)) return false;
        v = static_cast<uint16_t>(x);
        return true;
    }
    bool U32(uint32_t& v) {
        uint64_t x;
        if (!Get(x, 4)) return false;
        v = static_cast<uint32_t>(x);
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t x;
        if (!U32(x)) return false;
        v = static_cast<int32_t>(x);
        return true;
    }
    bool F64(double& v) {
        uint64_t x;
        if (!Get(x, 8)) return false;
        std::memcpy(&v, &x, 8);
        return true;
    }
    bool F32(float& v) {
        uint32_t x;
        if (!U32(x)) return false;
        std::memcpy(&v, &x, 4);
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (!Need(n)) return false;
        if (n) std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool Skip(size_t n) {
        if (!Need(n)) return false;
        m_pos += n;
        return true;
    }
    // The next n bytes are exactly s.
    bool Match(const char* s, size_t n) {
        // A mismatch fails the reader for good, so this can't be used to try one tag and then
        // another.
        if (!Need(n) || (n && std::memcmp(m_data + m_pos, s, n) != 0)) return Fail();
        m_pos += n;
        return true;
    }
    template <class R>
    bool Rect(R& r) {
        // Stops at the first short field; fields before it have already been stored in r.
        return F64(r.left) && F64(r.top) && F64(r.right) && F64(r.bottom);
    }
    // A text of at most maxLength bytes, stored as ByteWriter::Text writes it.
    bool Text(std::string& s, size_t maxLength) {
        int32_t n;
        if (!I32(n)) return false;
        // The sign is tested before the cast, because a negative count would turn into a huge
        // size. The limit and the bytes left are checked before assign, so a corrupt count causes
        // no large allocation.
        if (n < 0 || static_cast<size_t>(n) > maxLength || !Need(static_cast<size_t>(n))) return Fail();
        s.assign(reinterpret_cast<const char*>(m_data + m_pos), static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return true;
    }
    // Public, so a caller that rejects a value it has read can put the reader in the same failed
    // state.
    bool Fail() {
        m_ok = false;
        return false;
    }

private:
    bool Need(size_t n) {
        // Compares with the bytes left instead of adding n to m_pos, a sum that could wrap. It
        // relies on m_pos never passing m_size, which holds because each advance follows this
        // check.
        if (!m_ok || n > m_size - m_pos) return Fail();
        return true;
    }
    bool Get(uint64_t& v, int n) {
        if (!Need(static_cast<size_t>(n))) return false;
        v = LoadLE(m_data + m_pos, n);
        m_pos += static_cast<size_t>(n);
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace vrbase
