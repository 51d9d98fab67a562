// The broker's keys and JWTs, made on the spot: ed25519 key pairs from
// OpenSSL in the broker's text form (base32 of a prefix, the key and a
// CRC-16 of both), and the JWTs they sign for a broker in operator mode,
// where an operator issues accounts and an account issues its users.
#ifndef KIV_TESTS_NATS_NKEYS_H
#define KIV_TESTS_NATS_NKEYS_H

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace natstest {

enum class NkeyKind { operatorKey, account, user };

struct Nkey {
    std::string publicKey;  // "O...", "A..." or "U..."
    std::string seed;       // "SO...", "SA..." or "SU...": the secret
    std::vector<std::uint8_t> rawSeed;
};

// A new key pair; empty texts when OpenSSL could not make one.
Nkey makeNkey(NkeyKind kind);

// A JWT of these claims (with "sub" and "nats"), issued and signed by
// issuer; empty when the signature could not be made.
std::string issuedJwt(Json::Value claims, const Nkey& issuer);

// A credentials file: the user's JWT and its seed.
std::string credsText(const std::string& userJwt, const Nkey& user);

}  // namespace natstest

#endif
