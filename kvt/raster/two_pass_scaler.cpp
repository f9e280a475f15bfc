#include "kvt/raster/two_pass_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/element/img_block.h"
#include "platform/engine/dataset_raster.h"

namespace {

// A grid value this close to the no-value is the no-value.
constexpr double kNoValueTolerance = 1e-10;

// How a raster's pixels are scaled: by their red, green and blue bytes or by their value.
struct PixelKind {
    int channels = 0;  // 0: not scaled
    bool grid = false;
    bool operator==(const PixelKind&) const = default;
};

PixelKind KindOf(CDatasetRaster* raster) {
    switch (raster->GetType()) {
        case CElemDatasetInfo::Image: {
            const int32_t format = raster->GetPixelFormat();
            return {format == IPF_RGB || format == IPF_RGBA ? 3 : 1, false};
        }
        case CElemDatasetInfo::Grid83:
        case CElemDatasetInfo::Grid84:
            return {1, true};
        default:
            return {};
    }
}

// A grid pixel has a value when its valid sources carry at least half of its weight; with less, the
// no-value region would shrink at every filtered tier.
bool HalfValid(double valid, double total) {
    return valid > 0 && valid >= 0.5 * total;
}

// Nearest, a half to the even neighbour, without branches: a filter that averages two pixels makes halves
// often, and rounding them all up would brighten every tier. Adding and taking away 1.5 times the power of
// two at which the type's spacing is 1 leaves the nearest whole number, ties even, for |v| below it.
template <class T>
constexpr T kRoundShift = std::is_same_v<T, float> ? T(12582912.0) : T(6755399441055744.0);

template <class T>
T NearestEven(T v) {
    return std::fabs(v) < kRoundShift<T> / 2 ? (v + kRoundShift<T>)-kRoundShift<T> : v;
}

// Rounded and held within 0..255, without branches, so that whole lines go through vector registers.
template <class T>
uint8_t ToByte(T v) {
    const T held = std::min(T(255), std::max(T(0), v));
    return static_cast<uint8_t>((held + kRoundShift<T>)-kRoundShift<T>);
}

// Whole rows of a raster as channel values, pixel after pixel; a grid's no-value reads as not valid (and 0).
template <class T>
class RowCodec {
public:
    explicit RowCodec(CDatasetRaster* raster)
        : m_raster(raster),
          m_format(raster->GetPixelFormat()),
          m_kind(KindOf(raster)),
          m_width(raster->Width()),
          m_noValue(raster->GetNoValue()),
          m_real(m_format == IPF_FLOAT || m_format == IPF_DOUBLE) {}

    long Width() const { return m_width; }
    int Channels() const { return m_kind.channels; }

    // The first count pixels of row y: values count x Channels(), valid count flags, for a grid only.
    // Read from the raster's blocks in place.
    bool Read(long y, T* values, uint8_t* valid, long count) {
        const int32_t side = m_raster->GetBlockSize();
        if (y < 0 || y >= m_raster->Height() || side <= 0) return false;
        count = std::min(count, m_width);
        const long blockRow = y / side;
        const int by = int(y % side);
        for (long c = 0; c * side < count; ++c) {
            CGeoImgBlock* block = m_raster->GetBlockAt(blockRow, c);
            if (!block) return false;
            const long x0 = c * side, n = std::min<long>(side, count - x0);
            const uint8_t* p = block->GetPixels() + size_t(by) * size_t(block->GetBlockInfo().nBytesPerLine);
            T* out = values + size_t(x0) * size_t(m_kind.channels);
            if (m_kind.channels == 3) {
                const int step = m_format == IPF_RGB ? 3 : 4;
                for (long x = 0; x < n; ++x, p += step)
                    for (int k = 0; k < 3; ++k) out[3 * x + k] = p[k];
            } else if (m_format == IPF_BYTE) {
                for (long x = 0; x < n; ++x) out[x] = p[x];
            } else {
                for (long x = 0; x < n; ++x) out[x] = static_cast<T>(block->GetValue(int(x), by));
            }
        }
        if (m_kind.grid) {
            for (long x = 0; x < count; ++x) {
                valid[x] = std::fabs(double(values[x]) - m_noValue) >= kNoValueTolerance;
                if (!valid[x]) values[x] = 0;
            }
        }
        return true;
    }

    // The first count pixels of row y, written into the raster's blocks in place. valid: null when every
    // pixel is valid; a pixel that is not is written as the no-value.
    bool Write(long y, const T* values, const uint8_t* valid, long count) {
        const int32_t side = m_raster->GetBlockSize();
        if (!m_raster->CanUpdate() || y < 0 || y >= m_raster->Height() || side <= 0) return false;
        count = std::min(count, m_width);
        const long blockRow = y / side;
        const int by = int(y % side);
        for (long c = 0; c * side < count; ++c) {
            CGeoImgBlock* block = m_raster->GetBlockAt(blockRow, c);
            if (!block) return false;
            const long x0 = c * side, n = std::min<long>(side, count - x0);
            uint8_t* p = block->GetPixels() + size_t(by) * size_t(block->GetBlockInfo().nBytesPerLine);
            const T* in = values + size_t(x0) * size_t(m_kind.channels);
            const uint8_t* ok = valid ? valid + x0 : nullptr;
            if (m_kind.channels == 3) {
                const int step = m_format == IPF_RGB ? 3 : 4;
                for (long x = 0; x < n; ++x, p += step) {
                    for (int k = 0; k < 3; ++k) p[k] = ToByte(in[3 * x + k]);
                    if (step == 4) p[3] = 0;
                }
            } else if (m_format == IPF_BYTE && !ok) {
                for (long x = 0; x < n; ++x) p[x] = ToByte(in[x]);
            } else {
                for (long x = 0; x < n; ++x)
                    block->SetValue(int(x), by,
                                    ok && !ok[x] ? m_noValue
                                    : m_real     ? double(in[x])
                                                 : double(NearestEven(in[x])));
            }
            block->SetModifiedFlag();
        }
        if (!m_raster->IsModified()) m_raster->SetModifiedFlag();
        return true;
    }

    // The raw bytes of a row, to put back as they were.
    bool ReadBytes(long y, std::vector<uint8_t>& bytes) { return m_raster->GetScanLine(y, bytes) != 0; }
    bool WriteBytes(long y, const std::vector<uint8_t>& bytes) {
        return m_raster->SetScanLine(y, bytes) != 0;
    }

private:
    CDatasetRaster* m_raster;
    int32_t m_format;
    PixelKind m_kind;
    long m_width;
    double m_noValue;
    bool m_real;  // floating-point pixels, which take the value unrounded
};

// The contributions laid out for the filter loops: weights in T, a fixed stride of a multiple of 8 a pixel,
// zero past each pixel's count.
template <class T>
struct Taps {
    explicit Taps(const TwoPassScaler::LineContributions& line)
        : length(line.lineLength), stride((std::max(line.windowSize, 1) + 7) / 8 * 8) {
        left.resize(size_t(length));
        count.resize(size_t(length));
        weights.assign(size_t(length) * size_t(stride), T(0));
        for (int u = 0; u < length; ++u) {
            const TwoPassScaler::PixelContribution& p = line.pixels[size_t(u)];
            left[size_t(u)] = p.left;
            count[size_t(u)] = p.right - p.left + 1;
            for (int k = 0; k < count[size_t(u)]; ++k)
                weights[size_t(u) * stride + k] = T(p.weights[size_t(k)]);
        }
    }
    const T* Weights(int u) const { return weights.data() + size_t(u) * size_t(stride); }

    int length;
    int stride;
    std::vector<int> left;
    std::vector<int> count;
    std::vector<T> weights;
};

// The kernels of both passes for images of one channel, where nearly all of the time goes: compiled twice,
// and the wider vectors taken where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VR_VECTOR_CLONES
#endif

// Each out[u] is the dot product of stride (a multiple of 8) weights with in from left[u], in eight lanes.
VR_VECTOR_CLONES void DotLine(const float* weights, const int* left, int length, int stride, const float* in,
                              float* out) {
    for (int u = 0; u < length; ++u) {
        const float* w = weights + size_t(u) * size_t(stride);
        const float* x = in + left[u];
        float lane[8] = {};
        for (int k = 0; k < stride; k += 8)
            for (int l = 0; l < 8; ++l) lane[l] += w[k + l] * x[k + l];
        out[u] = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
    }
}

VR_VECTOR_CLONES void AddScaled(float* sum, const float* row, float weight, size_t n) {
    for (size_t e = 0; e < n; ++e) sum[e] += weight * row[e];
}

// Filters one line of channels pixels: in holds the source line and at least the stride more zeros, valid
// its flags (null for an image).
template <class T>
void FilterLine(const Taps<T>& taps, const T* in, const uint8_t* valid, int channels, T* out,
                uint8_t* outValid) {
    if constexpr (std::is_same_v<T, float>) {
        if (!valid && channels == 1) {
            DotLine(taps.weights.data(), taps.left.data(), taps.length, taps.stride, in, out);
            return;
        }
    }
    for (int u = 0; u < taps.length; ++u) {
        const T* w = taps.Weights(u);
        const int left = taps.left[size_t(u)];
        const int n = taps.count[size_t(u)];
        if (valid) {
            double sum = 0, weight = 0, total = 0;
            for (int k = 0; k < n; ++k) {
                total += double(w[k]);
                if (!valid[left + k]) continue;
                sum += double(w[k]) * double(in[left + k]);
                weight += double(w[k]);
            }
            outValid[u] = HalfValid(weight, total);
            out[u] = outValid[u] ? T(sum / weight) : T(0);
        } else {
            for (int c = 0; c < channels; ++c) {
                T sum = 0;
                for (int k = 0; k < n; ++k) sum += w[k] * in[size_t(left + k) * channels + c];
                out[size_t(u) * channels + c] = sum;
            }
        }
    }
}

// The first pass over rows first..end-1 of height: each row of the source filtered into the same row of the
// target.
template <class T>
bool ScaleRows(CDatasetRaster* source, long first, long end, long height, CDatasetRaster* target,
               const TwoPassScaler::LineContributions& line, const std::function<bool(int)>& go) {
    const Taps<T> taps(line);
    RowCodec<T> in(source), out(target);
    const int channels = in.Channels();
    const bool grid = KindOf(source).grid;
    std::vector<T> src(size_t(in.Width() + taps.stride) * channels, T(0));
    std::vector<T> dst(size_t(out.Width()) * channels, T(0));
    std::vector<uint8_t> srcValid(size_t(in.Width() + taps.stride), 0), dstValid(size_t(out.Width()), 1);
    for (long y = first; y < end; ++y) {
        if (!go(int(double(y) / double(height) * 50))) return true;
        if (!in.Read(y, src.data(), srcValid.data(), in.Width())) return false;
        FilterLine(taps, src.data(), grid ? srcValid.data() : nullptr, channels, dst.data(), dstValid.data());
        if (!out.Write(y, dst.data(), grid ? dstValid.data() : nullptr, line.lineLength)) return false;
    }
    return true;
}

// One column of the source filtered into the same column of the target, pixel by pixel.
template <class T>
void ScaleOneColumn(CDatasetRaster* source, CDatasetRaster* target, long x,
                    const TwoPassScaler::LineContributions& line) {
    const Taps<T> taps(line);
    const PixelKind kind = KindOf(source);
    const int channels = kind.channels;
    const long height = source->Height();
    const double noValue = source->GetNoValue(), targetNoValue = target->GetNoValue();
    std::vector<T> src(size_t(height + taps.stride) * channels, T(0)), dst(size_t(taps.length) * channels);
    std::vector<uint8_t> srcValid(size_t(height + taps.stride), 0), dstValid(size_t(taps.length), 1);
    for (long y = 0; y < height; ++y) {
        if (channels == 3) {
            const uint32_t p = source->GetPixel(x, y);
            for (int c = 0; c < 3; ++c) src[size_t(y) * 3 + c] = T((p >> (8 * c)) & 0xFFu);
            continue;
        }
        const double v = source->GetValue(x, y);
        srcValid[size_t(y)] = std::fabs(v - noValue) >= kNoValueTolerance;
        src[size_t(y)] = kind.grid && !srcValid[size_t(y)] ? T(0) : T(v);
    }
    FilterLine(taps, src.data(), kind.grid ? srcValid.data() : nullptr, channels, dst.data(),
               dstValid.data());
    for (long y = 0; y < std::min<long>(taps.length, target->Height()); ++y) {
        if (channels == 3) {
            const T* p = &dst[size_t(y) * 3];
            target->SetPixel(x, y, ToByte(p[0]) | uint32_t(ToByte(p[1])) << 8 | uint32_t(ToByte(p[2])) << 16);
        } else {
            const int32_t format = target->GetPixelFormat();
            const bool real = format == IPF_FLOAT || format == IPF_DOUBLE;
            const T v = real ? dst[size_t(y)] : NearestEven(dst[size_t(y)]);
            target->SetValue(x, y, kind.grid && !dstValid[size_t(y)] ? targetNoValue : double(v));
        }
    }
}

// The second pass row by row: each target row is the weighted sum of the intermediate rows of its
// contribution, which a ring of decoded rows shares between neighbouring target rows.
template <class T>
bool ScaleColumns(CDatasetRaster* intermediate, long width, CDatasetRaster* target,
                  const TwoPassScaler::LineContributions& line, bool keepOld,
                  const std::function<bool(int)>& go) {
    const Taps<T> taps(line);
    RowCodec<T> in(intermediate), out(target);
    const int channels = in.Channels();
    const bool grid = KindOf(intermediate).grid;
    width = std::min({width, in.Width(), out.Width()});
    const size_t slots = size_t(line.windowSize) + 1;
    std::vector<std::vector<T>> rows(slots, std::vector<T>(size_t(in.Width()) * channels));
    std::vector<std::vector<uint8_t>> rowValid(slots, std::vector<uint8_t>(size_t(in.Width())));
    std::vector<long> held(slots, -1);
    std::vector<T> dst(size_t(out.Width()) * channels, T(0));
    std::vector<double> sum(static_cast<size_t>(width)), weight(static_cast<size_t>(width));
    double total = 0;
    std::vector<uint8_t> dstValid(size_t(out.Width()), 1);
    long done = 0;
    std::vector<std::vector<uint8_t>> old;
    const size_t n = size_t(width) * channels;
    bool ok = true;
    for (int v = 0; v < taps.length && ok; ++v) {
        if (!go(int(double(v) / double(taps.length) * 50) + 50)) break;
        const T* w = taps.Weights(v);
        std::fill(dst.begin(), dst.end(), T(0));
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(weight.begin(), weight.end(), 0.0);
        total = 0;
        for (int k = 0; k < taps.count[size_t(v)] && ok; ++k) {
            total += double(w[k]);
            const long r = taps.left[size_t(v)] + k;
            const size_t slot = size_t(r) % slots;
            if (held[slot] != r) {
                held[slot] = -1;
                if (!in.Read(r, rows[slot].data(), rowValid[slot].data(), width)) {
                    ok = false;
                    break;
                }
                held[slot] = r;
            }
            const T* row = rows[slot].data();
            if (grid) {
                const uint8_t* valid = rowValid[slot].data();
                for (long x = 0; x < width; ++x) {
                    if (!valid[x]) continue;
                    sum[size_t(x)] += double(w[k]) * double(row[x]);
                    weight[size_t(x)] += double(w[k]);
                }
            } else if constexpr (std::is_same_v<T, float>) {
                AddScaled(dst.data(), row, w[k], n);
            } else {
                for (size_t e = 0; e < n; ++e) dst[e] += w[k] * row[e];
            }
        }
        if (!ok) break;
        if (grid) {
            for (long x = 0; x < width; ++x) {
                dstValid[size_t(x)] = HalfValid(weight[size_t(x)], total);
                dst[size_t(x)] = dstValid[size_t(x)] ? T(sum[size_t(x)] / weight[size_t(x)]) : T(0);
            }
        }
        if (keepOld) {
            old.emplace_back();
            if (!out.ReadBytes(v, old.back())) ok = false;
        }
        if (ok && !out.Write(v, dst.data(), grid ? dstValid.data() : nullptr, width)) ok = false;
        if (ok) ++done;
    }
    if (ok && done == taps.length) return true;
    // Stopped or failed: the rows written go back to what they held.
    for (long v = 0; v < done; ++v) out.WriteBytes(v, old[size_t(v)]);
    return ok;
}

}  // namespace

TwoPassScaler::TwoPassScaler(std::unique_ptr<CVrRasterFilter> filter, Progress progress)
    : m_pFilter(std::move(filter)), m_Progress(std::move(progress)) {}

TwoPassScaler::~TwoPassScaler() = default;

std::unique_ptr<TwoPassScaler> TwoPassScaler::ForMethod(int method, Progress progress) {
    std::unique_ptr<CVrRasterFilter> filter;
    switch (method) {
        case 1:
            filter = std::make_unique<CBilinearFilter>(1.0);
            break;
        case 2:
            filter = std::make_unique<CBoxFilter>(0.5);
            break;
        case 3:
            filter = std::make_unique<CGaussianFilter>(3.0);
            break;
        case 4:
            filter = std::make_unique<CBlackmanFilter>(0.5);
            break;
        case 5:
            filter = std::make_unique<CHammingFilter>(0.5);
            break;
        default:
            return nullptr;
    }
    return std::make_unique<TwoPassScaler>(std::move(filter), std::move(progress));
}

bool TwoPassScaler::Go(int percent) {
    if (m_bStopped) return false;
    if (m_Progress && !m_Progress(percent)) m_bStopped = true;
    return !m_bStopped;
}

std::unique_ptr<TwoPassScaler::LineContributions> TwoPassScaler::AllocContributions(unsigned lineLength,
                                                                                    int windowSize) {
    auto line = std::make_unique<LineContributions>();
    line->lineLength = int(lineLength);
    line->windowSize = windowSize;
    line->pixels.resize(lineLength);
    for (PixelContribution& p : line->pixels) p.weights.assign(size_t(std::max(windowSize, 0)), 0.0);
    return line;
}

std::unique_ptr<TwoPassScaler::LineContributions> TwoPassScaler::CalcContributions(unsigned lineLength,
                                                                                   int sourceLength,
                                                                                   double scale) const {
    if (sourceLength < 1 || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    const double fw = m_pFilter->GetWidth();
    const double w = scale < 1 ? fw / scale : fw;
    const double g = scale < 1 ? scale : 1;
    // No contribution holds more pixels than the source line has.
    const int window = int(std::min(2 * std::ceil(w) + 1, double(sourceLength)));
    auto line = AllocContributions(lineLength, window);
    const double last = sourceLength - 1;
    for (unsigned u = 0; u < lineLength; ++u) {
        // Pixel centres onto pixel centres, so that the scaled line lies over the line it scales.
        const double c = (u + 0.5) / scale - 0.5;
        int left = int(std::clamp(std::floor(c - w), 0.0, last));
        const int right = int(std::clamp(std::ceil(c + w), 0.0, last));
        if (right - left + 1 > window) ++left;
        if (left > right) left = right;
        PixelContribution& p = line->pixels[u];
        p.left = left;
        p.right = right;
        double total = 0;
        for (int j = left; j <= right; ++j) {
            const double weight = g * m_pFilter->Filter(g * (c - j));
            p.weights[size_t(j - left)] = weight;
            total += weight;
        }
        if (total > 0) {
            for (int j = left; j <= right; ++j) p.weights[size_t(j - left)] /= total;
        } else {
            // An enlarging filter narrower than the spacing can miss every source pixel near an edge: the
            // nearest one is taken rather than none.
            const int nearest = int(std::clamp(std::round(c), double(left), double(right)));
            for (int j = left; j <= right; ++j) p.weights[size_t(j - left)] = j == nearest ? 1 : 0;
        }
    }
    return line;
}

int TwoPassScaler::Scale(CDatasetRaster* source, CDatasetRaster* target, CDatasetRaster* intermediate) {
    m_bStopped = false;
    m_bFailed = false;
    if (!source || !target || !intermediate) return 0;
    const PixelKind kind = KindOf(source);
    if (!kind.channels || KindOf(target) != kind || KindOf(intermediate) != kind) return 0;
    const long sw = source->Width(), sh = source->Height(), tw = target->Width(), th = target->Height();
    if (sw < 1 || sh < 1 || tw < 1 || th < 1 || intermediate->Width() < tw || intermediate->Height() < sh)
        return 0;
    ScaleHorizontally(source, sw, sh, intermediate, tw);
    if (m_bStopped || m_bFailed) return 0;
    ScaleVertically(intermediate, tw, sh, target, th);
    return m_bStopped || m_bFailed ? 0 : 1;
}

void TwoPassScaler::ScaleHorizontally(CDatasetRaster* source, long width, long height,
                                      CDatasetRaster* intermediate, long targetWidth) {
    const auto line = width > 0 && targetWidth > 0 ? CalcContributions(unsigned(targetWidth), int(width),
                                                                       double(targetWidth) / double(width))
                                                   : nullptr;
    if (!line || !KindOf(source).channels || KindOf(intermediate) != KindOf(source) ||
        intermediate->Width() < targetWidth || source->Width() < width) {
        m_bFailed = true;
        return;
    }
    const auto go = [this](int percent) { return Go(percent); };
    height = std::min<long>(height, std::min(source->Height(), intermediate->Height()));
    const bool ok = KindOf(source).grid
                        ? ScaleRows<double>(source, 0, height, height, intermediate, *line, go)
                        : ScaleRows<float>(source, 0, height, height, intermediate, *line, go);
    if (!ok) m_bFailed = true;
}

void TwoPassScaler::ScaleVertically(CDatasetRaster* intermediate, long width, long height,
                                    CDatasetRaster* target, long targetHeight) {
    const auto line =
        height > 0 && targetHeight > 0
            ? CalcContributions(unsigned(targetHeight), int(height), double(targetHeight) / double(height))
            : nullptr;
    if (!line || !KindOf(intermediate).channels || KindOf(target) != KindOf(intermediate) ||
        intermediate->Height() < height || target->Height() < targetHeight) {
        m_bFailed = true;
        return;
    }
    const auto go = [this](int percent) { return Go(percent); };
    const bool keepOld = bool(m_Progress);
    const bool ok = KindOf(target).grid
                        ? ScaleColumns<double>(intermediate, width, target, *line, keepOld, go)
                        : ScaleColumns<float>(intermediate, width, target, *line, keepOld, go);
    if (!ok) m_bFailed = true;
}

void TwoPassScaler::ScaleRow(CDatasetRaster* source, CDatasetRaster* target, long row,
                             const LineContributions& line) {
    const PixelKind kind = KindOf(source);
    if (!kind.channels || KindOf(target) != kind || row < 0 || row >= source->Height() ||
        row >= target->Height() || line.lineLength > target->Width())
        return;
    const auto always = [](int) { return true; };
    const bool ok = kind.grid
                        ? ScaleRows<double>(source, row, row + 1, source->Height(), target, line, always)
                        : ScaleRows<float>(source, row, row + 1, source->Height(), target, line, always);
    if (!ok) m_bFailed = true;
}

void TwoPassScaler::ScaleColumn(CDatasetRaster* source, CDatasetRaster* target, long column,
                                const LineContributions& line) {
    const PixelKind kind = KindOf(source);
    if (!kind.channels || KindOf(target) != kind || column < 0 || column >= source->Width() ||
        column >= target->Width())
        return;
    if (kind.grid) {
        ScaleOneColumn<double>(source, target, column, line);
    } else {
        ScaleOneColumn<float>(source, target, column, line);
    }
}
