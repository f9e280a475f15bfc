#include "kvt/format/stream_io.h"

#include "platform/base/byte_io.h"

namespace kvtfmt {

namespace {

bool WriteAll(CVrssFile& file, const std::vector<uint8_t>& bytes) {
    return file.Write(bytes.data(), UINT(bytes.size())) == bytes.size();
}

}  // namespace

bool StreamReader::Seek(LONGLONG position) {
    return m_stream && m_stream->Seek(position, CVrssFile::begin) == position;
}

LONGLONG StreamReader::Remaining() const {
    return m_stream ? m_stream->GetLength() - m_stream->GetPosition() : 0;
}

bool StreamReader::Read(void* buffer, size_t count) {
    if (!m_stream || LONGLONG(count) > Remaining()) return false;
    return count == 0 || m_stream->Read(buffer, static_cast<UINT>(count)) == count;
}

bool StreamReader::ReadInt(int32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = vrbase::LoadI32(b);
    return true;
}

bool StreamReader::ReadFileHeader(CElemFileHeader& header) {
    uint8_t b[CElemFileHeader::kSize];
    return Read(b, sizeof b) && header.Read(b, sizeof b);
}

bool StreamReader::ReadFileHeader(CElemFileHeader& header, const char* magic) {
    return ReadFileHeader(header) && header.HasMagic(magic);
}

bool StreamReader::ReadHeader(CElemRecordHeader& header) {
    uint8_t bytes[CElemRecordHeader::kSize];
    if (!Read(bytes, sizeof bytes)) return false;
    const LONGLONG after = Remaining();
    return header.ReadHeader(bytes, after > 0 ? static_cast<uint64_t>(after) : 0);
}

bool StreamReader::ReadRecord(CElemRecordHeader& header, std::vector<uint8_t>& payload) {
    if (!ReadHeader(header)) return false;
    payload.resize(header.m_nSize);
    return Read(payload.data(), payload.size());
}

bool StreamReader::ReadRecord(int32_t type, std::vector<uint8_t>& payload) {
    CElemRecordHeader header;
    if (!ReadHeader(header) || header.m_nType != type) return false;
    payload.resize(header.m_nSize);
    return Read(payload.data(), payload.size());
}

bool StreamReader::ReadRecord(CElement& element) {
    std::vector<uint8_t> payload;
    return ReadRecord(element.GetType(), payload) && element.SetData(payload.data(), payload.size());
}

bool StreamReader::SkipRecord() {
    CElemRecordHeader header;
    return ReadHeader(header) && m_stream->Seek(header.m_nSize, CVrssFile::current) >= 0;
}

bool WriteFileHeader(CVrssFile& file, const CElemFileHeader& header) {
    std::vector<uint8_t> out;
    header.Write(out);
    return WriteAll(file, out);
}

bool WriteElement(CVrssFile& file, const CElement& element) {
    std::vector<uint8_t> out;
    element.AppendRecord(out);
    return WriteAll(file, out);
}

bool WriteRecord(CVrssFile& file, int32_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    CElemRecordHeader(-1, type, 0, uint32_t(payload.size())).Write(out);
    out.insert(out.end(), payload.begin(), payload.end());
    return WriteAll(file, out);
}

bool WriteI32(CVrssFile& file, int32_t value) {
    uint8_t b[4];
    vrbase::StoreI32(b, value);
    return file.Write(b, 4) == 4;
}

bool WriteAt(CVrssFile* stream, LONGLONG position, const std::vector<uint8_t>& bytes) {
    return WriteAt(stream, position, bytes.data(), bytes.size());
}

bool WriteAt(CVrssFile* stream, LONGLONG position, const uint8_t* bytes, size_t count) {
    if (!stream || count > UINT32_MAX || stream->Seek(position, CVrssFile::begin) != position) return false;
    const UINT n = static_cast<UINT>(count);
    return n == 0 || stream->Write(bytes, n) == n;
}

}  // namespace kvtfmt
