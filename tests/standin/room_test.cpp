// The simulated classroom, without the library: the service road through a
// recording receive routine, the other road and the network indicator into
// logs, and the library's sends and queries made here by hand.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin/room/classroom_room.h"
#include "standin_fixture.h"

namespace standin_test {
namespace {

using standin::ClassroomRoom;
using standin::RoomConfig;
using standin::RoomLedger;
using standin::SentSignal;
using standin::SignalKind;

using RoomTest = StandinTest;

// 4194304 bytes, enough room for a reply that holds the whole history of a run on one page.
constexpr int kLargeBuffer = 1 << 22;

// Polls until the condition holds; false once kDeadlineMs passed.
bool waitUntil(const std::function<bool()>& condition) {
    // The steady clock keeps the limit right when the system time is changed. The condition is
    // called about once a millisecond on the test's thread, so it should be cheap and free of side
    // effects.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (!condition()) {
        // Looked at only after the condition failed, so a condition that already holds succeeds
        // without regard to the time.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Collects what the room's callbacks report from its own thread while the test reads from another.
template <typename T>
class Log {
public:
    void add(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(std::move(value));
    }
    std::vector<T> values() const {
        // A copy under the lock, so a test can compare or iterate while the room still adds.
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;  // guarded by mutex_
};

// A small, fast room: a few hundred ms of it send a few hundred signals.
RoomConfig quickRoom(uint32_t seed = 1) {
    // Sets no faults and no outages; tests add those to the returned value.
    // WithoutFaultsEveryCopyArrivesOnceOnEachRoad depends on the defaults having none.
    RoomConfig config;
    config.participants = 4;
    config.signalsPerSecond = 250;
    config.toLocalShare = 0.5;
    config.receiptShare = 0.3;
    config.controlShare = 0.1;
    // This and the answer delay below appear as plain numbers in the tests: the 2 in arrival
    // checks, 32 as 2 + 30, and 2 + 5 + 2 for an answer. Change them together.
    config.latencyMs = 2;
    config.answerDelayMs = 5;
    config.seed = seed;
    return config;
}

// The host's side: the logs outlive the room, whose thread writes them.
struct Host {
    // Both callbacks keep this pointer, so a Host has to stay where it was constructed for as long
    // as its room runs.
    explicit Host(RoomConfig config)
        : room(std::move(config), [this](const std::string& text) { other.add(text); },
               [this](bool live) { network.add(live); }) {
        Signal_SetReceiveSignalCallback(recordReceive);
    }

    Log<std::string> other;
    Log<bool> network;
    // Has to stay the last member. Members are built in order of declaration and destroyed in
    // reverse, so the logs exist before the room can call back and are still there while it shuts
    // down.
    ClassroomRoom room;
};

// Lets the room send at least `count` signals, then stops it and waits
// until everything on its way arrived.
void sendAndDrain(ClassroomRoom& room, int64_t count) {
    // A failed ASSERT leaves only this helper, not the test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE where they need to stop as well.
    room.start();
    ASSERT_TRUE(waitUntil([&] { return room.progress().sent >= count; }));
    // Comes before the wait, since a room that goes on sending keeps putting new copies on their
    // way.
    room.stopSending();
    ASSERT_TRUE(room.waitDrained(kDeadlineMs));
}

std::vector<std::string> serviceTexts() {
    std::vector<std::string> texts;
    for (const Event& event : recordedEvents().events()) {
        // The log also takes events of other routines; only received signals belong to the service
        // road. They stay in order of arrival.
        if (event.routine == "receive") {
            texts.push_back(event.args[0].asString());
        }
    }
    return texts;
}

// Takes a copy and sorts it, so that two lists can be compared by content and number of copies
// where the order of arrival is not fixed.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Every signal's text once per copy that arrived on a road.
std::vector<std::string> expectedTexts(const RoomLedger& ledger,
                                       std::vector<int64_t> SentSignal::*arrivals) {
    std::vector<std::string> texts;
    for (const SentSignal& signal : ledger.signals) {
        // The member pointer picks the road. A signal with two arrival times adds its text twice,
        // one without arrivals adds nothing, so lost and duplicated copies both show in the
        // comparison.
        texts.insert(texts.end(), (signal.*arrivals).size(), signal.text);
    }
    return sorted(texts);
}

std::vector<std::string> historyTexts() {
    std::vector<std::string> texts;
    // One page of 1048576 entries, far more than a run sends, so a single query brings the whole
    // history in its stored order.
    for (const Json::Value& entry : replyList(queryMid(1, 1 << 20, kLargeBuffer))) {
        texts.push_back(entry.asString());
    }
    return texts;
}

// Keeps the order of the ledger, so comparing it unsorted with historyTexts() checks the order of
// the history too.
std::vector<std::string> ledgerTexts(const RoomLedger& ledger) {
    std::vector<std::string> texts;
    for (const SentSignal& signal : ledger.signals) {
        texts.push_back(signal.text);
    }
    return texts;
}

// The local user's send as the library makes it.
bool librarySends(const char* body, const char* base) {
    // Passes no completion, so these sends add no events to the log that the tests read.
    return Signal_SendCustomSignal(body, base, nullptr, nullptr, 0);
}

bool askReceipt(const std::string& receiptId, const std::string& receiver) {
    // The id and the receiver are put into the JSON without escaping, so they must not contain
    // quotes or backslashes. The body is a list with one action and the base names one receiver,
    // the form that the room answers.
    const std::string body = "[{\"kivReceiptId\":\"" + receiptId +
                             "\",\"text\":\"hello\",\"kivVersion\":\"1.0.0\"}]";
    const std::string base = "{\"receiverUserIds\":[\"" + receiver + "\"],\"stype\":1001}";
    return librarySends(body.c_str(), base.c_str());
}

std::vector<Json::Value> receivedReceipts() {
    std::vector<Json::Value> receipts;
    for (const std::string& text : serviceTexts()) {
        const Json::Value signal = parseJson(text);
        // Picks out the participants' answers by their stype; other received signals are skipped.
        if (signal["stype"] == 5012) {
            receipts.push_back(signal);
        }
    }
    return receipts;
}

TEST_F(RoomTest, SameSeedSendsTheSameSignalsWithTheSameFaults) {
    // Everything a run decided about its first signals, as text.
    const auto firstSignals = [](uint32_t seed) {
        standin_reset();
        recordedEvents().clear();
        RoomConfig config = quickRoom(seed);
        // Both roads get faults, so the comparison covers the random choices about copies as well
        // as those about the texts.
        config.service = {0.3, 0.3, 0.3, 4};
        config.other = {0.3, 0.3, 0.3, 4};
        Host host(config);
        // ASSERT_NO_FATAL_FAILURE needs a function that returns void and cannot be used in this
        // lambda. A run that was cut short shows up in the size check below.
        sendAndDrain(host.room, 100);
        std::vector<std::string> decided;
        const RoomLedger ledger = host.room.ledger();
        // A run sends at least 100 signals, but how many more depends on timing, so only the first
        // 100 are compared.
        for (size_t index = 0; index < 100 && index < ledger.signals.size(); ++index) {
            const SentSignal& signal = ledger.signals[index];
            // The text contains the signal's time t, so that has to repeat with the seed as well.
            // Arrival times are left out; only the numbers of arrived and lost copies count.
            decided.push_back(signal.text + " kind " +
                              std::to_string(static_cast<int>(signal.kind)) + " service " +
                              std::to_string(signal.serviceArrivals.size()) + "/" +
                              std::to_string(signal.serviceCopiesLost) + " other " +
                              std::to_string(signal.otherArrivals.size()) + "/" +
                              std::to_string(signal.otherCopiesLost));
        }
        return decided;
    };
    const std::vector<std::string> first = firstSignals(7);
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(firstSignals(7), first);
    // Without this a room that ignored its seed would pass the test.
    EXPECT_NE(firstSignals(8), first);
}

TEST_F(RoomTest, SignalsCarryWhatTheLibraryReads) {
    RoomConfig config = quickRoom();
    // A larger share than in quickRoom, as the checks at the end need both kinds of control signal
    // to occur.
    config.controlShare = 0.3;
    Host host(config);
    ASSERT_NO_FATAL_FAILURE(sendAndDrain(host.room, 300));
    const RoomLedger ledger = host.room.ledger();

    const std::set<int> classControl = {5001, 5002, 5003, 5004, 5011};
    const std::set<int> remoteControl = {5009, 5010};
    // A sender that is not in the map yet counts from 0, so its first seq must be 1 and the
    // following ones must go up by one without gaps.
    std::map<std::string, int> lastSeq;
    std::map<SignalKind, int> kinds;
    std::set<std::string> receiptIds;
    int64_t lastT = 0;
    for (const SentSignal& signal : ledger.signals) {
        const Json::Value text = parseJson(signal.text);
        ASSERT_TRUE(text.isObject()) << signal.text;
        EXPECT_EQ(text["suId"], signal.sender);
        EXPECT_EQ(text["seq"], signal.seq);
        EXPECT_EQ(signal.seq, ++lastSeq[signal.sender]) << signal.text;
        EXPECT_EQ(text["t"].asInt64(), signal.t);
        // Times may repeat but must not go back, over all senders together.
        EXPECT_GE(signal.t, lastT) << signal.text;
        lastT = signal.t;
        // A signal for the local user names teacher-1 as its only receiver; any other carries an
        // empty list, not a missing one.
        EXPECT_EQ(text["ruIds"], signal.toLocalUser ? array({"teacher-1"}) : array({}));

        const int stype = text["stype"].asInt();
        ++kinds[signal.kind];
        if (signal.kind == SignalKind::custom) {
            EXPECT_EQ(stype, 1001);
        } else {
            // Control signals are not addressed to the local user; only custom ones can be.
            EXPECT_FALSE(signal.toLocalUser) << signal.text;
            // A set's count is 0 or 1, so 1 means that the stype belongs to the group of its kind:
            // 5003 passes for classControl and fails for remoteControl.
            EXPECT_EQ(signal.kind == SignalKind::classControl ? classControl.count(stype)
                                                               : remoteControl.count(stype),
                      1u)
                << signal.text;
        }

        const Json::Value& action = text["actns"][0];
        EXPECT_TRUE(action["text"].isString()) << signal.text;
        EXPECT_EQ(action["kivVersion"], "1.0.0");
        // The id must be present exactly when the ledger says so; an id on a signal that asks for
        // nothing fails too.
        EXPECT_EQ(signal.asksReceipt, action.isMember("kivReceiptId")) << signal.text;
        if (signal.asksReceipt) {
            EXPECT_TRUE(signal.toLocalUser);
            EXPECT_EQ(action["kivReceiptId"], signal.receiptId);
            // insert() reports false for an id already in the set, so ids have to be unique over
            // all participants, not just per sender.
            EXPECT_TRUE(receiptIds.insert(signal.receiptId).second) << signal.receiptId;
        }
    }
    // The four participants of quickRoom have all sent something.
    EXPECT_EQ(lastSeq.size(), 4u);
    for (SignalKind kind : {SignalKind::custom, SignalKind::classControl,
                            SignalKind::remoteControl}) {
        // Keeps the checks in the loop from passing merely because a kind did not occur.
        EXPECT_GT(kinds[kind], 0) << static_cast<int>(kind);
    }
    EXPECT_FALSE(receiptIds.empty());
}

TEST_F(RoomTest, WithoutFaultsEveryCopyArrivesOnceOnEachRoad) {
    Host host(quickRoom());
    ASSERT_NO_FATAL_FAILURE(sendAndDrain(host.room, 300));
    const RoomLedger ledger = host.room.ledger();
    for (const SentSignal& signal : ledger.signals) {
        // Fatal, because the first arrival of either road is read below and an empty list has
        // none.
        ASSERT_EQ(signal.serviceArrivals.size(), 1u) << signal.text;
        ASSERT_EQ(signal.otherArrivals.size(), 1u) << signal.text;
        EXPECT_EQ(signal.serviceCopiesLost + signal.otherCopiesLost, 0) << signal.text;
        EXPECT_FALSE(signal.duringOutage);
        for (int64_t arrival : {signal.serviceArrivals[0], signal.otherArrivals[0]}) {
            // The 2 is the latencyMs of quickRoom: a copy may come later than that but not
            // earlier.
            EXPECT_GE(arrival, signal.sentAtMs + 2) << signal.text;
        }
    }
    // Compares what the routines really received with what the ledger claims, as the ledger alone
    // could be wrong about both.
    EXPECT_EQ(sorted(serviceTexts()), expectedTexts(ledger, &SentSignal::serviceArrivals));
    EXPECT_EQ(sorted(host.other.values()), expectedTexts(ledger, &SentSignal::otherArrivals));
    const standin::RoomProgress progress = host.room.progress();
    EXPECT_EQ(progress.sent, static_cast<int64_t>(ledger.signals.size()));
    EXPECT_EQ(progress.serviceDelivered, progress.sent);
    EXPECT_EQ(progress.otherDelivered, progress.sent);
    // The indicator reports changes only; without an outage it is not called, not even with an
    // initial true.
    EXPECT_TRUE(host.network.values().empty());
}

TEST_F(RoomTest, RoadFaultsDecideWhichCopiesArriveAndTheHistoryKeepsEverySignal) {
    struct Case {
        const char* name;
        std::function<void(RoomConfig&)> configure;
        size_t serviceCopies;  // per signal
        size_t otherCopies;
        int64_t minServiceDelayMs;
    };
    // The smallest delay is the latency of 2 ms; the delayed row adds its 30 ms and gets 32. It is
    // 0 where the service road loses everything, as there is no arrival to measure. Rows change
    // one road and expect the other to carry its usual single copy.
    const Case cases[] = {
        {"service loss", [](RoomConfig& c) { c.service.loss = 1.0; }, 0, 1, 0},
        {"other loss", [](RoomConfig& c) { c.other.loss = 1.0; }, 1, 0, 2},
        {"other road off", [](RoomConfig& c) { c.otherRoadCarries = false; }, 1, 0, 2},
        {"service duplication", [](RoomConfig& c) { c.service.duplication = 1.0; }, 2, 1, 2},
        {"service delay",
         [](RoomConfig& c) {
             c.service.delayShare = 1.0;
             c.service.delayMs = 30;
         },
         1, 1, 32},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        standin_reset();
        recordedEvents().clear();
        RoomConfig config = quickRoom();
        row.configure(config);
        Host host(config);
        ASSERT_NO_FATAL_FAILURE(sendAndDrain(host.room, 200));
        // The ledger, the logs and the history are read after the room has ended, so ending it
        // must not discard them.
        host.room.end();
        const RoomLedger ledger = host.room.ledger();
        for (const SentSignal& signal : ledger.signals) {
            ASSERT_EQ(signal.serviceArrivals.size(), row.serviceCopies) << signal.text;
            ASSERT_EQ(signal.otherArrivals.size(), row.otherCopies) << signal.text;
            // A signal without arrivals counts one lost copy. That holds for the other road when
            // it is switched off as well, and duplication counts no loss.
            EXPECT_EQ(signal.serviceCopiesLost, row.serviceCopies == 0 ? 1 : 0);
            EXPECT_EQ(signal.otherCopiesLost, row.otherCopies == 0 ? 1 : 0);
            for (int64_t arrival : signal.serviceArrivals) {
                EXPECT_GE(arrival - signal.sentAtMs, row.minServiceDelayMs) << signal.text;
            }
        }
        EXPECT_EQ(sorted(serviceTexts()), expectedTexts(ledger, &SentSignal::serviceArrivals));
        EXPECT_EQ(sorted(host.other.values()), expectedTexts(ledger, &SentSignal::otherArrivals));
        // Compared unsorted: the history holds every signal in sending order even in the row where
        // the service road delivers none.
        EXPECT_EQ(historyTexts(), ledgerTexts(ledger));
    }
}

TEST_F(RoomTest, DelayingSomeCopiesReordersTheServiceRoad) {
    RoomConfig config = quickRoom();
    // About half of the copies take 42 ms instead of 2, so signals sent shortly after a delayed
    // one overtake it.
    config.service.delayShare = 0.5;
    config.service.delayMs = 40;
    Host host(config);
    ASSERT_NO_FATAL_FAILURE(sendAndDrain(host.room, 300));
    const std::vector<std::string> received = serviceTexts();
    const std::vector<std::string> sent = ledgerTexts(host.room.ledger());
    EXPECT_EQ(sorted(received), sorted(sent));
    // With nothing lost or doubled, as the line above checks, a difference can only come from the
    // order.
    EXPECT_NE(received, sent);
}

TEST_F(RoomTest, AnOutageTakesTheServiceRoadDownAndBackUp) {
    RoomConfig config = quickRoom();
    // The second outage is planned after sending stops, so it never begins.
    config.outages = {{100, 80}, {300, 50}};
    Host host(config);
    host.room.start();
    // The first outage is planned from 100 to 180 and the second from 300, so stopping at 260
    // falls between them.
    ASSERT_TRUE(waitUntil([&] { return host.room.nowMs() >= 260; }));
    host.room.stopSending();
    // Past 350, when the second outage would have been over, so a change it caused would already
    // be in the log.
    ASSERT_TRUE(waitUntil([&] { return host.room.nowMs() >= 400; }));
    ASSERT_TRUE(host.room.waitDrained(kDeadlineMs));
    const RoomLedger ledger = host.room.ledger();

    // One pair of changes: false when the outage began and true when it ended. A second pair would
    // mean that the later outage had taken place.
    EXPECT_EQ(host.network.values(), std::vector<bool>({false, true}));
    ASSERT_EQ(ledger.outages.size(), 1u);
    const standin::Outage outage = ledger.outages[0];
    // As the scheduler took them: not before their planned times.
    EXPECT_GE(outage.startMs, 100);
    EXPECT_GE(outage.startMs + outage.lengthMs, 180);

    int during = 0;
    for (const SentSignal& signal : ledger.signals) {
        // Signals sent from 101 to 178 must be marked. Those at 100, 179 or 180 may be marked or
        // not, as the check below allows both.
        if (signal.sentAtMs > 100 && signal.sentAtMs < 179) {
            EXPECT_TRUE(signal.duringOutage) << signal.text;
        }
        if (signal.duringOutage) {
            ++during;
            EXPECT_TRUE(signal.sentAtMs >= 100 && signal.sentAtMs <= 180) << signal.text;
        }
        // A copy sent during the outage that was due before its end is lost to it.
        if (signal.duringOutage && signal.sentAtMs + config.latencyMs < 179) {
            // With a latency of 2 ms, a signal sent at 176 is due at 178 and lost. One sent at 177
            // is due at 179, where the outage may just be ending, and is not checked here.
            EXPECT_TRUE(signal.serviceArrivals.empty()) << signal.text;
            EXPECT_EQ(signal.serviceCopiesLost, 1) << signal.text;
        }
        for (int64_t arrival : signal.serviceArrivals) {
            // Uses the times at which the outage really began and ended; an arrival exactly on
            // either edge is allowed.
            EXPECT_FALSE(arrival > outage.startMs && arrival < outage.startMs + outage.lengthMs)
                << signal.text << " at " << arrival;
        }
        EXPECT_EQ(signal.otherArrivals.size(), 1u) << "the other road has no outage";
    }
    // Makes sure that the checks for signals sent during the outage had something to check.
    EXPECT_GT(during, 0);
    EXPECT_EQ(sorted(serviceTexts()), expectedTexts(ledger, &SentSignal::serviceArrivals));
    EXPECT_EQ(historyTexts(), ledgerTexts(ledger));
}

// The participants are p1 to p3, so p4 is a stranger. As they send nothing of their own, every
// signal in the ledger of such a room is an answer.
RoomConfig answeringRoom() {
    RoomConfig config = quickRoom();
    config.participants = 3;
    config.signalsPerSecond = 0;  // the participants only answer
    return config;
}

TEST_F(RoomTest, AParticipantAnswersEveryCopyOfAReceiptRequest) {
    Host host(answeringRoom());
    host.room.start();
    ASSERT_TRUE(askReceipt("r-1", "p2"));
    // The resend waits for the first answer, so the receipts below have a fixed order.
    ASSERT_TRUE(waitUntil([] { return receivedReceipts().size() == 1; }));
    // The library's resend of the same request is answered again.
    ASSERT_TRUE(askReceipt("r-1", "p2"));
    ASSERT_TRUE(waitUntil([] { return receivedReceipts().size() == 2; }));
    host.room.stopSending();
    ASSERT_TRUE(host.room.waitDrained(kDeadlineMs));

    const std::vector<Json::Value> receipts = receivedReceipts();
    // p2 sends nothing but its answers, so they carry seq 1 and 2 and the seq also gives the place
    // in the list.
    for (int seq : {1, 2}) {
        const Json::Value& receipt = receipts[static_cast<size_t>(seq - 1)];
        EXPECT_EQ(receipt["suId"], "p2");
        EXPECT_EQ(receipt["seq"], seq);
        EXPECT_EQ(receipt["ruIds"], array({"teacher-1"}));
        EXPECT_EQ(receipt["actns"][0]["kivReceiptId"], "r-1");
    }
    const RoomLedger ledger = host.room.ledger();
    // The resend has the same receipt id and is counted in the same entry: one local send with
    // sends at 2, not two entries.
    ASSERT_EQ(ledger.localSends.size(), 1u);
    const standin::LocalSend& send = ledger.localSends[0];
    EXPECT_EQ(send.receiptId, "r-1");
    EXPECT_EQ(send.receiver, "p2");
    EXPECT_EQ(send.sends, 2);
    EXPECT_EQ(send.answersSent, 2);
    // There and back over the service road, and the participant's delay.
    EXPECT_GE(send.firstAnswerArrivalMs, send.firstSentAtMs + 2 + 5 + 2);
    ASSERT_EQ(ledger.signals.size(), 2u);
    for (const SentSignal& answer : ledger.signals) {
        EXPECT_EQ(answer.kind, SignalKind::receipt);
        EXPECT_EQ(answer.receiptId, "r-1");
        EXPECT_TRUE(answer.toLocalUser);
        EXPECT_EQ(answer.otherArrivals.size(), 1u);
    }
    EXPECT_EQ(host.other.values().size(), 2u);
    // Answers go into the history like other signals. The requests do not: they appear in
    // localSends, and this comparison would fail if the history held them.
    EXPECT_EQ(historyTexts(), ledgerTexts(ledger));
    const standin::RoomProgress progress = host.room.progress();
    // Counts requests by receipt id, so it stays at 1 after two sends, while the answers count up
    // to 2.
    EXPECT_EQ(progress.localSends, 1);
    EXPECT_EQ(progress.answers, 2);
}

TEST_F(RoomTest, SendsThatAreNoReceiptRequestToAParticipantGoUnnoticed) {
    struct Case {
        const char* body;
        const char* base;
    };
    // A complete request by itself, so a row that uses it goes unnoticed because of its base
    // alone.
    const char* const request = "[{\"kivReceiptId\":\"r-1\",\"text\":\"x\"}]";
    // The rows vary one condition at a time: exactly one receiver, given as text in a list, who is
    // a participant; an stype other than 5012; and a text id in the first action of a list. An id
    // in the second action only is not noticed, and neither are null or malformed texts.
    const Case cases[] = {
        {request, "{\"receiverUserIds\":[\"p1\",\"p2\"],\"stype\":1001}"},
        {request, "{\"receiverUserIds\":[],\"stype\":1001}"},
        {request, "{\"receiverUserIds\":[\"p4\"],\"stype\":1001}"},
        {request, "{\"receiverUserIds\":[\"teacher-1\"],\"stype\":1001}"},
        {request, "{\"receiverUserIds\":[7],\"stype\":1001}"},
        // The library's own receipt for a participant's request.
        {request, "{\"receiverUserIds\":[\"p1\"],\"stype\":5012}"},
        {"[{\"text\":\"x\"},{\"kivReceiptId\":\"r-1\"}]", "{\"receiverUserIds\":[\"p1\"]}"},
        {"[{\"kivReceiptId\":1}]", "{\"receiverUserIds\":[\"p1\"]}"},
        {"{\"kivReceiptId\":\"r-1\"}", "{\"receiverUserIds\":[\"p1\"]}"},
        {"[]", "{\"receiverUserIds\":[\"p1\"]}"},
        {"[1]", "{\"receiverUserIds\":[\"p1\"]}"},
        {"not json", "{\"receiverUserIds\":[\"p1\"]}"},
        {request, "[\"p1\"]"},
        {request, "{\"receiverUserIds\":\"p1\"}"},
        {nullptr, "{\"receiverUserIds\":[\"p1\"]}"},
        {request, nullptr},
    };
    Host host(answeringRoom());
    host.room.start();
    for (const Case& row : cases) {
        ASSERT_TRUE(librarySends(row.body, row.base));
    }
    // An answer given by mistake would still be on its way now. Waiting lets it reach the ledger
    // and the log before they are checked.
    ASSERT_TRUE(host.room.waitDrained(kDeadlineMs));
    const RoomLedger ledger = host.room.ledger();
    EXPECT_TRUE(ledger.localSends.empty());
    EXPECT_TRUE(ledger.signals.empty());
    EXPECT_TRUE(serviceTexts().empty());
}

TEST_F(RoomTest, ARequestThatDoesNotReachItsParticipantGoesUnanswered) {
    struct Case {
        const char* name;
        std::function<void(RoomConfig&)> configure;
    };
    const Case cases[] = {
        {"participants do not answer", [](RoomConfig& c) { c.answerReceipts = false; }},
        {"service road loses everything", [](RoomConfig& c) { c.service.loss = 1.0; }},
        {"service road is down", [](RoomConfig& c) { c.outages = {{0, 200}}; }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        standin_reset();
        recordedEvents().clear();
        RoomConfig config = answeringRoom();
        row.configure(config);
        Host host(config);
        host.room.start();
        if (!config.outages.empty()) {
            // The network callback shows that the outage has begun. A request sent earlier could
            // slip through before the road is down.
            ASSERT_TRUE(waitUntil([&] { return !host.network.values().empty(); }));
        }
        ASSERT_TRUE(askReceipt("r-1", "p1"));
        ASSERT_TRUE(host.room.waitDrained(kDeadlineMs));
        const RoomLedger ledger = host.room.ledger();
        // The request is recorded even though nobody answers. A first arrival of -1 means that no
        // answer came.
        ASSERT_EQ(ledger.localSends.size(), 1u);
        EXPECT_EQ(ledger.localSends[0].sends, 1);
        EXPECT_EQ(ledger.localSends[0].answersSent, 0);
        EXPECT_EQ(ledger.localSends[0].firstAnswerArrivalMs, -1);
        EXPECT_TRUE(ledger.signals.empty());
    }
}

TEST_F(RoomTest, AreaQueryRepliesAreCollectedPageByPage) {
    RoomConfig config = quickRoom();
    config.participants = 2;
    Host host(config);
    ASSERT_NO_FATAL_FAILURE(sendAndDrain(host.room, 60));
    const RoomLedger sent = host.room.ledger();
    // Taken from the eleventh signal, so that the query leaves out the start of the history.
    const int64_t startTime = sent.signals[10].t;
    std::vector<std::string> selected;
    for (const SentSignal& signal : sent.signals) {
        // The start time is included, as in the query. Choosing by time and not by index also
        // catches earlier signals that share the same t.
        if (signal.t >= startTime) {
            selected.push_back(ClassroomRoom::keyOf(signal.sender, signal.seq));
        }
    }

    const int64_t before = host.room.nowMs();
    int pages = 0;
    // Asks page after page until one comes back empty, the way a caller reads a whole area.
    for (int page = 1; !replyList(queryArea(startTime, page, 20, kLargeBuffer)).empty(); ++page) {
        ++pages;
    }
    // At least 50 of the 60 or more signals are selected, which makes three pages of 20. Two are
    // enough to show that pages are joined.
    ASSERT_GE(pages, 2);
    queryMid(1, 20, kLargeBuffer);  // not an area query: not recorded
    ASSERT_TRUE(queryArea(0, 1, 20, kLargeBuffer).answered);
    // The record is polled for instead of being expected as soon as the replies have returned.
    ASSERT_TRUE(waitUntil([&] { return host.room.ledger().areaQueries.size() == 2; }));
    ASSERT_TRUE(host.room.waitDrained(kDeadlineMs));
    const int64_t after = host.room.nowMs();

    const std::vector<standin::AreaQuery> queries = host.room.ledger().areaQueries;
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].startTime, startTime);
    // The keys of all pages stand in one record, in page order and without gaps or repeats.
    EXPECT_EQ(queries[0].keys, selected);
    EXPECT_EQ(queries[1].startTime, 0);
    // Only the first page of the second query was asked for, so its record holds 20 keys although
    // more signals match.
    ASSERT_EQ(queries[1].keys.size(), 20u);
    const SentSignal& first = sent.signals[0];
    EXPECT_EQ(queries[1].keys[0], ClassroomRoom::keyOf(first.sender, first.seq));
    // The record's time lies between the two readings of the room's clock taken around the
    // queries.
    for (const standin::AreaQuery& query : queries) {
        EXPECT_GE(query.atMs, before);
        EXPECT_LE(query.atMs, after);
    }
}

TEST_F(RoomTest, WaitDrainedIsFalseWhileACopyIsOnItsWay) {
    RoomConfig config = quickRoom();
    // One minute, far beyond the 50 ms waited below, so the copies cannot arrive in time.
    config.latencyMs = 60000;
    Host host(config);
    host.room.start();
    ASSERT_TRUE(waitUntil([&] { return host.room.progress().sent > 0; }));
    host.room.stopSending();
    EXPECT_FALSE(host.room.waitDrained(50));
    // Ends the room while copies are still on their way; it does not wait for them to arrive.
    host.room.end();
    EXPECT_GE(host.room.ledger().endedAtMs, 0);
}

// The library's side: receipt requests to p1 in a loop, from a thread of
// its own, until it is destroyed.
class SendingLibrary {
public:
    SendingLibrary()
        : thread_([this] {
              while (!stop_) {
                  // The counter makes a new id for every request (r-0, r-1 and so on), so each one
                  // gets an entry of its own in localSends.
                  askReceipt("r-" + std::to_string(sends_++), "p1");
              }
          }) {}
    ~SendingLibrary() {
        // Set before the join, because the loop ends only when it sees the flag; the other way
        // round the join would wait forever.
        stop_ = true;
        thread_.join();
    }
    // Raised while the id is being built, before the send itself, so it can be one ahead of the
    // sends completed.
    int sends() const { return sends_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sends_{0};
    // Has to stay the last member: the thread starts in the constructor and uses the flag and the
    // counter at once, so both must be initialised before it.
    std::thread thread_;
};

// The stand-in calls its observer without a lock, so a send may be reported
// while the room ends; after end() the room hears of nothing.
TEST_F(RoomTest, EndingTheRoomWhileTheLibrarySendsIsSafe) {
    // Declared before the host, so it is destroyed after it. The sends therefore go on not only
    // through end() but also while the room is destroyed.
    SendingLibrary library;
    Host host(answeringRoom());
    host.room.start();
    ASSERT_TRUE(waitUntil([&] { return host.room.progress().localSends > 10; }));
    host.room.end();
    const size_t atEnd = host.room.ledger().localSends.size();
    const int sendsAtEnd = library.sends();
    // The margin of 100 makes sure that many complete sends took place after end(), not just the
    // one that was under way.
    ASSERT_TRUE(waitUntil([&] { return library.sends() > sendsAtEnd + 100; }));
    EXPECT_EQ(host.room.ledger().localSends.size(), atEnd);
}

}  // namespace
}  // namespace standin_test
