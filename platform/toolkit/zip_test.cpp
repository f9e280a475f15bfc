/*
 * Packs and unpacks buffers in memory and compares the bytes, then checks that bad input is
 * answered with 0. Fixed generator seeds make the noise the same on each run, so a failure can be
 * repeated.
 */
#include "platform/toolkit/zip.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& in, int level, uint32_t* packedLength = nullptr) {
    std::vector<uint8_t> packed(CVrZip::Bound(static_cast<uint32_t>(in.size())));
    uint32_t n = static_cast<uint32_t>(packed.size());
    EXPECT_EQ(CVrZip::Zip(in.data(), static_cast<uint32_t>(in.size()), packed.data(), n, level), 1);
    if (packedLength) *packedLength = n;
    // One byte more than needed: out.data() could be null for an empty vector, which UnZip
    // refuses, and the length checked must come from the data and not from the capacity.
    std::vector<uint8_t> out(in.size() + 1);
    uint32_t m = static_cast<uint32_t>(out.size());
    EXPECT_EQ(CVrZip::UnZip(packed.data(), n, out.data(), m), 1);
    out.resize(m);
    return out;
}

TEST(CVrZipTest, RoundTrips) {
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(50000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> text(100000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("abcab"[i % 5]);
    for (int level : {0, 1, 8, 9}) {
        EXPECT_EQ(roundTrip({}, level), std::vector<uint8_t>{});
        EXPECT_EQ(roundTrip(noise, level), noise);
        uint32_t packed = 0;
        EXPECT_EQ(roundTrip(text, level, &packed), text);
        // Level 0 stores without compressing, so the limit of 100000 / 50 = 2000 bytes applies to
        // the other levels.
        if (level > 0) {
            EXPECT_LT(packed, text.size() / 50);
        }
    }
}

TEST(CVrZipTest, RefusesTooSmallTargetsBadLevelsAndDamage) {
    std::vector<uint8_t> noise(4096);
    std::mt19937 rng(1);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> target(noise.size() / 2);
    uint32_t n = static_cast<uint32_t>(target.size());
    EXPECT_EQ(CVrZip::Zip(noise.data(), 4096, target.data(), n, 8), 0);  // incompressible: no room
    n = static_cast<uint32_t>(target.size());
    EXPECT_EQ(CVrZip::Zip(noise.data(), 4096, target.data(), n, 10), 0);
    EXPECT_EQ(CVrZip::Zip(noise.data(), 4096, target.data(), n, -1), 0);

    std::vector<uint8_t> packed(CVrZip::Bound(4096));
    uint32_t p = static_cast<uint32_t>(packed.size());
    // Stops the test on failure, because p would then not be the packed length that the checks
    // below rely on.
    ASSERT_EQ(CVrZip::Zip(noise.data(), 4096, packed.data(), p, 6), 1);
    std::vector<uint8_t> out(4095);
    uint32_t m = static_cast<uint32_t>(out.size());
    EXPECT_EQ(CVrZip::UnZip(packed.data(), p, out.data(), m), 0);  // one byte short
    out.resize(4096);
    // m is the capacity on the way in and the length on the way out, so it is set again before
    // each call.
    m = 4096;
    EXPECT_EQ(CVrZip::UnZip(packed.data(), p - 1, out.data(), m), 0);  // cut short
    packed[p / 2] ^= 0xFF;
    m = 4096;
    EXPECT_EQ(CVrZip::UnZip(packed.data(), p, out.data(), m), 0);  // checksum or stream broken
}

}  // namespace
