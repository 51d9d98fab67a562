// The service on a broker of its own, driven through its C functions, with
// a second client of the broker standing in for the other participants.
// What a wrong mapping would break: "t" live and in the history, paging,
// at most once across a reconnect, presence, notes.
#include <gtest/gtest.h>
#include <json/json.h>
#include <nats/nats.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "broker_room_fixture.h"
#include "parsed_json.h"
#include "signal_sdk.h"
#include "standin/nats/nats_room_control.h"

namespace natstest {
namespace {

// The message pushed live is the reference. Both kinds of history query must hand back the same
// JSON object, compared as a whole, so a difference in "t" or in another field fails the test.
TEST_F(BrokerRoomTest, TimeIsTheSameLiveAndInTheHistory) {
    ASSERT_TRUE(peer.store(bobSignal(1)));
    ASSERT_TRUE(signals(1));
    const Json::Value live = parsed(rec().snapshot().signals[0]);
    ASSERT_TRUE(live["t"].isInt64());
    EXPECT_EQ(live["suId"], "bob");
    EXPECT_EQ(live["seq"], 1);
    EXPECT_EQ(live["actns"][0]["text"], "hello");
    for (const bool area : {false, true}) {
        const Json::Value list = page(area, 1, 500);
        ASSERT_EQ(list.size(), 1u) << (area ? "area" : "mid");
        EXPECT_EQ(parsed(list[0].asString()), live) << (area ? "area" : "mid");
    }
    // The start time is inclusive. Asking from exactly "t" still finds the signal and asking from
    // one later finds none, so a query resumed from the last seen time repeats that signal rather
    // than missing it.
    EXPECT_EQ(page(true, 1, 500, live["t"].asInt64()).size(), 1u) << "t itself is at or after t";
    EXPECT_EQ(page(true, 1, 500, live["t"].asInt64() + 1).size(), 0u);
}

TEST_F(BrokerRoomTest, OwnSignalsAreStoredButNotPushedBack) {
    ASSERT_TRUE(Signal_SendCustomSignal(R"([{"text":"mine"}])",
                                        R"({"receiverUserIds":["bob"],"stype":1001})", &onDone,
                                        nullptr, 1));
    // The body sends once but waits for three completions: the count includes those recorded
    // before the body began, and the last entry is this send's result, with 0 for success.
    ASSERT_TRUE(completions(3));
    EXPECT_EQ(rec().snapshot().completions.back(), 0);
    EXPECT_EQ(Signal_GetSignalSeq(), 1);
    // Bob's signal after ours: once it is here, ours would have been too.
    ASSERT_TRUE(peer.store(bobSignal(1)));
    ASSERT_TRUE(signals(1));
    // Waiting for one signal would also succeed with two, so it is this exact count that shows our
    // own signal was not pushed.
    EXPECT_EQ(rec().snapshot().signals.size(), 1u);
    const Json::Value list = page(false, 1, 500);
    // History does hold our own signal, ahead of bob's because it was stored first. Both carry
    // sequence number 1, since numbers run per sender.
    ASSERT_EQ(list.size(), 2u);
    const Json::Value mine = parsed(list[0].asString());
    EXPECT_EQ(mine["suId"], "alice");
    EXPECT_EQ(mine["seq"], 1);
    EXPECT_EQ(mine["ruIds"][0], "bob");
    EXPECT_EQ(mine["actns"][0]["text"], "mine");
    EXPECT_TRUE(mine["t"].isInt64());
}

TEST_F(BrokerRoomTest, PagesAndTooSmallAsTheInProcessServiceDoes) {
    for (int seq = 1; seq <= 7; ++seq) ASSERT_TRUE(peer.store(bobSignal(seq)));
    ASSERT_TRUE(signals(7));
    struct Case {
        int pageNum;
        int pageSize;
        std::vector<int> seqs;
    };
    // Seven signals in pages of three: page 3 holds just the seventh and page 4 lies past the end.
    // Page 0 and page size 0 give an empty list, and a page larger than the history gives what
    // there is.
    for (const Case& c : {Case{1, 3, {1, 2, 3}}, Case{3, 3, {7}}, Case{4, 3, {}}, Case{0, 3, {}},
                          Case{1, 0, {}}, Case{1, 500, {1, 2, 3, 4, 5, 6, 7}}}) {
        const Json::Value list = page(false, c.pageNum, c.pageSize);
        std::vector<int> seqs;
        for (const Json::Value& entry : list) seqs.push_back(parsed(entry.asString())["seq"].asInt());
        EXPECT_EQ(seqs, c.seqs) << "page " << c.pageNum << " of " << c.pageSize;
    }
    const int64_t fifth = parsed(rec().snapshot().signals[4])["t"].asInt64();
    const Json::Value fromFifth = page(true, 1, 500, fifth);
    // Signals stored in quick succession can share a time, so a query from the fifth one's time
    // may begin with an earlier signal. The checks therefore ask for at least three entries (5, 6
    // and 7) and a first number no higher than 5.
    ASSERT_GE(fromFifth.size(), 3u);
    EXPECT_LE(parsed(fromFifth[0].asString())["seq"].asInt(), 5);

    MidQueryRequest request{1, 500, kRoom};
    char small[16];
    // The length goes in as the buffer's size and comes back as the size needed, so it has to be
    // set again before the small buffer is reused. A second call with exactly the reported size
    // must succeed.
    int length = sizeof small;
    EXPECT_FALSE(Signal_QuerySignalling(&request, small, &length));
    EXPECT_GT(length, static_cast<int>(sizeof small)) << "the size the reply needs";
    std::vector<char> fits(static_cast<size_t>(length));
    EXPECT_TRUE(Signal_QuerySignalling(&request, fits.data(), &length));

    MidQueryRequest otherRoom{1, 500, "another room"};
    length = sizeof small;
    EXPECT_FALSE(Signal_QuerySignalling(&otherRoom, small, &length));
    EXPECT_EQ(length, 0) << "another room's history is not answered";
    length = sizeof small;
    EXPECT_FALSE(Signal_QuerySignalling(nullptr, small, &length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(Signal_QuerySignalling(&request, nullptr, &length));
}

TEST_F(BrokerRoomTest, NothingStoredWhileDisconnectedIsPushedAfterwards) {
    ASSERT_TRUE(natsroom_dropConnection(3000));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return !r.connection.empty(); }));
    ASSERT_TRUE(peer.store(bobSignal(1, "while away")));
    // A send without a connection completes with an error, and takes its number.
    EXPECT_TRUE(Signal_SendCustomSignal("[{}]", "{}", &onDone, nullptr, 1));
    ASSERT_TRUE(completions(3));
    EXPECT_EQ(rec().snapshot().completions.back(), 1);
    EXPECT_EQ(Signal_GetSignalSeq(), 1);
    // The signal counts as missed only if the service was still away when it was stored. A list of
    // just 0 proves that; a reconnect would already have added a 1.
    ASSERT_EQ(rec().snapshot().connection, std::vector<int>{0}) << "still away while it was stored";
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return r.connection == std::vector<int>{0, 1}; }));
    ASSERT_TRUE(peer.store(bobSignal(2, "after")));
    ASSERT_TRUE(signals(1));
    const Recorded seen = rec().snapshot();
    // Number 2 was stored last, so its arrival alone shows that number 1 was not delivered ahead
    // of it on reconnecting.
    ASSERT_EQ(seen.signals.size(), 1u);
    EXPECT_EQ(parsed(seen.signals[0])["seq"], 2);
    EXPECT_EQ(page(true, 1, 500).size(), 2u) << "the history keeps both";
}

TEST_F(BrokerRoomTest, LiveFeedReturnsAfterABrokerRestartWithItsStore) {
    ASSERT_TRUE(peer.store(bobSignal(1)));
    ASSERT_TRUE(signals(1));
    ASSERT_TRUE(broker.restart()) << broker.error();
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return r.connection == std::vector<int>{0, 1}; },
                              std::chrono::seconds(20)));
    ASSERT_TRUE(peer.connect(broker.url()));
    ASSERT_TRUE(peer.store(bobSignal(2)));
    ASSERT_TRUE(signals(2));
    // Two entries mean the signal from before the restart was kept in the broker's store.
    EXPECT_EQ(page(false, 1, 500).size(), 2u);
}

TEST_F(BrokerRoomTest, PresenceFollowsHeartbeatsAndGoodbyes) {
    ASSERT_TRUE(peer.heartbeat(
        R"({"user":"bob","name":"Bob","role":"student","extra":"{\"udp\":\"10.0.0.2:7000\"}","online":true})"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return !r.liveNumbers.empty(); }));
    Recorded seen = rec().snapshot();
    EXPECT_EQ(seen.presence, std::vector<std::string>{"online bob"});
    EXPECT_EQ(seen.liveNumbers, std::vector<int>{2});
    // The first call, without a buffer, gives the size to allocate; the second fills it.
    std::vector<char> buffer(static_cast<size_t>(natsroom_peersText(nullptr, 0)));
    natsroom_peersText(buffer.data(), static_cast<int>(buffer.size()));
    const Json::Value peers = parsed(buffer.data());
    ASSERT_EQ(peers.size(), 1u);
    // The extra text is JSON inside a JSON string. It must come out with one level of escaping
    // removed and otherwise unchanged.
    EXPECT_EQ(peers[0]["extra"], R"({"udp":"10.0.0.2:7000"})");

    ASSERT_TRUE(peer.heartbeat(R"({"user":"bob","online":false})"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return r.liveNumbers.size() == 2; }));
    seen = rec().snapshot();
    EXPECT_EQ(seen.presence, (std::vector<std::string>{"online bob", "offline bob"}));
    EXPECT_EQ(seen.liveNumbers.back(), 1);
}

TEST_F(BrokerRoomTest, NotesReachTheRoutinesAndNoticesNeedATeacher) {
    // A notice from someone not present as a teacher is ignored; the hand
    // after it shows that both notes were taken in.
    ASSERT_TRUE(peer.note(R"({"kind":"kickout","from":"bob","user":"alice"})"));
    ASSERT_TRUE(peer.note(R"({"kind":"handReq","from":"bob","json":"{\"q\":1}","numbers":[1,2]})"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return !r.notes.empty(); }));
    EXPECT_EQ(rec().snapshot().notes, std::vector<std::string>{R"(hand bob {"q":1})"});

    ASSERT_TRUE(peer.heartbeat(R"({"user":"bob"})", "teacher"));
    // The notice is judged by the sender's presence, so bob must be known as a teacher before it
    // arrives; sent too early it would be ignored like the first one.
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return !r.liveNumbers.empty(); }));
    ASSERT_TRUE(peer.note(R"({"kind":"kickout","from":"bob","user":"carol"})"));
    ASSERT_TRUE(peer.note(R"({"kind":"kickout","from":"bob","user":"alice"})"));
    ASSERT_TRUE(rec().waitFor([](const Recorded& r) { return r.notes.size() >= 2; }));
    EXPECT_EQ(rec().snapshot().notes.back(), "kickout");

    EXPECT_FALSE(natsroom_sendNotice("kickout", "bob")) << "alice is no teacher";

    // Alice's own request reaches the others.
    natsSubscription* sub = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&sub, peer.connection(), peer.names().allNotes().c_str()),
              NATS_OK);
    // The peer's subscription and the service's publishing use different connections. The flush
    // waits until the broker has handled the subscription, without which the note could go out
    // before the peer listens.
    ASSERT_EQ(natsConnection_FlushTimeout(peer.connection(), 2000), NATS_OK);
    ASSERT_TRUE(Signal_InviteAVReqNotify(1, 2, "bob", 0, "{}", nullptr, "m"));
    natsMsg* msg = nullptr;
    ASSERT_EQ(natsSubscription_NextMsg(&msg, sub, 5000), NATS_OK);
    const Json::Value note = parsed(std::string(natsMsg_GetData(msg),
                                                static_cast<size_t>(natsMsg_GetDataLength(msg))));
    EXPECT_EQ(note["kind"], "inviteAVReq");
    EXPECT_EQ(std::string(natsMsg_GetSubject(msg)), peer.names().noteSubject("alice"))
        << "on alice's own subject";
    EXPECT_EQ(note["user"], "bob");
    natsMsg_Destroy(msg);
    natsSubscription_Destroy(sub);
}

}  // namespace
}  // namespace natstest
