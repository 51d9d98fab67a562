// What anyone who may publish on the room's subjects can send: every text
// that is no signal, on every subject, is dropped with a line, and the room
// goes on; one left in the store never fails a history query.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "broker_room_fixture.h"
#include "signal_sdk.h"
#include "standin/nats/broker_session.h"
#include "standin/nats/room_names.h"

namespace natstest {
namespace {

std::vector<std::string> hostileTexts() {
    const std::string deepArray = std::string(1001, '[') + std::string(1001, ']');
    std::string deepObject;
    for (int i = 0; i < 1001; ++i) deepObject += R"({"a":)";
    deepObject += "1" + std::string(1001, '}');
    return {deepArray,
            deepObject,
            std::string(60 * 1024, '['),       // a 60 KB datagram's worth, never closed
            "{\"a\":" + deepArray + "}",
            "not json",
            "",
            "[]",
            "42",
            "\"text\"",
            "null",
            std::string("{\"suId\":\"\xff\xfe\"", 12)};  // cut short inside invalid UTF-8
}

TEST_F(BrokerRoomTest, HostileTextsOnEverySubjectAreDroppedAndTheRoomGoesOn) {
    testing::internal::CaptureStderr();
    const natsroom::RoomNames& names = peer.names();
    ASSERT_TRUE(peer.store(bobSignal(1, "before")));
    ASSERT_TRUE(signals(1));
    for (const std::string& text : hostileTexts()) {
        ASSERT_TRUE(peer.store(text)) << "stored, as anyone allowed on the subject can";
        ASSERT_TRUE(peer.note(text));
        ASSERT_TRUE(peer.heartbeat(text));
        // Subjects that name no participant, with a text that would be fine.
        for (const std::string& subject :
             {names.signals + ".zz", names.notes + ".6", names.presence + ".admin.626f62"})
            ASSERT_TRUE(peer.publish(subject, R"({"kind":"handReq"})")) << subject;
    }
    // The room goes on: a signal, a note and a heartbeat after all of it.
    ASSERT_TRUE(peer.store(bobSignal(2, "after")));
    ASSERT_TRUE(peer.note(R"({"kind":"handReq","json":"{}"})"));
    ASSERT_TRUE(peer.heartbeat(R"({"name":"Bob"})"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) {
        return r.signals.size() >= 2 && !r.notes.empty() && !r.presence.empty();
    }));
    const Recorded seen = rec().snapshot();
    ASSERT_EQ(seen.signals.size(), 2u) << "nothing of the hostile texts reached the library";
    EXPECT_EQ(parsed(seen.signals[1])["actns"][0]["text"], "after");
    EXPECT_EQ(seen.notes, std::vector<std::string>{"hand bob {}"});
    EXPECT_EQ(seen.presence, std::vector<std::string>{"online bob"});

    // The store holds them all; both queries skip them.
    for (const bool area : {false, true}) {
        const Json::Value list = page(area, 1, 500);
        ASSERT_EQ(list.size(), 2u) << (area ? "area" : "mid");
        EXPECT_EQ(parsed(list[0].asString())["seq"], 1);
        EXPECT_EQ(parsed(list[1].asString())["seq"], 2);
    }
    const std::string lines = testing::internal::GetCapturedStderr();
    for (const char* line : {"a pushed signal that is no JSON object or names no sender",
                             "a note that is no JSON object or names no sender",
                             "a heartbeat that is no JSON object or names no participant",
                             "a stored message that is no signal, skipped by a history query"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << " in:\n" << lines;
}

TEST_F(BrokerRoomTest, ASenderIsWhoPublishedNotWhoTheTextNames) {
    ASSERT_TRUE(peer.store(R"({"suId":"teacher","seq":2147483647,"actns":[]})", "bob"));
    ASSERT_TRUE(peer.note(R"({"kind":"handReq","from":"teacher","json":"{}"})", "bob"));
    ASSERT_TRUE(peer.heartbeat(R"({"user":"teacher","role":"teacher"})", "student", "bob"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) {
        return !r.signals.empty() && !r.notes.empty() && !r.presence.empty();
    }));
    const Recorded seen = rec().snapshot();
    EXPECT_EQ(parsed(seen.signals[0])["suId"], "bob");
    EXPECT_EQ(parsed(page(false, 1, 500)[0].asString())["suId"], "bob");
    EXPECT_EQ(seen.notes, std::vector<std::string>{"hand bob {}"});
    EXPECT_EQ(seen.presence, std::vector<std::string>{"online bob"});
    // Bob announced himself a teacher in the text, on a student's subject.
    ASSERT_TRUE(peer.note(R"({"kind":"kickout","user":"alice"})", "bob"));
    ASSERT_TRUE(peer.note(R"({"kind":"handReq","json":"{\"n\":2}"})", "bob"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return r.notes.size() >= 2; }));
    EXPECT_EQ(rec().snapshot().notes.back(), R"(hand bob {"n":2})") << "no kickout from a student";
}

TEST_F(BrokerRoomTest, TheRoomsStreamHasItsLimits) {
    jsCtx* js = nullptr;
    ASSERT_EQ(natsConnection_JetStream(&js, peer.connection(), nullptr), NATS_OK);
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    ASSERT_EQ(js_GetStreamInfo(&info, js, peer.names().stream.c_str(), nullptr, &code), NATS_OK);
    using Limits = natsroom::StreamLimits;
    EXPECT_EQ(info->Config->MaxMsgSize, Limits::maxSignalBytes);
    EXPECT_GT(info->Config->MaxMsgSize, 64 * 1024) << "above the library's bound on a text";
    EXPECT_EQ(info->Config->MaxAge, Limits::maxAgeMs * 1000 * 1000);
    EXPECT_EQ(info->Config->MaxMsgs, Limits::maxSignals);
    EXPECT_EQ(info->Config->MaxBytes, Limits::maxBytes);
    EXPECT_EQ(info->Config->MaxMsgsPerSubject, Limits::maxSignalsPerSender);
    jsStreamInfo_Destroy(info);
    jsCtx_Destroy(js);
    // Too large to store: refused by the broker, and the room goes on.
    EXPECT_FALSE(peer.store("{\"a\":\"" + std::string(Limits::maxSignalBytes, 'x') + "\"}"));
    ASSERT_TRUE(peer.store(bobSignal(1)));
    ASSERT_TRUE(signals(1));
}

// A burst of invented participants costs a routine call each up to the
// room's limit and one user list a tick, not one per join.
TEST_F(BrokerRoomTest, ABurstOfInventedParticipantsIsBoundedAndCoalesced) {
    constexpr int kForged = 3000;
    for (int i = 0; i < kForged; ++i)
        ASSERT_TRUE(peer.publish(peer.names().presenceSubject("student", "u" + std::to_string(i)),
                                 R"({"name":"x"})"));
    ASSERT_TRUE(peer.store(bobSignal(1, "after the burst")));
    ASSERT_TRUE(signals(1));
    // Those invented go again after 5 s of silence: counted are the joins.
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) {
        return std::count(r.liveNumbers.begin(), r.liveNumbers.end(), 1001) > 0;
    })) << "alice and the room's limit of others";
    const Recorded seen = rec().snapshot();
    EXPECT_EQ(std::count_if(seen.presence.begin(), seen.presence.end(),
                            [](const std::string& p) { return p.rfind("online ", 0) == 0; }),
              1000);
    // One list per 200 ms tick at most; the burst takes well under the
    // 40 s it would need to make one per join.
    EXPECT_LT(seen.liveNumbers.size(), 200u);
}

}  // namespace
}  // namespace natstest
