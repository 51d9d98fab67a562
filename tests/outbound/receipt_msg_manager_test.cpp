// Receipt tracking with a recording resend function. The clock seam moves
// time; the workers' real passes (500 ms and 2000 ms) do the checks.
#include "outbound/receipt_msg_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_budget.h"
#include "core_fixture.h"
#include "outbound/stop_wait.h"
#include "platform/platform.h"

namespace kiv {
namespace {

// One call of the resend function, with its arguments copied so that a test can read them after
// the worker has moved on.
struct Resend {
    std::string base;
    std::string body;
    std::string method;
    int sendMode;
};

class Receipts : public kivtest::CoreFixture {
protected:
    void TearDown() override {
        // The manager goes first, while the mutex and vector its resend function uses still exist
        // and before the base fixture is torn down. The clock offset outlives the fixture, so it
        // is put back to 0 for the next test.
        receipts.reset();
        platform::setTestClockOffsetMs(0);
        CoreFixture::TearDown();
    }

    // Hands the manager a heap record that the fixture never deletes. The send time comes from the
    // same movable clock that advanceAndWait() shifts, so a record is due 2000 ms of that clock
    // later. The returned number identifies this one record for withdrawReceipt(), even when
    // several share an id.
    uint64_t track(const std::string& id, const std::string& base = "B", int sendMode = 1) {
        ReceiptRecord* record = new ReceiptRecord();
        record->receiptId = id;
        record->base = base;
        record->body = "[{\"kivReceiptId\":\"" + id + "\"}]";
        record->sendMode = sendMode;
        record->lastSendTime = platform::localTimeMs();
        return receipts->addPendingReceipt(record);
    }

    // Moves the clock by ms and waits until two more passes have run, so
    // that at least one full pass saw the new time.
    void advanceAndWait(int64_t ms) {
        // The step is added to the present offset, so calls add up: three steps of 2000 put the
        // clock 6000 ms ahead.
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + ms);
        // Read only after the clock has moved. Taken earlier, the count could include passes that
        // still saw the old time. A timeout in the next line fails the test but leaves only this
        // helper, so the test body runs on.
        const uint64_t start = receipts->resendPasses();
        ASSERT_TRUE(host.waitFor([&] { return receipts->resendPasses() >= start + 2; }));
    }

    // Copies the method names in call order under the lock, because a worker may be adding to the
    // vector at the same moment.
    std::vector<std::string> resendMethods() {
        std::lock_guard<std::mutex> lock(resendMutex);
        std::vector<std::string> methods;
        for (const Resend& resend : resends) methods.push_back(resend.method);
        return methods;
    }

    std::vector<std::string> resultPayloads() {
        std::vector<std::string> payloads;
        for (const auto& event : host.eventsNamed("onReceiptResult"))
            payloads.push_back(event.payload);
        return payloads;
    }

    std::mutex resendMutex;
    std::vector<Resend> resends;  // guarded by `resendMutex`
    int resendResult = 0;         // set before tracking starts
    // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex,
    // the vector and the result exist for as long as a worker can call the function below.
    std::unique_ptr<ReceiptMsgManager> receipts = std::make_unique<ReceiptMsgManager>(
        [this](const std::string& base, const std::string& body, const std::string& method,
               int sendMode) {
            std::lock_guard<std::mutex> lock(resendMutex);
            resends.push_back({base, body, method, sendMode});
            return resendResult;
        });
};

// The three checks of an unanswered record: the first two resend it as "id_1" and "id_2", and the
// third gives up with code -1 and drops it.
TEST_F(Receipts, UnansweredSignalIsResentTwiceWhenDueThenGivenUp) {
    // Real time runs on too, but a pass or two stays well short of 2000 ms.
    track("id");
    advanceAndWait(0);
    EXPECT_TRUE(resendMethods().empty()) << "not due before 2000 ms";
    advanceAndWait(2000);
    EXPECT_EQ(resendMethods(), std::vector<std::string>{"id_1"});
    // A resend starts a new wait of 2000 ms. Were the record still measured from its first send,
    // these passes would resend it again at once.
    advanceAndWait(0);
    EXPECT_EQ(resendMethods().size(), 1u);
    advanceAndWait(2000);
    EXPECT_EQ(resendMethods(), (std::vector<std::string>{"id_1", "id_2"}));
    EXPECT_TRUE(resultPayloads().empty());
    advanceAndWait(2000);
    EXPECT_EQ(resendMethods().size(), 2u);
    EXPECT_EQ(resultPayloads(),
              std::vector<std::string>{R"({"base":"B","body":"[{\"kivReceiptId\":\"id\"}]","code":-1})"});
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"receipt has more than 3 times try."});
    EXPECT_EQ(receipts->pendingCount(), 0u);
    // Held to the end of the test, so resendMethods() must not be called below this line: it locks
    // the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(resendMutex);
    EXPECT_EQ(resends[0].base, "B");
    EXPECT_EQ(resends[0].body, R"([{"kivReceiptId":"id"}])");
    EXPECT_EQ(resends[0].sendMode, 1);
}

TEST_F(Receipts, ReplyBeforeTheFirstCheckIsReportedOnceAndNothingIsResent) {
    track("id");
    // The result is expected directly after this call, with no wait for a pass in between.
    receipts->ackReceipt("id");
    EXPECT_EQ(resultPayloads(),
              std::vector<std::string>{R"({"base":"B","body":"[{\"kivReceiptId\":\"id\"}]","code":0})"});
    advanceAndWait(2000);
    EXPECT_EQ(receipts->pendingCount(), 0u);
    // Far beyond another wait of 2000 ms, so a record that was still tracked would have been
    // resent by now.
    advanceAndWait(6000);
    EXPECT_TRUE(resendMethods().empty());
    EXPECT_EQ(resultPayloads().size(), 1u);
}

TEST_F(Receipts, ReplyBetweenTheResendsStopsThem) {
    track("id");
    advanceAndWait(2000);
    ASSERT_EQ(resendMethods().size(), 1u);
    // The answer carries the original id, not the "id_1" that the resend used as its method.
    receipts->ackReceipt("id");
    advanceAndWait(2000);
    advanceAndWait(4000);
    EXPECT_EQ(resendMethods(), std::vector<std::string>{"id_1"});
    ASSERT_EQ(resultPayloads().size(), 1u);
    EXPECT_NE(resultPayloads()[0].find("\"code\":0"), std::string::npos);
}

// A host that resends on -1 would deliver the signal twice if an answer
// processed after the give-up (here by the host's -1 handler itself, before
// the pass unlinks the record) reported 0 as well.
ReceiptMsgManager* answeringManager = nullptr;

// A plain function pointer can't capture the fixture, hence the global manager. The event is
// recorded first, then the answer is fed back from inside the notification. Only a -1 payload
// triggers it, so a result with code 0 would be recorded without a further call.
void KIV_CALL answerOnGiveUp(const char* name, const char* payload, int zero1, int zero2) {
    kivtest::RecordingHost::notify(name, payload, zero1, zero2);
    if (std::string(payload).find("\"code\":-1") != std::string::npos)
        answeringManager->ackReceipt("id");
}

TEST_F(Receipts, AnswerAfterTheGiveUpRaisesNothing) {
    answeringManager = receipts.get();
    HostCallbacks::instance().notifyCallback.store(&answerOnGiveUp);
    track("id");
    // Two resends and the give-up; the callback answers during the third step.
    for (int check = 0; check < 3; ++check) advanceAndWait(2000);
    const std::vector<std::string> results = resultPayloads();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].find("\"code\":-1"), std::string::npos);
    receipts->ackReceipt("id");  // later still: the record is gone
    EXPECT_EQ(resultPayloads().size(), 1u);
}

TEST_F(Receipts, RefusedResendEndsTrackingSilently) {
    // With 10 instead of 0 from the resend function, the first resend is also the last: the record
    // goes away without a -1 event.
    resendResult = 10;
    track("id");
    advanceAndWait(2000);
    EXPECT_EQ(resendMethods(), std::vector<std::string>{"id_1"});
    EXPECT_EQ(receipts->pendingCount(), 0u);
    EXPECT_TRUE(host.events().empty());
}

// Both records have the same id, so only the number returned by track() can tell which one is
// withdrawn. The withdrawn one leaves the pending count at once, and the answer passes over it to
// the second record although it was added first.
TEST_F(Receipts, WithdrawnRecordTakesNoReplyAndEndsSilently) {
    const uint64_t refused = track("id", "refused");
    track("id", "sent");
    receipts->withdrawReceipt(refused);
    receipts->withdrawReceipt(refused + 100);  // no such record: nothing happens
    EXPECT_EQ(receipts->pendingCount(), 1u);
    receipts->ackReceipt("id");
    EXPECT_EQ(resultPayloads(),
              std::vector<std::string>{R"({"base":"sent","body":"[{\"kivReceiptId\":\"id\"}]","code":0})"});
    // Three steps, as many as an unanswered record needs to reach its give-up, so a wrongly kept
    // record would show up as a resend or a -1.
    advanceAndWait(2000);
    advanceAndWait(2000);
    advanceAndWait(2000);
    EXPECT_TRUE(resendMethods().empty());
    EXPECT_EQ(resultPayloads().size(), 1u) << "no -1 for the withdrawn record";
    EXPECT_EQ(receipts->pendingCount(), 0u);
}

// An empty id is tracked like another. One answer settles one record, the oldest; the second is
// then resent as "_1", the empty id plus its suffix, and stays pending.
TEST_F(Receipts, ReplyForTheSameIdAcknowledgesTheFirstRecordOnly) {
    track("", "first");
    track("", "second");
    receipts->ackReceipt("");
    receipts->ackReceipt("unknown");
    ASSERT_EQ(resultPayloads().size(), 1u);
    EXPECT_NE(resultPayloads()[0].find("\"base\":\"first\""), std::string::npos);
    advanceAndWait(2000);
    EXPECT_EQ(resendMethods(), std::vector<std::string>{"_1"});
    EXPECT_EQ(receipts->pendingCount(), 1u);
}

// The offsets are -60000, then -10000, then +10000. At the first two the send time lies in the
// future, so nothing is due; at the last about 10000 ms have passed, which makes one resend due,
// not several.
TEST_F(Receipts, ClockSetBackDelaysTheChecksAndSetForwardMakesThemDue) {
    track("id");
    advanceAndWait(-60000);
    advanceAndWait(50000);
    EXPECT_TRUE(resendMethods().empty()) << "the clock is still behind the send";
    advanceAndWait(20000);
    EXPECT_EQ(resendMethods(), std::vector<std::string>{"id_1"});
}

TEST_F(Receipts, ReceivedIdsAreRememberedForThirtySecondsThenForgotten) {
    // Asking also remembers: the first question for an id answers false and stores it, the second
    // answers true.
    EXPECT_FALSE(receipts->isReceiptRepeated("r"));
    EXPECT_TRUE(receipts->isReceiptRepeated("r"));
    EXPECT_FALSE(receipts->isReceiptRepeated("s"));
    const auto waitForPurge = [&] {
        const uint64_t start = receipts->purgePasses();
        // Two passes: the first may have read the clock before it moved.
        ASSERT_TRUE(host.waitFor([&] { return receipts->purgePasses() >= start + 2; }));
    };
    // Real time runs on too: two purge passes take about 4000 ms.
    platform::setTestClockOffsetMs(20000);
    waitForPurge();
    EXPECT_TRUE(receipts->isReceiptRepeated("r")) << "younger than 30000 ms";
    // The offset is absolute here, so "r" is now more than 30000 ms old. It was asked for again at
    // about 24000 ms, so its removal also shows that a repeat does not renew its age.
    platform::setTestClockOffsetMs(30001);
    waitForPurge();
    EXPECT_EQ(receipts->receivedCount(), 0u);
    EXPECT_FALSE(receipts->isReceiptRepeated("r"));
}

TEST_F(Receipts, ReceivedIdsPastTheBudgetForgetTheOldestEarlyWithOneLine) {
    // The 2 is the length of ids such as "r1". The budget below holds exactly three of them, so
    // "r4" pushes out "r1" and "r5" pushes out "r2".
    const size_t idCharge = 2 + budget::kReceiptIdOverheadBytes;
    receipts = std::make_unique<ReceiptMsgManager>(
        [](const std::string&, const std::string&, const std::string&, int) { return 0; },
        3 * idCharge);
    for (const char* id : {"r1", "r2", "r3", "r4", "r5"}) EXPECT_FALSE(receipts->isReceiptRepeated(id));
    EXPECT_EQ(receipts->receivedCount(), 3u);
    // Must come before the question for "r1": that one stores "r1" anew and pushes out "r3", the
    // third forgotten id in the log line.
    EXPECT_TRUE(receipts->isReceiptRepeated("r3"));
    EXPECT_FALSE(receipts->isReceiptRepeated("r1")) << "forgotten early: a repeat passes";
    EXPECT_TRUE(receipts->isReceiptRepeated("r5"));

    // The purge worker reports the burst once it has been quiet for a pass.
    platform::setTestClockOffsetMs(ReceiptMsgManager::kPurgePassMs);
    const uint64_t start = receipts->purgePasses();
    ASSERT_TRUE(host.waitFor([&] { return receipts->purgePasses() >= start + 2; }));
    std::vector<std::string> lines;
    // Replacing the fixture's manager above logged its destruction too; the level keeps that line
    // out of the comparison.
    for (const auto& line : host.logs())
        if (line.level == 1) lines.push_back(line.message);
    EXPECT_EQ(lines, std::vector<std::string>{"recvReceiptIds over its budget of " +
                                              std::to_string(3 * idCharge) +
                                              " bytes: forgot the 3 oldest receipt ids before "
                                              "their 10 s."});
}

TEST_F(Receipts, DestructionDropsPendingRecordsWithoutEvents) {
    track("a");
    track("b");
    // Both records are unanswered, yet no -1 is raised for them. TearDown() resets the pointer
    // again, which does nothing on null.
    receipts.reset();
    EXPECT_TRUE(host.events().empty());
    EXPECT_EQ(host.logMessages(), std::vector<std::string>{"~ReceiptMsgManager()"});
}

// wait() answers true when its time runs out and false once stopped. The stop is lasting, so it
// also ends waits that begin after it.
TEST(StopWait, TimesOutWhileRunningAndStopsForGood) {
    StopWait wait;
    EXPECT_TRUE(wait.wait(1));
    wait.stop();
    EXPECT_FALSE(wait.wait(60000));  // returns at once once stopped
}

TEST(StopWait, StopWakesAWaiter) {
    StopWait wait;
    bool result = true;
    // The stop may come before or after the thread starts waiting, and both orders must give
    // false, so no synchronisation is needed. The ten minutes keep a timeout from passing for a
    // wake-up.
    std::thread waiter([&] { result = wait.wait(600000); });
    wait.stop();
    // The join also makes it sound to read the result, which the thread writes without a lock.
    waiter.join();
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace kiv
