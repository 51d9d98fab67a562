/*
 * Makes ed25519 key pairs in the broker's text form and signs JWTs with them. A key starts as 32
 * random bytes, from which OpenSSL derives the public half; both halves then get a prefix and a
 * checksum and are written in base32. A JWT is built by completing the claims, hashing them for an
 * id, and signing the encoded header and claims with the issuer's raw seed, so the issuer's key
 * must exist first. Failures in OpenSSL come back as empty keys or strings, not as exceptions, and
 * callers have to check for them.
 */
#include "nkeys.h"

#include <json/writer.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <ctime>

namespace natstest {
namespace {

// The first byte's top five bits say what a key is.
constexpr std::uint8_t kSeedPrefix = 18 << 3;      // "S"
// The shift by 3 puts the number into the five bits that become the first base32 letter. Counting
// from A as 0, 14 gives O and 20 gives U.
constexpr std::uint8_t kOperatorPrefix = 14 << 3;  // "O"
constexpr std::uint8_t kAccountPrefix = 0;         // "A"
constexpr std::uint8_t kUserPrefix = 20 << 3;      // "U"
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

std::uint8_t prefixOf(NkeyKind kind) {
    switch (kind) {
        case NkeyKind::operatorKey: return kOperatorPrefix;
        case NkeyKind::account: return kAccountPrefix;
        case NkeyKind::user: return kUserPrefix;
    }
    // Reached only by a value outside the enum, since the switch covers each kind.
    return kUserPrefix;
}

// CRC-16/XMODEM, little-endian after the key.
void appendCrc16(std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0;
    // The sum is finished before its own two bytes are appended, so it covers just the prefix and
    // the key. For the single byte 0x01 the crc starts as 0x0100, reaches 0x8000 after seven
    // shifts and becomes 0x1021 on the eighth; 0x21 and then 0x10 are appended.
    for (const std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// RFC 4648 base32 (5 bits a letter) or base64 with the URL alphabet (6
// bits), without padding.
std::string lettersOf(const std::uint8_t* bytes, std::size_t size, const char* alphabet,
                      int bitsPerLetter) {
    const unsigned mask = (1u << bitsPerLetter) - 1;
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Bits already written are never cleared. They move up and drop off the unsigned buffer,
        // and the mask hides them until then; at most 13 bits are waiting at any time.
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= bitsPerLetter) {
            text += alphabet[(buffer >> (bits - bitsPerLetter)) & mask];
            bits -= bitsPerLetter;
        }
    }
    // Left-over bits are filled up with zeros on the right to make a last letter. In base32 the
    // byte 0xFF gives 11111, which is 7, and then 111 filled up to 11100, which is 4.
    if (bits > 0) text += alphabet[(buffer << (bitsPerLetter - bits)) & mask];
    return text;
}

std::string base32(const std::vector<std::uint8_t>& bytes) {
    return lettersOf(bytes.data(), bytes.size(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 5);
}

// As JWTs take it.
std::string base64Url(const std::string& bytes) {
    return lettersOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 6);
}

// The key must point to at least 32 bytes. A public key has a one-byte prefix, so 35 bytes and 56
// letters; a seed has two, so 36 bytes and 58 letters.
std::string encoded(std::vector<std::uint8_t> prefix, const std::uint8_t* key) {
    prefix.insert(prefix.end(), key, key + kKeyBytes);
    appendCrc16(prefix);
    return base32(prefix);
}

std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string signedBy(const Nkey& key, const std::string& text) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.rawSeed.data(),
                                                  key.rawSeed.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(kSignatureBytes, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written.
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the whole text is signed in one
    // call. The && chain stops at a null key or context before either is used.
    const bool made =
        pkey && context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(&signature[0]), &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    // Both free functions accept null, so they can run whichever step failed.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return made && length == kSignatureBytes ? signature : std::string();
}

}  // namespace

Nkey makeNkey(NkeyKind kind) {
    std::vector<std::uint8_t> seed(kKeyBytes);
    std::uint8_t publicKey[kKeyBytes];
    std::size_t publicLength = sizeof publicKey;
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) return {};
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    const bool made = key && EVP_PKEY_get_raw_public_key(key, publicKey, &publicLength) == 1 &&
                      publicLength == kKeyBytes;
    EVP_PKEY_free(key);
    if (!made) return {};
    // A seed names its kind in the bits after the seed's own prefix.
    const std::uint8_t prefix = prefixOf(kind);
    // The kind's five bits follow the S directly and so straddle two bytes. For a user, 160 is
    // split into 160 >> 5 = 5 and a remainder of 0, giving the bytes 149 and 0, which begin with
    // the letters SU.
    const std::vector<std::uint8_t> seedPrefix = {
        static_cast<std::uint8_t>(kSeedPrefix | (prefix >> 5)),
        static_cast<std::uint8_t>((prefix & 31) << 3)};
    return Nkey{encoded({prefix}, publicKey), encoded(seedPrefix, seed.data()), seed};
}

std::string issuedJwt(Json::Value claims, const Nkey& issuer) {
    claims["iss"] = issuer.publicKey;
    claims["iat"] = static_cast<Json::Int64>(std::time(nullptr));
    // The JWT's id: a hash of what it says.
    const std::string said = compact(claims);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(said.data()), said.size(), digest);
    // The hash is taken before jti is set, and jti is set before the claims are written again for
    // signing, so the id is part of what is signed.
    claims["jti"] = base32(std::vector<std::uint8_t>(digest, digest + sizeof digest));
    // The signature covers exactly these characters, so the same string must go into the result.
    const std::string signedPart = base64Url(R"({"typ":"JWT","alg":"ed25519-nkey"})") + "." +
                                   base64Url(compact(claims));
    const std::string signature = signedBy(issuer, signedPart);
    return signature.empty() ? std::string() : signedPart + "." + base64Url(signature);
}

std::string credsText(const std::string& userJwt, const Nkey& user) {
    return "-----BEGIN NATS USER JWT-----\n" + userJwt + "\n------END NATS USER JWT------\n\n" +
           "-----BEGIN USER NKEY SEED-----\n" + user.seed + "\n------END USER NKEY SEED------\n";
}

}  // namespace natstest
