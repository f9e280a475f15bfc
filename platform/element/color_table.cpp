/*
 * Converts the palette to and from bytes, four per entry.
 */
#include "platform/element/color_table.h"

void CElemColorTable::AppendData(std::vector<uint8_t>& out) const {
    for (const tagPALETTEENTRY& e : m_entries)
        out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
}

bool CElemColorTable::SetData(const uint8_t* bytes, size_t length) {
    // A null pointer is accepted with length 0 and empties the table; 6 bytes are refused, as 6 %
    // 4 is 2.
    if (length % 4 || (length && !bytes)) return false;
    std::vector<tagPALETTEENTRY> entries(length / 4);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    m_entries = std::move(entries);
    return true;
}
