// The block encodings of encoded rasters, all on deflate (docs/raster-format.md has their byte layouts).
#include <algorithm>
#include <cstring>

#include "platform/engine/dataset_raster.h"
#include <zlib.h>

namespace {

// Fast deflate: blocks are encoded each time they are written.
constexpr int kDeflateLevel = 1;

// The zlib streams are made once a thread and reset for each block: making one costs more than a small block.
class Deflater {
public:
    Deflater() { m_ok = deflateInit2(&m_z, kDeflateLevel, Z_DEFLATED, 15, 8, kStrategy) == Z_OK; }
    ~Deflater() {
        if (m_ok) deflateEnd(&m_z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    uLong Bound(uLong n) { return m_ok ? deflateBound(&m_z, n) : compressBound(n); }
    // The packed length, or 0 when it does not fit in capacity.
    size_t Pack(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
        if (!m_ok || deflateReset(&m_z) != Z_OK) return 0;
        m_z.next_in = const_cast<Bytef*>(in);
        m_z.avail_in = static_cast<uInt>(n);
        m_z.next_out = out;
        m_z.avail_out = static_cast<uInt>(capacity);
        return deflate(&m_z, Z_FINISH) == Z_STREAM_END ? capacity - m_z.avail_out : 0;
    }

private:
    // Runs and literals only: as small as full matching on filtered pixels, and much faster.
    static constexpr int kStrategy = Z_RLE;
    z_stream m_z{};
    bool m_ok = false;
};

class Inflater {
public:
    Inflater() { m_ok = inflateInit(&m_z) == Z_OK; }
    ~Inflater() {
        if (m_ok) inflateEnd(&m_z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // True when the n bytes inflate to exactly capacity bytes and end there.
    bool UnpackExactly(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
        if (!m_ok || inflateReset(&m_z) != Z_OK) return false;
        m_z.next_in = const_cast<Bytef*>(in);
        m_z.avail_in = static_cast<uInt>(n);
        m_z.next_out = out;
        m_z.avail_out = static_cast<uInt>(capacity);
        return inflate(&m_z, Z_FINISH) == Z_STREAM_END && m_z.avail_out == 0 && m_z.avail_in == 0;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

Deflater& ThreadDeflater() {
    thread_local Deflater d;
    return d;
}

Inflater& ThreadInflater() {
    thread_local Inflater i;
    return i;
}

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
    return static_cast<size_t>(std::max(CGeoImgBlock::PixelBytes(format), 1));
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
    // Only an encoding shorter than the pixels is kept.
    Deflater& deflater = ThreadDeflater();
    m_EncodeBuffer.resize(deflater.Bound(bytes));
    const size_t packed = deflater.Pack(source, bytes, m_EncodeBuffer.data(), m_EncodeBuffer.size());
    if (packed == 0 || packed >= bytes) {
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
    if (!ThreadInflater().UnpackExactly(bytes, length, plain.data(), want)) return false;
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
