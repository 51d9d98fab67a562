/*
 * Makes an ed25519 user key pair from 32 random bytes and writes both halves as checksummed base32
 * text. makeUserNkey draws the seed, has OpenSSL derive the public key and passes both through
 * encoded, which puts the prefix in front, appends the CRC over prefix and key, and converts the
 * result. A failure before the encoding gives a pair of empty strings.
 */
#include "user_nkey.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

namespace natstest {
namespace {

// The first byte's top five bits say what a key is.
constexpr std::uint8_t kSeedPrefix = 18 << 3;  // "S"
// In a seed the two prefix bytes come to 149 and 0. Their first ten bits read 18 and 20, which is
// why the text begins with "SU".
constexpr std::uint8_t kUserPrefix = 20 << 3;  // "U"
constexpr std::size_t kKeyBytes = 32;

// CRC-16/XMODEM, little-endian after the key.
void appendCrc16(std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// RFC 4648 base32, without padding.
std::string base32(const std::vector<std::uint8_t>& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    for (const std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            text += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // A public key's 35 bytes are 280 bits and give 56 characters with nothing left over. A seed's
    // 36 bytes are 288 bits, so 3 bits remain and are filled up with zeros on the right for a 58th
    // character.
    if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 31];
    return text;
}

std::string encoded(std::vector<std::uint8_t> prefix, const std::uint8_t* key) {
    prefix.insert(prefix.end(), key, key + kKeyBytes);
    appendCrc16(prefix);
    return base32(prefix);
}

}  // namespace

UserNkey makeUserNkey() {
    std::uint8_t seed[kKeyBytes];
    std::uint8_t publicKey[kKeyBytes];
    std::size_t publicLength = sizeof publicKey;
    if (RAND_bytes(seed, sizeof seed) != 1) return {};
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    const bool made = key && EVP_PKEY_get_raw_public_key(key, publicKey, &publicLength) == 1 &&
                      publicLength == kKeyBytes;
    EVP_PKEY_free(key);
    if (!made) return {};
    // A seed names its kind in the bits after the seed's own prefix.
    const std::vector<std::uint8_t> seedPrefix = {
        static_cast<std::uint8_t>(kSeedPrefix | (kUserPrefix >> 5)),
        static_cast<std::uint8_t>((kUserPrefix & 31) << 3)};
    return UserNkey{encoded({kUserPrefix}, publicKey), encoded(seedPrefix, seed)};
}

}  // namespace natstest
