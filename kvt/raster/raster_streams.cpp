#include "kvt/raster/raster_streams.h"

#include <limits>

#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/base/byte_io.h"
#include "platform/element/img_block.h"

namespace vrraster {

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

bool StreamReader::ReadHeader(CElemRecordHeader& header) {
    uint8_t bytes[CElemRecordHeader::kSize];
    if (!Read(bytes, sizeof bytes)) return false;
    return header.ReadHeader(bytes, static_cast<uint64_t>(Remaining()));
}

bool StreamReader::ReadRecord(CElement& element) {
    CElemRecordHeader header;
    if (!ReadHeader(header) || header.m_nType != element.GetType()) return false;
    std::vector<uint8_t> payload(header.m_nSize);
    return Read(payload.data(), payload.size()) && element.SetData(payload.data(), payload.size());
}

bool WriteAt(CVrssFile* stream, LONGLONG position, const std::vector<uint8_t>& bytes) {
    return WriteAt(stream, position, bytes.data(), bytes.size());
}

bool WriteAt(CVrssFile* stream, LONGLONG position, const uint8_t* bytes, size_t count) {
    if (!stream || count > UINT32_MAX || stream->Seek(position, CVrssFile::begin) != position) return false;
    const UINT n = static_cast<UINT>(count);
    return n == 0 || stream->Write(bytes, n) == n;
}

RasterLayout RasterLayout::Of(int32_t pixelFormat, int64_t width, int64_t height, int64_t side) {
    RasterLayout layout;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t blockBytes = CKvtDatasetRasterPlus::BlockBytesOf(pixelFormat, side);
    if (width <= 0 || height <= 0 || width > kMax || height > kMax || blockBytes <= 0) return layout;
    const int64_t rowBytes = CGeoImgBlock::LineBytes(pixelFormat, static_cast<int32_t>(width));
    const int64_t columns = (width + side - 1) / side;
    const int64_t rows = (height + side - 1) / side;
    // The index of every block must fit one stream.
    if (rowBytes > kMax || columns * rows > (CKvtDatasetRasterPlus::kMaxStreamBytes - 16) / 4) return layout;
    layout.valid = true;
    layout.rowBytes = static_cast<int32_t>(rowBytes);
    layout.blockBytes = static_cast<int32_t>(blockBytes);
    layout.columnBlocks = static_cast<int32_t>(columns);
    layout.rowBlocks = static_cast<int32_t>(rows);
    return layout;
}

}  // namespace vrraster
