// The block encodings of encoded rasters, all on deflate (docs/raster-format.md has their byte layouts).
// zlib deflates them; libdeflate inflates them, whole blocks at once, at about twice zlib's speed.
#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/engine/dataset_raster.h"
#include "platform/engine/work_crew.h"

using vrengine::WorkCrew;

namespace {

// Fast deflate: blocks are encoded each time they are written.
constexpr int kDeflateLevel = 1;

// Pieces of a block deflated apart on the work crew are no smaller than this: a thread's hand-over costs
// about what deflating a few KiB does.
constexpr size_t kMinPieceBytes = size_t(16) << 10;

// The zlib streams are made once a thread and reset for each block: making one costs more than a small block.
class Deflater {
public:
    // windowBits 15: a zlib stream; -15: raw deflate, for a piece of one.
    explicit Deflater(int windowBits) {
        m_ok = deflateInit2(&m_z, kDeflateLevel, Z_DEFLATED, windowBits, 8, kStrategy) == Z_OK;
    }
    ~Deflater() {
        if (m_ok) deflateEnd(&m_z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    uLong Bound(uLong n) { return m_ok ? deflateBound(&m_z, n) : compressBound(n); }
    // The packed length, or 0 when it does not fit in capacity. Z_FINISH ends the stream; Z_SYNC_FLUSH
    // ends the bytes on a byte boundary with the stream still open, so that another piece can follow.
    size_t Pack(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, int flush = Z_FINISH) {
        if (!m_ok || deflateReset(&m_z) != Z_OK) return 0;
        m_z.next_in = const_cast<Bytef*>(in);
        m_z.avail_in = static_cast<uInt>(n);
        m_z.next_out = out;
        m_z.avail_out = static_cast<uInt>(capacity);
        const int rc = deflate(&m_z, flush);
        const bool done =
            flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK && m_z.avail_in == 0 && m_z.avail_out > 0;
        return done ? capacity - m_z.avail_out : 0;
    }

private:
    // Runs and literals only: as small as full matching on filtered pixels, and much faster.
    static constexpr int kStrategy = Z_RLE;
    z_stream m_z{};
    bool m_ok = false;
};

class Inflater {
public:
    Inflater() : m_d(libdeflate_alloc_decompressor()) {}
    ~Inflater() {
        if (m_d) libdeflate_free_decompressor(m_d);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // True when the n bytes are one zlib stream, its checksum right, of exactly capacity bytes, ending
    // at the last of them.
    bool UnpackExactly(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
        size_t used = 0, made = 0;
        return m_d &&
               libdeflate_zlib_decompress_ex(m_d, in, n, out, capacity, &used, &made) == LIBDEFLATE_SUCCESS &&
               used == n && made == capacity;
    }

private:
    libdeflate_decompressor* m_d;
};

Deflater& ThreadDeflater() {
    thread_local Deflater d(15);
    return d;
}

Deflater& ThreadPieceDeflater() {
    thread_local Deflater d(-15);
    return d;
}

struct Piece {
    const uint8_t* in = nullptr;
    size_t n = 0;
    std::vector<uint8_t> out;
    size_t packed = 0;
    uLong adler = 1;
};

// The zlib stream of the n bytes, deflated in pieces on the work crew, into out; 0 when it does not pack.
// Every piece but the last ends on a byte boundary with the stream open, so the pieces join into one deflate
// stream, which any inflater reads as if it had been made in one go; the zlib header and the Adler-32 of the
// whole, combined from the pieces', go around them.
size_t PackInPieces(const uint8_t* in, size_t n, size_t pieces, std::vector<uint8_t>& out) {
    // The caller's own, named by reference: inside the jobs the name alone would be each helper's.
    thread_local std::vector<Piece> callerParts;
    std::vector<Piece>& parts = callerParts;
    parts.resize(pieces);
    const size_t each = n / pieces;
    for (size_t i = 0; i < pieces; ++i) {
        Piece& p = parts[i];
        p.in = in + i * each;
        p.n = i + 1 == pieces ? n - i * each : each;
        // A sync flush adds an empty stored block to what a whole stream can take.
        p.out.resize(ThreadPieceDeflater().Bound(p.n) + 16);
        p.packed = 0;
    }
    WorkCrew::Get().Run(pieces, [&](size_t i) {
        Piece& p = parts[i];
        p.adler = adler32_z(1, p.in, p.n);
        p.packed = ThreadPieceDeflater().Pack(p.in, p.n, p.out.data(), p.out.size(),
                                              i + 1 == pieces ? Z_FINISH : Z_SYNC_FLUSH);
    });
    // The header of a zlib stream of level 1 with a 32 KiB window, as deflate writes it.
    out.assign({0x78, 0x01});
    uLong adler = 1;
    for (const Piece& p : parts) {
        if (p.packed == 0) return 0;
        out.insert(out.end(), p.out.begin(), p.out.begin() + static_cast<std::ptrdiff_t>(p.packed));
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.n));
    }
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
    return out.size();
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
// byte to the one before it in the same line (the first byte of a line kept). in and out do not overlap.
// kN is the sample size when known at compile time (0: n).
template <size_t kN>
void ForwardOf(const uint8_t* in, uint8_t* out, size_t bytes, size_t sampleBytes, size_t lineBytes,
               bool delta) {
    const size_t n = kN ? kN : sampleBytes;
    const size_t samples = bytes / n;
    const size_t perLine = lineBytes / n;
    for (size_t j = 0; j < n; ++j) {
        uint8_t* plane = out + j * samples;
        const uint8_t* from = in + j;
        if (!delta || perLine == 0) {
            for (size_t i = 0; i < samples; ++i) plane[i] = from[i * n];
            continue;
        }
        for (size_t start = 0; start < samples; start += perLine) {
            const size_t end = std::min(start + perLine, samples);
            uint8_t before = 0;
            for (size_t i = start; i < end; ++i) {
                const uint8_t b = from[i * n];
                plane[i] = static_cast<uint8_t>(b - before);
                before = b;
            }
        }
    }
    std::memcpy(out + samples * n, in + samples * n, bytes - samples * n);
}

// Running sums (mod 256) of the n bytes of a line: each out byte is the sum of the in bytes up to it. out
// may be in, for sums in place.
void LineSums(const uint8_t* in, uint8_t* out, size_t n) {
    size_t i = 0;
    uint8_t sum = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the sums within the vector in four shifted adds, then the carry of the line.
    __m128i carry = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        sum = static_cast<uint8_t>(_mm_extract_epi16(v, 7) >> 8);
        carry = _mm_set1_epi8(static_cast<char>(sum));
    }
#endif
    for (; i < n; ++i) {
        sum = static_cast<uint8_t>(sum + in[i]);
        out[i] = sum;
    }
}

// Byte i of each of the four planes to sample i of out, sixteen samples at a time where it can; answers
// the samples done.
size_t Interleave4(const uint8_t* planes, uint8_t* out, size_t samples) {
    size_t i = 0;
#if defined(__SSE2__)
    const uint8_t *p0 = planes, *p1 = planes + samples, *p2 = planes + 2 * samples,
                  *p3 = planes + 3 * samples;
    for (; i + 16 <= samples; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + i));
        const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cdLow = _mm_unpacklo_epi8(c, d), cdHigh = _mm_unpackhi_epi8(c, d);
        auto* to = reinterpret_cast<__m128i*>(out + 4 * i);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(abLow, cdLow));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(abLow, cdLow));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
    }
#endif
    return i;
}

// Undoes ForwardOf from planes into out (not overlapping).
template <size_t kN>
void InverseOf(const uint8_t* planes, uint8_t* out, size_t bytes, size_t sampleBytes, size_t lineBytes,
               bool delta) {
    const size_t n = kN ? kN : sampleBytes;
    const size_t samples = bytes / n;
    const size_t perLine = lineBytes / n;
    if (kN == 4 && !delta) {
        for (size_t i = Interleave4(planes, out, samples); i < samples; ++i)
            for (size_t j = 0; j < 4; ++j) out[i * 4 + j] = planes[j * samples + i];
        std::memcpy(out + samples * n, planes + samples * n, bytes - samples * n);
        return;
    }
    for (size_t j = 0; j < n; ++j) {
        const uint8_t* plane = planes + j * samples;
        uint8_t* to = out + j;
        if (!delta || perLine == 0) {
            for (size_t i = 0; i < samples; ++i) to[i * n] = plane[i];
            continue;
        }
        for (size_t start = 0; start < samples; start += perLine) {
            const size_t end = std::min(start + perLine, samples);
            if (n == 1) {
                LineSums(plane + start, to + start, end - start);
                continue;
            }
            uint8_t sum = 0;
            for (size_t i = start; i < end; ++i) {
                sum = static_cast<uint8_t>(sum + plane[i]);
                to[i * n] = sum;
            }
        }
    }
    std::memcpy(out + samples * n, planes + samples * n, bytes - samples * n);
}

void Forward(const uint8_t* in, uint8_t* out, size_t bytes, size_t n, size_t lineBytes, bool delta) {
    switch (n) {
        case 1:
            return ForwardOf<1>(in, out, bytes, n, lineBytes, delta);
        case 4:
            return ForwardOf<4>(in, out, bytes, n, lineBytes, delta);
        default:
            return ForwardOf<0>(in, out, bytes, n, lineBytes, delta);
    }
}

void Inverse(const uint8_t* planes, uint8_t* out, size_t bytes, size_t n, size_t lineBytes, bool delta) {
    switch (n) {
        case 1:
            return InverseOf<1>(planes, out, bytes, n, lineBytes, delta);
        case 4:
            return InverseOf<4>(planes, out, bytes, n, lineBytes, delta);
        default:
            return InverseOf<0>(planes, out, bytes, n, lineBytes, delta);
    }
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
    if (filter == Filter::kPlanesDelta || (filter == Filter::kPlanes && n > 1)) {
        m_CodecBuffer.resize(bytes);
        Forward(source, m_CodecBuffer.data(), bytes, n, lineBytes, filter == Filter::kPlanesDelta);
        source = m_CodecBuffer.data();
    }
    // Only an encoding shorter than the pixels is kept.
    const size_t pieces = std::min(WorkCrew::Get().Width(), bytes / kMinPieceBytes);
    size_t packed = 0;
    if (pieces > 1) {
        packed = PackInPieces(source, bytes, pieces, m_EncodeBuffer);
    } else {
        Deflater& deflater = ThreadDeflater();
        m_EncodeBuffer.resize(deflater.Bound(bytes));
        packed = deflater.Pack(source, bytes, m_EncodeBuffer.data(), m_EncodeBuffer.size());
    }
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
    if (block.GetDataSize() != want && !block.SetData(nullptr, want)) return false;
    const Filter filter = FilterOf(m_DatasetInfo.GetEncType());
    const size_t n = SampleBytes(GetPixelFormat());
    const int32_t side = GetBlockSize();
    const size_t lineBytes = side > 0 ? want / static_cast<size_t>(side) : 0;
    uint8_t* pixels = block.GetPixels();
    // Bytes of one-byte samples inflate straight into the block; the line sums of delta run in place.
    if (filter == Filter::kNone || n == 1) {
        if (!ThreadInflater().UnpackExactly(bytes, length, pixels, want)) return false;
        if (filter == Filter::kPlanesDelta && lineBytes > 0)
            for (size_t at = 0; at < want; at += lineBytes)
                LineSums(pixels + at, pixels + at, std::min(lineBytes, want - at));
        return true;
    }
    std::vector<uint8_t>& plain = m_CodecBuffer;
    plain.resize(want);
    if (!ThreadInflater().UnpackExactly(bytes, length, plain.data(), want)) return false;
    Inverse(plain.data(), pixels, want, n, lineBytes, filter == Filter::kPlanesDelta);
    return true;
}
