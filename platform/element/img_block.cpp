#include "platform/element/img_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/element/byte_io.h"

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

bool CGeoImgBlock::Create(const tagImgBlockInfo& info, const CString& name, const CElemColorTable*) {
    const int64_t need = LineBytes(info.nPixelFormat, info.nWidth);
    if (info.nWidth <= 0 || info.nHeight <= 0 || need <= 0 || info.nBytesPerLine < need) return false;
    const uint64_t bytes = static_cast<uint64_t>(info.nBytesPerLine) * static_cast<uint64_t>(info.nHeight);
    if (bytes > kMaxBytes) return false;
    m_info = info;
    m_name = name;
    m_pixels.assign(static_cast<size_t>(bytes), 0);
    return true;
}

void CGeoImgBlock::Init() {
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
}

namespace {

template <class T>
T Saturate(double v) {
    if (std::isnan(v)) return T(0);
    if constexpr (std::numeric_limits<T>::is_integer) {
        if (v <= static_cast<double>(std::numeric_limits<T>::lowest()))
            return std::numeric_limits<T>::lowest();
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

void FillPattern(std::vector<uint8_t>& pixels, const uint8_t* unit, size_t size) {
    for (size_t i = 0; i + size <= pixels.size(); i += size) std::memcpy(pixels.data() + i, unit, size);
}

}  // namespace

void CGeoImgBlock::InitGrid(double noValue) {
    std::vector<uint8_t> unit;
    vrelem::ByteWriter w(unit);
    switch (m_info.nPixelFormat) {
        case IPF_MONO:
            unit.push_back(Saturate<int64_t>(noValue) & 1 ? 0xFF : 0x00);
            break;
        case IPF_FBIT: {
            const uint8_t n = static_cast<uint8_t>(Saturate<int64_t>(noValue) & 0xF);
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
        m_pixels.resize(length, 0);
    }
    return true;
}
