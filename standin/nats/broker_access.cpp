/*
 * Collects the broker settings from the environment into one BrokerAccess, then carries them over
 * to the NATS client's options. The first step rejects half-set pairs and unreadable files with an
 * error that names the setting, so the second can test single fields and rely on their partners.
 * It must therefore run first and succeed. The second step stops at the first client call that
 * fails and returns its status.
 */
#include "standin/nats/broker_access.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace natsroom {
namespace {

constexpr const char* kDefaultServer = "nats://127.0.0.1:4222";

// An unset variable and one set to nothing both come back empty, so the checks below need only
// empty().
std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty pieces are dropped: "a,,b" gives two servers. A lone "," is not empty, so it misses the
// default and gives no servers at all.
std::vector<std::string> serverList(const std::string& configured) {
    std::vector<std::string> servers;
    std::stringstream list(configured.empty() ? kDefaultServer : configured);
    std::string server;
    while (std::getline(list, server, ',')) {
        if (!server.empty()) servers.push_back(server);
    }
    return servers;
}

// The host of a URL such as tls://user@broker.example:4222, for the check
// of the broker's certificate.
std::string hostOf(const std::string& url) {
    std::string rest = url;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    // The last @ ends the login part, so an @ inside a password does not cut the host short.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    // An IPv6 host has colons of its own and is taken from between its brackets: [::1]:4222 gives
    // ::1.
    if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}

bool readable(const std::string& path) {
    return std::ifstream(path).good();
}

// False also for a file with no content, since getline then reads nothing. A trailing carriage
// return is dropped, or a file with Windows line ends would give a wrong password.
bool firstLineOf(const std::string& path, std::string& line) {
    std::ifstream in(path);
    if (!in || !std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Each named file must be there: a login that silently falls back to none
// would only show as a refusal from the broker.
bool checkFiles(const BrokerAccess& access, std::string& error) {
    const std::pair<const char*, const std::string*> files[] = {
        {"KIV_NATS_CREDS", &access.credsFile}, {"KIV_NATS_NKEY_SEED", &access.nkeySeedFile},
        {"KIV_NATS_CA", &access.caFile},       {"KIV_NATS_CERT", &access.certFile},
        {"KIV_NATS_KEY", &access.keyFile}};
    for (const auto& [name, path] : files) {
        if (!path->empty() && !readable(*path)) {
            error = std::string(name) + " names a file that cannot be read";
            return false;
        }
    }
    return true;
}

}  // namespace

bool accessFromEnvironment(BrokerAccess& access, std::string& error) {
    access = BrokerAccess();
    access.servers = serverList(setting("KIV_NATS_URL"));
    access.credsFile = setting("KIV_NATS_CREDS");
    access.nkey = setting("KIV_NATS_NKEY");
    access.nkeySeedFile = setting("KIV_NATS_NKEY_SEED");
    access.user = setting("KIV_NATS_USER");
    access.caFile = setting("KIV_NATS_CA");
    access.certFile = setting("KIV_NATS_CERT");
    access.keyFile = setting("KIV_NATS_KEY");
    access.tlsHostname = setting("KIV_NATS_TLS_HOSTNAME");
    // The list can be empty here, and front() needs an element.
    if (access.tlsHostname.empty() && !access.servers.empty())
        access.tlsHostname = hostOf(access.servers.front());
    // True when exactly one of the two is set; both or neither pass.
    if (access.nkey.empty() != access.nkeySeedFile.empty()) {
        error = "KIV_NATS_NKEY and KIV_NATS_NKEY_SEED go together";
        return false;
    }
    if (access.certFile.empty() != access.keyFile.empty()) {
        error = "KIV_NATS_CERT and KIV_NATS_KEY go together";
        return false;
    }
    const std::string passwordFile = setting("KIV_NATS_PASSWORD_FILE");
    if (!passwordFile.empty() && !firstLineOf(passwordFile, access.password)) {
        error = "KIV_NATS_PASSWORD_FILE names a file that cannot be read";
        return false;
    }
    // The variable counts only when no file is named, so it never replaces a password read from
    // the file.
    if (passwordFile.empty()) access.password = setting("KIV_NATS_PASSWORD");
    if (access.user.empty() && !access.password.empty()) {
        error = "a password without KIV_NATS_USER";
        return false;
    }
    return checkFiles(access, error);
}

natsStatus applyAccess(const BrokerAccess& access, natsOptions* options) {
    natsStatus status = NATS_OK;
    // The order decides when several logins are set: a credentials file wins over an nkey, and an
    // nkey over a user name. With none set, the options get no login.
    if (!access.credsFile.empty()) {
        status = natsOptions_SetUserCredentialsFromFiles(options, access.credsFile.c_str(), nullptr);
    } else if (!access.nkey.empty()) {
        status = natsOptions_SetNKeyFromSeed(options, access.nkey.c_str(),
                                             access.nkeySeedFile.c_str());
    } else if (!access.user.empty()) {
        status = natsOptions_SetUserInfo(options, access.user.c_str(), access.password.c_str());
    }
    // The expected host name is set only along with a CA file; without one, tlsHostname has no
    // effect here.
    if (status == NATS_OK && !access.caFile.empty()) {
        status = natsOptions_SetSecure(options, true);
        if (status == NATS_OK)
            status = natsOptions_LoadCATrustedCertificates(options, access.caFile.c_str());
        if (status == NATS_OK && !access.tlsHostname.empty())
            status = natsOptions_SetExpectedHostname(options, access.tlsHostname.c_str());
    }
    if (status == NATS_OK && !access.certFile.empty())
        status = natsOptions_LoadCertificatesChain(options, access.certFile.c_str(),
                                                   access.keyFile.c_str());
    return status;
}

}  // namespace natsroom
