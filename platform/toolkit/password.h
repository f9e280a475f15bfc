#pragma once
// Keys and masks made from a data-source password, and the salted verifier that checks a password.
// The key and the mask only obscure the head of a dataset's Info stream; they are no encryption.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/cstring.h"

class CVrPassword {
public:
    static constexpr int kStreamBytes = 256;

    // A 32-bit key derived from the password by PBKDF2-HMAC-SHA256 with the salt of the data source (that of
    // its verifier) and as many iterations as the verifier, so that testing a password against a stored key
    // costs what testing it against the verifier costs and no table of keys serves two data sources; 0 for
    // an empty password and never 0 for any other.
    static uint32_t GenerateKey(const char* password, std::span<const uint8_t> salt);
    // The key of pairs written before the salted key: a fixed salt and few iterations. Only read, so that
    // those pairs still open.
    static uint32_t GenerateLegacyKey(const char* password);
    // The salt of a well-formed verifier; empty for any other text.
    static std::vector<uint8_t> VerifierSalt(const char* verifier);
    // Fills kStreamBytes bytes from the key.
    static void GenerateStream(uint8_t* stream, uint32_t key);
    // Turns a stream into the kStreamBytes-byte mask that is XORed over the head of Info.
    static void GenerateXorString(const uint8_t* stream, uint8_t* mask);
    // Stream and mask of a key in one call.
    static std::vector<uint8_t> MakeMask(uint32_t key);

    // A salted, slow verifier for a password: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
    // iterations beyond kVerifierIterations are written as kVerifierIterations, the most a check accepts.
    static CString MakeVerifier(const char* password, std::span<const uint8_t> salt,
                                int iterations = kVerifierIterations);
    // A verifier with a fresh random salt.
    static CString MakeVerifier(const char* password);
    // True when the password matches; false for a verifier that is not well formed.
    static bool CheckVerifier(const char* password, const char* verifier);
    // Whether a verifier read from a file is one MakeVerifier could have written: its form, a 32-byte hash
    // and 1 to kVerifierIterations iterations (a larger count is a damaged verifier, which would only make
    // every open slow).
    static bool IsWellFormedVerifier(const char* verifier);
    static std::vector<uint8_t> MakeSalt(size_t bytes = 16);

    static constexpr int kVerifierIterations = 100000;
};
