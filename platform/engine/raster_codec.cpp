// The block encodings of encoded rasters, all on deflate (docs/raster-format.md has their byte layouts).
#include <algorithm>
#include <cstring>

#include "platform/engine/dataset_raster.h"
#include "platform/toolkit/zip.h"

namespace {

// Fast deflate: blocks are encoded each time they are written.
constexpr int kDeflateLevel = 1;

enum class Filter { kNone, kPlanes, kPlanesDelta };

Filter FilterOf(int32_t encoding) {
    switch (encoding) {
        case CElemDataEnc::encBlock8:
        case CElemDataEnc::encBlock9:
            return Filter::kPlanesDelta;
        case CElemDataEnc::encBlock11:
            return Filter::kNone;
        default:
            return Filter::kPlanes;  // 7, and the zipped option with any other code
    }
}

// Bytes of one sample; the bit formats are taken byte by byte.
size_t SampleBytes(int32_t format) {
    switch (format) {
        case IPF_TBYTE:
            return 2;
        case IPF_RGB:
            return 3;
        case IPF_RGBA:
        case IPF_LONG:
        case IPF_FLOAT:
            return 4;
        case IPF_LONGLONG:
        case IPF_DOUBLE:
            return 8;
        default:
            return 1;
    }
}

// Byte j of every sample goes to plane j; with delta each plane holds, line by line, the difference of each
// byte to the one before it in the same line.
void Forward(const uint8_t* in, uint8_t* out, size_t bytes, size_t n, size_t lineBytes, bool delta) {
    const size_t samples = bytes / n;
    const size_t perLine = lineBytes / n;
    for (size_t j = 0; j < n; ++j) {
        uint8_t* plane = out + j * samples;
        for (size_t i = 0; i < samples; ++i) plane[i] = in[i * n + j];
        if (!delta || perLine == 0) continue;
        for (size_t start = 0; start < samples; start += perLine)
            for (size_t i = std::min(start + perLine, samples) - 1; i > start; --i)
                plane[i] = static_cast<uint8_t>(plane[i] - plane[i - 1]);
    }
    std::memcpy(out + samples * n, in + samples * n, bytes - samples * n);
}

void Inverse(uint8_t* planes, uint8_t* out, size_t bytes, size_t n, size_t lineBytes, bool delta) {
    const size_t samples = bytes / n;
    const size_t perLine = lineBytes / n;
    for (size_t j = 0; j < n; ++j) {
        uint8_t* plane = planes + j * samples;
        if (delta && perLine)
            for (size_t start = 0; start < samples; start += perLine)
                for (size_t i = start + 1; i < std::min(start + perLine, samples); ++i)
                    plane[i] = static_cast<uint8_t>(plane[i] + plane[i - 1]);
        for (size_t i = 0; i < samples; ++i) out[i * n + j] = plane[i];
    }
    std::memcpy(out + samples * n, planes + samples * n, bytes - samples * n);
}

}  // namespace

int CDatasetRaster::EncodeBlock(const CGeoImgBlock& block) {
    m_EncodeBuffer.clear();
    const size_t bytes = block.GetDataSize();
    if (!IsEncoded() || bytes == 0 || bytes > CGeoImgBlock::kMaxBytes) return 0;
    const Filter filter = FilterOf(m_DatasetInfo.GetEncType());
    const size_t n = SampleBytes(GetPixelFormat());
    const size_t lineBytes = static_cast<size_t>(std::max(block.GetBlockInfo().nBytesPerLine, 0));
    const uint8_t* source = block.GetPixels();
    std::vector<uint8_t> filtered;
    if (filter == Filter::kPlanesDelta || (filter == Filter::kPlanes && n > 1)) {
        filtered.resize(bytes);
        Forward(source, filtered.data(), bytes, n, lineBytes, filter == Filter::kPlanesDelta);
        source = filtered.data();
    }
    uint32_t packed = CVrZip::Bound(static_cast<uint32_t>(bytes));
    m_EncodeBuffer.resize(packed);
    if (!CVrZip::Zip(source, static_cast<uint32_t>(bytes), m_EncodeBuffer.data(), packed, kDeflateLevel) ||
        packed >= bytes) {
        m_EncodeBuffer.clear();
        return 0;
    }
    m_EncodeBuffer.resize(packed);
    return static_cast<int>(packed);
}

bool CDatasetRaster::DecodeBlock(CGeoImgBlock& block, const uint8_t* bytes, size_t length) {
    const size_t want = static_cast<size_t>(std::max(GetBlockBytes(), 0));
    if (!IsEncoded() || want == 0 || !bytes || length == 0 || length > UINT32_MAX) return false;
    std::vector<uint8_t> plain(want);
    uint32_t unpacked = static_cast<uint32_t>(want);
    if (!CVrZip::UnZip(bytes, static_cast<uint32_t>(length), plain.data(), unpacked) || unpacked != want)
        return false;
    if (!block.SetData(nullptr, want)) return false;
    const Filter filter = FilterOf(m_DatasetInfo.GetEncType());
    const size_t n = SampleBytes(GetPixelFormat());
    const int32_t side = GetBlockSize();
    const size_t lineBytes = side > 0 ? want / static_cast<size_t>(side) : 0;
    if (filter == Filter::kNone || (filter == Filter::kPlanes && n == 1)) {
        std::memcpy(block.GetPixels(), plain.data(), want);
    } else {
        Inverse(plain.data(), block.GetPixels(), want, n, lineBytes, filter == Filter::kPlanesDelta);
    }
    return true;
}
