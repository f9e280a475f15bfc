#pragma once
// The one reader and writer of the pair's streams: file headers (magic checked where the caller names one),
// records (a header whose size fits what the stream holds after it, then the payload; the type checked
// where the caller expects one) and plain int32 fields, each at the stream's position.
#include <cstdint>
#include <vector>

#include "platform/element/element.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"

namespace kvtfmt {

// Reads from a stream; every read checks what the stream holds before it reads.
class StreamReader {
public:
    explicit StreamReader(CVrssFile* stream) : m_stream(stream) {}

    [[nodiscard]] bool Seek(LONGLONG position);
    LONGLONG Position() const { return m_stream ? m_stream->GetPosition() : 0; }
    LONGLONG Remaining() const;
    [[nodiscard]] bool Read(void* buffer, size_t count);
    [[nodiscard]] bool ReadInt(int32_t& v);
    [[nodiscard]] bool ReadFileHeader(CElemFileHeader& header);
    // A file header with this magic.
    [[nodiscard]] bool ReadFileHeader(CElemFileHeader& header, const char* magic);
    // A record header whose size fits in what follows it.
    [[nodiscard]] bool ReadHeader(CElemRecordHeader& header);
    // A record of any type, its payload whole.
    [[nodiscard]] bool ReadRecord(CElemRecordHeader& header, std::vector<uint8_t>& payload);
    // A record of this type.
    [[nodiscard]] bool ReadRecord(int32_t type, std::vector<uint8_t>& payload);
    // A record of the element's type, its payload taken by the element.
    [[nodiscard]] bool ReadRecord(CElement& element);
    // Moves past a record whose header holds up.
    [[nodiscard]] bool SkipRecord();

private:
    CVrssFile* m_stream;
};

[[nodiscard]] bool WriteFileHeader(CVrssFile& file, const CElemFileHeader& header);
// The record header and payload of an element.
[[nodiscard]] bool WriteElement(CVrssFile& file, const CElement& element);
// A record of the type with the payload.
[[nodiscard]] bool WriteRecord(CVrssFile& file, int32_t type, const std::vector<uint8_t>& payload);
[[nodiscard]] bool WriteI32(CVrssFile& file, int32_t value);
// All of bytes at position.
[[nodiscard]] bool WriteAt(CVrssFile* stream, LONGLONG position, const std::vector<uint8_t>& bytes);
[[nodiscard]] bool WriteAt(CVrssFile* stream, LONGLONG position, const uint8_t* bytes, size_t count);

// The readers above over the stream at its position, for callers that read one thing.
[[nodiscard]] inline bool ReadFileHeader(CVrssFile& file, CElemFileHeader& header) {
    return StreamReader(&file).ReadFileHeader(header);
}
[[nodiscard]] inline bool ReadRecord(CVrssFile& file, CElemRecordHeader& header,
                                     std::vector<uint8_t>& payload) {
    return StreamReader(&file).ReadRecord(header, payload);
}
[[nodiscard]] inline bool SkipRecord(CVrssFile& file) {
    return StreamReader(&file).SkipRecord();
}
[[nodiscard]] inline bool ReadI32(CVrssFile& file, int32_t& value) {
    return StreamReader(&file).ReadInt(value);
}

}  // namespace kvtfmt
