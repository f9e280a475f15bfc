/*
 * Turns the record's two fields into bytes and back, holding the verifier to kMaxVerifier both
 * when it is set and when it is read.
 */
#include "platform/element/datasource_info.h"

#include "platform/base/byte_io.h"

void CElemDataSourceInfo::AppendData(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.I32(m_nVersion);
    w.Text(m_verifier);
}

bool CElemDataSourceInfo::SetData(const uint8_t* bytes, size_t length) {
    vrbase::ByteReader r(bytes, length);
    int32_t version;
    std::string verifier;
    // Bytes left over after the text count as failure, and both fields then keep their values.
    if (!r.I32(version) || !r.Text(verifier, kMaxVerifier) || r.Remaining() != 0) return false;
    m_nVersion = version;
    m_verifier = std::move(verifier);
    return true;
}

bool CElemDataSourceInfo::SetPasswordVerifier(const std::string& verifier) {
    if (verifier.size() > kMaxVerifier) return false;
    m_verifier = verifier;
    return true;
}
