// A room on a broker with an account per participant and TLS, as the
// deployment in standin/nats/README.md describes it: the service enters
// and holds with a login and a CA from the environment, and a participant
// can speak only as itself.
#include <gtest/gtest.h>
#include <json/json.h>
#include <nats/nats.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "broker_room_fixture.h"
#include "signal_sdk.h"
#include "standin/nats/room_names.h"

namespace natstest {
namespace {

std::string quoted(const std::vector<std::string>& subjects) {
    std::string list;
    for (const std::string& subject : subjects) list += (list.empty() ? "\"" : ", \"") + subject + "\"";
    return "[" + list + "]";
}

// The permissions of one participant of the room: its own subjects to speak
// on, the room's stream to read through JetStream, the room to listen to.
std::string userEntry(const std::string& user, const std::string& password,
                      const std::string& role) {
    const natsroom::RoomNames names = natsroom::roomNames(kRoom);
    const std::string api = "$JS.API.";
    const std::vector<std::string> publish = {
        names.signalSubject(user), names.noteSubject(user), names.presenceSubject(role, user),
        api + "STREAM.INFO." + names.stream, api + "STREAM.CREATE." + names.stream,
        api + "CONSUMER.CREATE." + names.stream, api + "CONSUMER.CREATE." + names.stream + ".>",
        api + "CONSUMER.MSG.NEXT." + names.stream + ".*",
        api + "CONSUMER.DELETE." + names.stream + ".*",
        api + "CONSUMER.INFO." + names.stream + ".*"};
    const std::vector<std::string> subscribe = {names.allNotes(), names.allPresence(), "_INBOX.>"};
    return "    {user: \"" + user + "\", password: \"" + password + "\", permissions: {\n" +
           "      publish: {allow: " + quoted(publish) + "},\n" +
           "      subscribe: {allow: " + quoted(subscribe) + "}}}\n";
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class SecuredRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-secured-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_TRUE(makeCertificates()) << "openssl in " << dir;
        std::ofstream(dir + "/broker.conf")
            << "tls {cert_file: \"" << dir << "/server.pem\", key_file: \"" << dir
            << "/server.key\"}\n"
            << "authorization {users: [\n"
            << userEntry("alice", "alice-secret-1", "student")
            << userEntry("bob", "bob-secret-2", "student") << "]}\n";
        std::ofstream(dir + "/alice.password") << "alice-secret-1\n";
        broker.configure(dir + "/broker.conf", true);
        ASSERT_TRUE(broker.start()) << broker.error();

        setenv("KIV_NATS_URL", broker.url().c_str(), 1);
        setenv("KIV_NATS_USER", "alice", 1);
        setenv("KIV_NATS_PASSWORD_FILE", (dir + "/alice.password").c_str(), 1);
        setenv("KIV_NATS_CA", (dir + "/ca.pem").c_str(), 1);
        RoomRecorder::instance().attach();
        ASSERT_TRUE(connectPeer("bob", "bob-secret-2", true));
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
        for (const char* name : {"KIV_NATS_USER", "KIV_NATS_PASSWORD_FILE", "KIV_NATS_CA"})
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

    // natsConnection_Connect as a participant would, with TLS or without.
    natsStatus connectAs(natsConnection** connection, const std::string& user,
                         const std::string& password, bool tls) {
        natsOptions* options = nullptr;
        natsStatus status = natsOptions_Create(&options);
        if (status == NATS_OK) status = natsOptions_SetURL(options, broker.url().c_str());
        if (status == NATS_OK) status = natsOptions_SetUserInfo(options, user.c_str(), password.c_str());
        if (status == NATS_OK && tls) status = natsOptions_SetSecure(options, true);
        if (status == NATS_OK && tls)
            status = natsOptions_LoadCATrustedCertificates(options, (dir + "/ca.pem").c_str());
        if (status == NATS_OK) status = natsOptions_SetMaxReconnect(options, 0);
        if (status == NATS_OK) status = natsConnection_Connect(connection, options);
        natsOptions_Destroy(options);
        return status;
    }
    bool connectPeer(const std::string& user, const std::string& password, bool tls) {
        natsOptions* options = nullptr;
        bool ok = natsOptions_Create(&options) == NATS_OK &&
                  natsOptions_SetURL(options, broker.url().c_str()) == NATS_OK &&
                  natsOptions_SetUserInfo(options, user.c_str(), password.c_str()) == NATS_OK &&
                  (!tls || (natsOptions_SetSecure(options, true) == NATS_OK &&
                            natsOptions_LoadCATrustedCertificates(
                                options, (dir + "/ca.pem").c_str()) == NATS_OK)) &&
                  peer.connect(options);
        natsOptions_Destroy(options);
        return ok;
    }

    static RoomRecorder& rec() { return RoomRecorder::instance(); }
    static bool completions(size_t count) {
        return rec().waitFor([count](const Recorded& r) { return r.completions.size() >= count; });
    }

    std::string dir;
    natsroom::LocalBroker broker;
    Peer peer;
};

TEST_F(SecuredRoomTest, TheRoomHoldsAndNobodySpeaksAsAnother) {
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

TEST_F(SecuredRoomTest, AWrongPasswordOrNoTlsIsRefused) {
    natsConnection* connection = nullptr;
    EXPECT_NE(connectAs(&connection, "bob", "wrong", true), NATS_OK);
    EXPECT_NE(connectAs(&connection, "bob", "bob-secret-2", false), NATS_OK);
    ASSERT_EQ(connectAs(&connection, "bob", "bob-secret-2", true), NATS_OK);
    natsConnection_Destroy(connection);
}

}  // namespace
}  // namespace natstest
