/*
 * Derives 32-bit keys, 256-byte XOR masks and salted verifier texts from a password, using OpenSSL
 * for the hashing and the random bytes. Both kinds of key come out of KeyFrom; a key then runs
 * through GenerateStream and GenerateXorString to become a mask. MakeVerifier writes a verifier as
 * text, and ParseVerifier is the single gate through which the checking functions read one back.
 * Nothing is kept between calls. A failing OpenSSL call is thrown as an exception, except in
 * CheckVerifier, where a failed derivation counts as no match.
 */
#include "platform/toolkit/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Fixed labels keep the derivations apart; they are not secrets.
constexpr char kKeySalt[] = "VrPassword.key.v2";
// This label and the count below go into every legacy key. Changing either yields other keys, and
// so other masks, for the same passwords.
constexpr char kLegacyKeySalt[] = "VrPassword.key.v1";
constexpr int kLegacyKeyIterations = 1000;

// Declared ahead because the public key functions call it before its definition, which sits in the
// reopened unnamed namespace below.
uint32_t KeyFrom(const char* password, const uint8_t* salt, size_t saltLen, int iterations);

// Hashes a and then b as one message. The border between the two does not enter the digest, so
// callers keep the length of each part fixed.
void sha256(const void* a, size_t an, const void* b, size_t bn, uint8_t out[32]) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) throw std::bad_alloc();
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(ctx, a, an) == 1 &&
              EVP_DigestUpdate(ctx, b, bn) == 1 && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
    // Freed before the result is tested, so that the throw below does not leak the context.
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("SHA-256 failed");
}

// The password must not be null: its length is taken with strlen, so it ends at the first zero
// byte. Callers replace or refuse null beforehand.
bool pbkdf2(const char* password, const uint8_t* salt, size_t saltLen, int iterations, uint8_t* out,
            size_t outLen) {
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), salt,
                             static_cast<int>(saltLen), iterations, EVP_sha256(), static_cast<int>(outLen),
                             out) == 1;
}

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

// Accepts lower-case digits only, the form hex writes: "1f" gives 1 * 16 + 15 = 31. An empty text
// succeeds with no bytes. After a failure on a bad digit, out holds the bytes decoded up to there.
bool unhex(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = s[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace

uint32_t CVrPassword::GenerateKey(const char* password, std::span<const uint8_t> salt) {
    if (!password || !*password) return 0;
    // The label goes in front of the salt, without its terminating zero. With the bare salt, the
    // key would be the first four bytes of the hash that a verifier of the same salt and iteration
    // count shows in its text.
    std::vector<uint8_t> labelled(kKeySalt, kKeySalt + sizeof kKeySalt - 1);
    labelled.insert(labelled.end(), salt.begin(), salt.end());
    return KeyFrom(password, labelled.data(), labelled.size(), kVerifierIterations);
}

uint32_t CVrPassword::GenerateLegacyKey(const char* password) {
    if (!password || !*password) return 0;
    return KeyFrom(password, reinterpret_cast<const uint8_t*>(kLegacyKeySalt), sizeof kLegacyKeySalt - 1,
                   kLegacyKeyIterations);
}

namespace {

uint32_t KeyFrom(const char* password, const uint8_t* salt, size_t saltLen, int iterations) {
    uint8_t out[4];
    if (!pbkdf2(password, salt, saltLen, iterations, out, sizeof out))
        throw std::runtime_error("PBKDF2 failed");
    // Put together low byte first, whatever the byte order of the machine: bytes 1, 2, 0, 0 give
    // 513.
    uint32_t key = static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
                   static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24;
    // 0 stands for "no password" in the dataset information.
    return key ? key : 1;
}

}  // namespace

void CVrPassword::GenerateStream(uint8_t* stream, uint32_t key) {
    const uint8_t k[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                          static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
    // 256 / 32 = 8 blocks, each the digest of the label, the key's four bytes and the block
    // number. The number is what makes the blocks differ.
    for (int block = 0; block < kStreamBytes / 32; ++block) {
        uint8_t label[] = {'s', 't', 'r', 'm', k[0], k[1], k[2], k[3]};
        uint8_t counter = static_cast<uint8_t>(block);
        sha256(label, sizeof label, &counter, 1, stream + block * 32);
    }
}

void CVrPassword::GenerateXorString(const uint8_t* stream, uint8_t* mask) {
    // Each block hashes the entire stream, so the mask is built here first. Writing block 0
    // straight into a shared buffer would change the input of block 1.
    uint8_t out[kStreamBytes];
    for (int block = 0; block < kStreamBytes / 32; ++block) {
        uint8_t label[] = {'m', 'a', 's', 'k', static_cast<uint8_t>(block)};
        sha256(label, sizeof label, stream, kStreamBytes, out + block * 32);
    }
    std::memcpy(mask, out, sizeof out);  // stream and mask may be one buffer
}

std::vector<uint8_t> CVrPassword::MakeMask(uint32_t key) {
    std::vector<uint8_t> stream(kStreamBytes), mask(kStreamBytes);
    GenerateStream(stream.data(), key);
    GenerateXorString(stream.data(), mask.data());
    return mask;
}

CString CVrPassword::MakeVerifier(const char* password, std::span<const uint8_t> salt, int iterations) {
    // Counts below 1 are raised to the maximum too: 0 becomes 100000, not a verifier that
    // ParseVerifier would refuse.
    if (iterations < 1 || iterations > kVerifierIterations) iterations = kVerifierIterations;
    uint8_t hash[32];
    if (!pbkdf2(password ? password : "", salt.data(), salt.size(), iterations, hash, sizeof hash))
        throw std::runtime_error("PBKDF2 failed");
    CString v;
    v.Format("pbkdf2-sha256$%d$%s$%s", iterations, hex(salt.data(), salt.size()).c_str(),
             hex(hash, sizeof hash).c_str());
    // Unlike a plain memset before a return, this wipe is not optimised away.
    OPENSSL_cleanse(hash, sizeof hash);
    return v;
}

CString CVrPassword::MakeVerifier(const char* password) {
    return MakeVerifier(password, MakeSalt());
}

namespace {

// Meaningful only after ParseVerifier answered true; a refused text can leave some members filled.
struct ParsedVerifier {
    int iterations = 0;
    std::vector<uint8_t> salt, hash;
};

// The parts of a verifier, checked: false for any text MakeVerifier does not write.
bool ParseVerifier(const char* verifier, ParsedVerifier& out) {
    std::string v = verifier ? verifier : "";
    const std::string prefix = "pbkdf2-sha256$";
    if (v.compare(0, prefix.size(), prefix) != 0) return false;
    // In "pbkdf2-sha256$1000$0102$..." a is 14, b is 18 and c is 23. A further '$' would land in
    // the hash part, where unhex refuses it.
    size_t a = prefix.size();
    size_t b = v.find('$', a);
    if (b == std::string::npos) return false;
    size_t c = v.find('$', b + 1);
    if (c == std::string::npos) return false;
    std::string iterText = v.substr(a, b - a);
    // At most nine digits keep the value within an int, so stoi cannot throw. The digit test also
    // shuts out the signs and leading spaces that stoi would take.
    if (iterText.empty() || iterText.size() > 9 ||
        iterText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out.iterations = std::stoi(iterText);
    // The count comes from a file: more than the engine ever writes would only stall every open.
    return out.iterations >= 1 && out.iterations <= CVrPassword::kVerifierIterations &&
           unhex(v.substr(b + 1, c - b - 1), out.salt) && unhex(v.substr(c + 1), out.hash) &&
           out.hash.size() == 32;
}

}  // namespace

bool CVrPassword::IsWellFormedVerifier(const char* verifier) {
    ParsedVerifier parsed;
    return ParseVerifier(verifier, parsed);
}

bool CVrPassword::CheckVerifier(const char* password, const char* verifier) {
    ParsedVerifier parsed;
    if (!ParseVerifier(verifier, parsed)) return false;
    uint8_t hash[32];
    if (!pbkdf2(password ? password : "", parsed.salt.data(), parsed.salt.size(), parsed.iterations, hash,
                sizeof hash))
        return false;
    // The time this comparison takes does not tell how many leading bytes agree, as that of memcmp
    // could.
    bool same = CRYPTO_memcmp(hash, parsed.hash.data(), sizeof hash) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

// An empty result does not prove the text malformed: a verifier with nothing between its last two
// '$' signs parses, with an empty salt.
std::vector<uint8_t> CVrPassword::VerifierSalt(const char* verifier) {
    ParsedVerifier parsed;
    return ParseVerifier(verifier, parsed) ? parsed.salt : std::vector<uint8_t>();
}

std::vector<uint8_t> CVrPassword::MakeSalt(size_t bytes) {
    std::vector<uint8_t> salt(bytes);
    // Throws because the vector starts out as zeros, and returning it would hand out the same salt
    // each time. A request for 0 bytes skips the generator.
    if (bytes && RAND_bytes(salt.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return salt;
}
