// Lifecycle of the manager and its two workers.
#include "manager/signal_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/platform.h"

namespace kiv {
namespace {

// Sets only the key and the type; everything else keeps what SignalMsg's constructor gives it.
SignalMsgPtr record(const std::string& key) {
    SignalMsgPtr msg(new SignalMsg());
    msg->signalKey = key;
    msg->msgType = "custom";
    return msg;
}

class SignalManagerTest : public kivtest::CoreFixture {
protected:
    // The manager is a singleton that outlives the test, so its workers must end before the
    // fixture is torn down. Several tests have already called stop() by then, so it has to bear
    // being repeated.
    void TearDown() override {
        manager.stop();
        CoreFixture::TearDown();
    }
    SignalManager& manager = SignalManager::instance();
};

TEST_F(SignalManagerTest, StopWithNothingRunningEmptiesTheQueuesAndLogs) {
    // No worker is running, so both records stay queued until stop() itself removes them.
    manager.recv.append(record("u1_1"));
    manager.dispatch.append(record("u1_2"));
    EXPECT_EQ(manager.stop(), 0);
    EXPECT_EQ(manager.recv.size(), 0u);
    EXPECT_EQ(manager.dispatch.size(), 0u);
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"SignalManager::stop end."});
}

TEST_F(SignalManagerTest, StartWorkStopsFirstThenStartsAndLogs) {
    EXPECT_EQ(manager.startWork(false), 0);
    EXPECT_EQ(manager.startWork(false), 0);
    // startWork() stops first even when nothing runs, so the very first call logs a stop line too
    // and two calls give two pairs.
    EXPECT_EQ(host.logMessages(),
              (std::vector<std::string>{"SignalManager::stop end.", "SignalManager::start.",
                                        "SignalManager::stop end.", "SignalManager::start."}));
}

TEST_F(SignalManagerTest, RestartDiscardsQueuedRecordsButKeepsOrderingState) {
    // The maps may be written directly here only because no ordering worker is running yet.
    manager.ordering.lastSeqMap.set("u1", 4);
    const int64_t seen = platform::localTimeMs();
    manager.ordering.rememberKey("u1_4", seen);
    // Queued before the start, so the stop inside startWork() discards it before a worker could
    // order it; u1_5 must therefore be missing from recvKeyMap.
    manager.recv.append(record("u1_5"));
    manager.startWork(false);
    manager.stop();
    EXPECT_EQ(manager.recv.size(), 0u);
    EXPECT_EQ(manager.ordering.recvKeyMap.count("u1_5"), 0u) << "discarded, never ordered";
    manager.startWork(false);
    manager.stop();  // the ordering worker owns the maps while it runs
    EXPECT_EQ(manager.ordering.lastSeqMap.at("u1"), 4);
    EXPECT_EQ(manager.ordering.recvKeyMap.at("u1_4"), seen);
}

TEST_F(SignalManagerTest, DispatchWorkerDrainsRecordsAppendedWhileItRuns) {
    manager.startWork(false);
    // Several records may be taken in one pass, which leaves more releases than records; the
    // worker has to cope with waking to an empty queue.
    for (int i = 1; i <= 5; ++i) manager.dispatch.append(record("u1_" + std::to_string(i)));
    EXPECT_TRUE(host.waitFor([&] { return manager.dispatch.size() == 0; }));
    // The left-over releases are used up and the worker sleeps again; a
    // later record still wakes it.
    manager.dispatch.append(record("u1_6"));
    EXPECT_TRUE(host.waitFor([&] { return manager.dispatch.size() == 0; }));
}

TEST_F(SignalManagerTest, StopWakesASleepingDispatchWorker) {
    manager.startWork(false);
    EXPECT_TRUE(host.waitForLog("SignalManager::start."));
    EXPECT_EQ(manager.stop(), 0);  // would hang if the sleeping worker were not woken
    manager.dispatch.append(record("u1_1"));
    // The size would fall to 0 if a worker had survived stop().
    EXPECT_EQ(manager.dispatch.size(), 1u);  // no worker left to take it
}

// The time is a running maximum that starts at 0: offering -5 leaves 0, and 99 after 100 leaves
// 100.
TEST_F(SignalManagerTest, LastSignalTimeOnlyRises) {
    struct Step {
        int64_t offered;
        int64_t expected;
    };
    // The steps share one state, so their order matters. The last one offers the smallest value
    // against the largest, where a comparison by subtraction would overflow.
    const Step steps[] = {{-5, 0}, {0, 0}, {100, 100}, {99, 100}, {100, 100},
                          {INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MAX}};
    for (const Step& step : steps) {
        manager.serverTime.raise(step.offered);
        EXPECT_EQ(manager.serverTime.lastSignalTime(), step.expected) << step.offered;
    }
}

}  // namespace
}  // namespace kiv
