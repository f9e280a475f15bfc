#include "kvt/raster/two_pass_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/element/img_block.h"
#include "platform/engine/dataset_raster.h"

namespace {

// The kernels of both passes for images of one channel, where nearly all of the time goes: compiled twice,
// and the wider vectors taken where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// A wide window reads sixteen weights and sixteen pixels at a time where the processor can.
#define VR_WIDE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VR_VECTOR_CLONES
#define VR_WIDE_CLONES
#endif

// A grid value this close to the no-value is the no-value.
constexpr double kNoValueTolerance = 1e-10;

// How a raster's pixels are scaled: by their red, green and blue bytes or by their value.
struct PixelKind {
    int channels = 0;  // 0: not scaled
    bool grid = false;
    // Compared to refuse rasters of different kinds. RGB and RGBA count as equal, since both have
    // three channels.
    bool operator==(const PixelKind&) const = default;
};

// Types other than images and the two grids get zero channels, which the callers take as a
// refusal.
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

// Rounded and held within 0..255, without branches, so that whole lines go through vector registers (held
// after rounding: a value held first would keep the loop scalar). A value too large to round keeps its sign.
template <class T>
uint8_t ToByte(T v) {
    T r = (v + kRoundShift<T>)-kRoundShift<T>;
    r = r < T(0) ? T(0) : r;
    r = r > T(255) ? T(255) : r;
    return static_cast<uint8_t>(r);
}

// Lines of one byte a pixel to and from values.
template <class T>
void BytesToValues(const uint8_t* __restrict in, T* __restrict out, long n) {
    for (long x = 0; x < n; ++x) out[x] = in[x];
}

// Each value as a byte gives it back (ToByte), kept in floats so that the loop runs in vector registers.
VR_VECTOR_CLONES void ParkBytes(float* values, long n) {
    for (long x = 0; x < n; ++x) {
        float r = (values[x] + kRoundShift<float>)-kRoundShift<float>;
        r = r < 0.0f ? 0.0f : r;
        values[x] = r > 255.0f ? 255.0f : r;
    }
}

void ParkBytes(double* values, long n) {
    for (long x = 0; x < n; ++x) values[x] = double(ToByte(values[x]));
}

template <class T>
void ValuesToBytes(const T* __restrict in, uint8_t* __restrict out, long n) {
    for (long x = 0; x < n; ++x) out[x] = ToByte(in[x]);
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
                BytesToValues(p, out, n);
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
                ValuesToBytes(in, p, n);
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

    // The first count values of a row as row y of the raster would give them back once written: an 8-bit
    // image's rounded and held to bytes, other pixels through the raster itself.
    bool Park(long y, T* values, uint8_t* valid, long count) {
        if (m_format == IPF_BYTE && !m_kind.grid && m_kind.channels == 1) {
            ParkBytes(values, std::min(count, m_width));
            return true;
        }
        return Write(y, values, valid, count) && Read(y, values, valid, count);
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

// Eight lanes of floats, in whatever registers the processor has.
typedef float Lanes __attribute__((vector_size(32)));
typedef float LanesAt __attribute__((vector_size(32), aligned(4)));  // the same at any float's address
typedef float Lanes16 __attribute__((vector_size(64)));
typedef float Lanes16At __attribute__((vector_size(64), aligned(4)));

// The contributions laid out for the filter loops: weights in T, a fixed stride of a multiple of 8 a pixel,
// zero past each pixel's count. For lines of floats, also by groups of eight target pixels where that takes
// fewer steps: column j of group g holds the weights of its eight pixels for source pixel first[g] + j, so
// that a group is made in eight lanes without adding lanes together, which a narrow window spends most of
// its time on.
template <class T>
struct Taps {
    explicit Taps(const TwoPassScaler::LineContributions& line)
        : length(line.lineLength), stride((std::max(line.windowSize, 1) + 7) / 8 * 8) {
        left.resize(size_t(length));
        count.resize(size_t(length));
        at.resize(size_t(length));
        std::vector<T> row(static_cast<size_t>(stride), T(0));
        for (int u = 0; u < length; ++u) {
            const TwoPassScaler::PixelContribution& p = line.pixels[size_t(u)];
            left[size_t(u)] = p.left;
            count[size_t(u)] = p.right - p.left + 1;
            std::fill(row.begin(), row.end(), T(0));
            for (int k = 0; k < count[size_t(u)]; ++k) row[size_t(k)] = T(p.weights[size_t(k)]);
            // Away from the edges of an even reduction every pixel has the same weights: kept once, they
            // stay in the nearest cache rather than stream through it for every line.
            if (u == 0 || !std::equal(row.begin(), row.end(), weights.end() - stride))
                weights.insert(weights.end(), row.begin(), row.end());
            at[size_t(u)] = weights.size() - size_t(stride);
        }
        if constexpr (std::is_same_v<T, float>) {
            Group();
            FindPhases();
        }
    }
    const T* Weights(int u) const { return weights.data() + at[size_t(u)]; }

    int length;
    int stride;
    std::vector<int> left;
    std::vector<int> count;
    std::vector<size_t> at;  // where pixel u's weights begin
    std::vector<T> weights;
    std::vector<int> groupFirst, groupSpan;
    std::vector<size_t> groupAt;  // group g's first column
    std::vector<Lanes> groupColumns;
    // The longest run of pixels from phaseFirst to phaseEnd - 1 that share their weights, each pixel's window
    // phaseStep (2, 4 or 8) source pixels after the one before: made from the line cut into its phases.
    int phaseFirst = 0, phaseEnd = 0, phaseStep = 0;
    mutable std::vector<float> phases;  // room for the phases of one line

private:
    void FindPhases() {
        int start = 0;
        for (int u = 1; u <= length; ++u) {
            const bool goesOn = u < length && at[size_t(u)] == at[size_t(start)] &&
                                (u == start + 1 || left[size_t(u)] - left[size_t(u - 1)] ==
                                                       left[size_t(start + 1)] - left[size_t(start)]);
            if (goesOn) continue;
            const int step = u - start > 1 ? left[size_t(start + 1)] - left[size_t(start)] : 0;
            if ((step == 2 || step == 4 || step == 8) && u - start >= 16 &&
                u - start > phaseEnd - phaseFirst) {
                phaseFirst = start;
                phaseEnd = u;
                phaseStep = step;
            }
            start = u;
        }
        if (phaseEnd > phaseFirst) {
            const int n = phaseEnd - phaseFirst;
            phases.assign(size_t(phaseStep) * size_t(n + (count[size_t(phaseFirst)] - 1) / phaseStep + 1),
                          0.0f);
        }
    }

    void Group() {
        const int groups = (length + 7) / 8;
        groupFirst.resize(size_t(groups));
        groupSpan.resize(size_t(groups));
        groupAt.resize(size_t(groups));
        size_t columns = 0;
        for (int g = 0; g < groups; ++g) {
            int first = left[size_t(8 * g)], last = first;
            for (int u = 8 * g; u < std::min(length, 8 * g + 8); ++u) {
                first = std::min(first, left[size_t(u)]);
                last = std::max(last, left[size_t(u)] + count[size_t(u)] - 1);
            }
            groupFirst[size_t(g)] = first;
            groupSpan[size_t(g)] = last - first + 1;
            groupAt[size_t(g)] = columns;
            columns += size_t(last - first + 1);
        }
        // Pixel by pixel, a pixel takes a step for each eight weights and about three to add its lanes
        // (DotLine adds those of eight pixels together).
        if (columns >= size_t(length) * size_t(stride / 8 + 3)) {
            groupFirst.clear();
            return;
        }
        groupColumns.assign(columns, Lanes{});
        for (int u = 0; u < length; ++u) {
            const size_t g = size_t(u / 8);
            for (int k = 0; k < count[size_t(u)]; ++k)
                groupColumns[groupAt[g] + size_t(left[size_t(u)] + k - groupFirst[g])][u % 8] = Weights(u)[k];
        }
        // Groups alike are kept once, as pixels are.
        std::vector<Lanes> kept;
        for (size_t g = 0; g < groupAt.size(); ++g) {
            const Lanes* block = groupColumns.data() + groupAt[g];
            const size_t n = size_t(groupSpan[g]);
            const auto same = [&](const Lanes& a, const Lanes& b) {
                return std::memcmp(&a, &b, sizeof a) == 0;
            };
            if (g > 0 && groupSpan[g] == groupSpan[g - 1] &&
                std::equal(block, block + n, kept.end() - std::ptrdiff_t(n), same)) {
                groupAt[g] = kept.size() - n;
            } else {
                kept.insert(kept.end(), block, block + n);
                groupAt[g] = kept.size() - n;
            }
        }
        groupColumns = std::move(kept);
    }
};

// The lane sums of eight vectors, into out[0..7]: pairs of lanes, then pairs of pairs, then halves, each
// level adding two vectors shuffled, rather than every lane of every vector alone.
inline __attribute__((always_inline)) void AddAcross(const Lanes* a, float* out) {
#if defined(__clang__)
#define VR_PICK(x, y, ...) __builtin_shufflevector(x, y, __VA_ARGS__)
#else
    typedef int Picks __attribute__((vector_size(32)));
#define VR_PICK(x, y, ...) __builtin_shuffle(x, y, Picks{__VA_ARGS__})
#endif
    Lanes pairs[4], quads[2];
    for (int i = 0; i < 4; ++i)
        pairs[i] = VR_PICK(a[2 * i], a[2 * i + 1], 0, 8, 2, 10, 4, 12, 6, 14) +
                   VR_PICK(a[2 * i], a[2 * i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    for (int i = 0; i < 2; ++i)
        quads[i] = VR_PICK(pairs[2 * i], pairs[2 * i + 1], 0, 1, 8, 9, 4, 5, 12, 13) +
                   VR_PICK(pairs[2 * i], pairs[2 * i + 1], 2, 3, 10, 11, 6, 7, 14, 15);
    const Lanes sums = VR_PICK(quads[0], quads[1], 0, 1, 2, 3, 8, 9, 10, 11) +
                       VR_PICK(quads[0], quads[1], 4, 5, 6, 7, 12, 13, 14, 15);
#undef VR_PICK
    std::memcpy(out, &sums, sizeof sums);
}

// Each out[u] is the dot product of stride (a multiple of 8) weights from at[u] with in from left[u], in
// eight lanes; the lanes of eight pixels at a time are added together at once.
VR_WIDE_CLONES void DotLine(const float* weights, const size_t* at, const int* left, int length, int stride,
                            const float* in, float* out) {
    const auto lanes = [](const float* p) -> const LanesAt& { return *reinterpret_cast<const LanesAt*>(p); };
    const auto lanes16 = [](const float* p) -> const Lanes16At& {
        return *reinterpret_cast<const Lanes16At*>(p);
    };
    int u = 0;
    for (; u + 8 <= length; u += 8) {
        Lanes sums[8];
        for (int j = 0; j < 8; ++j) {
            const float* w = weights + at[u + j];
            const float* x = in + left[u + j];
            Lanes16 wide = {};
            int k = 0;
            for (; k + 16 <= stride; k += 16) wide += lanes16(w + k) * lanes16(x + k);
            Lanes a, b;
            std::memcpy(&a, &wide, sizeof a);
            std::memcpy(&b, reinterpret_cast<const char*>(&wide) + sizeof a, sizeof b);
            a += b;
            if (k < stride) a += lanes(w + k) * lanes(x + k);
            sums[j] = a;
        }
        AddAcross(sums, out + u);
    }
    for (; u < length; ++u) {
        const float* w = weights + at[u];
        const float* x = in + left[u];
        float lane[8] = {};
        for (int k = 0; k < stride; k += 8)
            for (int l = 0; l < 8; ++l) lane[l] += w[k + l] * x[k + l];
        out[u] = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
    }
}

// Eight target pixels at a time from the grouped weights (Taps): each source pixel of a group's span times
// its column, in four sums, so that the adds do not wait on one another.
VR_VECTOR_CLONES void DotGroups(const Lanes* columns, const size_t* at, const int* first, const int* span,
                                int length, const float* in, float* out) {
    for (int g = 0; 8 * g < length; ++g) {
        const Lanes* m = columns + at[g];
        const float* x = in + first[g];
        const int n = span[g];
        Lanes a = {}, b = {}, c = {}, d = {};
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            a += m[j] * x[j];
            b += m[j + 1] * x[j + 1];
            c += m[j + 2] * x[j + 2];
            d += m[j + 3] * x[j + 3];
        }
        for (; j < n; ++j) a += m[j] * x[j];
        a = (a + b) + (c + d);
        if (8 * g + 8 <= length) {
            std::memcpy(out + 8 * g, &a, sizeof a);
        } else {
            for (int l = 0; l < length - 8 * g; ++l) out[8 * g + l] = a[l];
        }
    }
}

// n target pixels that share the taps weights w and lie F source pixels apart, the first one's window at
// x: out[i] is the sum over k of w[k] x[F i + k]. With the line cut into its F phases, P_r[m] = x[F m + r],
// that is w[k] P_(k % F)[i + k / F]: eight pixels in a vector, each weight read once for 32 pixels.
template <int F>
VR_VECTOR_CLONES void PhaseLine(const float* w, int taps, int n, const float* x, float* phases, float* out) {
    const int len = n + (taps - 1) / F + 1;
    const int last = F * (n - 1) + taps - 1;  // the last source pixel read
    const int whole = std::min(len, (last + 1) / F);
    for (int m = 0; m < whole; ++m)
        for (int r = 0; r < F; ++r) phases[size_t(r) * size_t(len) + size_t(m)] = x[F * m + r];
    for (int m = whole; m < len; ++m)
        for (int r = 0; r < F; ++r)
            phases[size_t(r) * size_t(len) + size_t(m)] = F * m + r <= last ? x[F * m + r] : 0;
    const auto lanes = [](const float* p) -> const LanesAt& { return *reinterpret_cast<const LanesAt*>(p); };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        Lanes a = {}, b = {}, c = {}, d = {};
        for (int k = 0; k < taps; ++k) {
            const float* p = phases + size_t(k % F) * size_t(len) + size_t(i + k / F);
            a += w[k] * lanes(p);
            b += w[k] * lanes(p + 8);
            c += w[k] * lanes(p + 16);
            d += w[k] * lanes(p + 24);
        }
        std::memcpy(out + i, &a, sizeof a);
        std::memcpy(out + i + 8, &b, sizeof b);
        std::memcpy(out + i + 16, &c, sizeof c);
        std::memcpy(out + i + 24, &d, sizeof d);
    }
    for (; i + 8 <= n; i += 8) {
        Lanes a = {};
        for (int k = 0; k < taps; ++k)
            a += w[k] * lanes(phases + size_t(k % F) * size_t(len) + size_t(i + k / F));
        std::memcpy(out + i, &a, sizeof a);
    }
    for (; i < n; ++i) {
        float sum = 0;
        for (int k = 0; k < taps; ++k) sum += w[k] * phases[size_t(k % F) * size_t(len) + size_t(i + k / F)];
        out[i] = sum;
    }
}

// Adds a weighted row to a running sum. Elements are independent, so a row of three channels can
// be passed as one long row.
VR_VECTOR_CLONES void AddScaled(float* sum, const float* row, float weight, size_t n) {
    for (size_t e = 0; e < n; ++e) sum[e] += weight * row[e];
}

// Four rows at once, so that the sum is read and written once for four of them.
VR_VECTOR_CLONES void AddScaled4(float* __restrict sum, const float* const* rows, const float* weights,
                                 size_t n) {
    const float *a = rows[0], *b = rows[1], *c = rows[2], *d = rows[3];
    const float wa = weights[0], wb = weights[1], wc = weights[2], wd = weights[3];
    for (size_t e = 0; e < n; ++e) sum[e] += (wa * a[e] + wb * b[e]) + (wc * c[e] + wd * d[e]);
}

// Filters one line of channels pixels: in holds the source line and at least the stride more zeros, valid
// its flags (null for an image).
template <class T>
void FilterLine(const Taps<T>& taps, const T* in, const uint8_t* valid, int channels, T* out,
                uint8_t* outValid) {
    if constexpr (std::is_same_v<T, float>) {
        if (!valid && channels == 1 && taps.phaseEnd > taps.phaseFirst) {
            // The run by its phases, the pixels at either side of it one by one.
            const int first = taps.phaseFirst, end = taps.phaseEnd, n = end - first;
            DotLine(taps.weights.data(), taps.at.data(), taps.left.data(), first, taps.stride, in, out);
            const float* w = taps.Weights(first);
            const float* x = in + taps.left[size_t(first)];
            const int k = taps.count[size_t(first)];
            float* room = taps.phases.data();
            if (taps.phaseStep == 2) PhaseLine<2>(w, k, n, x, room, out + first);
            if (taps.phaseStep == 4) PhaseLine<4>(w, k, n, x, room, out + first);
            if (taps.phaseStep == 8) PhaseLine<8>(w, k, n, x, room, out + first);
            DotLine(taps.weights.data(), taps.at.data() + end, taps.left.data() + end, taps.length - end,
                    taps.stride, in, out + end);
            return;
        }
        if (!valid && channels == 1 && !taps.groupFirst.empty()) {
            DotGroups(taps.groupColumns.data(), taps.groupAt.data(), taps.groupFirst.data(),
                      taps.groupSpan.data(), taps.length, in, out);
            return;
        }
        if (!valid && channels == 1) {
            DotLine(taps.weights.data(), taps.at.data(), taps.left.data(), taps.length, taps.stride, in, out);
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
    // The extra stride of zeros is what DotLine may read past the last pixel. Read never writes
    // beyond the width, so it stays zero from row to row.
    std::vector<T> src(size_t(in.Width() + taps.stride) * channels, T(0));
    std::vector<T> dst(size_t(out.Width()) * channels, T(0));
    std::vector<uint8_t> srcValid(size_t(in.Width() + taps.stride), 0), dstValid(size_t(out.Width()), 1);
    for (long y = first; y < end; ++y) {
        // The first pass reports 0 to 49: row 50 of 200 gives 12. A stop returns true because it
        // is no failure; the caller finds it in m_bStopped.
        if (!go(int(double(y) / double(height) * 50))) return true;
        if (!in.Read(y, src.data(), srcValid.data(), in.Width())) return false;
        FilterLine(taps, src.data(), grid ? srcValid.data() : nullptr, channels, dst.data(), dstValid.data());
        // Only lineLength pixels are written, so a wider target keeps what lies to the right of
        // them.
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

// Rows of a pass down the columns, each in the slot of its number modulo the ring's size, and the target
// row made from them: the weighted sum of the rows under its window, a grid pixel valid where its valid
// rows carry at least half of the weight.
template <class T>
class RowRing {
public:
    RowRing(const Taps<T>& taps, size_t slots, long width, int channels, bool grid)
        : m_taps(taps),
          m_grid(grid),
          m_width(width),
          m_values(size_t(width) * size_t(channels)),
          m_rows(slots, std::vector<T>(m_values)),
          m_valid(slots, std::vector<uint8_t>(size_t(width))),
          m_held(slots, -1),
          m_dst(m_values, T(0)),
          m_dstValid(size_t(width), 1),
          m_sum(size_t(width)),
          m_weight(size_t(width)) {}

    bool Holds(long r) const { return m_held[Slot(r)] == r; }
    // The slot row r goes into; the row it held is gone.
    T* Values(long r) {
        m_held[Slot(r)] = r;
        return m_rows[Slot(r)].data();
    }
    uint8_t* Valid(long r) { return m_valid[Slot(r)].data(); }
    void Forget(long r) { m_held[Slot(r)] = -1; }

    // Target row v from the rows of its window, which the ring must hold.
    void Make(int v) {
        const T* w = m_taps.Weights(v);
        std::fill(m_dst.begin(), m_dst.end(), T(0));
        if (m_grid) {
            std::fill(m_sum.begin(), m_sum.end(), 0.0);
            std::fill(m_weight.begin(), m_weight.end(), 0.0);
        }
        double total = 0;
        const int n = m_taps.count[size_t(v)];
        int k = 0;
        if constexpr (std::is_same_v<T, float>) {
            for (; !m_grid && k + 4 <= n; k += 4) {
                const float* rows[4];
                for (int i = 0; i < 4; ++i) rows[i] = m_rows[Slot(m_taps.left[size_t(v)] + k + i)].data();
                AddScaled4(m_dst.data(), rows, w + k, m_values);
            }
        }
        for (; k < n; ++k) {
            total += double(w[k]);
            const size_t slot = Slot(m_taps.left[size_t(v)] + k);
            const T* row = m_rows[slot].data();
            if (m_grid) {
                const uint8_t* valid = m_valid[slot].data();
                for (long x = 0; x < m_width; ++x) {
                    if (!valid[x]) continue;
                    m_sum[size_t(x)] += double(w[k]) * double(row[x]);
                    m_weight[size_t(x)] += double(w[k]);
                }
            } else if constexpr (std::is_same_v<T, float>) {
                AddScaled(m_dst.data(), row, w[k], m_values);
            } else {
                for (size_t e = 0; e < m_values; ++e) m_dst[e] += w[k] * row[e];
            }
        }
        if (m_grid) {
            for (long x = 0; x < m_width; ++x) {
                m_dstValid[size_t(x)] = HalfValid(m_weight[size_t(x)], total);
                m_dst[size_t(x)] = m_dstValid[size_t(x)] ? T(m_sum[size_t(x)] / m_weight[size_t(x)]) : T(0);
            }
        }
    }
    const T* Made() const { return m_dst.data(); }
    const uint8_t* MadeValid() const { return m_grid ? m_dstValid.data() : nullptr; }

private:
    size_t Slot(long r) const { return size_t(r) % m_rows.size(); }

    const Taps<T>& m_taps;
    bool m_grid;
    long m_width;
    size_t m_values;
    std::vector<std::vector<T>> m_rows;
    std::vector<std::vector<uint8_t>> m_valid;
    std::vector<long> m_held;
    std::vector<T> m_dst;
    std::vector<uint8_t> m_dstValid;
    std::vector<double> m_sum, m_weight;
};

// The second pass row by row: each target row is the weighted sum of the intermediate rows of its
// contribution, which a ring of decoded rows shares between neighbouring target rows.
template <class T>
bool ScaleColumns(CDatasetRaster* intermediate, long width, CDatasetRaster* target,
                  const TwoPassScaler::LineContributions& line, bool keepOld,
                  const std::function<bool(int)>& go) {
    const Taps<T> taps(line);
    RowCodec<T> in(intermediate), out(target);
    width = std::min({width, in.Width(), out.Width()});
    RowRing<T> ring(taps, size_t(line.windowSize) + 1, width, in.Channels(), KindOf(intermediate).grid);
    long done = 0;
    std::vector<std::vector<uint8_t>> old;
    bool ok = true;
    for (int v = 0; v < taps.length && ok; ++v) {
        if (!go(int(double(v) / double(taps.length) * 50) + 50)) break;
        for (int k = 0; k < taps.count[size_t(v)] && ok; ++k) {
            const long r = taps.left[size_t(v)] + k;
            if (ring.Holds(r)) continue;
            if (!in.Read(r, ring.Values(r), ring.Valid(r), width)) {
                ring.Forget(r);
                ok = false;
            }
        }
        if (!ok) break;
        ring.Make(v);
        if (keepOld) {
            old.emplace_back();
            if (!out.ReadBytes(v, old.back())) ok = false;
        }
        if (ok && !out.Write(v, ring.Made(), ring.MadeValid(), width)) ok = false;
        if (ok) ++done;
    }
    if (ok && done == taps.length) return true;
    // Stopped or failed: the rows written go back to what they held.
    for (long v = 0; v < done; ++v) out.WriteBytes(v, old[size_t(v)]);
    return ok;
}

// Both passes into every target in one sweep of the source rows. Each source row is read once and filtered
// to every target's width into the target's ring, held as the intermediate raster would hold it (through
// that raster's first row, or for an 8-bit image rounded as it is), and each target row is made as soon as
// the last row under its window is in.
template <class T>
bool SweepRows(CDatasetRaster* source, const std::vector<CDatasetRaster*>& targets,
               CDatasetRaster* intermediate,
               const std::vector<std::unique_ptr<TwoPassScaler::LineContributions>>& across,
               const std::vector<std::unique_ptr<TwoPassScaler::LineContributions>>& down,
               const std::function<bool(int)>& go) {
    RowCodec<T> in(source), park(intermediate);
    const int channels = in.Channels();
    const bool grid = KindOf(source).grid;
    const long height = source->Height();
    struct Target {
        Taps<T> across, down;
        RowCodec<T> out;
        RowRing<T> ring;
        int next = 0;  // the first target row not made
        Target(const TwoPassScaler::LineContributions& a, const TwoPassScaler::LineContributions& d,
               CDatasetRaster* raster, int channels, bool grid)
            : across(a),
              down(d),
              out(raster),
              ring(down, size_t(d.windowSize) + 1, a.lineLength, channels, grid) {}
    };
    std::vector<std::unique_ptr<Target>> made;
    int stride = 0;
    for (size_t t = 0; t < targets.size(); ++t) {
        made.push_back(std::make_unique<Target>(*across[t], *down[t], targets[t], channels, grid));
        stride = std::max(stride, made.back()->across.stride);
    }
    std::vector<T> src(size_t(in.Width() + stride) * channels, T(0));
    std::vector<uint8_t> srcValid(size_t(in.Width() + stride), 0);
    const long side = source->GetBlockSize();
    for (long y = 0; y < height; ++y) {
        if (!go(int(double(y) / double(height) * 100))) return true;
        // The block rows above are done with: let go of them while nothing of the source is unsaved.
        if (side > 0 && y > 0 && y % side == 0 && !source->IsModified()) source->ReleaseAllBlock();
        if (!in.Read(y, src.data(), srcValid.data(), in.Width())) return false;
        for (auto& target : made) {
            const long width = target->across.length;
            T* filtered = target->ring.Values(y);
            uint8_t* valid = target->ring.Valid(y);
            FilterLine(target->across, src.data(), grid ? srcValid.data() : nullptr, channels, filtered,
                       valid);
            if (!park.Park(0, filtered, grid ? valid : nullptr, width)) return false;
            const Taps<T>& down = target->down;
            while (target->next < down.length &&
                   down.left[size_t(target->next)] + down.count[size_t(target->next)] - 1 <= y) {
                target->ring.Make(target->next);
                if (!target->out.Write(target->next, target->ring.Made(), target->ring.MadeValid(), width))
                    return false;
                ++target->next;
            }
        }
    }
    for (auto& target : made)
        if (target->next < target->down.length) return false;
    return true;
}

}  // namespace

// Takes over the filter, which must not be null because CalcContributions uses it unchecked. The
// progress function may be empty; scaling then runs without being asked to stop.
TwoPassScaler::TwoPassScaler(std::unique_ptr<CVrRasterFilter> filter, Progress progress)
    : m_pFilter(std::move(filter)), m_Progress(std::move(progress)) {}

TwoPassScaler::~TwoPassScaler() = default;

// Only methods 1 to 5 have a filter; any other number gives null, so the result must be tested
// before use.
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

// A refusal sticks: the progress function is not called again until Scale clears the flag, and
// later calls answer false at once.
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
    // Each pixel gets a full window of zero weights, although pixels near an edge use fewer.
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

// Answers 1 only when both passes ran to the end. The intermediate raster must be at least as wide
// as the target and as high as the source, and all three of one kind.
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
    // The target has not been touched yet when the first pass stops or fails.
    if (m_bStopped || m_bFailed) return 0;
    ScaleVertically(intermediate, tw, sh, target, th);
    return m_bStopped || m_bFailed ? 0 : 1;
}

int TwoPassScaler::ScaleEach(CDatasetRaster* source, const std::vector<CDatasetRaster*>& targets,
                             CDatasetRaster* intermediate) {
    m_bStopped = false;
    m_bFailed = false;
    if (!source || !intermediate || targets.empty()) return 0;
    const PixelKind kind = KindOf(source);
    const long sw = source->Width(), sh = source->Height();
    if (!kind.channels || KindOf(intermediate) != kind || sw < 1 || sh < 1 || intermediate->Height() < 1)
        return 0;
    std::vector<std::unique_ptr<LineContributions>> across, down;
    for (CDatasetRaster* target : targets) {
        if (!target || KindOf(target) != kind) return 0;
        const long tw = target->Width(), th = target->Height();
        if (tw < 1 || th < 1 || intermediate->Width() < tw) return 0;
        across.push_back(CalcContributions(unsigned(tw), int(sw), double(tw) / double(sw)));
        down.push_back(CalcContributions(unsigned(th), int(sh), double(th) / double(sh)));
        if (!across.back() || !down.back()) return 0;
    }
    const auto go = [this](int percent) { return Go(percent); };
    const bool ok = kind.grid ? SweepRows<double>(source, targets, intermediate, across, down, go)
                              : SweepRows<float>(source, targets, intermediate, across, down, go);
    if (!ok) m_bFailed = true;
    return m_bStopped || m_bFailed ? 0 : 1;
}

// Has no return value: bad arguments and failed rows both end in m_bFailed, a stop in m_bStopped.
// Neither flag is cleared here, so a caller that uses this pass alone has to expect the state of
// an earlier run.
void TwoPassScaler::ScaleHorizontally(CDatasetRaster* source, long width, long height,
                                      CDatasetRaster* intermediate, long targetWidth) {
    // The lengths are tested first, so the division below never has a zero width. The scale is
    // target over source: 100 pixels made into 25 give 0.25.
    const auto line = width > 0 && targetWidth > 0 ? CalcContributions(unsigned(targetWidth), int(width),
                                                                       double(targetWidth) / double(width))
                                                   : nullptr;
    if (!line || !KindOf(source).channels || KindOf(intermediate) != KindOf(source) ||
        intermediate->Width() < targetWidth || source->Width() < width) {
        m_bFailed = true;
        return;
    }
    const auto go = [this](int percent) { return Go(percent); };
    // Held to the rows that both rasters have.
    height = std::min<long>(height, std::min(source->Height(), intermediate->Height()));
    // Grids use double so that the comparison with the no-value is not upset by rounding to float.
    const bool ok = KindOf(source).grid
                        ? ScaleRows<double>(source, 0, height, height, intermediate, *line, go)
                        : ScaleRows<float>(source, 0, height, height, intermediate, *line, go);
    if (!ok) m_bFailed = true;
}

// Mirrors the first pass for heights; the contributions now count rows of the intermediate raster
// instead of pixels of a row.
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

// Filters a single row into the same row of the target. Unsuitable arguments return quietly
// without setting m_bFailed; only a failed read or write sets it. The line must have been made for
// the source's width, since its spans are used as they are.
void TwoPassScaler::ScaleRow(CDatasetRaster* source, CDatasetRaster* target, long row,
                             const LineContributions& line) {
    const PixelKind kind = KindOf(source);
    if (!kind.channels || KindOf(target) != kind || row < 0 || row >= source->Height() ||
        row >= target->Height() || line.lineLength > target->Width())
        return;
    // A single row is not worth a progress report, so the pass is told to go on.
    const auto always = [](int) { return true; };
    const bool ok = kind.grid
                        ? ScaleRows<double>(source, row, row + 1, source->Height(), target, line, always)
                        : ScaleRows<float>(source, row, row + 1, source->Height(), target, line, always);
    if (!ok) m_bFailed = true;
}

// Filters a single column into the same column of the target, with contributions made for the
// source's height. Unlike ScaleRow it accepts a line longer than the target, because
// ScaleOneColumn cuts it. Failures of the single pixel calls are not recorded.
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
