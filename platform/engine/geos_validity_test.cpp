#include "platform/engine/geos_validity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/engine/geos_context.h"

namespace {

struct Case {
    const char* wkt;
    bool surely;  // what the quick check answers
};

// The quick check clears plain valid figures and leaves everything doubtful to GEOS.
const Case kCases[] = {
    {"POINT(1 2)", true},
    {"MULTIPOINT((1 1),(1 1))", true},
    {"LINESTRING(0 0,10 0,10 10,0 0)", true},
    {"LINESTRING(0 0,0 0)", false},
    {"MULTILINESTRING((0 0,1 1),(5 5,5 5))", false},
    {"POLYGON((0 0,10 0,10 10,0 10,0 0))", true},
    {"POLYGON((0 0,5 0,10 0,10 10,0 10,0 0))", true},  // a corner on a straight side
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))", true},
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(1 1,3 1,3 3,1 3,1 1),(6 6,8 6,8 8,6 8,6 6))", true},
    {"MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((5 5,6 5,6 6,5 6,5 5)))", true},
    // Invalid ones.
    {"POLYGON((0 0,10 10,10 0,0 10,0 0))", false},                                    // a bow tie
    {"POLYGON((0 0,10 0,10 10,5 0,0 10,0 0))", false},                                // touches itself
    {"POLYGON((0 0,10 0,5 0,5 5,0 0))", false},                                       // folds back
    {"POLYGON((0 10,5.878 -8.09,-9.511 3.09,9.511 3.09,-5.878 -8.09,0 10))", false},  // winds twice round
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(5 7,6.2 3.4,3.1 5.6,6.9 5.6,3.8 3.4,5 7))",
     false},                                                                  // so does its hole
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(1 1,9 1,9 9,1 9,1 1))", true},       // a hole near the sides
    {"POLYGON((0 0,10 0,20 0,0 0))", false},                                  // no area
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(20 20,21 20,21 21,20 20))", false},  // hole outside
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(0 0,5 1,5 5,0 0))", false},          // hole on the shell
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(1 1,9 1,9 9,1 9,1 1),(2 2,3 2,3 3,2 2))", false},  // nested holes
    {"POLYGON((0 0,10 0,10 10,0 10,0 0),(-1 4,6 4,6 6,-1 6,-1 4))", false},                 // hole crosses
    {"MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)),((2 2,3 2,3 3,2 3,2 2)))", false},           // nested shells
    {"MULTIPOLYGON(((0 0,1 0,1 1,0 1,0 0)),((1 1,2 1,2 2,1 2,1 1)))", false},               // shells touch
    // Valid to GEOS, but left to it.
    {"POLYGON((0 0,10 0,10 0,10 10,0 10,0 0))", false},  // a repeated corner
    {"MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0),(2 2,8 2,8 8,2 8,2 2)),((4 4,6 4,6 6,4 6,4 4)))", false},
    {"GEOMETRYCOLLECTION(POINT(1 1))", false},
};

TEST(GeosValidity, HandMadeFigures) {
    GEOSContextHandle_t h = VrGeosContext();
    for (const Case& c : kCases) {
        const CVrGeosGeometry g = VrGeosFromWkt(c.wkt);
        ASSERT_TRUE(g) << c.wkt;
        EXPECT_EQ(VrSurelyValid(h, g.get()), c.surely) << c.wkt;
        if (c.surely) {
            EXPECT_EQ(GEOSisValid_r(h, g.get()), 1) << c.wkt;
        }
    }
    EXPECT_FALSE(VrSurelyValid(h, nullptr));
}

// Random rings, many of them crossing themselves or their holes, some only just apart or just touching:
// whatever the quick check clears GEOS must find valid, and it clears most valid ones.
TEST(GeosValidity, NeverClearsWhatGeosRefuses) {
    GEOSContextHandle_t h = VrGeosContext();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    int valid = 0, cleared = 0;
    for (int k = 0; k < 4000; ++k) {
        const int n = 3 + static_cast<int>(unit(rng) * 20);
        // Wobbles up to the whole radius make many rings cross; snapping to a grid makes corners meet.
        const double wobble = k % 2 ? 0.3 : 1.0;
        const bool snap = k % 3 == 0;
        auto ring = [&](double r, int corners) {
            std::string text = "(";
            double x0 = 0, y0 = 0;
            for (int i = 0; i < corners; ++i) {
                const double a = 2 * M_PI * (i + (k % 5 == 0 ? unit(rng) : 0)) / corners;
                const double s = r * (1 - wobble * unit(rng));
                double x = s * std::cos(a), y = s * std::sin(a);
                if (snap) {
                    x = std::round(x);
                    y = std::round(y);
                }
                if (i == 0) {
                    x0 = x;
                    y0 = y;
                }
                text += std::to_string(x) + " " + std::to_string(y) + ",";
            }
            return text + std::to_string(x0) + " " + std::to_string(y0) + ")";
        };
        std::string wkt = "POLYGON(" + ring(10, n);
        if (k % 4 == 0) wkt += "," + ring(3 + 5 * unit(rng), 3 + k % 7);
        wkt += ")";
        const CVrGeosGeometry g = VrGeosFromWkt(wkt.c_str());
        if (!g) continue;
        const bool geos = GEOSisValid_r(h, g.get()) == 1;
        const bool quick = VrSurelyValid(h, g.get());
        if (quick) {
            EXPECT_TRUE(geos) << wkt;
        }
        valid += geos;
        cleared += quick;
    }
    EXPECT_GT(valid, 500);
    EXPECT_GT(cleared, valid * 8 / 10);
}

}  // namespace
