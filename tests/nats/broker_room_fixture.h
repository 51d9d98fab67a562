// The service of participant "alice" on a broker of its own, driven
// through its C functions, with a second client of the broker (Peer)
// standing in for the other participants.
#ifndef KIV_TESTS_NATS_BROKER_ROOM_FIXTURE_H
#define KIV_TESTS_NATS_BROKER_ROOM_FIXTURE_H

#include <gtest/gtest.h>
#include <json/json.h>
#include <nats/nats.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "parsed_json.h"
#include "room_recorder.h"
#include "signal_sdk.h"
#include "standin/nats/local_broker.h"
#include "standin/nats/room_names.h"

namespace natstest {

constexpr const char* kRoom = "room 1.*";  // a room id that is no valid subject token
constexpr int kPage = 614400;

inline void onDone(int code, const char*, const char*, void*) {
    RoomRecorder::instance().record([code](Recorded& r) { r.completions.push_back(code); });
}

// natsConnection_Connect, tried again when the broker refuses the login:
// the client leaves out a nonce's signature that starts with a 0 byte (one
// login by nkey or credentials in 256), as the service's own connect knows.
inline natsStatus connectSigned(natsConnection** connection, natsOptions* options) {
    natsStatus status = NATS_ERR;
    for (int tries = 3; tries > 0; --tries) {
        status = natsConnection_Connect(connection, options);
        if (status != NATS_CONNECTION_AUTH_FAILED) break;
    }
    return status;
}

// Another participant, talking to the broker directly.
class Peer {
public:
    bool connect(const std::string& url) {
        close();
        return natsConnection_ConnectTo(&nc_, url.c_str()) == NATS_OK &&
               natsConnection_JetStream(&js_, nc_, nullptr) == NATS_OK;
    }
    // With a login and TLS, as the options say.
    bool connect(natsOptions* options) {
        close();
        return connectSigned(&nc_, options) == NATS_OK &&
               natsConnection_JetStream(&js_, nc_, nullptr) == NATS_OK;
    }
    void close() {
        jsCtx_Destroy(js_);
        js_ = nullptr;
        if (nc_) natsConnection_Destroy(nc_);
        nc_ = nullptr;
    }
    ~Peer() { close(); }

    // As the participant `as`, on its own subjects.
    bool store(const std::string& text, const std::string& as = "bob") {
        jsErrCode code = static_cast<jsErrCode>(0);
        return js_Publish(nullptr, js_, names_.signalSubject(as).c_str(), text.data(),
                          static_cast<int>(text.size()), nullptr, &code) == NATS_OK;
    }
    bool note(const std::string& text, const std::string& as = "bob") {
        return publish(names_.noteSubject(as), text);
    }
    bool heartbeat(const std::string& text, const std::string& role = "student",
                   const std::string& as = "bob") {
        return publish(names_.presenceSubject(role, as), text);
    }
    bool publish(const std::string& subject, const std::string& text) {
        return natsConnection_Publish(nc_, subject.c_str(), text.data(),
                                      static_cast<int>(text.size())) == NATS_OK &&
               natsConnection_FlushTimeout(nc_, 2000) == NATS_OK;
    }

    natsConnection* connection() const { return nc_; }
    const natsroom::RoomNames& names() const { return names_; }

private:
    natsroom::RoomNames names_ = natsroom::roomNames(kRoom);
    natsConnection* nc_ = nullptr;
    jsCtx* js_ = nullptr;
};

inline std::string bobSignal(int seq, const std::string& text = "hello") {
    return R"({"suId":"bob","seq":)" + std::to_string(seq) +
           R"(,"ruIds":[],"stype":1001,"actns":[{"text":")" + text + R"("}]})";
}

class BrokerRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.start()) << broker.error();
        setenv("KIV_NATS_URL", broker.url().c_str(), 1);
        RoomRecorder::instance().attach();
        ASSERT_TRUE(peer.connect(broker.url()));
        ASSERT_TRUE(Signal_InitSignal("", "", "", "alice", "", kRoom, "", &onDone, nullptr));
        ASSERT_TRUE(completions(1));
        ASSERT_TRUE(Signal_JoinSignalGroup(&onDone, nullptr, ""));
        ASSERT_TRUE(completions(2));
        ASSERT_EQ(rec().snapshot().completions, (std::vector<int>{0, 0}));
    }
    void TearDown() override {
        Signal_ReleaseIMSignal();
        peer.close();
        broker.stop();
    }

    static RoomRecorder& rec() { return RoomRecorder::instance(); }
    static bool completions(size_t count) {
        return rec().waitFor([count](const Recorded& r) { return r.completions.size() >= count; });
    }
    static bool signals(size_t count) {
        return rec().waitFor([count](const Recorded& r) { return r.signals.size() >= count; });
    }

    // Every page of a query, as the library asks for them.
    static Json::Value page(bool area, int pageNum, int pageSize, int64_t startTime = 0) {
        std::vector<char> buffer(kPage);
        int length = kPage;
        bool answered = false;
        if (area) {
            RangeQueryRequest request{kRoom, pageNum, pageSize, 0, startTime, 0};
            answered = Signal_RangeQuerySignalling(&request, buffer.data(), &length);
        } else {
            MidQueryRequest request{pageNum, pageSize, kRoom};
            answered = Signal_QuerySignalling(&request, buffer.data(), &length);
        }
        EXPECT_TRUE(answered);
        return answered ? parsed(buffer.data())["data"]["list"] : Json::Value();
    }

    natsroom::LocalBroker broker;
    Peer peer;
};

}  // namespace natstest

#endif
