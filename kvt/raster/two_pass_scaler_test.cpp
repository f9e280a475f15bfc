/*
 * Checks a scaler that resizes a raster in two passes, across and then down, against weights
 * worked out here straight from the filter's formula. Reference builds a full target-by-source
 * weight table, ScaledReference runs both passes with it over a pixel function, and the tests
 * compare that with what Scale wrote into the target raster. The intermediate raster carries the
 * result of the first pass to the second, so it has the source's height and must be at least as
 * wide as the target. Further tests cover stopping through the progress callback, refused rasters,
 * single rows and columns, and one sweep into several targets, which must equal separate Scale
 * calls.
 */
#include "kvt/raster/two_pass_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kvt/raster/testing/raster_test_host.h"

using rastest::Host;
using rastest::RasterRequest;

namespace {

// Weights by the filter's formula: target pixel u is centred on (u + 0.5) / f - 0.5, a reduction widens the
// support by 1 / f, and every source pixel within the support counts, normalised.
std::vector<std::vector<double>> Reference(const CVrRasterFilter& filter, int target, int source) {
    // g is below 1 only for a reduction, so an enlargement keeps the filter's own width. From 1000
    // to 500 pixels f and g are 0.5, and a filter of width 1 reaches 2 source pixels to either
    // side.
    const double f = double(target) / source, g = f < 1 ? f : 1, w = filter.GetWidth() / g;
    std::vector<std::vector<double>> weights(static_cast<size_t>(target),
                                             std::vector<double>(static_cast<size_t>(source)));
    for (int u = 0; u < target; ++u) {
        double total = 0;
        for (int j = 0; j < source; ++j) {
            // Signed distance from the target pixel's centre to source pixel j, in source pixels.
            // With f = 0.5, target pixel 10 is centred on 10.5 / 0.5 - 0.5 = 20.5, so source pixel
            // 19 lies 1.5 away.
            const double d = (u + 0.5) / f - 0.5 - j;
            // The small relative margin keeps a pixel that lies exactly on the edge of the support
            // from being dropped by rounding in d or w.
            if (std::fabs(d) > w * (1 + 1e-9)) continue;
            // g * d brings the distance back to the filter's own scale. The factor g in front
            // cancels out in the division by total.
            total += weights[size_t(u)][size_t(j)] = g * filter.Filter(g * d);
        }
        // Dividing by the sum also makes up for the part of the support cut off at either end of
        // the source line, so border pixels are not darkened.
        for (double& v : weights[size_t(u)]) v /= total;
    }
    return weights;
}

using Pixels = std::function<double(long x, long y)>;

// The two passes computed directly, leaving out what valid refuses; NAN where what is left weighs less than
// half.
std::vector<double> ScaledReference(const CVrRasterFilter& filter, const Pixels& at, long sw, long sh,
                                    long tw, long th, const std::function<bool(double)>& valid) {
    // Both tables are indexed by target pixel first and source pixel second. Sizes are passed
    // target before source, the reverse of this function's own parameter order.
    const auto wx = Reference(filter, int(tw), int(sw)), wy = Reference(filter, int(th), int(sh));
    std::vector<double> rows(size_t(tw * sh)), out(size_t(tw * th));
    // Filters one line of n source values read through in. Both directions use it, so the rule for
    // refused values is applied once across and once more down.
    auto pass = [&](const std::vector<std::vector<double>>& w, long n,
                    const std::function<double(long)>& in) {
        std::vector<double> line(w.size());
        for (size_t u = 0; u < w.size(); ++u) {
            double sum = 0, weight = 0, total = 0;
            for (long j = 0; j < n; ++j) {
                const double v = in(j);
                // Added before the refusal check, so total holds the weight of the whole window
                // and can be compared with the part that was usable.
                total += w[u][size_t(j)];
                // The NAN check has to stand apart from valid: the first pass marks its gaps with
                // NAN, and a test such as v != -99 would let NAN through and spoil the sum.
                if (w[u][size_t(j)] == 0 || std::isnan(v) || !valid(v)) continue;
                sum += w[u][size_t(j)] * v, weight += w[u][size_t(j)];
            }
            // The sum is divided by the weight that was used, not by the whole, so gaps do not
            // pull the result down. With four weights of 0.25, two usable values give their mean,
            // while a single one has 0.25 < 0.5 and gives NAN.
            line[u] = weight > 0 && weight >= 0.5 * total ? sum / weight : NAN;
        }
        return line;
    };
    // Across first: rows becomes tw wide and still sh high, the same shape as the intermediate
    // raster.
    for (long y = 0; y < sh; ++y) {
        const auto line = pass(wx, sw, [&](long x) { return at(x, y); });
        for (long x = 0; x < tw; ++x) rows[size_t(y * tw + x)] = line[size_t(x)];
    }
    // Down second, reading the unrounded results of the first pass. A raster with whole-number
    // pixels rounds at this point, which is why the tests allow a tolerance for such formats.
    for (long x = 0; x < tw; ++x) {
        const auto line = pass(wy, sh, [&](long y) { return rows[size_t(y * tw + x)]; });
        for (long y = 0; y < th; ++y) out[size_t(y * tw + x)] = line[size_t(y)];
    }
    return out;
}

// The rasters of one scaling, all made by the same Host. The tests do not delete them and use them
// only while that Host is in scope.
struct Rasters {
    CKvtDatasetRasterPlus* source;
    CKvtDatasetRasterPlus* target;
    CKvtDatasetRasterPlus* intermediate;
};

// Builds three rasters that fit each other: the intermediate one takes the target's width and the
// source's height because the pass across runs first. All three get the same no-value, whose
// default lies outside the 0 to 255 that Noise gives.
Rasters Make(Host& host, int32_t type, int32_t format, long sw, long sh, long tw, long th,
             int noValue = -9999) {
    RasterRequest r{type, format, sw, sh, 16, 0, 0};
    Rasters out{host.Make("source", r), nullptr, nullptr};
    r.width = tw, r.height = th;
    out.target = host.Make("target", r);
    r.width = tw, r.height = sh;
    out.intermediate = host.Make("intermediate", r);
    for (CKvtDatasetRasterPlus* raster : {out.source, out.target, out.intermediate}) {
        // An EXPECT in a helper does not end the calling test, so the null check below is still
        // needed and the callers assert the pointers again.
        EXPECT_NE(raster, nullptr);
        if (raster) raster->SetNoValue(noValue);
    }
    return out;
}

// Repeatable whole numbers from 0 to 255 for coordinates from 0 up; Noise(2, 3) is (74 + 303 + 6 *
// 29) % 256 = 39. The different factors for x and y make swapped axes show, and the product term
// keeps the pattern from being a plain slope.
double Noise(long x, long y) {
    return double((x * 37 + y * 101 + (x * y) % 7 * 29) % 256);
}

}  // namespace

// Looks at the contribution tables alone, without any raster. The expected window sizes agree with
// twice the rounded-up half-width plus one: a half-width of 2 gives 5, and 3 / 0.062 = 48.4,
// rounded up to 49, gives 99.
TEST(TwoPassScalerContributions, WindowsAndEdgesFollowTheScale) {
    auto bilinear = TwoPassScaler::ForMethod(1);
    auto line = bilinear->CalcContributions(500, 1000, 0.5);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->windowSize, 5);
    // Centred on 20.5: 18.5 to 22.5 would take six pixels, and the window starts one further right.
    EXPECT_EQ(line->pixels[10].left, 19);
    EXPECT_EQ(line->pixels[10].right, 23);
    // Pixels 19 and 22 both lie 1.5 from the centre 20.5, so a symmetric filter must weigh them
    // alike. Pixel 23 is 2.5 away, beyond the half-width of 2, and fills the window with a weight
    // of 0.
    EXPECT_DOUBLE_EQ(line->pixels[10].weights[0], line->pixels[10].weights[3]);
    EXPECT_EQ(line->pixels[10].weights[4], 0);
    // Target pixel 0 is centred on 0.5, so its support would begin at -1.5. The window is cut at
    // the first source pixel instead.
    EXPECT_EQ(line->pixels[0].left, 0);

    auto gauss = TwoPassScaler::ForMethod(3);
    EXPECT_EQ(gauss->CalcContributions(62, 1000, 0.062)->windowSize, 99);
    // Scale 1 keeps the filter's own width as the half-width.
    EXPECT_EQ(gauss->CalcContributions(100, 100, 1.0)->windowSize, 7);
    // No contribution is wider than the source line.
    EXPECT_EQ(gauss->CalcContributions(1, 5, 0.2)->windowSize, 5);
    // A source line of no pixels gives a null pointer, not an empty table, so callers have to test
    // the result.
    EXPECT_EQ(gauss->CalcContributions(10, 0, 1.0), nullptr);

    for (int method = 1; method <= 5; ++method) {
        auto scaler = TwoPassScaler::ForMethod(method);
        // The pairs cover an even reduction, two uneven ones, equal lengths and an enlargement
        // from 3 to 7.
        for (auto [length, source] : {std::pair{500u, 1000}, {62u, 1000}, {63u, 125}, {40u, 40}, {7u, 3}}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ": " << source << " to " << length);
            line = scaler->CalcContributions(length, source, double(length) / source);
            for (const auto& p : line->pixels) {
                EXPECT_GE(p.left, 0);
                EXPECT_LE(p.right, source - 1);
                // Must be an ASSERT: the sum below indexes weights up to right - left, which is
                // only known to fit once this holds.
                ASSERT_LE(p.right - p.left + 1, line->windowSize);
                double total = 0;
                for (int i = 0; i <= p.right - p.left; ++i) total += p.weights[size_t(i)];
                // Holds for windows cut at the ends of the line too, so a constant source stays
                // constant up to its border.
                EXPECT_NEAR(total, 1, 1e-12);
            }
        }
    }
    // The method numbers run from 1 to 5; the neighbours on both sides must give no scaler.
    EXPECT_EQ(TwoPassScaler::ForMethod(0), nullptr);
    EXPECT_EQ(TwoPassScaler::ForMethod(6), nullptr);
}

TEST(TwoPassScaler, EachFilterMatchesItsFormulaOnImagesAndGrids) {
    struct Case {
        const char* what;
        int32_t type, format;
        // A whole-number format is rounded once in the intermediate raster and once in the target,
        // up to 0.5 each time, hence 1.0. Doubles pass through both unrounded and must agree to
        // 1e-9.
        double tolerance;
    };
    const Case cases[] = {{"8-bit image", CElemDatasetInfo::Image, IPF_BYTE, 1.0},
                          {"24-bit image", CElemDatasetInfo::Image, IPF_RGB, 1.0},
                          {"double grid", CElemDatasetInfo::Grid83, IPF_DOUBLE, 1e-9},
                          {"16-bit grid", CElemDatasetInfo::Grid84, IPF_TBYTE, 1.0}};
    for (const Case& c : cases) {
        {
            SCOPED_TRACE(c.what);
            Host host;
            // Neither ratio is whole and the two differ, 23 / 45 = 0.51 across and 10 / 37 = 0.27
            // down, so a scale used in the wrong direction would show.
            const long sw = 45, sh = 37, tw = 23, th = 10;
            Rasters r = Make(host, c.type, c.format, sw, sh, tw, th);
            ASSERT_TRUE(r.source && r.target && r.intermediate);
            for (long y = 0; y < sh; ++y) {
                for (long x = 0; x < sw; ++x) {
                    if (c.format == IPF_RGB) {
                        // The three channels carry different patterns: noise in the low byte, a
                        // fall along x in the next and a rise along y in the third, at most 36 * 5
                        // = 180. Mixed-up channels therefore cannot match.
                        ASSERT_EQ(
                            r.source->SetPixel(
                                x, y, uint32_t(Noise(x, y)) | uint32_t(255 - x) << 8 | uint32_t(y * 5) << 16),
                            1);
                    } else {
                        // Dividing by 7 gives the double grid fractions, so any rounding to whole
                        // numbers on the way would exceed its tolerance.
                        ASSERT_EQ(
                            r.source->SetValue(x, y, c.format == IPF_DOUBLE ? Noise(x, y) / 7 : Noise(x, y)),
                            1);
                    }
                }
            }
            for (int method = 1; method <= 5; ++method) {
                SCOPED_TRACE(testing::Message() << "method " << method);
                auto scaler = TwoPassScaler::ForMethod(method);
                ASSERT_EQ(scaler->Scale(r.source, r.target, r.intermediate), 1);
                for (int channel = 0; channel < (c.format == IPF_RGB ? 3 : 1); ++channel) {
                    // The reference is run per channel, since the filter has to treat the bytes of
                    // a colour as separate values. No pixel is refused here, so no NAN arises.
                    const auto expected = ScaledReference(
                        scaler->GetFilter(),
                        [&](long x, long y) {
                            if (c.format == IPF_RGB)
                                return double((r.source->GetPixel(x, y) >> (8 * channel)) & 0xFF);
                            return r.source->GetValue(x, y);
                        },
                        sw, sh, tw, th, [](double) { return true; });
                    for (long y = 0; y < th; ++y) {
                        for (long x = 0; x < tw; ++x) {
                            const double got =
                                c.format == IPF_RGB
                                    ? double((r.target->GetPixel(x, y) >> (8 * channel)) & 0xFF)
                                    : r.target->GetValue(x, y);
                            ASSERT_NEAR(got, expected[size_t(y * tw + x)], c.tolerance) << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

// Compares with the reference when part of the source is no-value. At 40 to 10, a box of
// half-width 0.5 gives target column 6 the source columns 24 to 27; column 25 is refused, the
// other three weigh 0.75, and the result is their mean.
TEST(TwoPassScaler, NoValuePixelsCarryNoWeight) {
    Host host;
    const long sw = 40, sh = 40, tw = 10, th = 10;
    Rasters r = Make(host, CElemDatasetInfo::Grid83, IPF_FLOAT, sw, sh, tw, th, -99);
    ASSERT_TRUE(r.source && r.target && r.intermediate);
    // A no-value square in one corner and a no-value column through the middle.
    auto value = [](long x, long y) { return (x < 24 && y < 24) || x == 25 ? -99.0 : 100 + x - y * 0.5; };
    for (long y = 0; y < sh; ++y)
        for (long x = 0; x < sw; ++x) ASSERT_EQ(r.source->SetValue(x, y, value(x, y)), 1);
    for (int method = 1; method <= 5; ++method) {
        SCOPED_TRACE(method);
        auto scaler = TwoPassScaler::ForMethod(method);
        ASSERT_EQ(scaler->Scale(r.source, r.target, r.intermediate), 1);
        const auto expected =
            ScaledReference(scaler->GetFilter(), value, sw, sh, tw, th, [](double v) { return v != -99; });
        for (long y = 0; y < th; ++y) {
            for (long x = 0; x < tw; ++x) {
                const double e = expected[size_t(y * tw + x)];
                // NAN in the reference stands for too little usable weight, which the scaler has
                // to write as the raster's no-value.
                EXPECT_NEAR(r.target->GetValue(x, y), std::isnan(e) ? -99 : e, 1e-3) << x << ", " << y;
            }
        }
        // The inside of the square stays no-value, and no valid value is pulled towards -99.
        EXPECT_EQ(r.target->GetValue(1, 1), -99);
        // Target pixel (8, 1) is centred on source (33.5, 5.5), where the slope gives 130.75. A
        // result of 100 or less would mean that -99 had been mixed in.
        EXPECT_GT(r.target->GetValue(8, 1), 100);
    }
}

// The callback is called 50 times in the first pass and 25 times in the second, 75 in all. The
// target is filled with x + y beforehand, so that even a single row written before the stop would
// show.
TEST(TwoPassScaler, AStopInEitherPassAnswersFailureAndLeavesTheTargetAsItWas) {
    Host host;
    Rasters r = Make(host, CElemDatasetInfo::Image, IPF_BYTE, 50, 50, 25, 25);
    ASSERT_TRUE(r.source && r.target && r.intermediate);
    for (long y = 0; y < 50; ++y)
        for (long x = 0; x < 50; ++x) r.source->SetValue(x, y, 200);
    for (long y = 0; y < 25; ++y)
        for (long x = 0; x < 25; ++x) r.target->SetValue(x, y, double(x + y));
    // The callback refuses at call stopAt + 1. That makes 10 and 49 stops in the first pass, the
    // latter at its last row, 50 the first row of the second pass, and 74 the very last call.
    for (int stopAt : {10, 49, 50, 60, 74}) {
        SCOPED_TRACE(stopAt);
        int calls = 0;
        // The scaler takes ownership of the filter. A return of 1 from the callback lets the work
        // go on and 0 stops it.
        TwoPassScaler scaler(std::make_unique<CBoxFilter>(0.5),
                             [&](int) { return ++calls <= stopAt ? 1 : 0; });
        EXPECT_EQ(scaler.Scale(r.source, r.target, r.intermediate), 0);
        EXPECT_TRUE(scaler.IsStopped());
        for (long y = 0; y < 25; ++y)
            for (long x = 0; x < 25; ++x)
                ASSERT_EQ(r.target->GetValue(x, y), double(x + y)) << x << ", " << y;
    }
    // Every row of both passes told its progress, the second pass from 50 on.
    std::vector<int> told;
    // The comma expression records the progress and then returns 1, so this run is not stopped.
    TwoPassScaler scaler(std::make_unique<CBoxFilter>(0.5), [&](int p) { return told.push_back(p), 1; });
    ASSERT_EQ(scaler.Scale(r.source, r.target, r.intermediate), 1);
    ASSERT_EQ(told.size(), 75u);
    EXPECT_EQ(told[0], 0);
    EXPECT_EQ(told[49], 49);
    EXPECT_EQ(told[50], 50);
    // Progress is told before the last row is counted: 50 + 24 * 50 / 25 = 98, not 100.
    EXPECT_EQ(told[74], 98);
    // The pixel held 24 + 24 = 48 until now, so 200 proves that the finished run did write the
    // target.
    EXPECT_EQ(r.target->GetValue(24, 24), 200);
}

// Each misfit breaks one thing: narrow is 9 pixels wide where 10 are needed, rgb has another pixel
// format, grid has the right size and format but another type, and link has neither size nor
// format.
TEST(TwoPassScaler, RastersThatDoNotFitAreRefusedUntouched) {
    Host host;
    Rasters r = Make(host, CElemDatasetInfo::Image, IPF_BYTE, 20, 20, 10, 10);
    CKvtDatasetRasterPlus* narrow = host.Make("narrow", RasterRequest{81, IPF_BYTE, 9, 20, 16, 0, 0});
    CKvtDatasetRasterPlus* rgb = host.Make("rgb", RasterRequest{81, IPF_RGB, 10, 10, 16, 0, 0});
    CKvtDatasetRasterPlus* grid = host.Make("grid", RasterRequest{83, IPF_BYTE, 10, 10, 16, 0, 0});
    CKvtDatasetRasterPlus* link = host.Make("link", RasterRequest{85, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(r.source && narrow && rgb && grid && link);
    for (long y = 0; y < 20; ++y)
        for (long x = 0; x < 20; ++x) r.source->SetValue(x, y, 9);
    auto scaler = TwoPassScaler::ForMethod(2);
    EXPECT_EQ(scaler->Scale(r.source, r.target, narrow), 0);
    EXPECT_EQ(scaler->Scale(r.source, rgb, r.intermediate), 0);
    EXPECT_EQ(scaler->Scale(r.source, grid, r.intermediate), 0);
    EXPECT_EQ(scaler->Scale(link, r.target, r.intermediate), 0);
    EXPECT_EQ(scaler->Scale(r.source, r.target, nullptr), 0);
    // The source is filled with 9, so a pixel written by one of the refused calls would no longer
    // read 0.
    for (long y = 0; y < 10; ++y)
        for (long x = 0; x < 10; ++x) ASSERT_EQ(r.target->GetValue(x, y), 0);
    EXPECT_EQ(scaler->Scale(r.source, r.target, r.intermediate), 1);
    EXPECT_EQ(r.target->GetValue(9, 9), 9);
    // The earlier refusals must not leave the scaler marked as failed once a Scale has succeeded.
    EXPECT_FALSE(scaler->HasFailed());
    // Lines of no pixels are refused as well.
    scaler->ScaleHorizontally(r.source, 20, 20, r.intermediate, -1);
    // The single passes are checked through HasFailed, not through a return value.
    EXPECT_TRUE(scaler->HasFailed());
    // A whole Scale runs between the two checks; above, HasFailed was false after such a run.
    ASSERT_EQ(scaler->Scale(r.source, r.target, r.intermediate), 1);
    scaler->ScaleVertically(r.intermediate, 10, 0, r.target, 10);
    EXPECT_TRUE(scaler->HasFailed());
}

TEST(TwoPassScaler, OneRowOrColumnIsTheLineFilterOfThatLine) {
    Host host;
    Rasters r = Make(host, CElemDatasetInfo::Image, IPF_BYTE, 30, 30, 30, 30);
    ASSERT_TRUE(r.source && r.target);
    for (long y = 0; y < 30; ++y)
        for (long x = 0; x < 30; ++x) r.source->SetValue(x, y, Noise(x, y));
    auto scaler = TwoPassScaler::ForMethod(3);
    // One table serves both directions because the source is as high as it is wide.
    const auto line = scaler->CalcContributions(12, 30, 0.4);
    const auto w = Reference(scaler->GetFilter(), 12, 30);
    scaler->ScaleRow(r.source, r.target, 5, *line);
    // Column 20 lies outside the 12 pixels written to row 5, so the two results do not overwrite
    // each other.
    scaler->ScaleColumn(r.source, r.target, 20, *line);
    for (long u = 0; u < 12; ++u) {
        double row = 0, column = 0;
        for (long j = 0; j < 30; ++j) {
            row += w[size_t(u)][size_t(j)] * Noise(j, 5);
            column += w[size_t(u)][size_t(j)] * Noise(20, j);
        }
        // The line goes straight from source to target and is rounded only once, so half a step is
        // allowed, plus a little for the arithmetic.
        EXPECT_NEAR(r.target->GetValue(u, 5), row, 0.5 + 1e-4) << u;
        EXPECT_NEAR(r.target->GetValue(20, u), column, 0.5 + 1e-4) << u;
    }
    // Nothing outside the row and the column was written.
    EXPECT_EQ(r.target->GetValue(0, 0), 0);
    // Pixel 12 is the first one after the 12 that the row was scaled to.
    EXPECT_EQ(r.target->GetValue(12, 5), 0);
}

// ScaleEach has to give the same pixels as one Scale per target, compared exactly and not within a
// tolerance. That holds only if both round the rows between the passes in the same way.
TEST(TwoPassScaler, OneSweepIntoManyTargetsGivesEachWhatScaleGives) {
    // Reductions by 2 to 32 across, so that both the narrow and the wide windows are made, evenly (pixels
    // alike away from the edges) and not.
    const long sw = 256, sh = 40;
    const std::vector<std::pair<long, long>> sizes = {{128, 20}, {64, 10}, {37, 7}, {32, 5}, {16, 5}, {8, 3}};
    struct Case {
        const char* what;
        int32_t type, format;
    };
    // The rows held as the intermediate raster would hold them: rounded to bytes for an 8-bit image, through
    // the raster for every other format.
    const Case cases[] = {{"8-bit image", CElemDatasetInfo::Image, IPF_BYTE},
                          {"4-bit image", CElemDatasetInfo::Image, IPF_FBIT},
                          {"16-bit image", CElemDatasetInfo::Image, IPF_TBYTE},
                          {"24-bit image", CElemDatasetInfo::Image, IPF_RGB},
                          {"32-bit image", CElemDatasetInfo::Image, IPF_RGBA},
                          {"float image", CElemDatasetInfo::Image, IPF_FLOAT},
                          {"float grid with no-value holes", CElemDatasetInfo::Grid83, IPF_FLOAT}};
    // A disc of radius about 12 around (60, 20) and the columns 7, 57, 107, 157 and 207. Large
    // gaps test the half-weight rule, single columns the sharing out of the remaining weight.
    const auto hole = [](long x, long y) {
        return (x - 60) * (x - 60) + (y - 20) * (y - 20) < 150 || x % 50 == 7;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        CKvtDatasetRasterPlus* source =
            host.Make("source", RasterRequest{c.type, c.format, sw, sh, 16, 0, 0});
        // Both intermediate rasters are 128 wide, as the widest target is. The narrower targets,
        // down to 8, have to work with one wider than they need.
        CKvtDatasetRasterPlus* intermediate =
            host.Make("intermediate", RasterRequest{c.type, c.format, sw / 2, sh, 16, 0, 0});
        CKvtDatasetRasterPlus* alone =
            host.Make("alone", RasterRequest{c.type, c.format, sw / 2, sh, 16, 0, 0});
        ASSERT_TRUE(source && intermediate && alone);
        std::vector<CDatasetRaster*> targets, references;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const RasterRequest r{c.type, c.format, sizes[i].first, sizes[i].second, 16, 0, 0};
            targets.push_back(host.Make(("t" + std::to_string(i)).c_str(), r));
            references.push_back(host.Make(("r" + std::to_string(i)).c_str(), r));
            ASSERT_TRUE(targets.back() && references.back());
        }
        for (CDatasetRaster* raster :
             {static_cast<CDatasetRaster*>(source), static_cast<CDatasetRaster*>(intermediate),
              static_cast<CDatasetRaster*>(alone)})
            raster->SetNoValue(-99);
        for (size_t i = 0; i < sizes.size(); ++i) targets[i]->SetNoValue(-99), references[i]->SetNoValue(-99);
        for (long y = 0; y < sh; ++y) {
            for (long x = 0; x < sw; ++x) {
                // The values are fitted to each format: Noise / 16 stays below 16 for four bits,
                // and Noise * 251 + y reaches at most 255 * 251 + 39 = 64044, which fits 16 bits.
                // Float formats get fractions so that rounding would show.
                if (c.format == IPF_RGB || c.format == IPF_RGBA)
                    source->SetPixel(
                        x, y, uint32_t(Noise(x, y)) | uint32_t(255 - x % 256) << 8 | uint32_t(y * 5) << 16);
                else if (c.type != CElemDatasetInfo::Image)
                    source->SetValue(x, y, hole(x, y) ? -99 : Noise(x, y) / 7 + 0.25 * x);
                else if (c.format == IPF_FBIT)
                    source->SetValue(x, y, Noise(x, y) / 16);
                else if (c.format == IPF_TBYTE)
                    source->SetValue(x, y, Noise(x, y) * 251 + y);
                else
                    source->SetValue(x, y, c.format == IPF_FLOAT ? Noise(x, y) / 3 : Noise(x, y));
            }
        }
        for (int method = 1; method <= 5; ++method) {
            SCOPED_TRACE(testing::Message() << "method " << method);
            auto scaler = TwoPassScaler::ForMethod(method);
            ASSERT_EQ(scaler->ScaleEach(source, targets, intermediate), 1);
            for (size_t i = 0; i < sizes.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "target " << sizes[i].first << " x " << sizes[i].second);
                ASSERT_EQ(scaler->Scale(source, references[i], alone), 1);
                const long tw = sizes[i].first, th = sizes[i].second;
                // Equality alone would also hold if both ways made the same mistake, so the 8-bit
                // image is checked against the formula as well. For the other formats the vector
                // stays empty and the check is skipped.
                const auto formula =
                    c.format == IPF_BYTE
                        ? ScaledReference(
                              scaler->GetFilter(), [&](long x, long y) { return source->GetValue(x, y); }, sw,
                              sh, tw, th, [](double) { return true; })
                        : std::vector<double>{};
                for (long y = 0; y < th; ++y) {
                    for (long x = 0; x < tw; ++x) {
                        // Both readings are compared: GetPixel shows differences in the channels
                        // of a colour, GetValue in the numbers of a grid.
                        ASSERT_EQ(targets[i]->GetPixel(x, y), references[i]->GetPixel(x, y))
                            << x << ", " << y;
                        ASSERT_EQ(targets[i]->GetValue(x, y), references[i]->GetValue(x, y))
                            << x << ", " << y;
                        if (!formula.empty()) {
                            ASSERT_NEAR(targets[i]->GetValue(x, y), formula[size_t(y * tw + x)], 1.0)
                                << x << ", " << y;
                        }
                    }
                }
            }
        }
        // Told the progress once a source row, and stopped when it says so.
        int calls = 0;
        // Calls 1 to 17 allow the work and call 18 refuses it. The count below shows that the
        // callback is not asked again after it has said stop.
        TwoPassScaler stopped(std::make_unique<CBoxFilter>(0.5), [&](int) { return ++calls <= 17 ? 1 : 0; });
        EXPECT_EQ(stopped.ScaleEach(source, targets, intermediate), 0);
        EXPECT_TRUE(stopped.IsStopped());
        EXPECT_EQ(calls, 18);
    }
}

// The widest target decides whether the intermediate raster fits: wide needs 21 pixels where it
// has 20. An empty list and a null target are refused too.
TEST(TwoPassScaler, OneSweepRefusesTargetsThatDoNotFit) {
    Host host;
    CKvtDatasetRasterPlus* source = host.Make("source", RasterRequest{81, IPF_BYTE, 40, 20, 16, 0, 0});
    CKvtDatasetRasterPlus* intermediate =
        host.Make("intermediate", RasterRequest{81, IPF_BYTE, 20, 20, 16, 0, 0});
    CKvtDatasetRasterPlus* fits = host.Make("fits", RasterRequest{81, IPF_BYTE, 20, 10, 16, 0, 0});
    CKvtDatasetRasterPlus* wide = host.Make("wide", RasterRequest{81, IPF_BYTE, 21, 10, 16, 0, 0});
    CKvtDatasetRasterPlus* rgb = host.Make("rgb", RasterRequest{81, IPF_RGB, 10, 10, 16, 0, 0});
    ASSERT_TRUE(source && intermediate && fits && wide && rgb);
    for (long y = 0; y < 20; ++y)
        for (long x = 0; x < 40; ++x) source->SetValue(x, y, 9);
    auto scaler = TwoPassScaler::ForMethod(3);
    const std::vector<std::vector<CDatasetRaster*>> refused = {
        {}, {fits, wide}, {fits, rgb}, {fits, nullptr}};
    for (const auto& targets : refused) EXPECT_EQ(scaler->ScaleEach(source, targets, intermediate), 0);
    // fits stood first in three of the refused lists and is still 0, so the whole list has to be
    // checked before anything is written.
    EXPECT_EQ(fits->GetValue(5, 5), 0);
    EXPECT_EQ(scaler->ScaleEach(source, {fits}, nullptr), 0);
    EXPECT_EQ(scaler->ScaleEach(source, {fits}, intermediate), 1);
    // The weights of a window sum to 1, so a source filled with 9 must give 9.
    EXPECT_EQ(fits->GetValue(5, 5), 9);
}
