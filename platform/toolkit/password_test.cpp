/*
 * Checks the password functions from three sides: keys and masks against fixed values and against
 * each other, verifiers by making and then checking them, and damaged verifier texts by their
 * refusal. Most verifiers here use a given salt and a low iteration count, which keeps results
 * repeatable and the derivations short. The fixed numbers pin the legacy form, so a failure there
 * means existing data would be read differently.
 */
#include "platform/toolkit/password.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(CVrPasswordTest, KeyIsDeterministicNeverZeroAndTakesTheSalt) {
    // The two salts differ in the last byte only, so a derivation that ignored the end of the salt
    // would fail the count below.
    const std::vector<uint8_t> salt = {1, 2, 3, 4, 5, 6, 7, 8}, other = {1, 2, 3, 4, 5, 6, 7, 9};
    EXPECT_EQ(CVrPassword::GenerateKey("", salt), 0u);
    EXPECT_EQ(CVrPassword::GenerateKey(nullptr, salt), 0u);
    EXPECT_EQ(CVrPassword::GenerateLegacyKey(""), 0u);
    std::set<uint32_t> keys;
    for (const char* p : {"a", "secret", "密码", "a much longer password with spaces"}) {
        uint32_t k = CVrPassword::GenerateKey(p, salt);
        EXPECT_NE(k, 0u) << p;
        EXPECT_EQ(CVrPassword::GenerateKey(p, salt), k);
        keys.insert(k);
        // Another data source's salt gives another key: no table of keys serves two data sources.
        keys.insert(CVrPassword::GenerateKey(p, other));
        keys.insert(CVrPassword::GenerateLegacyKey(p));
    }
    // Four passwords with three keys each, two salted and one legacy, make 12; a smaller set means
    // that two keys coincided.
    EXPECT_EQ(keys.size(), 12u);
    // Fixed values of the old form: pairs written with it must stay readable by every later build.
    EXPECT_EQ(CVrPassword::GenerateLegacyKey("secret"), 591117358u);
    const std::vector<uint8_t> mask = CVrPassword::MakeMask(CVrPassword::GenerateLegacyKey("secret"));
    EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + 8),
              (std::vector<uint8_t>{104, 168, 44, 149, 229, 231, 68, 12}));
    // The first eight bytes lie in block 0 of the mask and the last one in block 7, so both ends
    // of the block loop are pinned.
    EXPECT_EQ(mask.back(), 89);
    EXPECT_EQ(CVrPassword::VerifierSalt(CVrPassword::MakeVerifier("pw", salt, 10).c_str()), salt);
    EXPECT_TRUE(CVrPassword::VerifierSalt("not a verifier").empty());
}

TEST(CVrPasswordTest, MaskDependsOnlyOnTheKeyAndXorTwiceRestores) {
    std::vector<uint8_t> m1 = CVrPassword::MakeMask(11), m2 = CVrPassword::MakeMask(11);
    std::vector<uint8_t> other = CVrPassword::MakeMask(12);
    ASSERT_EQ(m1.size(), 256u);
    EXPECT_EQ(m1, m2);
    EXPECT_NE(m1, other);

    uint8_t stream[256], mask[256];
    CVrPassword::GenerateStream(stream, 11);
    CVrPassword::GenerateXorString(stream, mask);
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 256), m1);
    // Passes only because the whole mask is computed before it is copied over its own input.
    CVrPassword::GenerateXorString(stream, stream);  // in place
    EXPECT_EQ(std::vector<uint8_t>(stream, stream + 256), m1);

    // From an empty head to one as long as the mask; anything above 256 would read past the end of
    // m1.
    for (size_t length : {0u, 1u, 100u, 192u, 256u}) {
        std::vector<uint8_t> info(length);
        for (size_t i = 0; i < length; ++i) info[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint8_t> masked = info;
        for (size_t i = 0; i < length; ++i) masked[i] ^= m1[i];
        // Masking no bytes changes nothing, and a single mask byte may happen to be 0, so a
        // difference is demanded of the longer heads only.
        if (length > 16) {
            EXPECT_NE(masked, info);
        }
        for (size_t i = 0; i < length; ++i) masked[i] ^= m1[i];
        EXPECT_EQ(masked, info);
    }
}

TEST(CVrPasswordTest, VerifierChecksOnlyTheRightPassword) {
    std::vector<uint8_t> salt = {1, 2, 3, 4, 5, 6, 7, 8};
    CString v = CVrPassword::MakeVerifier("right", salt, 1000);
    // With the salt given, nothing random enters, so equal input must give equal text.
    EXPECT_EQ(v, CVrPassword::MakeVerifier("right", salt, 1000));
    EXPECT_EQ(v.Find("right"), -1);
    EXPECT_TRUE(CVrPassword::CheckVerifier("right", v));
    EXPECT_FALSE(CVrPassword::CheckVerifier("wrong", v));
    EXPECT_FALSE(CVrPassword::CheckVerifier("", v));

    CString fresh1 = CVrPassword::MakeVerifier("right"), fresh2 = CVrPassword::MakeVerifier("right");
    EXPECT_NE(fresh1, fresh2);  // random salts
    EXPECT_TRUE(CVrPassword::CheckVerifier("right", fresh1));

    // In turn: no prefix, no fields after the prefix, a hash of one byte, another scheme, a count
    // that is no number, and a nine-digit count that passes the length test but exceeds the
    // maximum.
    for (const char* bad : {"", "pbkdf2-sha256$", "pbkdf2-sha256$1000$0102$00", "md5$1$01$02",
                            "pbkdf2-sha256$x$0102$"
                            "0000000000000000000000000000000000000000000000000000000000000000",
                            "pbkdf2-sha256$999999999$0102$"
                            "0000000000000000000000000000000000000000000000000000000000000000"})
        EXPECT_FALSE(CVrPassword::CheckVerifier("right", bad)) << bad;
}

TEST(CVrPasswordTest, IterationsBeyondWhatTheEngineWritesAreADamagedVerifier) {
    std::vector<uint8_t> salt = {1, 2, 3, 4};
    // 64 hex digits decode to the 32 bytes the parser demands, so the iteration count alone
    // decides each case.
    const std::string hash(64, '0');
    const struct {
        long long iterations;
        bool wellFormed;
    } cases[] = {{1, true},
                 {CVrPassword::kVerifierIterations, true},
                 {CVrPassword::kVerifierIterations + 1, false},
                 {10000000, false},
                 {0, false}};
    for (const auto& c : cases) {
        // The text is assembled by hand because MakeVerifier would replace the counts that are out
        // of range and never write them.
        std::string v = "pbkdf2-sha256$" + std::to_string(c.iterations) + "$01020304$" + hash;
        EXPECT_EQ(CVrPassword::IsWellFormedVerifier(v.c_str()), c.wellFormed) << v;
    }
    // What the engine writes is always accepted, and checked.
    CString most = CVrPassword::MakeVerifier("pw", salt, CVrPassword::kVerifierIterations * 100);
    // The 10000000 asked for was cut to 100000 on writing; the same number inside a text is
    // refused in the table above.
    EXPECT_TRUE(CVrPassword::IsWellFormedVerifier(most));
    EXPECT_TRUE(CVrPassword::CheckVerifier("pw", most));
}

}  // namespace
