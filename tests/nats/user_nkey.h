// A user nkey made on the spot, as the broker's login by public key expects
// it: an ed25519 key pair from OpenSSL, written as the public key ("U...")
// and the seed ("SU...") in the broker's encoding (base32 of a prefix, the
// key and a CRC-16 of both).
#ifndef KIV_TESTS_NATS_USER_NKEY_H
#define KIV_TESTS_NATS_USER_NKEY_H

#include <string>

namespace natstest {

struct UserNkey {
    std::string publicKey;
    std::string seed;  // the secret
};

// A new key pair; empty texts when OpenSSL could not make one.
UserNkey makeUserNkey();

}  // namespace natstest

#endif
