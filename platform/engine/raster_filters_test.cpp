/*
 * Holds five resampling filters, driven through their base class, to one contract: peak 1 at
 * distance zero, a known weight at half a pixel on either side, zero past the width, and weights
 * that stay non-negative and never rise along steps of 0.01.
 */
#include "platform/engine/raster_filters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(RasterFilters, EachFallsToHalfAtHalfAPixelNeverRisesAndEndsAtItsWidth) {
    struct Case {
        const char* what;
        std::shared_ptr<CVrRasterFilter> filter;
        // One half for all but the Gaussian, which does not stretch with its width: exp(-2 * 0.5 *
        // 0.5) = exp(-0.5) = 0.60653066.
        double atHalf;
    };
    const std::vector<Case> cases = {{"box", std::make_shared<CBoxFilter>(0.5), 0.5},
                                     {"bilinear", std::make_shared<CBilinearFilter>(1.0), 0.5},
                                     {"Gaussian", std::make_shared<CGaussianFilter>(3.0), 0.60653066},
                                     {"Blackman", std::make_shared<CBlackmanFilter>(0.5), 0.5},
                                     {"Hamming", std::make_shared<CHammingFilter>(0.5), 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CVrRasterFilter& f = *c.filter;
        EXPECT_DOUBLE_EQ(f.Filter(0), 1);
        EXPECT_NEAR(f.Filter(0.5), c.atHalf, 1e-8);
        EXPECT_NEAR(f.Filter(-0.5), c.atHalf, 1e-8);
        // A factor of 1.001 clears the relative edge tolerance of 1e-9, within which the box still
        // answers one half.
        EXPECT_EQ(f.Filter(f.GetWidth() * 1.001), 0);
        EXPECT_EQ(f.Filter(-f.GetWidth() * 1.001), 0);
        double before = f.Filter(0);
        for (double x = 0.01; x <= f.GetWidth(); x += 0.01) {
            ASSERT_GE(f.Filter(x), 0) << x;
            ASSERT_LE(f.Filter(x), before) << x;
            before = f.Filter(x);
        }
    }
    // The width is the one given: a wider box takes more.
    EXPECT_EQ(CBoxFilter(1.0).Filter(0.75), 1);
    EXPECT_NEAR(CHammingFilter(1.0).Filter(1.0), 0.5, 1e-12);
}
