// A room on a broker with an account per participant and TLS, as the
// deployment in standin/nats/README.md describes it: the service enters
// and holds with a login and a CA from the environment, and a participant
// can speak only as itself. Each test runs with each login: a password, an
// nkey, and a credentials file (a broker in operator mode).
#include <gtest/gtest.h>
#include <json/json.h>
#include <nats/nats.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "broker_room_fixture.h"
#include "nkeys.h"
#include "signal_sdk.h"
#include "standin/nats/room_names.h"

namespace natstest {
namespace {

enum class Login { password, nkey, creds };

std::string quoted(const std::vector<std::string>& subjects) {
    std::string list;
    for (const std::string& subject : subjects) list += (list.empty() ? "\"" : ", \"") + subject + "\"";
    return "[" + list + "]";
}

Json::Value jsonList(const std::vector<std::string>& texts) {
    Json::Value list(Json::arrayValue);
    for (const std::string& text : texts) list.append(text);
    return list;
}

// What one participant of the room may do: speak on its own subjects, read
// the room's stream through JetStream, listen to the room.
struct Permissions {
    std::vector<std::string> publish;
    std::vector<std::string> subscribe;
};

Permissions permissionsOf(const std::string& user, const std::string& role) {
    const natsroom::RoomNames names = natsroom::roomNames(kRoom);
    const std::string api = "$JS.API.";
    return Permissions{
        {names.signalSubject(user), names.noteSubject(user), names.presenceSubject(role, user),
         api + "STREAM.INFO." + names.stream, api + "STREAM.CREATE." + names.stream,
         api + "CONSUMER.CREATE." + names.stream, api + "CONSUMER.CREATE." + names.stream + ".>",
         api + "CONSUMER.MSG.NEXT." + names.stream + ".*",
         api + "CONSUMER.DELETE." + names.stream + ".*",
         api + "CONSUMER.INFO." + names.stream + ".*"},
        {names.allNotes(), names.allPresence(), "_INBOX.>"}};
}

// One participant's account: who the broker knows it as, and the secret of
// this run's login in a file only the test reads (the password, the seed,
// or the credentials: the user's JWT and its seed).
struct Account {
    std::string user;
    std::string password;
    Nkey nkey;
    std::string secretFile;
};

// The broker's entry for an account that logs in by password or nkey.
std::string userEntry(Login login, const Account& account, const std::string& role) {
    const std::string fields = login == Login::nkey
                                   ? "nkey: \"" + account.nkey.publicKey + "\""
                                   : "user: \"" + account.user + "\", password: \"" +
                                         account.password + "\"";
    const Permissions allowed = permissionsOf(account.user, role);
    return "    {" + fields + ", permissions: {\n" +
           "      publish: {allow: " + quoted(allowed.publish) + "},\n" +
           "      subscribe: {allow: " + quoted(allowed.subscribe) + "}}}\n";
}

// Operator mode: an operator trusted by the broker issues the room's
// account (with JetStream) and the system account; the room's account
// issues each participant a user JWT that carries its permissions.
struct Operator {
    Nkey key = makeNkey(NkeyKind::operatorKey);
    Nkey room = makeNkey(NkeyKind::account);
    Nkey system = makeNkey(NkeyKind::account);

    bool made() const { return !key.seed.empty() && !room.seed.empty() && !system.seed.empty(); }

    // The broker's configuration: the operator and both accounts.
    std::string config() const {
        Json::Value self;
        self["sub"] = key.publicKey;
        self["name"] = "kiv-test-operator";
        self["nats"]["type"] = "operator";
        self["nats"]["version"] = 2;
        self["nats"]["system_account"] = system.publicKey;
        return "operator: \"" + issuedJwt(self, key) + "\"\n" +
               "system_account: " + system.publicKey + "\n" + "resolver: MEMORY\n" +
               "resolver_preload: {\n" +
               "  " + room.publicKey + ": \"" + account(room, "room", true) + "\"\n" +
               "  " + system.publicKey + ": \"" + account(system, "system", false) + "\"\n}\n";
    }
    std::string account(const Nkey& which, const char* name, bool jetStream) const {
        Json::Value claims;
        claims["sub"] = which.publicKey;
        claims["name"] = name;
        Json::Value& limits = claims["nats"]["limits"];
        for (const char* limit : {"subs", "data", "payload", "imports", "exports", "conn", "leaf"})
            limits[limit] = -1;
        limits["wildcards"] = true;
        if (jetStream) {
            for (const char* limit : {"mem_storage", "disk_storage", "streams", "consumer"})
                limits[limit] = -1;
        }
        claims["nats"]["type"] = "account";
        claims["nats"]["version"] = 2;
        return issuedJwt(claims, key);
    }
    // A participant's user JWT, issued by the room's account.
    std::string user(const Nkey& userKey, const std::string& name, const Permissions& allowed) const {
        Json::Value claims;
        claims["sub"] = userKey.publicKey;
        claims["name"] = name;
        Json::Value& nats = claims["nats"];
        nats["pub"]["allow"] = jsonList(allowed.publish);
        nats["sub"]["allow"] = jsonList(allowed.subscribe);
        for (const char* limit : {"subs", "data", "payload"}) nats[limit] = -1;
        nats["type"] = "user";
        nats["version"] = 2;
        return issuedJwt(claims, room);
    }
};

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class SecuredRoomTest : public ::testing::TestWithParam<Login> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-secured-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_TRUE(makeCertificates()) << "openssl in " << dir;
        ASSERT_TRUE(trust.made()) << "ed25519 keys";
        alice = makeAccount("alice", "student");
        bob = makeAccount("bob", "student");
        ASSERT_FALSE(alice.nkey.seed.empty() || bob.nkey.seed.empty()) << "ed25519 keys";
        std::ofstream config(dir + "/broker.conf");
        config << "tls {cert_file: \"" << dir << "/server.pem\", key_file: \"" << dir
               << "/server.key\"}\n";
        if (GetParam() == Login::creds) {
            config << trust.config();
        } else {
            config << "authorization {users: [\n"
                   << userEntry(GetParam(), alice, "student") << userEntry(GetParam(), bob, "student")
                   << "]}\n";
        }
        config.close();
        broker.configure(dir + "/broker.conf", true);
        ASSERT_TRUE(broker.start()) << broker.error();

        setenv("KIV_NATS_URL", broker.url().c_str(), 1);
        if (GetParam() == Login::creds) {
            setenv("KIV_NATS_CREDS", alice.secretFile.c_str(), 1);
        } else if (GetParam() == Login::nkey) {
            setenv("KIV_NATS_NKEY", alice.nkey.publicKey.c_str(), 1);
            setenv("KIV_NATS_NKEY_SEED", alice.secretFile.c_str(), 1);
        } else {
            setenv("KIV_NATS_USER", "alice", 1);
            setenv("KIV_NATS_PASSWORD_FILE", alice.secretFile.c_str(), 1);
        }
        setenv("KIV_NATS_CA", (dir + "/ca.pem").c_str(), 1);
        RoomRecorder::instance().attach();
        natsOptions* options = optionsFor(bob, true);
        ASSERT_NE(options, nullptr);
        const bool connected = peer.connect(options);
        natsOptions_Destroy(options);
        ASSERT_TRUE(connected);
        ASSERT_TRUE(Signal_InitSignal("", "", "", "alice", "", kRoom, "", &onDone, nullptr));
        ASSERT_TRUE(completions(1));
        ASSERT_TRUE(Signal_JoinSignalGroup(&onDone, nullptr, ""));
        ASSERT_TRUE(completions(2));
        ASSERT_EQ(rec().snapshot().completions, (std::vector<int>{0, 0})) << "alice entered";
    }
    void TearDown() override {
        Signal_ReleaseIMSignal();
        peer.close();
        broker.stop();
        for (const char* name : {"KIV_NATS_USER", "KIV_NATS_PASSWORD_FILE", "KIV_NATS_NKEY",
                                 "KIV_NATS_NKEY_SEED", "KIV_NATS_CREDS", "KIV_NATS_CA"})
            unsetenv(name);
        std::system(("rm -rf " + dir).c_str());
    }

    bool makeCertificates() {
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(dir + "/san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        return run("cd " + dir + " && openssl req -x509 " + ec +
                   " -keyout ca.key -out ca.pem -subj /CN=kiv-test-ca -days 1") &&
               run("cd " + dir + " && openssl req " + ec +
                   " -keyout server.key -out server.csr -subj /CN=127.0.0.1") &&
               run("cd " + dir +
                   " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                   " -out server.pem -days 1 -extfile san.cnf");
    }

    // A participant with a password, an nkey and a user JWT of its own; its
    // secret file holds what this run logs in with.
    Account makeAccount(const std::string& user, const std::string& role) {
        Account account{user, user + "-secret-" + std::to_string(user.size()),
                        makeNkey(NkeyKind::user), dir + "/" + user + ".secret"};
        writeSecret(account, account.nkey, role);
        return account;
    }
    // The secret of this run's login, for the account's name and the given
    // key (another's key makes a secret the broker must refuse).
    void writeSecret(const Account& account, const Nkey& key, const std::string& role) {
        std::ofstream file(account.secretFile);
        if (GetParam() == Login::creds) {
            file << credsText(trust.user(account.nkey, account.user,
                                         permissionsOf(account.user, role)), key);
        } else {
            file << (GetParam() == Login::nkey ? key.seed : account.password) << "\n";
        }
    }

    // A participant's client options: its login, with TLS or without; null
    // when the client refuses one of them.
    natsOptions* optionsFor(const Account& account, bool tls) {
        natsOptions* options = nullptr;
        natsStatus status = natsOptions_Create(&options);
        if (status == NATS_OK) status = natsOptions_SetURL(options, broker.url().c_str());
        if (status == NATS_OK) {
            switch (GetParam()) {
                case Login::creds:
                    status = natsOptions_SetUserCredentialsFromFiles(
                        options, account.secretFile.c_str(), nullptr);
                    break;
                case Login::nkey:
                    status = natsOptions_SetNKeyFromSeed(options, account.nkey.publicKey.c_str(),
                                                         account.secretFile.c_str());
                    break;
                case Login::password:
                    status = natsOptions_SetUserInfo(options, account.user.c_str(),
                                                     account.password.c_str());
                    break;
            }
        }
        if (status == NATS_OK && tls) status = natsOptions_SetSecure(options, true);
        if (status == NATS_OK && tls)
            status = natsOptions_LoadCATrustedCertificates(options, (dir + "/ca.pem").c_str());
        if (status == NATS_OK) status = natsOptions_SetMaxReconnect(options, 0);
        if (status == NATS_OK) return options;
        natsOptions_Destroy(options);
        return nullptr;
    }
    // natsConnection_Connect as a participant would.
    natsStatus connectAs(const Account& account, bool tls) {
        natsOptions* options = optionsFor(account, tls);
        if (!options) return NATS_ERR;
        natsConnection* connection = nullptr;
        const natsStatus status = connectSigned(&connection, options);
        natsConnection_Destroy(connection);
        natsOptions_Destroy(options);
        return status;
    }

    static RoomRecorder& rec() { return RoomRecorder::instance(); }
    static bool completions(size_t count) {
        return rec().waitFor([count](const Recorded& r) { return r.completions.size() >= count; });
    }

    std::string dir;
    Operator trust;
    Account alice;
    Account bob;
    natsroom::LocalBroker broker;
    Peer peer;
};

TEST_P(SecuredRoomTest, TheRoomHoldsAndNobodySpeaksAsAnother) {
    ASSERT_TRUE(peer.heartbeat(R"({"name":"Bob"})"));
    ASSERT_TRUE(peer.store(bobSignal(1)));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return !r.signals.empty() && !r.presence.empty(); }));

    // Bob as carol, as a teacher, and on alice's subjects: the broker refuses
    // every one. A kickout then counts for nothing: bob is no teacher.
    const natsroom::RoomNames& names = peer.names();
    for (const std::string& subject :
         {names.signalSubject("carol"), names.signalSubject("alice"), names.noteSubject("alice"),
          names.presenceSubject("teacher", "bob"), names.presenceSubject("student", "carol")})
        peer.publish(subject, R"({"suId":"carol","seq":9,"name":"Carol","kind":"handReq"})");
    ASSERT_TRUE(peer.note(R"({"kind":"kickout","user":"alice"})"));
    ASSERT_TRUE(peer.note(R"({"kind":"handReq","json":"{}"})"));
    ASSERT_TRUE(peer.store(bobSignal(2, "after")));
    ASSERT_TRUE(Signal_SendCustomSignal(R"([{"text":"mine"}])", R"({"stype":1001})", &onDone,
                                        nullptr, 1));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) {
        return r.signals.size() >= 2 && !r.notes.empty() && r.completions.size() >= 3;
    }));
    const Recorded seen = rec().snapshot();
    ASSERT_EQ(seen.signals.size(), 2u);
    for (const std::string& signal : seen.signals) EXPECT_EQ(parsed(signal)["suId"], "bob");
    EXPECT_EQ(seen.notes, std::vector<std::string>{"hand bob {}"}) << "no kickout, no hand of carol";
    EXPECT_EQ(seen.presence, std::vector<std::string>{"online bob"}) << "nobody as carol";
    EXPECT_EQ(seen.completions.back(), 0) << "alice's own signal is stored";

    // The history, read through the account's JetStream permissions.
    std::vector<char> buffer(kPage);
    int length = kPage;
    MidQueryRequest request{1, 500, kRoom};
    ASSERT_TRUE(Signal_QuerySignalling(&request, buffer.data(), &length));
    std::vector<std::string> senders;
    const Json::Value reply = parsed(buffer.data());
    for (const Json::Value& entry : reply["data"]["list"])
        senders.push_back(parsed(entry.asString())["suId"].asString());
    EXPECT_EQ(senders, (std::vector<std::string>{"bob", "bob", "alice"}));
}

// A password that is not bob's, or bob's public key (or user JWT) with a
// seed that is not his: the broker checks the nonce's signature against the
// public key.
TEST_P(SecuredRoomTest, AWrongSecretOrNoTlsIsRefused) {
    Account wrong = bob;
    wrong.password = "wrong";
    wrong.secretFile = dir + "/stranger.secret";
    writeSecret(wrong, makeNkey(NkeyKind::user), "student");
    EXPECT_NE(connectAs(wrong, true), NATS_OK);
    EXPECT_NE(connectAs(bob, false), NATS_OK);
    EXPECT_EQ(connectAs(bob, true), NATS_OK);
}

INSTANTIATE_TEST_SUITE_P(Logins, SecuredRoomTest,
                         ::testing::Values(Login::password, Login::nkey, Login::creds),
                         [](const ::testing::TestParamInfo<Login>& info) {
                             return info.param == Login::creds  ? "Creds"
                                    : info.param == Login::nkey ? "Nkey"
                                                                : "Password";
                         });

}  // namespace
}  // namespace natstest
