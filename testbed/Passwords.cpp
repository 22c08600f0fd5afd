/*
 * Makes and checks salted PBKDF2-HMAC-SHA256 password hashes and produces random tokens through
 * OpenSSL, with every result as lowercase hex or decimal text. hash draws a fresh salt and derives
 * from it, verify derives again with the stored salt and compares the two results in constant
 * time, and keyedDigest, randomHex and randomDigits are independent helpers.
 */
#include "testbed/Passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace testbed::passwords {

namespace {

// Every derivation runs this many rounds, so changing the number makes each hash stored before the
// change fail verify.
constexpr int kIterations = 20000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string toHex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::vector<unsigned char> randomBytes(std::size_t n) {
    std::vector<unsigned char> b(n);
    // Throws std::runtime_error when OpenSSL cannot supply the bytes, so hash, randomHex and
    // randomDigits throw as well.
    if (RAND_bytes(b.data(), int(n)) != 1) throw std::runtime_error("no random bytes");
    return b;
}

std::string derive(std::string_view password, const std::string& saltHex) {
    unsigned char out[kHashBytes];
    // The salt fed to PBKDF2 is the hex text itself (32 characters for 16 bytes), not the bytes it
    // spells, so verify must pass the stored salt string unchanged; the result is 64 hex
    // characters.
    PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(saltHex.data()),
                      int(saltHex.size()), kIterations, EVP_sha256(), int(sizeof out), out);
    return toHex(out, sizeof out);
}

}  // namespace

Stored hash(std::string_view password) {
    const auto salt = randomBytes(kSaltBytes);
    Stored s;
    s.salt = toHex(salt.data(), salt.size());
    s.hash = derive(password, s.salt);
    return s;
}

bool verify(std::string_view password, const Stored& stored) {
    const std::string got = derive(password, stored.salt);
    // CRYPTO_memcmp takes the same time wherever the strings differ; the size check comes first
    // because it reads got.size() bytes from both.
    return got.size() == stored.hash.size() && CRYPTO_memcmp(got.data(), stored.hash.data(), got.size()) == 0;
}

std::string keyedDigest(std::string_view key, std::string_view text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
         out, &len);
    return toHex(out, len);
}

std::string randomHex(std::size_t n) {
    const auto b = randomBytes(n);
    return toHex(b.data(), b.size());
}

std::string randomDigits(std::size_t n) {
    std::string out;
    while (out.size() < n) {
        const auto b = randomBytes(1);
        // 250 is 25 times 10, so bytes 0 to 249 give each digit exactly 25 ways; a byte of 250 to
        // 255 is dropped and another one is drawn.
        if (b[0] < 250) out.push_back(char('0' + b[0] % 10));  // no bias
    }
    return out;
}

}  // namespace testbed::passwords
