#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "kvt/raster/testing/raster_test_host.h"
#include "kvt/raster/testing/tier_fidelity.h"
#include "platform/base/string_table.h"
#include "platform/toolkit/log_manage.h"
#include "platform/ui/progress_sink.h"

using rastest::Host;
using rastest::RasterRequest;

namespace {

using Pixels = std::function<double(long x, long y)>;

// Returns nothing because the ASSERT macros need a void function. A failed write ends Fill, not
// the test that called it.
void Fill(CDatasetRaster* raster, const Pixels& value) {
    ASSERT_NE(raster, nullptr);
    for (long y = 0; y < raster->Height(); ++y)
        for (long x = 0; x < raster->Width(); ++x) ASSERT_EQ(raster->SetValue(x, y, value(x, y)), 1);
}

// Every tier, open.
std::vector<CKvtDatasetRasterPlus*> Tiers(CKvtDatasetRasterPlus* raster) {
    // Copies the pointers, not the tiers, so the result must not be used once the raster has
    // released them. Opening a tier that is already open answers 1 as well. EXPECT is used since
    // ASSERT cannot stand in a function that returns a value.
    std::vector<CKvtDatasetRasterPlus*> tiers = raster->GetTiers();
    for (CKvtDatasetRasterPlus* tier : tiers) EXPECT_EQ(tier->Open(), 1);
    return tiers;
}

// The temporary folder of the process for as long as it lives.
class PrivateTemp {
public:
    PrivateTemp() {
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        m_old = old ? old : "";
        m_had = old != nullptr;
        m_dir = std::make_unique<vrtest::TempDir>();
        setenv("TMPDIR", m_dir->path().c_str(), 1);
    }
    ~PrivateTemp() {
        // An unset variable and an empty one are different states, and m_old is empty for both, so
        // m_had decides between restoring and unsetting.
        if (m_had) {
            setenv("TMPDIR", m_old.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // Names in it that a build left.
    std::vector<std::string> Left() const {
        // A filtered build asks for its temporary folder with the prefix vrpyramid; rfind from
        // position 0 is a test for that prefix. Other names in the folder are not counted.
        std::vector<std::string> left;
        for (const std::string& name : m_dir->names())
            if (name.rfind("vrpyramid", 0) == 0) left.push_back(name);
        return left;
    }

private:
    std::unique_ptr<vrtest::TempDir> m_dir;
    std::string m_old;
    bool m_had = false;
};

}  // namespace

TEST(PyramidTiers, SidesHalveRoundedUpDownTo64AndASideOfTwoIsKept) {
    using Sizes = std::vector<std::pair<long, long>>;
    // Halving goes on while either side is above 64: 125 x 38 still needs another step because of
    // its width, and 63 x 19 ends the list. Odd sides round up, as 75 to 38.
    EXPECT_EQ(CKvtDatasetRasterPlus::TierSizes(1000, 300),
              (Sizes{{500, 150}, {250, 75}, {125, 38}, {63, 19}}));
    // 64 is not above the limit, so no tier is needed.
    EXPECT_EQ(CKvtDatasetRasterPlus::TierSizes(64, 64), Sizes{});
    EXPECT_EQ(CKvtDatasetRasterPlus::TierSizes(65, 1), (Sizes{{33, 1}}));
    // A side of 3 becomes (3 + 1) / 2 = 2 and then stays at 2 while the other side goes on from
    // 100 to 50.
    EXPECT_EQ(CKvtDatasetRasterPlus::TierSizes(3, 200), (Sizes{{2, 100}, {2, 50}}));
    const Sizes narrow = CKvtDatasetRasterPlus::TierSizes(2, 1000);
    ASSERT_EQ(narrow.size(), 4u);
    for (auto [w, h] : narrow) EXPECT_EQ(w, 2);
    // The heights are 500, 250, 125 and 63, so the narrow side does not stop the halving.
    EXPECT_EQ(narrow.back().second, 63);
}

TEST(PyramidReduction, EachFormatReducesItsGroupsByItsRule) {
    struct Case {
        const char* what;
        int32_t type, format;
        std::vector<tagPALETTEENTRY> palette;
        std::vector<double> group;  // (0, 0), (1, 0), (0, 1), (1, 1)
        double expected;
    };
    const std::vector<tagPALETTEENTRY> colours(256, tagPALETTEENTRY{1, 2, 3, 0});
    const Case cases[] = {
        {"two bits of four", 81, IPF_MONO, {}, {1, 0, 0, 1}, 1},
        {"one bit of four", 81, IPF_MONO, {}, {0, 0, 1, 0}, 0},
        {"palette: nearest the mean", 81, IPF_BYTE, colours, {10, 10, 200, 12}, 12},
        {"palette: the first of a tie", 81, IPF_BYTE, colours, {1, 3, 3, 1}, 1},
        {"8 bits: the mean, rounded", 81, IPF_BYTE, {}, {0, 255, 255, 0}, 128},
        {"16 bits: the mean, rounded away from zero", 81, IPF_TBYTE, {}, {-3, -4, -4, -4}, -4},
        {"24 bits: each byte's mean, a half to the even neighbour",
         81,
         IPF_RGB,
         {},
         {255 + 10 * 65536, 255, 255, 254},
         255 + 2 * 65536},
        {"8 bits: a half to the even neighbour", 81, IPF_BYTE, {}, {0, 1, 2, 3}, 2},
        {"8 bits: another half to the even neighbour", 81, IPF_BYTE, {}, {0, 1, 2, 7}, 2},
        {"float image: the mean", 81, IPF_FLOAT, {}, {0.5, 0.25, 1, 1}, 0.6875},
        {"grid: the mean of the values", 83, IPF_LONG, {}, {-99, 4, 6, -99}, 5},
        {"grid: no value at all", 83, IPF_LONG, {}, {-99, -99, -99, -99}, -99},
        {"grid: one value of four is too little", 83, IPF_LONG, {}, {-99, -99, 4, -99}, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        // Groups repeat over 130 x 66; the odd last column and row keep two and one pixels of theirs.
        CKvtDatasetRasterPlus* r =
            host.Make("r", RasterRequest{c.type, c.format, 131, 67, 32, 0, 0}, c.palette);
        ASSERT_NE(r, nullptr);
        r->SetNoValue(-99);
        Fill(r, [&](long x, long y) { return c.group[size_t(x % 2 + 2 * (y % 2))]; });
        ASSERT_EQ(r->BuildPyramids(0, 0), 1);
        const auto tiers = Tiers(r);
        ASSERT_EQ(tiers.size(), 2u);
        CKvtDatasetRasterPlus* t = tiers[0];
        ASSERT_EQ(t->Width(), 66);
        ASSERT_EQ(t->Height(), 34);
        EXPECT_EQ(t->GetValue(0, 0), c.expected);
        EXPECT_EQ(t->GetValue(64, 32), c.expected);
        // The corner pixel is made of source pixel (130, 66) alone.
        EXPECT_EQ(t->GetValue(65, 33), r->GetValue(130, 66));
    }
}

// For every method: a flat image and a flat grid stay flat, a checkerboard reduces to its mean and a ramp
// stays a ramp, at every tier.
TEST(Pyramids, FlatStaysFlatCheckerboardsReduceToTheirMeanAndRampsStayRamps) {
    Host host;
    CKvtDatasetRasterPlus* flat = host.Make("flat", RasterRequest{81, IPF_RGB, 150, 90, 32, 0, 0});
    CKvtDatasetRasterPlus* flatGrid = host.Make("flatgrid", RasterRequest{83, IPF_DOUBLE, 150, 90, 32, 0, 0});
    CKvtDatasetRasterPlus* checker = host.Make("checker", RasterRequest{81, IPF_BYTE, 512, 256, 64, 0, 0});
    CKvtDatasetRasterPlus* ramp = host.Make("ramp", RasterRequest{81, IPF_BYTE, 250, 70, 64, 0, 8});
    CKvtDatasetRasterPlus* rampGrid = host.Make("rampgrid", RasterRequest{84, IPF_FLOAT, 256, 128, 64, 0, 0});
    for (CKvtDatasetRasterPlus* grid : {flatGrid, rampGrid}) grid->SetNoValue(-9999);
    Fill(flat, [](long, long) { return 0x30A0C8; });
    Fill(flatGrid, [](long, long) { return 7.25; });
    Fill(checker, [](long x, long y) { return (x + y) % 2 ? 255 : 0; });
    Fill(ramp, [](long x, long) { return x; });
    Fill(rampGrid, [](long x, long y) { return 0.5 * x - 0.25 * y; });

    for (int method = 0; method <= 5; ++method) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        for (CKvtDatasetRasterPlus* r : {flat, flatGrid, checker, ramp, rampGrid}) {
            ASSERT_EQ(r->BuildPyramids(method, 0), 1) << r->GetName().c_str();
            ASSERT_EQ(r->GetTiers().size(), CKvtDatasetRasterPlus::TierSizes(r->Width(), r->Height()).size());
        }
        for (CKvtDatasetRasterPlus* t : Tiers(flat))
            for (long y = 0; y < t->Height(); ++y)
                for (long x = 0; x < t->Width(); ++x)
                    ASSERT_EQ(t->GetPixel(x, y), 0x30A0C8u) << x << ", " << y;
        for (CKvtDatasetRasterPlus* t : Tiers(flatGrid))
            for (long y = 0; y < t->Height(); ++y)
                for (long x = 0; x < t->Width(); ++x) ASSERT_NEAR(t->GetValue(x, y), 7.25, 1e-12);

        // Away from the edges, where the filters have less to weigh, by as much as their support reaches. The
        // sides halve exactly, so that every filter meets the pattern at its finest period.
        int level = 0;
        for (CKvtDatasetRasterPlus* t : Tiers(checker)) {
            SCOPED_TRACE(t->GetName().c_str());
            const long margin = method == 0 ? 0 : method == 3 ? 3 : 1;
            for (long y = margin; y < t->Height() - margin; ++y)
                for (long x = margin; x < t->Width() - margin; ++x)
                    ASSERT_NEAR(t->GetValue(x, y), 127.5, 1.5) << x << ", " << y;
            ++level;
        }
        level = 0;
        for (CKvtDatasetRasterPlus* t : Tiers(ramp)) {
            SCOPED_TRACE(t->GetName().c_str());
            // Tier k has 2^(k+1) source pixels a pixel for the 2x2 reduction, width / tier width for the
            // filters; every method centres a pixel on the source pixels it covers.
            const double step = method == 0 ? std::pow(2.0, level + 1) : double(ramp->Width()) / t->Width();
            const double offset = (step - 1) / 2;
            const long margin = method == 0 ? 0 : method == 3 ? 3 : 1;
            for (long x = margin; x < t->Width() - margin - 1; ++x)
                ASSERT_NEAR(t->GetValue(x, t->Height() / 2), step * x + offset, 1.0) << x;
            // The edges stay within the ramp and in order.
            EXPECT_GE(t->GetValue(0, 0), 0);
            EXPECT_LE(t->GetValue(t->Width() - 1, 0), 249);
            for (long x = 1; x < t->Width(); ++x) ASSERT_GT(t->GetValue(x, 0), t->GetValue(x - 1, 0));
            ++level;
        }
        level = 0;
        for (CKvtDatasetRasterPlus* t : Tiers(rampGrid)) {
            const double group = std::pow(2.0, level + 1);
            const double stepX = method == 0 ? group : double(rampGrid->Width()) / t->Width();
            const double stepY = method == 0 ? group : double(rampGrid->Height()) / t->Height();
            const double offsetX = (stepX - 1) / 2, offsetY = (stepY - 1) / 2;
            const long margin = method == 0 ? 0 : method == 3 ? 3 : 1;
            // Exact halves keep every filter symmetric about its centre; the 8-bit ramp above, whose odd
            // sides are not halved exactly, is held within a grey level.
            const double error = 1e-5;
            for (long y = margin; y < t->Height() - margin - 1; ++y)
                for (long x = margin; x < t->Width() - margin - 1; ++x)
                    ASSERT_NEAR(t->GetValue(x, y), 0.5 * (stepX * x + offsetX) - 0.25 * (stepY * y + offsetY),
                                error)
                        << x << ", " << y;
            ++level;
        }
        for (CKvtDatasetRasterPlus* r : {flat, flatGrid, checker, ramp, rampGrid})
            ASSERT_EQ(r->RemovePyramids(), 1);
    }
}

// Every method's tiers lie over the image they reduce: a tier's mean is the exact area mean of the base under
// it, on a ramp whose odd sides leave partial pixels at the edges, and a grid's no-value regions keep their
// size.
TEST(Pyramids, TiersKeepTheMeanOfTheImageAndTheSizeOfItsNoValueRegions) {
    Host host;
    CKvtDatasetRasterPlus* ramp = host.Make("ramp", RasterRequest{81, IPF_TBYTE, 301, 203, 64, 0, 0});
    CKvtDatasetRasterPlus* grid = host.Make("grid", RasterRequest{83, IPF_FLOAT, 301, 203, 64, 0, 0});
    ASSERT_TRUE(ramp && grid);
    const double noValue = -9999;
    grid->SetNoValue(int32_t(noValue));
    Fill(ramp, [](long x, long y) { return 7 * x + 11 * y; });
    Fill(grid, [&](long x, long y) {
        const bool hole = (x - 100) * (x - 100) + (y - 90) * (y - 90) < 50 * 50 || (x >= 200 && x < 230);
        return hole ? noValue : 100 + 0.5 * x + 0.25 * y;
    });
    const rastest::Plane rampBase = rastest::ReadPlane(*ramp), gridBase = rastest::ReadPlane(*grid);
    for (int method = 0; method <= 5; ++method) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        ASSERT_EQ(ramp->BuildPyramids(method, 0), 1);
        ASSERT_EQ(grid->BuildPyramids(method, 0), 1);
        const auto rampTiers = Tiers(ramp), gridTiers = Tiers(grid);
        ASSERT_EQ(rampTiers.size(), 3u);
        for (size_t k = 0; k < rampTiers.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "tier " << k);
            const double group = std::pow(2.0, double(k + 1));
            const double sx = method == 0 ? group : 301.0 / rampTiers[k]->Width();
            const double sy = method == 0 ? group : 203.0 / rampTiers[k]->Height();
            const rastest::Fidelity f = rastest::Measure(rampBase, rastest::ReadPlane(*rampTiers[k]), sx, sy);
            EXPECT_LT(std::fabs(f.Drift()), 0.5);
            // The 2x2 reduction is the exact area mean, edges too, up to its rounding.
            if (method == 0) {
                EXPECT_LE(f.worst, 0.5);
            }
            const rastest::Fidelity g =
                rastest::Measure(gridBase, rastest::ReadPlane(*gridTiers[k]), sx, sy, &noValue);
            EXPECT_EQ(g.leaks, 0);
            if (method == 0 && k == 0) {
                EXPECT_EQ(g.tierNoValue, g.referenceNoValue);
            } else {
                // The 2x2 reduction decides from the tier before, which no longer knows how much of a pixel
                // was valid: a narrow band loses some of its edge.
                EXPECT_GE(g.NoValueKept(), method == 0 ? 0.8 : 0.9);
                EXPECT_LE(g.NoValueKept(), 1.1);
            }
        }
        ASSERT_EQ(ramp->RemovePyramids(), 1);
        ASSERT_EQ(grid->RemovePyramids(), 1);
    }
}

TEST(Pyramids, AGridKeepsItsNoValueRegions) {
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("g", RasterRequest{83, IPF_TBYTE, 256, 256, 64, 0, 0});
    ASSERT_NE(r, nullptr);
    r->SetNoValue(-99);
    // A no-value band across the top half and a hole in the bottom half.
    const auto hole = [](long x, long y) { return y < 128 || (x >= 160 && x < 224 && y >= 160 && y < 224); };
    // Valid pixels are 1000 or more, far from -99. A mean that took in a no-value pixel would show
    // up: (-99 + 1000) / 2 is about 450, below what the checks accept.
    Fill(r, [&](long x, long y) { return hole(x, y) ? -99 : 1000 + x; });
    for (int method = 0; method <= 5; ++method) {
        SCOPED_TRACE(method);
        ASSERT_EQ(r->BuildPyramids(method, 0), 1);
        const auto tiers = Tiers(r);
        ASSERT_EQ(tiers.size(), 2u);
        for (CKvtDatasetRasterPlus* t : tiers) {
            // Source pixels per tier pixel along a side: 2 for the 128-wide tier and 4 for the
            // 64-wide one.
            const long k = 256 / t->Width();
            for (long y = 0; y < t->Height(); ++y) {
                for (long x = 0; x < t->Width(); ++x) {
                    // Inside the regions by more than a filter reaches they are no-value, well outside valid.
                    const long reach = method == 3 ? 3 * k + 1 : k;
                    // Both start true and each source pixel in the window clears one of them, so a
                    // window that holds both kinds ends with both false.
                    bool inside = true, outside = true;
                    for (long sy = y * k - reach; sy <= y * k + reach; ++sy) {
                        for (long sx = x * k - reach; sx <= x * k + reach; ++sx) {
                            // Positions beyond the raster are skipped, so a tier pixel at the edge
                            // is judged by the part of its window that exists.
                            if (sx < 0 || sy < 0 || sx > 255 || sy > 255) continue;
                            (hole(sx, sy) ? outside : inside) = false;
                        }
                    }
                    const double v = t->GetValue(x, y);
                    if (inside) {
                        ASSERT_EQ(v, -99) << x << ", " << y;
                    } else if (outside) {
                        ASSERT_GE(v, 1000) << x << ", " << y;
                    } else {
                        // The window straddles a border. With method 0 in the first tier, row 63
                        // looks at source rows 124 to 128, and row 128 is the first below the
                        // band. Either outcome is accepted, but not a blend of the two.
                        ASSERT_TRUE(v == -99 || v >= 1000) << x << ", " << y << ": " << v;
                    }
                }
            }
        }
        ASSERT_EQ(r->RemovePyramids(), 1);
    }
}

TEST(Pyramids, BuiltTiersOpenWithTheRasterAndRemovedOnesAreGoneAfterAReopen) {
    // Method 0 goes through the reduction and method 3 through the scaler with its temporary
    // raster, so both ways of building are reopened.
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        Host host;
        CKvtDatasetRasterPlus* r = host.Make("p", RasterRequest{81, IPF_BYTE, 300, 130, 64, 0, 8});
        Fill(r, [](long x, long y) { return (x * 3 + y) % 256; });
        // Set so that the check after the second reopen can show that RemovePyramids clears the
        // option and saves that.
        r->RegisterOption(CElemDatasetInfo::kOptRebuildPyramids);
        ASSERT_EQ(r->BuildPyramids(method, 0), 1);
        // The tiers of the first build are still in the list, so a second build is refused.
        EXPECT_EQ(r->BuildPyramids(method, 0), 0);
        const double kept = Tiers(r)[1]->GetValue(20, 10);
        ASSERT_EQ(host.ds().SaveInfo(), 1);
        host.Close();

        ASSERT_TRUE(host.Reopen());
        r = host.Get("p");
        ASSERT_EQ(r->Open(), 1);
        EXPECT_TRUE(r->GetDatasetInfo().HasPyramid());
        auto tiers = Tiers(r);
        // 300 x 130 gives 150 x 65, 75 x 33 and 38 x 17.
        ASSERT_EQ(tiers.size(), 3u);
        EXPECT_EQ(tiers[0]->GetName(), CString("Tier0"));
        EXPECT_EQ(tiers[2]->Width(), 38);
        EXPECT_EQ(tiers[2]->Height(), 17);
        EXPECT_EQ(tiers[1]->GetValue(20, 10), kept);
        EXPECT_EQ(tiers[0]->GetDatasetInfo().GetEncType(), 8);
        // Opening loaded the tiers: a build is refused until they are removed.
        EXPECT_EQ(r->BuildPyramids(method, 0), 0);
        EXPECT_EQ(r->RemovePyramids(), 1);
        // The folder went with the first removal, so the second finds nothing and answers 0.
        EXPECT_EQ(r->RemovePyramids(), 0);
        host.Close();

        ASSERT_TRUE(host.Reopen());
        r = host.Get("p");
        ASSERT_EQ(r->Open(), 1);
        EXPECT_FALSE(r->GetDatasetInfo().HasPyramid());
        EXPECT_FALSE(r->GetDatasetInfo().HasOption(CElemDatasetInfo::kOptRebuildPyramids));
        EXPECT_TRUE(r->GetTiers().empty());
        EXPECT_FALSE(r->GetFolder()->FindSubFolder("Pyramid"));
        EXPECT_EQ(r->BuildPyramids(method, 0), 1);
    }
}

TEST(Pyramids, ACancelAtAnyPointLeavesNoTierAndNoTemporaryFile) {
    PrivateTemp temp;
    Host host;
    CKvtDatasetRasterPlus* r = host.Make("p", RasterRequest{81, IPF_BYTE, 300, 260, 64, 0, 0});
    Fill(r, [](long x, long y) { return (x + y) % 256; });
    VrScriptedProgress script;
    VrSetProgressSink(&script);
    for (int method : {0, 1, 3}) {
        // Method 0 asks after every tenth row; the filters, which make every tier in one sweep, before each
        // of the 260 rows, so 260 is the last row.
        for (int after :
             method == 0 ? std::vector<int>{1, 3, 14, 22} : std::vector<int>{1, 3, 100, 200, 260}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", cancel at check " << after);
            script.Clear();
            script.CancelAfterChecks(after);
            EXPECT_EQ(r->BuildPyramids(method, 1), 0);
            EXPECT_GE(script.Checks(), after);
            EXPECT_TRUE(r->GetTiers().empty());
            EXPECT_FALSE(r->GetFolder()->FindSubFolder("Pyramid"));
            EXPECT_FALSE(r->GetDatasetInfo().HasPyramid());
            EXPECT_EQ(temp.Left(), std::vector<std::string>{});
        }
    }
    // The dialog: its title, a cancel offered, and one bar over all the tiers that moves within each tier,
    // never back, and ends at 100.
    for (int method : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        r->RemovePyramids();
        script.Clear();
        script.CancelAfterChecks(0);
        EXPECT_EQ(r->BuildPyramids(method, 1), 1);
        EXPECT_EQ(temp.Left(), std::vector<std::string>{});
        ASSERT_FALSE(script.Titles().empty());
        EXPECT_EQ(script.Titles()[0], CString(VrFindResourceString(13182)));
        EXPECT_EQ(script.Events()[0].value, 1);
        const std::vector<int> at = script.Positions();
        ASSERT_GT(at.size(), r->GetTiers().size() + 1);
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
        EXPECT_EQ(at.front(), 0);
        EXPECT_EQ(at.back(), 100);
    }
    VrSetProgressSink(nullptr);
}

TEST(Pyramids, BuildsThatCannotBeMadeAreRefused) {
    Host host;
    CKvtDatasetRasterPlus* small = host.Make("small", RasterRequest{81, IPF_BYTE, 64, 64, 32, 0, 0});
    CKvtDatasetRasterPlus* link = host.Make("link", RasterRequest{85, 0, 0, 0, 0, 0, 0});
    CKvtDatasetRasterPlus* big = host.Make("big", RasterRequest{83, IPF_FLOAT, 200, 100, 64, 0, 0});
    ASSERT_TRUE(small && link && big);
    // No tier is needed: the build succeeds with an empty Pyramid folder.
    EXPECT_EQ(small->BuildPyramids(0, 0), 1);
    EXPECT_TRUE(small->GetTiers().empty());
    EXPECT_TRUE(small->GetFolder()->FindSubFolder("Pyramid"));
    EXPECT_TRUE(small->GetDatasetInfo().HasPyramid());
    EXPECT_EQ(link->BuildPyramids(0, 0), 0);
    EXPECT_EQ(big->BuildPyramids(6, 0), 0);
    EXPECT_EQ(big->BuildPyramids(-1, 0), 0);
    EXPECT_FALSE(big->GetFolder()->FindSubFolder("Pyramid"));
    // Without pyramids the removal answers 0.
    EXPECT_EQ(big->RemovePyramids(), 0);
    // A closed raster is opened for the build and closed again.
    big->Close();
    EXPECT_EQ(big->BuildPyramids(2, 0), 1);
    EXPECT_EQ(big->IsOpen(), 0);
    ASSERT_EQ(host.ds().SaveInfo(), 1);
    host.Close();

    ASSERT_TRUE(host.Reopen(CVrDataSource::kOptReadOnly));
    big = host.Get("big");
    ASSERT_EQ(big->Open(), 1);
    EXPECT_EQ(big->GetTiers().size(), 2u);
    EXPECT_EQ(big->BuildPyramids(0, 0), 0);
    EXPECT_EQ(big->RemovePyramids(), 0);
    EXPECT_EQ(big->GetTiers().size(), 2u);

    // A tier that cannot save (its data source is read-only) is released all the same, and the release
    // answers and logs the failure.
    Tiers(big)[0]->SetModifiedFlag();
    VrGetLogManageObj()->Clear();
    EXPECT_EQ(big->ReleaseTiers(), 0);
    EXPECT_TRUE(big->GetTiers().empty());
    ASSERT_EQ(VrGetLogManageObj()->GetItems().size(), 1u);
    EXPECT_EQ(VrGetLogManageObj()->GetItems().back().level, 4);
}
