/*
 * Packs texts into one byte buffer and reads them back by position. Add returns the start that
 * GetStringAt later takes; these positions are ints, so Append caps the total size at the largest
 * int.
 */
#include "platform/toolkit/byte_array_ex.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/base/byte_io.h"

void CVrByteArrayEx::Append(const void* data, size_t n) {
    if (!n) return;
    // Subtracting from the limit, instead of adding n to the size, keeps a huge n from wrapping
    // round the test.
    if (n > static_cast<size_t>(std::numeric_limits<int>::max()) - m_bytes.size())
        throw std::length_error("byte array over 2 GB");
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
}

int CVrByteArrayEx::Add(const CString& text) {
    int position = GetSize();
    uint32_t n = static_cast<uint32_t>(text.GetLength());
    const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    Append(prefix, sizeof prefix);
    Append(text.c_str(), n);
    return position;
}

bool CVrByteArrayEx::GetStringAt(int& position, CString& text) const {
    text.Empty();
    if (position < 0) return false;
    size_t pos = static_cast<size_t>(position);
    if (pos > m_bytes.size() || m_bytes.size() - pos < 4) return false;
    const uint8_t* p = m_bytes.data() + pos;
    const uint32_t n = vrbase::LoadU32(p);
    // The check above leaves at least four bytes, so this subtraction cannot wrap. A 3-byte text
    // at 10 moves position to 17.
    if (n > m_bytes.size() - pos - 4) return false;
    text = CString(reinterpret_cast<const char*>(p + 4), static_cast<int>(n));
    position = static_cast<int>(pos + 4 + n);
    return true;
}

CString CVrByteArrayEx::GetStringAt(int position) const {
    CString text;
    GetStringAt(position, text);
    return text;
}
