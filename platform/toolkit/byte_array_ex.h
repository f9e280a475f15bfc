#pragma once
// A growable byte array; texts are added length-prefixed (int32 little-endian byte count, then the bytes).
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/cstring.h"

class CVrByteArrayEx {
public:
    int GetSize() const { return static_cast<int>(m_bytes.size()); }
    void SetSize(int size) { m_bytes.resize(size > 0 ? static_cast<size_t>(size) : 0); }
    void RemoveAll() { m_bytes.clear(); }
    uint8_t* GetData() { return m_bytes.data(); }
    const uint8_t* GetData() const { return m_bytes.data(); }
    uint8_t GetAt(int i) const { return m_bytes.at(static_cast<size_t>(i)); }
    void Add(uint8_t b) { m_bytes.push_back(b); }
    void Append(const void* data, size_t n);
    void Append(std::span<const uint8_t> data) { Append(data.data(), data.size()); }

    // Appends a length-prefixed text; answers the position it starts at.
    int Add(const CString& text);
    // Reads the length-prefixed text at position; advances position past it. False (text empty, position
    // unchanged) when the prefix or the text runs past the end.
    bool GetStringAt(int& position, CString& text) const;
    // The text at position, or empty when it does not hold up.
    CString GetStringAt(int position) const;

    std::span<const uint8_t> bytes() const { return m_bytes; }
    std::vector<uint8_t>& vector() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};
