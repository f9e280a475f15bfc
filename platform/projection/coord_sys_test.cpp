/*
 * Checks coordinate systems, their stored bytes and their projection-info records. One projected
 * system with a spheroid other than WGS 84 serves several tests, so that a value falling back to a
 * default shows up as a difference. Several load tests hand in an object that already holds
 * something else, which tells a real load from one that did nothing and shows that a refusal
 * leaves the object alone.
 */
#include "platform/projection/coord_sys.h"

#include <gtest/gtest.h>

#include "platform/projection/coord_sys_store.h"

namespace {

CVrPJCoordSys Beijing54Gauss() {
    const CVrPJGeoCoordSys gcs(
        "GCS_Beijing_1954", CVrPJDatum("D_Beijing_1954", CVrPJSpheroid("Krasovsky_1940", 6378245.0, 298.3)));
    CVrPJProjectionParams p;
    p.method = 7;
    p.centralMeridian = 117.0;
    p.falseEasting = 500000.0;
    return CVrPJCoordSys::Projected("Beijing_1954_GK_CM_117E", gcs, p, VrPJMetre);
}

TEST(CoordSys, EveryKindHasACompleteChain) {
    const CVrPJCoordSys planar;
    EXPECT_EQ(planar.GetType(), VrPJPlanar);
    EXPECT_EQ(planar.GetDistUnits(), VrPJMetre);
    // The planar default chain answers the WGS 84 axis, which the queries copy into recordsets.
    EXPECT_DOUBLE_EQ(planar.GetGCS()->GetDatum()->GetSpheroid()->GetAxis(), 6378137.0);

    const CVrPJCoordSys geo = CVrPJCoordSys::Geographic(CVrPJGeoCoordSys());
    EXPECT_EQ(geo.GetType(), VrPJGeographic);
    EXPECT_EQ(geo.GetCoordUnits(), VrPJDegree);
    EXPECT_EQ(geo.GetDistUnits(), VrPJMetre);

    const CVrPJCoordSys gk = Beijing54Gauss();
    EXPECT_DOUBLE_EQ(gk.GetGCS()->GetDatum()->GetSpheroid()->GetAxis(), 6378245.0);
    // 6378245 / 298.3 is about 21381.981, and the axis less that is 6356863.019.
    EXPECT_NEAR(gk.GetGCS()->GetDatum()->GetSpheroid()->GetSemiMinorAxis(), 6356863.019, 1e-3);
}

TEST(CoordSys, SphereHasNoFlattening) {
    const CVrPJSpheroid sphere("Sphere", 6371000.0, 0.0);
    // Exact comparison works here: an inverse of 0 is answered with a flattening of 0 without
    // dividing, and the formulas then add no rounding.
    EXPECT_EQ(sphere.GetFlatten(), 0.0);
    EXPECT_EQ(sphere.GetEccentricitySquared(), 0.0);
    EXPECT_EQ(sphere.GetSemiMinorAxis(), 6371000.0);
}

TEST(CoordSys, UnitFactors) {
    EXPECT_DOUBLE_EQ(VrPJUnitFactor(VrPJKilometre), 1000.0);
    EXPECT_DOUBLE_EQ(VrPJUnitFactor(VrPJFoot), 0.3048);
    EXPECT_EQ(VrPJUnitFactor(0), 0.0);
    EXPECT_EQ(VrPJUnitFactor(99), 0.0);
    EXPECT_TRUE(VrPJIsAngularUnit(VrPJDegree));
    EXPECT_FALSE(VrPJIsLinearUnit(VrPJDegree));
}

TEST(CoordSysStore, RoundTripsEveryKind) {
    // A radian unit and a prime meridian off zero, so that both fields differ from their defaults.
    CVrPJCoordSys geo = CVrPJCoordSys::Geographic(CVrPJGeoCoordSys(
        "GCS_Test", CVrPJDatum("D_Test", CVrPJSpheroid("S", 6378140.0, 298.257)), 2.337, VrPJRadian));
    for (const CVrPJCoordSys& cs :
         {CVrPJCoordSys(), CVrPJCoordSys::Planar(VrPJKilometre), geo, Beijing54Gauss()}) {
        // Planar in miles equals none of the four systems, so an untouched object fails the
        // comparison.
        CVrPJCoordSys back = CVrPJCoordSys::Planar(VrPJMile);
        ASSERT_TRUE(VrLoadCoordSys(VrStoreCoordSys(cs), back)) << cs.GetName().c_str();
        EXPECT_EQ(back, cs) << cs.GetName().c_str();
    }
}

TEST(CoordSysStore, EmptyPayloadIsTheDefaultPlanarSystem) {
    CVrPJCoordSys cs = Beijing54Gauss();
    ASSERT_TRUE(VrLoadCoordSys({}, cs));
    EXPECT_EQ(cs, CVrPJCoordSys());
}

// The cuts start at one byte because an empty payload is valid and loads the default system.
TEST(CoordSysStore, RefusesBytesThatDoNotHoldUp) {
    const std::vector<uint8_t> good = VrStoreCoordSys(Beijing54Gauss());
    const auto refused = [](std::vector<uint8_t> bytes) {
        CVrPJCoordSys cs = CVrPJCoordSys::Planar(VrPJMile);
        const bool ok = VrLoadCoordSys(bytes, cs);
        EXPECT_EQ(cs, CVrPJCoordSys::Planar(VrPJMile)) << "touched on refusal";
        return !ok;
    };
    // Every truncation is refused.
    for (size_t n = 1; n < good.size(); ++n)
        EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)))) << n;

    // Overwrites one little-endian int32. The fields at the front lie at 0 (version), 4 (type), 8
    // (distance unit) and 12 (byte count of the name); after that, offsets depend on the name's
    // length.
    const auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    EXPECT_TRUE(refused(patched(0, 2)));            // later version
    EXPECT_TRUE(refused(patched(4, 3)));            // unknown type
    EXPECT_TRUE(refused(patched(8, 0)));            // no unit
    // 2147483647 is already above the limit of 255, so it fails before the remaining bytes are
    // compared.
    EXPECT_TRUE(refused(patched(12, 0x7FFFFFFF)));  // name length beyond the bytes
    EXPECT_TRUE(refused(patched(12, 0xFFFFFFFF)));  // negative name length
}

TEST(CoordSysStore, RefusesImpossibleSpheroids) {
    // An inverse of 0.5 would mean a flattening of 2. The NaN axis is stopped while reading, by
    // the finite test, before the axis check.
    for (auto [axis, invf] : {std::pair{0.0, 298.0},
                              {-1.0, 298.0},
                              {6378137.0, -3.0},
                              {6378137.0, 0.5},
                              {std::numeric_limits<double>::quiet_NaN(), 298.0}}) {
        // Neither the constructors nor the store check the values, so the bad spheroid gets as far
        // as the load.
        const CVrPJCoordSys cs =
            CVrPJCoordSys::Geographic(CVrPJGeoCoordSys("G", CVrPJDatum("D", CVrPJSpheroid("S", axis, invf))));
        CVrPJCoordSys back;
        EXPECT_FALSE(VrLoadCoordSys(VrStoreCoordSys(cs), back)) << axis << " " << invf;
    }
}

}  // namespace

#include "platform/projection/projection_info.h"

namespace {

TEST(ProjectionInfo, CarriesTheWholeSystemAndItsSummary) {
    const CVrPJCoordSys gk = Beijing54Gauss();
    CElemProjectionInfo info;
    VrCoordSysToInfo(gk, info);
    EXPECT_EQ(info.m_nCoordSysType, VrPJProjected);
    EXPECT_EQ(info.m_nDistanceUnits, VrPJMetre);
    EXPECT_DOUBLE_EQ(info.m_dSemiMajorAxis, 6378245.0);

    // Through the record's own bytes, as the store keeps it.
    CElemProjectionInfo back;
    const std::vector<uint8_t> bytes = info.GetData();
    ASSERT_TRUE(back.SetData(bytes.data(), bytes.size()));
    CVrPJCoordSys cs;
    ASSERT_TRUE(VrCoordSysFromInfo(back, cs));
    EXPECT_EQ(cs, gk);
}

TEST(ProjectionInfo, RecordWithoutStoredFormGivesItsSummary) {
    CVrPJCoordSys cs = Beijing54Gauss();
    ASSERT_TRUE(VrCoordSysFromInfo(CElemProjectionInfo(), cs));
    EXPECT_EQ(cs.GetType(), VrPJPlanar);
    EXPECT_EQ(cs.GetDistUnits(), VrPJMetre);
    EXPECT_DOUBLE_EQ(cs.GetGCS()->GetDatum()->GetSpheroid()->GetAxis(), 6378137.0);

    CElemProjectionInfo geo;
    geo.m_nCoordSysType = VrPJGeographic;
    geo.m_dSemiMajorAxis = 6378140.0;
    geo.m_dInverseFlattening = 298.257;
    ASSERT_TRUE(VrCoordSysFromInfo(geo, cs));
    EXPECT_EQ(cs.GetType(), VrPJGeographic);
    EXPECT_DOUBLE_EQ(cs.GetGCS()->GetDatum()->GetSpheroid()->GetAxis(), 6378140.0);

    // The unary plus turns each lambda into a plain function pointer; without it the four have
    // different types and cannot share one list.
    for (auto patch : {+[](CElemProjectionInfo& i) { i.m_nCoordSysType = 7; },
                       +[](CElemProjectionInfo& i) { i.m_dSemiMajorAxis = 0; },
                       +[](CElemProjectionInfo& i) { i.m_nDistanceUnits = 55; },
                       +[](CElemProjectionInfo& i) { i.m_params = "junk"; }}) {
        // The junk text is not empty, so it is read as a stored form: its four bytes make a
        // version far above 1. The other three patches fail on the summary fields.
        CElemProjectionInfo bad;
        patch(bad);
        CVrPJCoordSys kept = Beijing54Gauss();
        EXPECT_FALSE(VrCoordSysFromInfo(bad, kept));
        EXPECT_EQ(kept, Beijing54Gauss());
    }
}

}  // namespace
