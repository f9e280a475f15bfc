/*
 * Stores a metadata item as two texts, name then value; reading fills locals first, so a failed
 * read or leftover bytes leave the old item unchanged.
 */
#include "platform/element/metadata.h"

#include "platform/base/byte_io.h"

void CElemMetadata::AppendData(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.Text(m_name.str());
    w.Text(m_value.str());
}

bool CElemMetadata::SetData(const uint8_t* bytes, size_t length) {
    vrbase::ByteReader r(bytes, length);
    std::string name, value;
    if (!r.Text(name, length) || !r.Text(value, length) || r.Remaining() != 0) return false;
    m_name = CString(std::move(name));
    m_value = CString(std::move(value));
    return true;
}
