#include "kvt/raster/tier_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/element/img_block.h"
#include "platform/engine/dataset_raster.h"

namespace vrraster {

namespace {

// A grid value this close to the no-value is the no-value.
constexpr double kNoValueTolerance = 1e-10;

// How a group becomes one pixel: a majority of bits, the member nearest the mean, a rounded mean,
// a mean of each colour byte, or a mean that leaves out the no-value.
enum class Rule { bits, pick, mean, bytes, grid };

Rule RuleOf(const CDatasetRaster& raster, bool palette) {
    // Asked first, because a grid can have the same pixel format as an image and would otherwise
    // lose its no-value handling.
    if (raster.IsGrid()) return Rule::grid;
    switch (raster.GetPixelFormat()) {
        case IPF_MONO:
            return Rule::bits;
        case IPF_FBIT:
        case IPF_BYTE:
        case IPF_TBYTE:
            return palette ? Rule::pick : Rule::mean;
        case IPF_RGB:
        case IPF_RGBA:
            return Rule::bytes;
        default:
            return Rule::mean;
    }
}

// Nearest, a half to the even neighbour: tiers are made from the tier before, and rounding every half up
// would brighten each tier by an eighth of a level more than the one before.
double RoundHalfEven(double v) {
    const double r = std::round(v);
    return std::fabs(v - std::trunc(v)) == 0.5 ? 2 * std::round(v / 2) : r;
}

// out[i] is the mean of a[2i], a[2i + 1], b[2i] and b[2i + 1], a half to the even neighbour. Written without
// branches in 16 bits, so that the loop runs in vector registers: for a sum s = 4q + r, adding 1 and the low
// bit of q before the shift rounds r = 2 up only when q is odd.
void MeanOfFours(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, long n) {
    for (long i = 0; i < n; ++i) {
        const uint16_t s = uint16_t(a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1]);
        out[i] = uint8_t((s + 1 + ((s >> 2) & 1)) >> 2);
    }
}

struct Source {
    long column, row;
    double weight;
};

// One tier pixel from its group of up to four source pixels, each weighed by the base pixels under it.
void ReducePixel(CDatasetRaster& source, CDatasetRaster& tier, Rule rule, double noValue, const Source* group,
                 int n, long x, long y) {
    double total = 0;
    for (int i = 0; i < n; ++i) total += group[i].weight;
    switch (rule) {
        case Rule::bits: {
            double set = 0;
            for (int i = 0; i < n; ++i)
                set += group[i].weight * (source.GetBitValue(group[i].column, group[i].row) & 1);
            tier.SetBitValue(x, y, 2 * set >= total ? 1 : 0);
            break;
        }
        case Rule::pick: {
            double mean = 0;
            for (int i = 0; i < n; ++i)
                mean += group[i].weight * source.GetPixel(group[i].column, group[i].row);
            mean /= total;
            uint32_t best = source.GetPixel(group[0].column, group[0].row);
            for (int i = 1; i < n; ++i) {
                const uint32_t v = source.GetPixel(group[i].column, group[i].row);
                if (std::fabs(v - mean) < std::fabs(best - mean)) best = v;
            }
            tier.SetPixel(x, y, best);
            break;
        }
        case Rule::mean: {
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += group[i].weight * source.GetValue(group[i].column, group[i].row);
            const double mean = sum / total;
            // Integer formats round; floating point keeps the mean.
            const int32_t format = source.GetPixelFormat();
            const bool real = format == IPF_FLOAT || format == IPF_DOUBLE;
            tier.SetValue(x, y, real ? mean : RoundHalfEven(mean));
            break;
        }
        case Rule::bytes: {
            uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += group[i].weight *
                           ((source.GetPixel(group[i].column, group[i].row) >> (8 * c)) & 0xFFu);
                value |= uint32_t(RoundHalfEven(sum / total)) << (8 * c);
            }
            tier.SetPixel(x, y, value);
            break;
        }
        case Rule::grid: {
            double sum = 0, valid = 0;
            for (int i = 0; i < n; ++i) {
                const double v = source.GetValue(group[i].column, group[i].row);
                if (!(std::fabs(v - noValue) >= kNoValueTolerance)) continue;
                sum += group[i].weight * v;
                valid += group[i].weight;
            }
            // A value only where valid pixels carry at least half of the group's weight, as the filters
            // do: with any valid pixel enough, no-value regions would shrink at every tier.
            tier.SetValue(x, y, valid > 0 && valid >= 0.5 * total ? sum / valid : noValue);
            break;
        }
    }
}

// The common 8-bit image: pixels x from first to end - 1 of tier row y, whose four sources all exist and
// weigh alike, straight from the source blocks into the tier blocks. Needs an even block side, so that the
// two source rows share a block.
bool ReduceBytes(CDatasetRaster& source, CDatasetRaster& tier, long y, long first, long end) {
    const long s = tier.GetBlockSize();
    const long r0 = 2 * y, sourceBlockRow = r0 / s;
    const size_t o0 = size_t(r0 % s) * size_t(s), o1 = o0 + size_t(s);
    for (long x0 = first - first % s; x0 < end; x0 += s) {
        CGeoImgBlock* out = tier.GetBlockAt(y / s, x0 / s);
        if (!out) return false;
        uint8_t* o = out->GetPixels() + size_t(y % s) * size_t(s);
        // The first half of the tier block comes from source block 2b, the second from 2b + 1.
        for (long half = 0; half < 2; ++half) {
            const long from = std::max(first, x0 + half * (s / 2)),
                       to = std::min(end, x0 + (half + 1) * (s / 2));
            if (from >= to) continue;
            const long sourceColumn = 2 * (x0 / s) + half;
            CGeoImgBlock* in = source.GetBlockAt(sourceBlockRow, sourceColumn);
            if (!in) return false;
            const uint8_t* a = in->GetPixels() + o0;
            const uint8_t* b = in->GetPixels() + o1;
            const long c = 2 * from - sourceColumn * s;
            MeanOfFours(a + c, b + c, o + (from - x0), to - from);
        }
        out->SetModifiedFlag();
    }
    if (!tier.IsModified()) tier.SetModifiedFlag();
    return true;
}

}  // namespace

Coverage CoverageAfter(const Coverage& source, long sourceSide, long tierSide) {
    if (tierSide >= sourceSide) return source;
    return {2 * source.span, sourceSide % 2 ? source.last : source.span + source.last};
}

Reduction ReduceByTwo(CDatasetRaster& source, CDatasetRaster& tier, bool palette, const Coverage& acrossX,
                      const Coverage& acrossY, const std::function<bool(long)>& afterRow) {
    const long sw = source.Width(), sh = source.Height(), tw = tier.Width(), th = tier.Height();
    const int32_t format = source.GetPixelFormat();
    if (sw < 1 || sh < 1 || tw < 1 || th < 1 || tier.GetPixelFormat() != format) return Reduction::failed;
    const bool halveX = tw < sw, halveY = th < sh;
    const Rule rule = RuleOf(source, palette);
    const double noValue = source.GetNoValue();
    const double lastX = double(acrossX.last) / double(acrossX.span);
    const double lastY = double(acrossY.last) / double(acrossY.span);
    const auto columnWeight = [&](long c) { return c == sw - 1 ? lastX : 1.0; };
    const auto rowWeight = [&](long r) { return r == sh - 1 ? lastY : 1.0; };
    // Tier columns below this are made of two full source columns.
    const long fullColumns = lastX == 1 ? sw / 2 : (sw - 1) / 2;
    const long side = tier.GetBlockSize();
    const bool bytes = rule == Rule::mean && format == IPF_BYTE && halveX && halveY && side > 0 &&
                       side % 2 == 0 && source.GetBlockSize() == side;
    // Source block rows above the one being read are let go, so that their memory serves the next ones; only
    // when nothing of the source is unsaved, which letting go would write.
    long heldBlockRow = -1;
    for (long y = 0; y < th; ++y) {
        const long r0 = halveY ? 2 * y : y;
        const long r1 = halveY && 2 * y + 1 < sh ? 2 * y + 1 : -1;
        if (source.GetBlockSize() > 0 && r0 / source.GetBlockSize() != heldBlockRow) {
            if (heldBlockRow >= 0 && !source.IsModified()) source.ReleaseAllBlock();
            heldBlockRow = r0 / source.GetBlockSize();
        }
        long first = 0;
        if (bytes && r1 >= 0 && rowWeight(r1) == 1 && fullColumns > 0) {
            if (!ReduceBytes(source, tier, y, 0, std::min(fullColumns, tw))) return Reduction::failed;
            first = std::min(fullColumns, tw);
        }
        for (long x = first; x < tw; ++x) {
            const long c0 = halveX ? 2 * x : x;
            const long c1 = halveX && 2 * x + 1 < sw ? 2 * x + 1 : -1;
            // The group in reading order: (c0, r0), (c1, r0), (c0, r1), (c1, r1).
            Source group[4];
            int n = 0;
            for (long r : {r0, r1}) {
                if (r < 0) continue;
                for (long c : {c0, c1})
                    if (c >= 0) group[n++] = {c, r, columnWeight(c) * rowWeight(r)};
            }
            ReducePixel(source, tier, rule, noValue, group, n, x, y);
        }
        if (afterRow && !afterRow(y)) return Reduction::stopped;
    }
    return Reduction::done;
}

}  // namespace vrraster
