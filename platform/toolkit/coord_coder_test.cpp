/*
 * Checks the coordinate coder by coding points, decoding the bytes and coding the result again,
 * with both encodings over several bounds. The first two tests do this with random points plus
 * corners and edges, from fixed seeds so that a failing run can be repeated. The last two use
 * hand-picked values: one pins the cell numbers and byte order, the other goes through the inputs
 * that must be refused and the sizes reported.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "platform/toolkit/operator.h"

namespace {

// The documented bound: half a step of the axis, plus a few units of rounding at the coordinates' scale.
double Bound(double low, double high, int bits) {
    // 65535 for 16 bits and 4294967295 for 32, the number of steps between the two edges.
    const double cells = std::ldexp(1.0, bits) - 1;
    const double scale = std::fmax(std::fabs(low), std::fabs(high));
    // For an axis from 0 to 1 at 16 bits the first term is 1 / 131070, about 7.6e-6. The second
    // matters when the coordinates are large and the steps small, as rounding follows the size of
    // the values and not the extent.
    return (high - low) / (2 * cells) + 4 * DBL_EPSILON * scale;
}

std::vector<CPoint2D> Points(const CRect2D& b, int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> ux(b.left, b.right), uy(b.bottom, b.top);
    // Three corners lead the list; the round-trip test relies on the first two being at indices 0
    // and 1.
    std::vector<CPoint2D> out = {{b.left, b.bottom}, {b.right, b.top}, {b.left, b.top}};
    for (int i = 0; i < n; ++i) out.emplace_back(ux(rng), uy(rng));
    return out;
}

TEST(CoordCoder, RoundTripStaysWithinTheDocumentedBound) {
    // The edges are given as left, top, right, bottom, with top the larger y.
    const std::vector<CRect2D> boundsCases = {
        {0, 1, 1, 0},
        {-180, 90, 180, -90},
        {500000.25, 4400000.75, 500123.5, 4399000.5},  // large offsets, small extent
        {-1e9, 1e9, 1e9, -1e9},
        {3, 7, 3, 2},  // no width
    };
    for (int32_t enc : {2, 4}) {
        const int bits = enc == 2 ? 16 : 32;
        for (const CRect2D& b : boundsCases) {
            SCOPED_TRACE(::testing::Message()
                         << "encoding " << enc << " bounds " << b.left << "," << b.bottom);
            const std::vector<CPoint2D> pts = Points(b, 500, 7);
            CVrByteArrayEx coded;
            coded.Add(0xAB);  // the coder appends
            ASSERT_TRUE(CVrOperator::Compress(pts.data(), static_cast<int32_t>(pts.size()), b, enc, coded));
            // 500 random points and 3 corners make 503, so the size is 1 + 503 * 4 = 2013 bytes
            // for encoding 2 and 1 + 503 * 8 = 4025 for encoding 4.
            ASSERT_EQ(static_cast<size_t>(coded.GetSize()),
                      1 + CVrOperator::CodedSize(enc, static_cast<int32_t>(pts.size())));
            EXPECT_EQ(coded.GetAt(0), 0xAB);

            std::vector<CPoint2D> back(pts.size());
            // Offset 1 steps over the byte put in front, so this also covers records that start
            // inside a larger buffer.
            ASSERT_TRUE(CVrOperator::Decompress(coded.GetData(), coded.GetSize(), 1, enc, b,
                                                static_cast<int32_t>(pts.size()), back.data()));
            const double bx = Bound(b.left, b.right, bits), by = Bound(b.bottom, b.top, bits);
            for (size_t i = 0; i < pts.size(); ++i) {
                EXPECT_LE(std::fabs(back[i].x - pts[i].x), bx) << i;
                EXPECT_LE(std::fabs(back[i].y - pts[i].y), by) << i;
                // The case without width is excused here; its x is still held to the bound above,
                // which is then only the rounding term.
                EXPECT_TRUE(b.PtInRect(back[i]) || b.Width() == 0);
            }
            // Corners come back exactly.
            EXPECT_EQ(back[0], pts[0]);
            EXPECT_EQ(back[1], pts[1]);

            // Deterministic: coding the decoded points again gives the same bytes.
            CVrByteArrayEx again;
            // The same leading byte is needed, since the arrays are compared whole.
            again.Add(0xAB);
            ASSERT_TRUE(CVrOperator::Compress(back.data(), static_cast<int32_t>(back.size()), b, enc, again));
            EXPECT_EQ(std::vector<uint8_t>(again.bytes().begin(), again.bytes().end()),
                      std::vector<uint8_t>(coded.bytes().begin(), coded.bytes().end()));
        }
    }
}

// Returns only the coded bytes. The check is an EXPECT because an ASSERT can be used only in a
// function returning void.
std::vector<uint8_t> Code(const std::vector<CPoint2D>& pts, const CRect2D& b, int32_t enc) {
    CVrByteArrayEx out;
    EXPECT_TRUE(CVrOperator::Compress(pts.data(), static_cast<int32_t>(pts.size()), b, enc, out));
    return std::vector<uint8_t>(out.bytes().begin(), out.bytes().end());
}

// The coded bytes carry no point count, so the caller has to pass the n that was coded.
std::vector<CPoint2D> Decode(const std::vector<uint8_t>& bytes, const CRect2D& b, int32_t enc, size_t n) {
    std::vector<CPoint2D> back(n);
    EXPECT_TRUE(
        CVrOperator::Decompress(bytes.data(), bytes.size(), 0, enc, b, static_cast<int32_t>(n), back.data()));
    return back;
}

// Bounds whose high edge is not low + (high - low) in floating point, rounding above it or below it, and
// bounds whose steps are finer than the doubles near them.
TEST(CoordCoder, EdgesComeBackExactlyAndRecodingKeepsTheBytes) {
    // In the last case a 32-bit step is about 2.3e-13 while doubles near 1e6 lie about 1.2e-10
    // apart, so some 500 cells decode to one double. Recoding can keep the bytes only if the coder
    // settles on the same one of them each time.
    const std::vector<CRect2D> boundsCases = {
        {-11.65, 0.4, -1.34, -0.3},         {-179.9, -14.62, 179.3, -104.95},
        {-104.81, 58.46, 58.46, -104.81},   {500000.13, 4400000.71, 500123.37, 4399000.29},
        {1e6, 1e6 + 1e-3, 1e6 + 1e-3, 1e6},  // 32-bit steps below the spacing of the doubles
    };
    for (int32_t enc : {2, 4}) {
        for (const CRect2D& b : boundsCases) {
            SCOPED_TRACE(::testing::Message() << "encoding " << enc << " bounds " << b.left << ".." << b.right
                                              << " x " << b.bottom << ".." << b.top);
            std::mt19937_64 rng(11);
            std::uniform_real_distribution<double> ux(b.left, b.right), uy(b.bottom, b.top);
            std::vector<CPoint2D> pts = {
                {b.left, b.bottom}, {b.right, b.bottom}, {b.right, b.top}, {b.left, b.top}};
            // Each round adds one point on each of the four edges and one between them, giving 4 +
            // 50 * 5 = 254 points with the corners.
            for (int i = 0; i < 50; ++i) {
                pts.emplace_back(b.right, uy(rng));
                pts.emplace_back(ux(rng), b.top);
                pts.emplace_back(b.left, uy(rng));
                pts.emplace_back(ux(rng), b.bottom);
                pts.emplace_back(ux(rng), uy(rng));
            }
            const std::vector<uint8_t> coded = Code(pts, b, enc);
            const std::vector<CPoint2D> back = Decode(coded, b, enc, pts.size());
            for (size_t i = 0; i < pts.size(); ++i) {
                for (double edge : {b.left, b.right}) {
                    // Only points exactly on an edge are held to equality; the others may move by
                    // up to half a step.
                    if (pts[i].x == edge) {
                        EXPECT_EQ(back[i].x, edge) << i;
                    }
                }
                for (double edge : {b.bottom, b.top}) {
                    if (pts[i].y == edge) {
                        EXPECT_EQ(back[i].y, edge) << i;
                    }
                }
                EXPECT_TRUE(b.PtInRect(back[i])) << i;
            }
            // A read geometry saved again unchanged is coded to the same bytes and reads back the same.
            EXPECT_EQ(Code(back, b, enc), coded);
            EXPECT_EQ(Decode(Code(back, b, enc), b, enc, back.size()), back);
        }
    }
}

TEST(CoordCoder, KnownCellsAreLittleEndian) {
    // An extent of 65535 makes the 16-bit step exactly 1, so each whole coordinate is its own cell
    // number.
    const CRect2D b(0, 65535, 65535, 0);
    const CPoint2D p[2] = {{1, 258}, {65535, 0}};
    CVrByteArrayEx out;
    ASSERT_TRUE(CVrOperator::Compress(p, 2, b, 2, out));
    // 258 is 0x0102 and so is stored as 2, 1. Each point gives x then y, so the second one ends
    // the list with FF FF 0 0.
    const std::vector<uint8_t> want = {1, 0, 2, 1, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.bytes().begin(), out.bytes().end()), want);
}

TEST(CoordCoder, RefusesWhatItCannotCode) {
    const CRect2D b(0, 10, 10, 0);
    const CPoint2D inside[1] = {{5, 5}};
    // The first point is valid and the second is not, which shows that the points are checked
    // before a byte is written.
    const CPoint2D outside[2] = {{5, 5}, {10.5, 5}};
    // Every comparison with NaN is false, so it is refused only because the coder asks whether a
    // point is inside, not whether it is outside.
    const CPoint2D nan[1] = {{NAN, 5}};
    CVrByteArrayEx out;
    EXPECT_FALSE(CVrOperator::Compress(inside, 1, b, 3, out));
    EXPECT_FALSE(CVrOperator::Compress(inside, -1, b, 2, out));
    EXPECT_FALSE(CVrOperator::Compress(outside, 2, b, 2, out));
    EXPECT_FALSE(CVrOperator::Compress(nan, 1, b, 4, out));
    EXPECT_FALSE(CVrOperator::Compress(inside, 1, CRect2D(10, 10, 0, 0), 2, out));  // not normalised
    EXPECT_FALSE(CVrOperator::Compress(inside, 1, CRect2D(0, INFINITY, 10, 0), 2, out));
    // Both edges are finite, but their difference overflows to infinity.
    EXPECT_FALSE(
        CVrOperator::Compress(inside, 1, CRect2D(-DBL_MAX, 10, DBL_MAX, 0), 2, out));  // span overflows
    EXPECT_EQ(out.GetSize(), 0);  // nothing appended by a refusal
    // A null pointer is accepted when there are no points to read; the call succeeds and appends
    // nothing.
    EXPECT_TRUE(CVrOperator::Compress(nullptr, 0, b, 2, out));
    EXPECT_EQ(out.GetSize(), 0);

    // One point at 32 bits takes 8 bytes, the length used in the decoding calls below.
    ASSERT_TRUE(CVrOperator::Compress(inside, 1, b, 4, out));
    CPoint2D back[2];
    EXPECT_TRUE(CVrOperator::Decompress(out.GetData(), 8, 0, 4, b, 1, back));
    EXPECT_FALSE(CVrOperator::Decompress(out.GetData(), 8, 0, 4, b, 2, back));  // not enough bytes
    EXPECT_FALSE(CVrOperator::Decompress(out.GetData(), 8, 1, 4, b, 1, back));  // offset eats into them
    // The offset is checked before the count, so even a request for no points fails here.
    EXPECT_FALSE(CVrOperator::Decompress(out.GetData(), 8, 9, 4, b, 0, back));  // offset past the end
    EXPECT_FALSE(CVrOperator::Decompress(out.GetData(), 8, 0, 1, b, 1, back));
    EXPECT_FALSE(CVrOperator::Decompress(out.GetData(), 8, 0, 4, b, -1, back));
    // This count would need 2147483647 * 8 bytes, far more than the 8 given; the size check must
    // stop it before the two-element array is written.
    EXPECT_FALSE(CVrOperator::Decompress(out.GetData(), 8, 0, 4, b, INT32_MAX, back));
    EXPECT_EQ(CVrOperator::CodedSize(2, 3), 12u);
    EXPECT_EQ(CVrOperator::CodedSize(4, 3), 24u);
    EXPECT_EQ(CVrOperator::CodedSize(5, 3), 0u);
}

}  // namespace
