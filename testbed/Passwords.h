#pragma once
// Salted password hashes (PBKDF2-HMAC-SHA256) and random tokens for the demo school.

#include <cstddef>
#include <string>
#include <string_view>

namespace testbed::passwords {

struct Stored {
    std::string salt;  // hex
    std::string hash;  // hex
};

Stored hash(std::string_view password);
bool verify(std::string_view password, const Stored& stored);
// HMAC-SHA256 of the text under the key, in hex: a quick check of a password
// that already passed the slow one.
std::string keyedDigest(std::string_view key, std::string_view text);
// Hex text of n random bytes.
std::string randomHex(std::size_t n);
// A decimal code of the given number of digits.
std::string randomDigits(std::size_t n);

}  // namespace testbed::passwords
