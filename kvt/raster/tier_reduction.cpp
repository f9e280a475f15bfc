/*
 * Makes a half-size raster by turning each group of up to four source pixels into one. RuleOf
 * picks the way of combining them once, from the kind of raster, its format and the palette flag.
 * ReduceByTwo then loads one or two source rows into a small block, fills a one-row block from
 * them and stores that as a scan line. No more than these few rows are held at a time, whatever
 * the height.
 */
#include "kvt/raster/tier_reduction.h"

#include <cmath>
#include <cstring>
#include <vector>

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

// Rows of a raster held in a block, so that its pixels are read in the raster's own layout.
bool MakeRows(CGeoImgBlock& rows, int32_t format, long width, int count) {
    tagImgBlockInfo info;
    info.nPixelFormat = format;
    info.nWidth = static_cast<int32_t>(width);
    info.nHeight = count;
    info.nBytesPerLine = static_cast<int32_t>(CGeoImgBlock::LineBytes(format, info.nWidth));
    info.nValidColumns = info.nWidth;
    info.nValidRows = count;
    return rows.Create(info);
}

bool LoadRow(CDatasetRaster& raster, long y, CGeoImgBlock& rows, int at, std::vector<uint8_t>& line) {
    if (!raster.GetScanLine(y, line)) return false;
    const size_t bytes = size_t(rows.GetBlockInfo().nBytesPerLine);
    // The shorter of the two lengths is copied, so neither the block row nor the line is overrun.
    std::memcpy(rows.GetPixels() + size_t(at) * bytes, line.data(), std::min(bytes, line.size()));
    return true;
}

}  // namespace

// A failure or a stop leaves the tier rows already stored in place; the caller decides what
// becomes of them.
Reduction ReduceByTwo(CDatasetRaster& source, CDatasetRaster& tier, bool palette,
                      const std::function<bool(long)>& afterRow) {
    const long sw = source.Width(), sh = source.Height(), tw = tier.Width(), th = tier.Height();
    const int32_t format = source.GetPixelFormat();
    // Equal formats are required because packed pixels and whole lines pass from one to the other
    // unconverted.
    if (sw < 1 || sh < 1 || tw < 1 || th < 1 || tier.GetPixelFormat() != format) return Reduction::failed;
    const bool halveX = tw < sw, halveY = th < sh;
    const Rule rule = RuleOf(source, palette);
    const double noValue = source.GetNoValue();
    CGeoImgBlock in, out;
    if (!MakeRows(in, format, sw, 2) || !MakeRows(out, format, tw, 1)) return Reduction::failed;
    std::vector<uint8_t> line;
    const size_t inLine = size_t(in.GetBlockInfo().nBytesPerLine);
    for (long y = 0; y < th; ++y) {
        const long r0 = halveY ? 2 * y : y;
        // An odd last row has no partner: with 23 source rows and 12 tier rows, y = 11 takes row
        // 22 alone and r1 is -1. The tier may have at most (sh + 1) / 2 rows when halved, or r0
        // runs past the source.
        const long r1 = halveY && 2 * y + 1 < sh ? 2 * y + 1 : -1;
        if (!LoadRow(source, r0, in, 0, line) || (r1 >= 0 && !LoadRow(source, r1, in, 1, line)))
            return Reduction::failed;
        const int rows = r1 >= 0 ? 2 : 1;
        if (rule == Rule::mean && format == IPF_BYTE && halveX) {
            // The common 8-bit image, byte by byte.
            const uint8_t* a = in.GetPixels();
            const uint8_t* b = rows == 2 ? a + inLine : a;
            uint8_t* o = out.GetPixels();
            for (long x = 0; x < tw; ++x) {
                // A missing neighbour is replaced by the pixel itself, which leaves the average
                // unchanged: one pixel counted four times, or two counted twice.
                const long c0 = 2 * x, c1 = c0 + 1 < sw ? c0 + 1 : c0;
                const unsigned sum = unsigned(a[c0]) + a[c1] + b[c0] + b[c1];
                // Adding 2 rounds a half up: 1, 2, 2, 1 sum to 6 and give 8 / 4 = 2, as the
                // general mean below would.
                o[x] = uint8_t((sum + 2) / 4);
            }
        } else {
            for (long x = 0; x < tw; ++x) {
                const long c0 = halveX ? 2 * x : x;
                const long c1 = halveX && 2 * x + 1 < sw ? 2 * x + 1 : -1;
                // The group in reading order: (c0, r0), (c1, r0), (c0, r1), (c1, r1).
                int cols[4], rws[4], n = 0;
                for (int r = 0; r < rows; ++r) {
                    cols[n] = int(c0), rws[n++] = r;
                    if (c1 >= 0) cols[n] = int(c1), rws[n++] = r;
                }
                const int ox = int(x);
                switch (rule) {
                    case Rule::bits: {
                        int set = 0;
                        for (int i = 0; i < n; ++i) set += in.GetPixel(cols[i], rws[i]) & 1;
                        // A tie sets the bit: two of four give 4 >= 4, and one of two gives 2 >=
                        // 2.
                        out.SetPixel(ox, 0, 2 * set >= n ? 1 : 0);
                        break;
                    }
                    case Rule::pick: {
                        double mean = 0;
                        for (int i = 0; i < n; ++i) mean += in.GetPixel(cols[i], rws[i]);
                        mean /= n;
                        // The mean of colour-table indexes could name an unrelated colour, so a
                        // member of the group is taken. For 10, 20, 30, 200 the mean is 65 and 30
                        // is nearest; on equal distance the earlier pixel stays.
                        uint32_t best = in.GetPixel(cols[0], rws[0]);
                        for (int i = 1; i < n; ++i) {
                            const uint32_t v = in.GetPixel(cols[i], rws[i]);
                            if (std::fabs(v - mean) < std::fabs(best - mean)) best = v;
                        }
                        out.SetPixel(ox, 0, best);
                        break;
                    }
                    case Rule::mean: {
                        double sum = 0;
                        for (int i = 0; i < n; ++i) sum += in.GetValue(cols[i], rws[i]);
                        const double mean = sum / n;
                        // Integer formats round half away from zero; floating point keeps the mean.
                        const bool real = format == IPF_FLOAT || format == IPF_DOUBLE;
                        out.SetValue(ox, 0, real ? mean : std::round(mean));
                        break;
                    }
                    case Rule::bytes: {
                        uint32_t value = 0;
                        // Only the low three bytes are averaged; the fourth stays 0. Adding n / 2
                        // rounds to nearest: 10 and 13 give (23 + 1) / 2 = 12.
                        for (int c = 0; c < 3; ++c) {
                            unsigned sum = 0;
                            for (int i = 0; i < n; ++i)
                                sum += (in.GetPixel(cols[i], rws[i]) >> (8 * c)) & 0xFFu;
                            value |= ((sum + unsigned(n) / 2) / unsigned(n)) << (8 * c);
                        }
                        out.SetPixel(ox, 0, value);
                        break;
                    }
                    case Rule::grid: {
                        double sum = 0;
                        int valid = 0;
                        for (int i = 0; i < n; ++i) {
                            const double v = in.GetValue(cols[i], rws[i]);
                            // Written as a negated comparison so that a NaN, for which it is
                            // false, is skipped like the no-value.
                            if (!(std::fabs(v - noValue) >= kNoValueTolerance)) continue;
                            sum += v;
                            ++valid;
                        }
                        // The divisor is the count of valid cells: 10, 20 and two no-values give
                        // 15. A group with none becomes the no-value.
                        out.SetValue(ox, 0, valid ? sum / valid : noValue);
                        break;
                    }
                }
            }
        }
        line.assign(out.GetPixels(), out.GetPixels() + out.GetDataSize());
        if (!tier.SetScanLine(y, line)) return Reduction::failed;
        // Asked once the row is stored, so a refusal after the last row still reports stopped
        // although the tier is full.
        if (afterRow && !afterRow(y)) return Reduction::stopped;
    }
    return Reduction::done;
}

}  // namespace vrraster
