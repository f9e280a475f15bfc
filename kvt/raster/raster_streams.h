#pragma once
// Reading and writing the raster streams: a checked reader over a stream, whole-buffer writes, and the
// block layout that a pixel format, size and block side make.
#include <cstdint>
#include <vector>

#include "platform/element/element.h"
#include "platform/storage/stream.h"

namespace vrraster {

constexpr int32_t kMaxLinkPasswordBytes = 4096;

// Reads from a stream; every read checks what the stream holds.
class StreamReader {
public:
    explicit StreamReader(CVrssFile* stream) : m_stream(stream) {}

    bool Seek(LONGLONG position);
    LONGLONG Position() const { return m_stream ? m_stream->GetPosition() : 0; }
    LONGLONG Remaining() const;
    bool Read(void* buffer, size_t count);
    bool ReadInt(int32_t& v);
    // A record header whose size fits in what follows it.
    bool ReadHeader(CElemRecordHeader& header);
    // A record of the element's type, its payload taken by the element.
    bool ReadRecord(CElement& element);

private:
    CVrssFile* m_stream;
};

// Writes all of bytes at position.
bool WriteAt(CVrssFile* stream, LONGLONG position, const std::vector<uint8_t>& bytes);
// Writes the count bytes at position.
bool WriteAt(CVrssFile* stream, LONGLONG position, const uint8_t* bytes, size_t count);

// The block layout of a raster; valid only when every size fits the stored fields.
struct RasterLayout {
    bool valid = false;
    int32_t rowBytes = 0;
    int32_t blockBytes = 0;
    int32_t columnBlocks = 0;
    int32_t rowBlocks = 0;

    static RasterLayout Of(int32_t pixelFormat, int64_t width, int64_t height, int64_t side);
    int64_t Blocks() const { return int64_t(columnBlocks) * rowBlocks; }
    int64_t IndexBytes() const { return 16 + 4 * Blocks(); }
    int64_t PlainGeometryBytes() const { return 16 + Blocks() * (int64_t(blockBytes) + 48); }
};

}  // namespace vrraster
