// How the service reaches the broker: its addresses, who it is there and
// whether it speaks TLS. Read from the environment when the room is entered,
// never from a command line, where every user of the machine could read it;
// a secret is named by a file or held in the environment and never written
// anywhere.
//
//   KIV_NATS_URL             comma-separated URLs (nats://127.0.0.1:4222)
//   KIV_NATS_CREDS           a credentials file (user JWT and nkey seed)
//   KIV_NATS_NKEY            a user's public nkey, with
//   KIV_NATS_NKEY_SEED       the file that holds its seed
//   KIV_NATS_USER            a user name, with
//   KIV_NATS_PASSWORD_FILE   the file whose first line is the password, or
//   KIV_NATS_PASSWORD        the password itself
//   KIV_NATS_CA              the CA certificate(s) to trust; turns TLS on
//   KIV_NATS_CERT, KIV_NATS_KEY  a client certificate and its key (TLS)
//   KIV_NATS_TLS_HOSTNAME    the name the broker's certificate must carry;
//                            the host of the first URL when it is not set
//
// At most one way of logging in is used, in the order above.
#ifndef KIV_STANDIN_NATS_BROKER_ACCESS_H
#define KIV_STANDIN_NATS_BROKER_ACCESS_H

#include <nats/nats.h>

#include <string>
#include <vector>

namespace natsroom {

struct BrokerAccess {
    std::vector<std::string> servers;
    std::string credsFile;
    std::string nkey;
    std::string nkeySeedFile;
    std::string user;
    std::string password;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string tlsHostname;
};

// False with error set when a setting is incomplete or a named file cannot
// be read (the error names the setting, never a secret).
bool accessFromEnvironment(BrokerAccess& access, std::string& error);

// Applies the login and TLS settings to the client's options.
natsStatus applyAccess(const BrokerAccess& access, natsOptions* options);

}  // namespace natsroom

#endif  // KIV_STANDIN_NATS_BROKER_ACCESS_H
