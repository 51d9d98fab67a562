// The receive path from the two intakes to the host, through the ordering
// worker and the dispatch worker.
#include "ordering/ordering_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_budget.h"
#include "core_fixture.h"
#include "manager/signal_manager.h"
#include "ordering/budget_reports.h"
#include "ordering/gap_queries.h"
#include "ordering/gap_wait.h"
#include "platform/platform.h"
#include "signal_texts.h"

namespace kiv {
namespace {

using kivtest::parseJson;
using kivtest::receivedSignal;
using kivtest::standinCallsOf;

class ReceivePath : public kivtest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        manager.config.ownUserId.store("me");
        // No gap wait unless a test sets one: the cases below are the
        // worker's behaviour without it, which a wait of 0 keeps exactly.
        manager.ordering.gapWaitMs = 0;
        manager.startWork(false);
    }

    void TearDown() override {
        manager.stop();
        manager.ordering.gapWaitMs = kDefaultGapWaitMs;
        platform::setTestClockFrozen(false);
        platform::setTestClockOffsetMs(0);
        CoreFixture::TearDown();
    }

    void service(const std::string& sender, int seq, int64_t t = 1000) {
        manager.intake.recvSignalRoadMsg(receivedSignal(sender, seq, t).c_str());
    }
    void other(const std::string& sender, int seq, int64_t t = 1000) {
        manager.intake.recvOtherRoadMsg(receivedSignal(sender, seq, t).c_str());
    }

    // Waits until the worker has looked at everything fed so far.
    void settle() {
        ASSERT_TRUE(host.waitFor([&] { return manager.recv.size() == 0; }));
        const uint64_t polls = manager.orderingPolls();
        ASSERT_TRUE(host.waitFor([&] { return manager.orderingPolls() >= polls + 2; }));
        ASSERT_TRUE(dispatchDrained(manager));
    }

    // "sender_seq" of every signal the host received, in order.
    std::vector<std::string> delivered() {
        std::vector<std::string> keys;
        for (const auto& event : host.eventsNamed("signal_onReceiveSignalCallback")) {
            const Json::Value signal = parseJson(event.payload);
            keys.push_back(signal["suId"].asString() + "_" + std::to_string(signal["seq"].asInt()));
        }
        return keys;
    }

    // The log lines about gaps neither road filled.
    std::vector<std::string> gapLines() {
        std::vector<std::string> lines;
        for (const std::string& line : host.logMessages())
            if (line.rfind("AV road can't find msg", 0) == 0) lines.push_back(line);
        return lines;
    }

    bool logged(const std::string& message) {
        for (const std::string& line : host.logMessages())
            if (line == message) return true;
        return false;
    }

    // Holds the clock, takes the network down and waits until the worker saw it.
    void startOutage() {
        platform::setTestClockFrozen(true);
        manager.config.netWorkLive = false;
        const uint64_t polls = manager.orderingPolls();
        ASSERT_TRUE(host.waitFor([&] { return manager.orderingPolls() >= polls + 2; }));
    }

    void advanceClock(int64_t ms) {
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + ms);
    }

    void endOutage(int64_t lengthMs) {
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + lengthMs);
        manager.config.netWorkLive = true;
    }

    SignalManager& manager = SignalManager::instance();
};

using Keys = std::vector<std::string>;
using Lines = std::vector<std::string>;

size_t heldCharge(const std::vector<int>& seqs, const std::string& sender) {
    size_t bytes = 0;
    for (int seq : seqs) bytes += receivedSignal(sender, seq).size() + budget::kRecordOverheadBytes;
    return bytes;
}

// With a gap wait, a gap the other road's cache cannot fill holds its
// sender's signals back (others flow on) until the copy comes or the wait
// ends; the wait runs on the library's clock, here frozen and moved by hand.
constexpr uint32_t kTestGapWaitMs = 50;

class GapWait : public ReceivePath {
protected:
    static constexpr uint32_t kWaitMs = kTestGapWaitMs;

    void SetUp() override {
        ReceivePath::SetUp();
        manager.ordering.gapWaitMs = kWaitMs;
        platform::setTestClockFrozen(true);
    }

    // A_1 and A_3 reveal the gap at 2; A_4 and B's signals come after.
    void revealGapAt2() {
        service("A", 1);
        service("A", 3);
        service("B", 1);
        service("A", 4);
        service("B", 2);
        settle();
        EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2"}));
        EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 2u);
        EXPECT_EQ(manager.recv.heldBytes(), heldCharge({3, 4}, "A"))
            << "held signals stay charged to the held-signal budget";
    }
};

TEST_F(GapWait, ACopyThatComesBeforeTheWaitEndsFillsTheGap) {
    revealGapAt2();
    advanceClock(kWaitMs - 1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2"})) << "the wait still runs";
    other("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_2", "A_3", "A_4"}));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 0u);
    EXPECT_EQ(manager.recv.heldBytes(), 0u);
    for (const std::string& line : host.logMessages())
        EXPECT_EQ(line.find("AV road"), std::string::npos);
}

TEST_F(GapWait, WhenTheWaitEndsTheGapIsGivenUpAndTheHeldSignalsFollowInOrder) {
    revealGapAt2();
    advanceClock(kWaitMs + 1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_3", "A_4"}));
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 2 and 3"}))
        << "A_4 goes on past the gap given up, without a line of its own";
    // Too late for the wait: the copy goes on as it comes, late, and the
    // sender's next signal does not wait again for a gap given up.
    other("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_3", "A_4", "A_2"}));
    EXPECT_EQ(manager.orderingWorker.lateSignals(), 1u);
    service("A", 5);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_3", "A_4", "A_2", "A_5"}));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 0u);
}

// While the wait runs only the next number fills: taking the higher copy
// first would carry the counter past the lower one still on its way.
TEST_F(GapWait, CopiesFillInOrderWhateverOrderTheyCome) {
    service("A", 1);
    service("A", 4);
    settle();
    other("A", 3);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1"}));
    other("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3", "A_4"}));
}

// A first copy behind a gap waits for it as a service-road signal does:
// the gap is filled by either road, and its own twin is a repeat; when the
// wait, counted from its twin, ends it goes on past the gap.
TEST_F(GapWait, AFirstCopyOutOfOrderWaitsForTheGap) {
    service("A", 1);
    settle();  // the copy below reaches the worker by another queue
    other("A", 3);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1"}));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 1u);
    service("A", 2);
    service("A", 3);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3"}));
    EXPECT_TRUE(logged("SignalKey A_3 repeated,need to be removed."));
    other("A", 5);
    settle();
    service("A", 5);
    settle();
    advanceClock(kWaitMs + 1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3", "A_5"}));
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 4 and 5"}));
    EXPECT_EQ(manager.recv.heldBytes(), 0u) << "the held copy's charge went with it";
}

// A copy that came ahead of the service road (its time past the service
// road's) shows a gap the service road has not shown: the other road leaves
// out the signals addressed to others. Past its gap wait it waits on for the
// service road, which either brings the missing number, or brings its own
// twin without it, and then the copy goes past the gap.
TEST_F(GapWait, ACopyAheadOfTheServiceRoadWaitsForTheServiceRoadToShowTheGap) {
    service("A", 1, 1000);
    service("B", 1, 1000);
    settle();
    other("A", 3, 1200);
    other("B", 3, 1200);
    settle();
    advanceClock(kWaitMs + 1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1"})) << "the gap wait alone ends no wait for the service road";
    service("A", 2, 1100);
    service("A", 3, 1200);
    service("B", 3, 1200);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "A_2", "A_3", "B_3"}));
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 2 and 3"}));
    EXPECT_TRUE(logged("SignalKey A_3 repeated,need to be removed."));
}

// A service road that brings nothing within the lead is behind or down:
// the copy goes on past the gap, which is asked of the history.
TEST_F(GapWait, ACopyTheServiceRoadLeavesWaitingGoesPastTheGapAfterTheLead) {
    service("A", 1, 1000);
    settle();
    other("A", 3, 1200);
    standin_addHistory(receivedSignal("A", 2, 1100).c_str(), 1100);
    settle();
    advanceClock(OrderingWorker::kCopyLeadMs - 1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1"}));
    advanceClock(1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3"}));
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 2 and 3"}));
    advanceClock(GapQueries::kSettleMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 3; }));
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3", "A_2"}));
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 1u);
}

// The service road's own copy that comes late fills the gap too, and goes
// before the higher numbers held, whatever came after them.
TEST_F(GapWait, ALateServiceCopyFillsTheGapInOrder) {
    revealGapAt2();
    service("A", 6);
    service("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_2", "A_3", "A_4"}));
    service("A", 5);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_2", "A_3", "A_4", "A_5", "A_6"}));
}

// A repeat that comes while its sender is held is handed on at once (and
// dropped as a repeat), not held: the late copy goes before the first
// higher number, and A_6 then waits for 5 alone.
TEST_F(GapWait, ARepeatWhileHeldGoesAtOnceAndALateCopyFindsItsPlace) {
    revealGapAt2();
    service("A", 1);
    service("A", 6);
    service("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_2", "A_3", "A_4"}));
    EXPECT_TRUE(logged("SignalKey A_1 repeated,need to be removed."));
    advanceClock(kWaitMs + 1);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_2", "A_3", "A_4", "A_6"}));
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 5 and 6"}));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 0u);
}

// An older number that comes while its sender is held (A_4, never seen,
// below the counter) goes at once, in its arrival order; parked behind the
// held signals it would reach the host after the higher numbers of the
// gap's late copy that came after it.
TEST_F(GapWait, AnOlderNumberWhileHeldGoesAtOnce) {
    service("A", 5);
    service("A", 7);
    settle();
    service("A", 4);
    settle();
    service("A", 6);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_5", "A_4", "A_6", "A_7"}));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 0u);
}

// A repeat moves the counter back; the numbers after it were all handed on
// already, so the next signal is in order and waits for nothing.
TEST_F(GapWait, NumbersHandedOnAlreadyAreNoGapAfterTheCounterWentBack) {
    for (int seq : {1, 2, 3, 4, 5, 2, 6}) service("A", seq);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3", "A_4", "A_5", "A_6"}));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 0u);
    EXPECT_TRUE(gapLines().empty());
}

// Each held signal waits from when it came: a second gap behind the first
// gets a wait of its own, not what is left of the first one's.
TEST_F(GapWait, EachRevealingSignalWaitsFromItsOwnArrival) {
    service("A", 1);
    service("A", 3);
    settle();
    advanceClock(kWaitMs - 10);
    service("A", 5, 1000 + kWaitMs - 10);
    settle();
    advanceClock(11);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3"}));
    other("A", 4);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3", "A_4", "A_5"}));
}

// A revealing signal that came late shows that the missing one's copy had
// as long to come: its wait is shorter by how far its "t" is behind the
// service road's time, past what a poll's spread explains, on either road;
// a "t" ahead of it takes nothing off.
TEST_F(GapWait, ARevealingSignalThatCameLateWaitsThatMuchLess) {
    const int64_t wait = kWaitMs;
    const int64_t poll = OrderingWorker::kPollMs;
    const struct {
        const char* sender;
        bool serviceRoad;
        int64_t behindMs;
        int64_t waitMs;
    } cases[] = {
        {"onTime", true, 0, wait},
        {"withinAPoll", true, poll, wait},
        {"lateOnService", true, poll + 30, wait - 30},
        {"lateOnOther", false, poll + 30, wait - 30},
        {"veryLate", true, 500, 0},
        {"ahead", false, -100, OrderingWorker::kCopyLeadMs},  // waits for the service road
    };
    const int64_t serviceTime = 5000;
    for (const auto& c : cases) service(c.sender, 1, serviceTime - 1000);
    service("Z", 1, serviceTime);
    // Taken in first: the other road's copies below reach the worker by
    // another queue, which a cycle may look at before this one.
    settle();
    for (const auto& c : cases) {
        if (c.serviceRoad)
            service(c.sender, 3, serviceTime - c.behindMs);
        else
            other(c.sender, 3, serviceTime - c.behindMs);
    }
    settle();
    int64_t elapsed = 0;
    for (const int64_t step : {int64_t{0}, wait - 31, wait - 30, wait - 1, wait}) {
        advanceClock(step - elapsed);
        elapsed = step;
        settle();
        const Keys keys = delivered();
        for (const auto& c : cases) {
            const bool given = std::find(keys.begin(), keys.end(), std::string(c.sender) + "_3") !=
                               keys.end();
            EXPECT_EQ(given, elapsed >= c.waitMs) << c.sender << " after " << elapsed << " ms";
        }
    }
}

// A host handler that the ordering worker runs and that takes longer than
// the gap wait, while the missing signal comes on the service road.
void KIV_CALL stallInStartClass(const char* name, const char* payload, int zero1, int zero2) {
    kivtest::RecordingHost::instance().notify(name, payload, zero1, zero2);
    if (std::string(name) != "signal_remoteStartClassCallback") return;
    platform::setTestClockOffsetMs(platform::testClockOffsetMs() + 2 * kTestGapWaitMs);
    SignalManager::instance().intake.recvSignalRoadMsg(receivedSignal("A", 2).c_str());
}

// A cycle that runs past a wait's end (a handler that blocks, or a worker
// not given the CPU) does not give up the gap that a signal which came
// meanwhile fills: the wait is judged as of when the intake was taken.
TEST_F(GapWait, ACycleThatRanLongGivesUpNoGapWhatCameMeanwhileFills) {
    service("A", 1);
    service("A", 3);
    settle();
    HostCallbacks::instance().notifyCallback.store(&stallInStartClass);
    manager.intake.recvSignalRoadMsg(R"({"ruIds":[],"suId":"B","seq":1,"t":1000,"stype":5001})");
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 3; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3"}));
    EXPECT_TRUE(gapLines().empty());
    EXPECT_EQ(manager.orderingWorker.lateSignals(), 0u);
}

TEST_F(GapWait, AnOutageEndsEveryWaitAtOnce) {
    revealGapAt2();
    service("C", 1);
    service("C", 3);
    settle();
    startOutage();
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 7; }));
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "C_1", "A_3", "A_4", "C_3"}));
    EXPECT_TRUE(logged("AV road can't find msg,seq is between 2 and 3"));
    EXPECT_EQ(manager.orderingWorker.heldBackSignals(), 0u);
    endOutage(1000);
}

TEST(GapWaitSetting, TheEnvironmentSetsAWholeNumberOfMillisecondsUpToTheLimit) {
    const struct {
        const char* text;
        uint32_t wait;
    } cases[] = {
        {nullptr, kDefaultGapWaitMs}, {"", kDefaultGapWaitMs},   {"0", 0},
        {"200", 200},                 {"1000", kMaxGapWaitMs},  {"1001", kDefaultGapWaitMs},
        {"-5", kDefaultGapWaitMs},    {"20ms", kDefaultGapWaitMs}, {" 20", kDefaultGapWaitMs},
        {"99999999999999999999", kDefaultGapWaitMs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gapWaitFromText(c.text), c.wait) << (c.text ? c.text : "(unset)");
}

TEST_F(ReceivePath, GapIsFilledFromTheOtherRoadInOrder) {
    for (int seq : {5, 6}) service("A", seq);
    settle();
    other("A", 7);
    service("A", 8);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_5", "A_6", "A_7", "A_8"}));
    manager.stop();
    EXPECT_EQ(manager.ordering.lastSeqMap.at("A"), 8);
}

// An intake longer than a dispatch batch, held back by a short outage so
// that one cycle orders all of it, with a gap filled in the middle.
TEST_F(ReceivePath, ALongIntakeReachesTheHostWholeAndInOrder) {
    startOutage();
    Keys expected;
    for (int seq = 1; seq <= 150; ++seq) {
        expected.push_back("A_" + std::to_string(seq));
        if (seq != 100) service("A", seq);
    }
    other("A", 100);
    endOutage(OrderingWorker::kCopyLeadMs / 2);  // A_100 goes with the others, not on its lead
    settle();
    EXPECT_EQ(delivered(), expected);
}

// A gap given up is logged once; the signals that go on past it later
// (the counter stays below it) are summed in one line once they stop
// coming for a while, and a new gap further on gets its own line.
TEST_F(ReceivePath, GapTheOtherRoadCannotFillIsLoggedOnceAndSkipped) {
    for (int seq : {5, 6, 8, 9, 10}) service("A", seq);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_5", "A_6", "A_8", "A_9", "A_10"}));
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 7 and 8"}));
    service("A", 12);
    settle();
    EXPECT_EQ(gapLines(), (Lines{"AV road can't find msg,seq is between 7 and 8",
                                 "AV road can't find msg,seq is between 11 and 12"}));
    advanceClock(kBudgetBurstQuietMs);
    const std::string summary = "AV road can't find msg,still: 2 later signals went on past gaps logged before.";
    ASSERT_TRUE(host.waitForLog(summary));
    service("A", 13);
    settle();
    EXPECT_EQ(gapLines().size(), 3u) << "the summary, and no line for A_13 yet";
    manager.stop();
    EXPECT_EQ(manager.ordering.lastSeqMap.at("A"), 6);
}

TEST_F(ReceivePath, TheFirstSignalOfASenderIsInOrderWhateverItsNumber) {
    service("B", 100);
    service("C", -4);
    settle();
    EXPECT_EQ(delivered(), (Keys{"B_100", "C_-4"}));
    for (const std::string& line : host.logMessages()) EXPECT_EQ(line.find("AV road"), std::string::npos);
}

// Numbers compare as 32-bit serial numbers: INT32_MAX is followed by
// INT32_MIN, and a jump of more than 2^31 - 1 forward is a step back.
TEST_F(ReceivePath, SequenceNumbersWrapAsSerialNumbers) {
    // Each step: the road (true: the service's) and the number, fed one at
    // a time in this order.
    using Steps = std::vector<std::pair<bool, int32_t>>;
    const struct {
        const char* sender;
        Steps steps;
        Keys delivered;
    } cases[] = {
        {"Z", {{true, INT32_MAX}, {false, INT32_MIN}, {true, INT32_MIN + 1}},
         {"Z_2147483647", "Z_-2147483648", "Z_-2147483647"}},
        {"Y", {{true, INT32_MAX - 1}, {false, INT32_MAX}, {false, INT32_MIN}, {true, INT32_MIN + 1}},
         {"Y_2147483646", "Y_2147483647", "Y_-2147483648", "Y_-2147483647"}},
        {"R", {{true, -5}, {true, INT32_MAX}}, {"R_-5", "R_2147483647"}},
    };
    for (const auto& c : cases) {
        host.clear();
        for (const auto& step : c.steps) {
            if (step.first) service(c.sender, step.second);
            else other(c.sender, step.second);
            settle();
        }
        EXPECT_EQ(delivered(), c.delivered) << c.sender;
        for (const std::string& line : host.logMessages())
            EXPECT_EQ(line.find("AV road"), std::string::npos) << c.sender << ": " << line;
    }
}

TEST_F(ReceivePath, RepeatsAreDroppedWithinTheWindowAndPassAfterIt) {
    platform::setTestClockFrozen(true);
    service("A", 1);
    service("A", 1);
    service("A", 2);
    settle();
    other("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    EXPECT_TRUE(logged("SignalKey A_1 repeated,need to be removed."));
    platform::setTestClockOffsetMs(30000);
    service("A", 2);
    settle();
    EXPECT_EQ(delivered().size(), 2u) << "30000 ms old is still inside the window";
    platform::setTestClockOffsetMs(30001);
    service("A", 2);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_2"}));
}

// The duplicate window measures a duration on the library's tick count:
// the wall clock set back or forward by an hour (a time sync, the end of
// daylight saving time) lets no repeat through and forgets no live key
// early, here in a window whose budget holds exactly the keys fed.
class WallClockStep : public kivtest::CoreFixture {
protected:
    void TearDown() override {
        platform::setTestWallClockStepMs(0);
        CoreFixture::TearDown();
    }
};

TEST_F(WallClockStep, NoRepeatPassesAndNoLiveKeyIsForgottenEarly) {
    constexpr int64_t kHourMs = 3600 * 1000;
    constexpr int kKeys = 20;
    SignalManager& manager = SignalManager::instance();
    for (const int64_t stepMs : {-kHourMs, kHourMs}) {
        SCOPED_TRACE(stepMs);
        host.clear();
        platform::setTestWallClockStepMs(0);
        const size_t handedOnBefore = manager.dispatch.size();
        OrderingState ordering(kKeys * KeyWindow::chargeOf("s_1"));
        const std::atomic<bool> running{true};
        OrderingWorker worker(running, manager.config, manager.recv, ordering, manager.dispatch,
                              manager.processor, manager.history);
        const auto feed = [&](int from, int to) {
            for (int seq = from; seq <= to; ++seq)
                manager.intake.recvSignalRoadMsg(receivedSignal("s", seq).c_str());
        };
        feed(1, kKeys / 2);
        worker.runCycle();
        platform::setTestWallClockStepMs(stepMs);
        feed(kKeys / 2 + 1, kKeys);
        worker.runCycle();
        feed(1, kKeys);
        worker.runCycle();
        EXPECT_EQ(ordering.recvKeyMap.size(), static_cast<size_t>(kKeys));
        size_t repeats = 0;
        for (const std::string& line : host.logMessages())
            repeats += line.find(" repeated,need to be removed.") != std::string::npos;
        EXPECT_EQ(repeats, static_cast<size_t>(kKeys));
        EXPECT_EQ(manager.dispatch.size() - handedOnBefore, static_cast<size_t>(kKeys))
            << "each key handed on once";
    }
}

TEST_F(ReceivePath, AnOlderNumberMovesTheCounterBack) {
    service("A", 10);
    service("A", 3);
    service("A", 3);
    service("A", 11);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_10", "A_3", "A_11"}));
    EXPECT_TRUE(logged("SignalKey A_3 repeated,need to be removed."));
    EXPECT_TRUE(logged("AV road can't find msg,seq is between 4 and 11"));
}

TEST_F(ReceivePath, KeysWithoutTwoPiecesAreOnlyDeduplicated) {
    for (int i = 0; i < 2; ++i) {
        manager.intake.recvSignalRoadMsg(receivedSignal("a_b", 5).c_str());
        manager.intake.recvSignalRoadMsg("not json");
    }
    settle();
    EXPECT_EQ(delivered(), (Keys{"a_b_5"}));
    EXPECT_TRUE(logged("SignalKey a_b_5 repeated,need to be removed."));
    EXPECT_TRUE(logged("onReceiveSignalCallback: jsonString is not valid."));
    EXPECT_TRUE(logged("SignalKey  repeated,need to be removed."));
    manager.stop();
    EXPECT_EQ(manager.ordering.lastSeqMap.count("a"), 0u);
}

TEST_F(ReceivePath, ConsumedSignalsNeverReachTheHostAsCustomSignals) {
    manager.intake.recvSignalRoadMsg(R"({"ruIds":[],"suId":"A","seq":1,"t":5,"stype":5001})");
    manager.intake.recvSignalRoadMsg(R"({"ruIds":["you"],"suId":"A","seq":2,"t":5})");
    service("A", 3);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_3"}));
    EXPECT_EQ(host.eventsNamed("signal_remoteStartClassCallback").size(), 1u);
}

// A host handler that blocks until the plain signal accepted before its own
// reaches the host, or a deadline passes.
std::atomic<bool> plainArrivedWhileBlocked{false};
void KIV_CALL blockInStartClass(const char* name, const char* payload, int zero1, int zero2) {
    kivtest::RecordingHost& host = kivtest::RecordingHost::instance();
    host.notify(name, payload, zero1, zero2);
    if (std::string(name) != "signal_remoteStartClassCallback") return;
    plainArrivedWhileBlocked = host.waitFor(
        [&] { return !host.eventsNamed("signal_onReceiveSignalCallback").empty(); },
        std::chrono::seconds(5));
}

TEST_F(ReceivePath, ABlockedHandlerHoldsBackNoSignalAcceptedBeforeIt) {
    HostCallbacks::instance().notifyCallback.store(&blockInStartClass);
    startOutage();  // so that one cycle takes all three
    service("A", 2);
    manager.intake.recvSignalRoadMsg(R"({"ruIds":[],"suId":"A","seq":3,"t":5,"stype":5001})");
    service("A", 4);
    endOutage(1000);
    settle();
    EXPECT_TRUE(plainArrivedWhileBlocked.load());
    EXPECT_EQ(delivered(), (Keys{"A_2", "A_4"}));
}

// However short the outage, what the service road missed meanwhile comes
// from the history, from the last signal time before the outage on; the
// service road's signals wait for it, and only a long outage waits for the
// service to settle.
TEST_F(ReceivePath, ShortOutageRecoversFromTheHistory) {
    service("A", 1, 1000);
    settle();
    startOutage();
    service("A", 2, 1001);
    standin_addHistory(receivedSignal("A", 2, 1001).c_str(), 1001);
    standin_addHistory(receivedSignal("A", 3, 1002).c_str(), 1002);  // lost on both roads
    const uint64_t polls = manager.orderingPolls();
    ASSERT_TRUE(host.waitFor([&] { return manager.orderingPolls() >= polls + 3; }));
    EXPECT_EQ(delivered(), (Keys{"A_1"})) << "the service road's signals wait for the recovery";
    endOutage(3000);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 3; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3"}));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["args"][0]["startTime"].asInt64(), 1000);
    EXPECT_TRUE(logged("network back after 3000 ms,now do query area msg."));
    EXPECT_FALSE(logged("duringTime larger than 10s,now do query area msg."));
}

// The outage is a duration on the window's clock: the wall clock set back
// an hour meanwhile (a time sync) neither shortens it nor lets the repeats
// its query brings back through.
TEST_F(ReceivePath, AWallClockStepDuringAnOutageLeavesItsLength) {
    service("A", 1, 1000);
    settle();
    startOutage();
    platform::setTestWallClockStepMs(-3600 * 1000);
    standin_addHistory(receivedSignal("A", 1, 1000).c_str(), 1000);
    standin_addHistory(receivedSignal("A", 2, 1001).c_str(), 1001);
    endOutage(3000);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 2; }));
    settle();
    platform::setTestWallClockStepMs(0);
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    EXPECT_TRUE(logged("network back after 3000 ms,now do query area msg."));
    EXPECT_TRUE(logged("SignalKey A_1 repeated,need to be removed."));
}

// While the service road is down the room goes on over the other road: a
// copy next in its sender's order is handed on at once, one behind a gap
// waits; afterwards the history fills the gap and the repeats are dropped.
TEST_F(ReceivePath, TheOtherRoadGoesOnDuringAnOutageAndTheHistoryFillsWhatItMissed) {
    service("A", 1, 1000);
    settle();
    startOutage();
    other("A", 2);
    other("A", 4);  // A_3 is on neither road
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 2; }));
    const uint64_t polls = manager.orderingPolls();
    ASSERT_TRUE(host.waitFor([&] { return manager.orderingPolls() >= polls + 3; }));
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    for (int seq = 2; seq <= 4; ++seq)
        standin_addHistory(receivedSignal("A", seq, 1000 + seq).c_str(), 1000 + seq);
    // Shorter than the lead of a copy behind a gap: the clock moves before
    // the worker sees the network back, and a longer outage would let A_4
    // go on in that poll, before the history brings A_3.
    endOutage(OrderingWorker::kCopyLeadMs / 2);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 4; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3", "A_4"}));
    EXPECT_TRUE(logged("SignalKey A_2 repeated,need to be removed."));
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling")[0]["args"][0]["startTime"].asInt64(),
              1000)
        << "from before the copies handed on during the outage";
}

// A gap given up as an outage begins is asked for with the outage's area
// query: after a long outage a gap query would not reach back to it.
TEST_F(ReceivePath, AGapGivenUpAsAnOutageBeginsIsAskedForWithTheOutage) {
    platform::setTestClockFrozen(true);  // no gap query is due before the outage
    service("A", 1, 1000);
    service("A", 2, 1500);
    service("A", 4, 2000);  // 3 is on neither road
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_4"}));
    standin_addHistory(receivedSignal("A", 3, 1600).c_str(), 1600);
    startOutage();
    endOutage(40000);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 4; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_4", "A_3"}));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_GE(queries.size(), 1u);
    EXPECT_LE(queries[0]["args"][0]["startTime"].asInt64(), 1600) << "the outage's own query";
}

// Whichever road brings a signal first, that copy goes on as it comes (the
// clock does not move here); the later one is a repeat, and the receipt it
// asks for is answered once.
TEST_F(ReceivePath, TheFirstCopyGoesOnAsItComesAndItsTwinIsARepeat) {
    platform::setTestClockFrozen(true);
    const std::string asksReceipt =
        R"({"ruIds":[],"stype":1,"suId":"A","seq":2,"t":1000,"actns":[{"kivReceiptId":"R2"}]})";
    service("A", 1);
    settle();
    manager.intake.recvOtherRoadMsg(asksReceipt.c_str());
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    manager.intake.recvSignalRoadMsg(asksReceipt.c_str());
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    EXPECT_TRUE(logged("SignalKey A_2 repeated,need to be removed."));
    const auto sends = standinCallsOf("Signal_SendCustomSignal");
    ASSERT_EQ(sends.size(), 1u) << "one answer to the receipt";
    EXPECT_NE(sends[0]["args"][1].asString().find("5012"), std::string::npos);
}

// A broker that held a send through a split stores it late and pushes it
// then, long after its other-road copy went on: past the duplicate window,
// the twin is still a repeat. A signal of the same key with other actions
// is another one (its sender began its numbers again) and goes on.
TEST_F(ReceivePath, AServiceTwinLaterThanTheWindowOfACopyHandedOnIsARepeat) {
    const auto withActions = [](int seq, int64_t t, const std::string& text) {
        return receivedSignal("A", seq, t, R"(,"actns":[{"text":")" + text + R"("}])");
    };
    platform::setTestClockFrozen(true);
    service("A", 1);
    manager.intake.recvOtherRoadMsg(withActions(2, 1100, "stroke").c_str());
    manager.intake.recvOtherRoadMsg(withActions(3, 1200, "page").c_str());
    settle();
    advanceClock(OrderingWorker::kCopyLeadMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 3; }));
    advanceClock(OrderingWorker::kDuplicateWindowMs + 5000);
    settle();
    manager.intake.recvSignalRoadMsg(withActions(2, 38000, "stroke").c_str());
    manager.intake.recvSignalRoadMsg(withActions(3, 38000, "a new lesson").c_str());
    service("A", 4, 38001);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3", "A_3", "A_4"}));
    EXPECT_TRUE(logged("SignalKey A_2 repeated,need to be removed."));
    EXPECT_TRUE(gapLines().empty()) << "the twin left the sender's order where it was";

    // Kept for its time, and no longer.
    manager.intake.recvOtherRoadMsg(withActions(5, 1300, "chat").c_str());
    advanceClock(OrderingWorker::kCopyLeadMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 6; }));
    advanceClock(CopiesAhead::kKeepMs + 1);
    settle();
    manager.intake.recvSignalRoadMsg(withActions(5, 150000, "chat").c_str());
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 7; }));
}

// Gaps that neither road fills are asked of the history once they settled:
// several senders' gaps in one query, at most one query each interval, and
// what it finds is handed on late, once, and counted.
TEST_F(ReceivePath, GapsTheServiceHoldsAreAskedForCoalescedAndDeliveredLateOnce) {
    platform::setTestClockFrozen(true);
    for (const char* sender : {"A", "B"}) {
        service(sender, 1, 1000);
        service(sender, 3, 1002);  // 2 is on neither road
        standin_addHistory(receivedSignal(sender, 2, 1001).c_str(), 1001);
    }
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3", "B_1", "B_3"}));
    advanceClock(GapQueries::kSettleMs - 1);
    settle();
    EXPECT_TRUE(standinCallsOf("Signal_RangeQuerySignalling").empty()) << "not settled yet";
    advanceClock(1);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 6; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3", "B_1", "B_3", "A_2", "B_2"}));
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 1u) << "one query for both";
    EXPECT_EQ(manager.orderingWorker.lateSignals(), 2u);
    EXPECT_TRUE(logged("SignalKey A_2 recovered after later numbers of its sender, handed on late."));

    // A new gap right after: asked for only once the interval has passed.
    service("C", 1, 1003);
    service("C", 3, 1005);
    standin_addHistory(receivedSignal("C", 2, 1004).c_str(), 1004);
    settle();
    advanceClock(GapQueries::kSettleMs);
    settle();
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 1u);
    advanceClock(GapQueries::kIntervalMs - GapQueries::kSettleMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 9; }));
    settle();
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 2u);
    EXPECT_EQ(delivered().back(), "C_2");
    EXPECT_EQ(manager.orderingWorker.lateSignals(), 3u);
    advanceClock(10 * GapQueries::kIntervalMs);
    settle();
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 2u) << "nothing left to ask";
}

// A sender's last signals lost on both roads show in no later number of its
// own: once the sender falls quiet, the history is asked from its last
// signal time on, once, whatever other senders go on sending.
TEST_F(ReceivePath, ASendersLastSignalLostOnBothRoadsIsAskedForOnceItFallsQuiet) {
    platform::setTestClockFrozen(true);
    service("A", 1, 1000);
    standin_addHistory(receivedSignal("A", 2, 1001).c_str(), 1001);  // on neither road
    service("B", 1, 1000);
    settle();
    advanceClock(GapQueries::kQuietMs - 1);
    service("B", 2, 1000 + GapQueries::kQuietMs);
    settle();
    EXPECT_TRUE(standinCallsOf("Signal_RangeQuerySignalling").empty()) << "not quiet yet";
    advanceClock(1 + GapQueries::kQuietLookMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 4; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1", "B_2", "A_2"}));
    auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_LE(queries[0]["args"][0]["startTime"].asInt64(), 1000);

    // B goes on, a signal a second: heard from, it is not asked for.
    for (int seq = 3; seq <= 12; ++seq) {
        advanceClock(1000);
        service("B", seq, 1000 + GapQueries::kQuietMs + 1000 * (seq - 2));
        settle();
    }
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 1u) << "nobody new fell quiet";
    // Then B falls quiet: one query for its last signals, and no more.
    advanceClock(GapQueries::kQuietMs + GapQueries::kQuietLookMs);
    ASSERT_TRUE(host.waitFor([&] { return standinCallsOf("Signal_RangeQuerySignalling").size() == 2; }));
    advanceClock(10 * GapQueries::kIntervalMs);
    settle();
    EXPECT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 2u) << "nothing heard since";
    EXPECT_EQ(delivered().size(), 14u);
}

// A sender's first signals lost on both roads show in no later number of
// its own either: a sender first heard from with a number above 1 has what
// it sent before, since the worker started, asked of the history once.
TEST_F(ReceivePath, ASendersFirstSignalLostOnBothRoadsIsAskedFor) {
    platform::setTestClockFrozen(true);
    settle();            // the worker has started
    advanceClock(5000);  // and run a while
    standin_addHistory(receivedSignal("B", 1, 1000).c_str(), 1000);  // on neither road
    service("A", 1, 4000);
    service("B", 2, 5000);
    service("B", 3, 5100);
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_2", "B_3"}));
    advanceClock(GapQueries::kSettleMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 4; }));
    settle();
    EXPECT_EQ(delivered().back(), "B_1");
    EXPECT_EQ(manager.orderingWorker.lateSignals(), 1u);
    ASSERT_EQ(standinCallsOf("Signal_RangeQuerySignalling").size(), 1u);
    // Later queries (the quiet senders') do not ask for the range again.
    advanceClock(10 * GapQueries::kIntervalMs);
    settle();
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    for (size_t i = 1; i < queries.size(); ++i)
        EXPECT_GT(queries[i]["args"][0]["startTime"].asInt64(), 1000);
    EXPECT_EQ(delivered().size(), 4u);
}

// A signal time is whatever the network sent, up to 2^63 - 1: the service's
// time now and the query's margins stay at that end instead of wrapping.
TEST_F(ReceivePath, TheLargestSignalTimeStillAsksForALostLastSignal) {
    platform::setTestClockFrozen(true);
    const int64_t largest = INT64_MAX;
    service("A", 1, largest);
    standin_addHistory(receivedSignal("A", 2, largest).c_str(), largest);  // on neither road
    settle();
    advanceClock(GapQueries::kQuietMs + GapQueries::kQuietLookMs);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 2; }));
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_GT(queries[0]["args"][0]["startTime"].asInt64(), largest - 2 * GapQueries::kQuietMs);
}

// The service road brings none of A's signals while the other road brings
// them first (a broker cut from the others; the host is told of nothing):
// once it brings A's again, the history is asked from before the silence,
// and what neither road brought goes on late, once.
TEST_F(ReceivePath, ASilentServiceRoadIsRecoveredFromTheHistoryWhenItComesBack) {
    platform::setTestClockFrozen(true);
    service("A", 1, 5000);
    settle();
    for (int seq = 2; seq <= 7; ++seq)
        standin_addHistory(receivedSignal("A", seq, 5000 + seq).c_str(), 5000 + seq);
    for (int seq : {2, 3, 4, 6}) {  // A_5 is on neither road
        if (seq != 2) advanceClock(ServiceRoadSilence::kSilentMs / 3);
        other("A", seq);
        settle();
    }
    EXPECT_TRUE(logged("The service road brought none of A's signals while the other road "
                       "brought 4 of them first: taken as down until it brings them again."));
    EXPECT_TRUE(standinCallsOf("Signal_RangeQuerySignalling").empty());
    service("A", 7, 5007);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 7; }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2", "A_3", "A_4", "A_6", "A_7", "A_5"}));
    EXPECT_EQ(manager.orderingWorker.lateSignals(), 1u);
    EXPECT_TRUE(logged("service road back after its silence,now do query area msg."));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["args"][0]["startTime"].asInt64(), 5000 - ServiceRoadSilence::kMarginMs)
        << "from the service road's time when it last brought one of A's";
}

// A gap query made after the room fell quiet: the last signal time stands
// still, the window's clock runs on. The query must reach no further back
// than what the window still knows, or it hands on again what it forgot.
TEST_F(ReceivePath, AGapAskedForWhenTheRoomFellQuietRepeatsNothingTheWindowForgot) {
    platform::setTestClockFrozen(true);
    service("A", 1, 1000);
    service("A", 3, 1002);
    for (int seq : {1, 2, 3})
        standin_addHistory(receivedSignal("A", seq, 1000 + seq - 1).c_str(), 1000 + seq - 1);
    settle();
    const int64_t quietMs = OrderingWorker::kDuplicateWindowMs + 5000;
    advanceClock(quietMs);
    ASSERT_TRUE(host.waitFor([&] { return !standinCallsOf("Signal_RangeQuerySignalling").empty(); }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3"}));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    EXPECT_GE(queries[0]["args"][0]["startTime"].asInt64(),
              1002 + quietMs - OrderingWorker::kGapLookbackLimitMs);
}

TEST_F(ReceivePath, LongOutageReplacesTheQueueByTheAreaQuery) {
    manager.serverTime.raise(777);
    startOutage();
    service("A", 1);
    service("A", 2);
    standin_addHistory(receivedSignal("A", 1).c_str(), 777);  // stored at or after the start
    standin_addHistory(receivedSignal("A", 3).c_str(), 900);
    endOutage(12000);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 3; }));
    settle();
    // The result first, then what was held back and the result lacked.
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_3", "A_2"}));
    EXPECT_TRUE(logged("duringTime larger than 10s,now do query area msg."));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["args"][0]["startTime"].asInt64(), 777);
}

// The area query starts at the last signal time itself, so its result
// holds again the signal handed on with that time before the outage; an
// outage longer than the duplicate window must not let it through twice.
TEST_F(ReceivePath, AnOutageLongerThanTheWindowHandsNoSignalOnTwice) {
    service("A", 1);  // its time, 1000, becomes the last signal time
    settle();
    startOutage();
    standin_addHistory(receivedSignal("A", 1, 1000).c_str(), 1000);
    standin_addHistory(receivedSignal("A", 2, 1001).c_str(), 1001);
    endOutage(60000);
    ASSERT_TRUE(host.waitFor([&] { return logged("getAreaMsg:::Playback size is 1"); }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    EXPECT_TRUE(logged("SignalKey A_1 repeated,need to be removed."));
    const auto queries = standinCallsOf("Signal_RangeQuerySignalling");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["args"][0]["startTime"].asInt64(), 1000);
}

// A signal with a receipt id reaches the host before the outage; its
// sender resends it (a new number, the same id) while we are cut off, and
// the area query brings the resend back. The id must still be known
// however long the outage was, as the window's keys are.
TEST_F(ReceivePath, AResendBroughtBackAfterAnOutageLongerThanTheIdsLifeIsNotDeliveredAgain) {
    const auto withReceipt = [](int seq) {
        return R"({"ruIds":[],"stype":1,"suId":"B","seq":)" + std::to_string(seq) +
               R"(,"t":1000,"actns":[{"kivReceiptId":"R1"}]})";
    };
    service("A", 1);
    manager.intake.recvSignalRoadMsg(withReceipt(1).c_str());
    settle();
    startOutage();
    standin_addHistory(withReceipt(2).c_str(), 1000);
    advanceClock(45000);
    // The purge worker runs on while the network is down.
    const uint64_t purges = manager.receiptManager.purgePasses();
    ASSERT_TRUE(host.waitFor([&] { return manager.receiptManager.purgePasses() >= purges + 2; }));
    endOutage(0);
    ASSERT_TRUE(host.waitFor([&] { return logged("getAreaMsg:::Playback size is 1"); }));
    settle();
    EXPECT_EQ(delivered(), (Keys{"A_1", "B_1"}));
    EXPECT_EQ(manager.receiptManager.receivedCount(), 1u);
}

TEST_F(ReceivePath, FailedAreaQueryKeepsTheSignalsItWasToReplace) {
    standin_pushQueryReply("area", false, 0, nullptr, true);
    startOutage();
    service("A", 1);
    service("A", 2);
    endOutage(10000);
    ASSERT_TRUE(host.waitFor([&] { return delivered().size() == 2; }));
    EXPECT_EQ(delivered(), (Keys{"A_1", "A_2"}));
    EXPECT_EQ(host.eventsNamed("checkAreaMsgCallback").size(), 1u);
}

}  // namespace
}  // namespace kiv
