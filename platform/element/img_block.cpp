/*
 * Holds a block of raster pixels as raw little-endian bytes, described by m_info: format, width,
 * height and bytes per line. Reshape is the gate for new dimensions and sizes the buffer, whereas
 * SetData can change the buffer without touching m_info. For that reason the pixel accessors all
 * go through PixelOffset, which checks the coordinates and the actual buffer length. GetPixel and
 * SetPixel work on raw bits, GetValue and SetValue on numbers, with Saturate fitting a double to
 * the pixel type.
 */
#include "platform/element/img_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/byte_io.h"

// Bytes needed for one line without padding. The packed formats round up to whole bytes: 10 pixels
// at 1 bit take 2 bytes, 5 pixels at 4 bits take 3. An unknown format gives 0, which Reshape
// refuses.
int64_t CGeoImgBlock::LineBytes(int32_t format, int32_t width) {
    const int64_t w = width;
    switch (format) {
        case IPF_MONO:
            return (w + 7) / 8;
        case IPF_FBIT:
            return (w + 1) / 2;
        case IPF_BYTE:
            return w;
        case IPF_TBYTE:
            return 2 * w;
        case IPF_RGB:
            return 3 * w;
        case IPF_RGBA:
        case IPF_LONG:
        case IPF_FLOAT:
            return 4 * w;
        case IPF_LONGLONG:
        case IPF_DOUBLE:
            return 8 * w;
        default:
            return 0;
    }
}

bool CGeoImgBlock::Reshape(const tagImgBlockInfo& info) {
    const int64_t need = LineBytes(info.nPixelFormat, info.nWidth);
    // A line may be longer than needed, for padding, but not shorter. All checks come before the
    // first assignment, so a refused info leaves the block as it was.
    if (info.nWidth <= 0 || info.nHeight <= 0 || need <= 0 || info.nBytesPerLine < need) return false;
    const uint64_t bytes = static_cast<uint64_t>(info.nBytesPerLine) * static_cast<uint64_t>(info.nHeight);
    if (bytes > kMaxBytes) return false;
    m_info = info;
    m_pixels.resize(static_cast<size_t>(bytes));
    return true;
}

bool CGeoImgBlock::Create(const tagImgBlockInfo& info, const CString& name, const CElemColorTable*) {
    if (!Reshape(info)) return false;
    m_name = name;
    // The resize in Reshape clears only bytes it adds, so a block that is used again would
    // otherwise show old pixels.
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
    return true;
}

void CGeoImgBlock::Init() {
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
}

namespace {

// Integers are rounded to nearest with halves away from zero and held at the edges: for a byte,
// 254.6 gives 255, 300 gives 255 and -5 gives 0. NaN becomes 0. For floating types infinities pass
// through unchanged.
template <class T>
T Saturate(double v) {
    if (std::isnan(v)) return T(0);
    if constexpr (std::numeric_limits<T>::is_integer) {
        if (v <= static_cast<double>(std::numeric_limits<T>::lowest()))
            return std::numeric_limits<T>::lowest();
        // Has to be >= for 64 bits: the largest int64_t becomes 2^63 as a double, a value that
        // llround could not return.
        if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(std::llround(v));
    } else {
        // A finite value beyond the type's range has no conversion (undefined), so it is held at the edge.
        if (std::isfinite(v))
            v = std::clamp(v, static_cast<double>(std::numeric_limits<T>::lowest()),
                           static_cast<double>(std::numeric_limits<T>::max()));
        return static_cast<T>(v);
    }
}

// size must not be 0, or the loop would never advance. The condition keeps the last copy inside
// the buffer.
void FillPattern(std::vector<uint8_t>& pixels, const uint8_t* unit, size_t size) {
    for (size_t i = 0; i + size <= pixels.size(); i += size) std::memcpy(pixels.data() + i, unit, size);
}

}  // namespace

// Encodes noValue once as a small byte pattern in the pixel format, then repeats it over the
// buffer. As a 16-bit pixel, -9999 is 0xD8F1 and is stored as F1 D8.
void CGeoImgBlock::InitGrid(double noValue) {
    std::vector<uint8_t> unit;
    vrbase::ByteWriter w(unit);
    switch (m_info.nPixelFormat) {
        case IPF_MONO:
            unit.push_back(Saturate<int64_t>(noValue) & 1 ? 0xFF : 0x00);
            break;
        case IPF_FBIT: {
            const uint8_t n = static_cast<uint8_t>(Saturate<int64_t>(noValue) & 0xF);
            // The same value in both halves of the byte, since each half is a pixel: 7 gives 0x77.
            unit.push_back(static_cast<uint8_t>(n << 4 | n));
            break;
        }
        case IPF_BYTE:
            unit.push_back(Saturate<uint8_t>(noValue));
            break;
        case IPF_TBYTE:
            w.U16(static_cast<uint16_t>(Saturate<int16_t>(noValue)));
            break;
        case IPF_RGB: {
            const uint32_t v =
                static_cast<uint32_t>(std::clamp<int64_t>(Saturate<int64_t>(noValue), 0, 0xFFFFFF));
            // Low byte first, the order GetPixel reads back: 0x112233 is stored as 33 22 11.
            unit = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
            break;
        }
        case IPF_RGBA:
        case IPF_LONG:
            w.I32(Saturate<int32_t>(noValue));
            break;
        case IPF_LONGLONG:
            w.U64(static_cast<uint64_t>(Saturate<int64_t>(noValue)));
            break;
        case IPF_FLOAT:
            w.F32(Saturate<float>(noValue));
            break;
        case IPF_DOUBLE:
            w.F64(noValue);
            break;
        default:
            // Must leave here, because the pattern is still empty and FillPattern needs at least
            // one byte.
            return;
    }
    FillPattern(m_pixels, unit.data(), unit.size());
}

CElemRecordHeader CGeoImgBlock::GetRecordHeader() const {
    return CElemRecordHeader(m_info.nBlockNo, GetType(), 0, static_cast<uint32_t>(m_pixels.size()));
}

bool CGeoImgBlock::SetData(const uint8_t* bytes, size_t length) {
    if (length > kMaxBytes) return false;
    if (bytes) {
        m_pixels.assign(bytes, bytes + length);
    } else {
        // Without a source the block is only resized: bytes already there stay, and added ones are
        // zero.
        m_pixels.resize(length, 0);
    }
    return true;
}

namespace {

using vrbase::LoadLE;
using vrbase::StoreLE;

}  // namespace

// Whole bytes per pixel; 0 for the 1-bit and 4-bit formats, where callers ask PixelOffset for one
// byte instead.
int CGeoImgBlock::PixelBytes(int32_t format) {
    switch (format) {
        case IPF_BYTE:
            return 1;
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
            return 0;
    }
}

// Offset of the byte where the pixel starts, or -1 when the pixel is outside the image or its
// bytes would run past the buffer. At 4 bits, x = 5 is in byte 2 of its line; at 1 bit, x = 10 is
// in byte 1.
int64_t CGeoImgBlock::PixelOffset(int x, int y, int64_t bytes) const {
    if (x < 0 || y < 0 || x >= m_info.nWidth || y >= m_info.nHeight) return -1;
    const int64_t line = static_cast<int64_t>(y) * m_info.nBytesPerLine;
    int64_t at;
    switch (m_info.nPixelFormat) {
        case IPF_MONO:
            at = line + x / 8;
            break;
        case IPF_FBIT:
            at = line + x / 2;
            break;
        default:
            at = line + static_cast<int64_t>(x) * PixelBytes(m_info.nPixelFormat);
    }
    if (at + bytes > static_cast<int64_t>(m_pixels.size())) return -1;
    return at;
}

uint32_t CGeoImgBlock::GetPixel(int x, int y) const {
    const int32_t format = m_info.nPixelFormat;
    const int n = PixelBytes(format);
    const int64_t at = PixelOffset(x, y, n ? n : 1);
    if (at < 0) return 0;
    const uint8_t* p = m_pixels.data() + at;
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of its byte. At 4 bits the even x has
    // the upper half.
    if (format == IPF_MONO) return (*p >> (7 - x % 8)) & 1u;
    if (format == IPF_FBIT) return x % 2 ? *p & 0xFu : *p >> 4;
    // Eight-byte pixels give only their low four bytes, and a float gives its bit pattern, not its
    // number.
    return static_cast<uint32_t>(LoadLE(p, n > 4 ? 4 : n));
}

void CGeoImgBlock::SetPixel(int x, int y, uint32_t value) {
    const int32_t format = m_info.nPixelFormat;
    const int n = PixelBytes(format);
    const int64_t at = PixelOffset(x, y, n ? n : 1);
    if (at < 0) return;
    uint8_t* p = m_pixels.data() + at;
    if (format == IPF_MONO) {
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
        *p = value & 1u ? (*p | bit) : (*p & ~bit);
    } else if (format == IPF_FBIT) {
        const uint8_t nibble = static_cast<uint8_t>(value & 0xFu);
        *p = x % 2 ? static_cast<uint8_t>((*p & 0xF0u) | nibble)
                   : static_cast<uint8_t>((*p & 0x0Fu) | nibble << 4);
    } else if (n == 8) {
        // The upper half is cleared, so the value is extended with zeros: 0xFFFFFFFF in a 64-bit
        // integer pixel reads back as 4294967295, not -1.
        StoreLE(p, value, 4);
        StoreLE(p + 4, 0, 4);
    } else {
        StoreLE(p, value, n);
    }
}

// Reads the pixel as a number, with sign or fraction where the format has one: a 16-bit 0xFFFF is
// -1 here but 65535 from GetPixel. A pixel out of range gives 0, which looks the same as a stored
// 0.
double CGeoImgBlock::GetValue(int x, int y) const {
    const int32_t format = m_info.nPixelFormat;
    const int n = PixelBytes(format);
    const int64_t at = PixelOffset(x, y, n ? n : 1);
    if (at < 0) return 0;
    const uint8_t* p = m_pixels.data() + at;
    switch (format) {
        case IPF_TBYTE:
            return static_cast<int16_t>(LoadLE(p, 2));
        case IPF_RGBA:
        case IPF_LONG:
            return static_cast<int32_t>(LoadLE(p, 4));
        case IPF_LONGLONG:
            // A double holds integers exactly only up to 2^53; larger values are rounded.
            return static_cast<double>(static_cast<int64_t>(LoadLE(p, 8)));
        case IPF_FLOAT: {
            float f;
            const uint32_t bits = static_cast<uint32_t>(LoadLE(p, 4));
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case IPF_DOUBLE: {
            double d;
            const uint64_t bits = LoadLE(p, 8);
            std::memcpy(&d, &bits, 8);
            return d;
        }
        default:
            return GetPixel(x, y);
    }
}

void CGeoImgBlock::SetValue(int x, int y, double value) {
    const int32_t format = m_info.nPixelFormat;
    const int n = PixelBytes(format);
    const int64_t at = PixelOffset(x, y, n ? n : 1);
    if (at < 0) return;
    uint8_t* p = m_pixels.data() + at;
    switch (format) {
        case IPF_MONO:
            // The packed formats keep the low bits after rounding and are not held at their
            // maximum: 2 gives bit 0, and 17 in a 4-bit pixel gives 1.
            SetPixel(x, y, static_cast<uint32_t>(Saturate<int64_t>(value) & 1));
            break;
        case IPF_FBIT:
            SetPixel(x, y, static_cast<uint32_t>(Saturate<int64_t>(value) & 0xF));
            break;
        case IPF_BYTE:
            *p = Saturate<uint8_t>(value);
            break;
        case IPF_TBYTE:
            StoreLE(p, static_cast<uint16_t>(Saturate<int16_t>(value)), 2);
            break;
        case IPF_RGB:
            StoreLE(p, static_cast<uint64_t>(std::clamp<int64_t>(Saturate<int64_t>(value), 0, 0xFFFFFF)), 3);
            break;
        case IPF_RGBA:
        case IPF_LONG:
            StoreLE(p, static_cast<uint32_t>(Saturate<int32_t>(value)), 4);
            break;
        case IPF_LONGLONG:
            StoreLE(p, static_cast<uint64_t>(Saturate<int64_t>(value)), 8);
            break;
        case IPF_FLOAT: {
            const float f = Saturate<float>(value);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            StoreLE(p, bits, 4);
            break;
        }
        case IPF_DOUBLE: {
            uint64_t bits;
            // Stored bit for bit without Saturate, so NaN and infinities are kept.
            std::memcpy(&bits, &value, 8);
            StoreLE(p, bits, 8);
            break;
        }
        default:
            break;
    }
}
