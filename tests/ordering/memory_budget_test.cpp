// Each store that grows with what the network sends, driven past its
// budget: what it keeps, what goes, and the one line a burst.
#include "core/memory_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/recv_queue.h"
#include "core/signal_text_limit.h"
#include "core_fixture.h"
#include "base/entry_guard.h"
#include "inbound/dispatch_queue.h"
#include "manager/signal_manager.h"
#include "ordering/budget_reports.h"
#include "ordering/ordering_state.h"
#include "ordering/ordering_worker.h"
#include "platform/platform.h"
#include "signal_texts.h"

namespace kiv {
namespace {

using kivtest::paddedSignal;
using kivtest::receivedSignal;

SignalMsgPtr recordOf(const std::string& content) {
    SignalMsgPtr record(new SignalMsg());
    record->content = content;
    return record;
}

// The manager and the test clock outlive a test, so TearDown puts back what the tests below change
// in them. The manager stops first, as its worker uses the ordering state that is cleared next.
class Budgets : public kivtest::CoreFixture {
protected:
    void TearDown() override {
        manager.stop();
        manager.ordering.otherRoadCache.clear();
        manager.ordering.forgetKeys();
        platform::setTestClockFrozen(false);
        platform::setTestClockOffsetMs(0);
        CoreFixture::TearDown();
    }

    // The level-1 lines logged so far that start with prefix.
    std::vector<std::string> errorLines(const std::string& prefix) {
        std::vector<std::string> lines;
        for (const auto& line : host.logs())
            if (line.level == 1 && line.message.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line.message);
        return lines;
    }

    // Ends every open burst: the clock moves on past the quiet spell.
    void endBursts() {
        platform::setTestClockOffsetMs(platform::testClockOffsetMs() + kBudgetBurstQuietMs);
    }

    SignalManager& manager = SignalManager::instance();
};

TEST_F(Budgets, HeldSignalsPastTheBudgetLoseTheOldestQueuedWithOneLine) {
    const std::string text(100, 'x');
    const size_t charge = text.size() + 1 + budget::kRecordOverheadBytes;  // and a tag each
    RecvQueue queue(10 * charge);
    // The tags run 0 to 9 and then 0 to 4. Fifteen records against room for ten push out tags 0 to
    // 4 of the first round, which leaves 5 at the front.
    for (int i = 0; i < 15; ++i) queue.append(recordOf(text + std::to_string(i % 10)));
    EXPECT_EQ(queue.size(), 10u);
    EXPECT_EQ(queue.heldBytes(), 10 * charge);
    reportBudgetBursts(queue, manager.ordering);
    EXPECT_TRUE(errorLines("recvQueue").empty()) << "the burst is still going on";

    // Taking the records empties the queue but not its account: a charge lasts as long as its
    // record. With the ten still held by the caller, the next record finds the budget full and
    // nothing queued except itself to drop.
    SignalMsgQueue taken = queue.takeAll();
    EXPECT_EQ(taken.front()->content, text + "5") << "the five oldest went";
    EXPECT_EQ(queue.heldBytes(), 10 * charge) << "the worker's records still count";
    queue.append(recordOf(text + "!"));
    EXPECT_EQ(queue.size(), 0u) << "nothing older is queued, so the newcomer goes";
    // Popping destroys the record and hands back its charge, so nine charges plus the new one fit
    // again.
    taken.pop_front();
    queue.append(recordOf(text + "?"));
    EXPECT_EQ(queue.size(), 1u) << "a record the worker is done with makes room";

    endBursts();
    // Two calls, yet one line is expected: reporting a finished burst also closes it. The count of
    // 6 is the five dropped at first plus the newcomer marked "!".
    reportBudgetBursts(queue, manager.ordering);
    reportBudgetBursts(queue, manager.ordering);
    EXPECT_EQ(errorLines("recvQueue"),
              std::vector<std::string>{"recvQueue over its budget of " + std::to_string(10 * charge) +
                                       " bytes: dropped the 6 oldest held signals (" +
                                       std::to_string(6 * charge) + " bytes)."});
    // The worker's nine records and the queue's one still carry their charges, so both must go
    // before the account reaches zero.
    taken.clear();
    queue.clear();
    EXPECT_EQ(queue.heldBytes(), 0u) << "every charge is handed back";
}

// The service road's texts wait as texts and become records when taken;
// each is charged from the start what its record is, and the charge goes
// with it until the record is done with.
TEST_F(Budgets, QueuedTextsAreChargedAsTheirRecordsFromIntakeToTheEnd) {
    const std::string text(100, 'x');
    const size_t charge = text.size() + 1 + budget::kRecordOverheadBytes;
    RecvQueue queue(4 * charge);
    // Five entries of equal charge go into room for four: three texts, one ready-made record and
    // another text. The first text is dropped, and the order of arrival holds across both kinds.
    for (char tag : {'1', '2', '3'}) queue.appendText(text + tag);
    queue.append(recordOf(text + "r"));
    queue.appendText(text + "4");
    EXPECT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue.heldBytes(), 4 * charge);
    EXPECT_EQ(queue.dropped().lifetime(), (BurstTally::Totals{1, charge})) << "text 1 went";

    SignalMsgQueue taken = queue.takeAll();
    std::string order;
    for (const SignalMsgPtr& record : taken) order += record->content.back();
    EXPECT_EQ(order, "23r4");
    EXPECT_EQ(taken.front()->msgType, "custom");
    EXPECT_TRUE(taken.front()->keyFromContent) << "keyed when the worker reaches it";
    EXPECT_FALSE(taken[2]->keyFromContent) << "a record stays as it was queued";
    EXPECT_EQ(queue.heldBytes(), 4 * charge) << "the records taken still count";

    taken.pop_front();
    EXPECT_EQ(queue.heldBytes(), 3 * charge);
    // The three records come back with the charge they already carry. Together with text 5 that
    // makes four; charging them again on return would pass the budget and drop some of them.
    queue.putInFront(std::move(taken));
    queue.appendText(text + "5");
    EXPECT_EQ(queue.heldBytes(), 4 * charge);
    queue.clear();
    EXPECT_EQ(queue.heldBytes(), 0u) << "every charge is handed back";
}

TEST_F(Budgets, AnAreaResultPastTheHeldBudgetPushesOutTheOldestWaitingSignals) {
    const std::string text(100, 'x');
    const size_t charge = text.size() + 1 + budget::kRecordOverheadBytes;
    RecvQueue queue(6 * charge);
    queue.append(recordOf(text + "n"));  // arrived after the merge
    SignalMsgQueue result;
    SignalMsgQueue waiting;
    for (char tag : {'a', 'b', 'c'}) result.push_back(recordOf(text + tag));
    for (char tag : {'1', '2', '3', '4'}) waiting.push_back(recordOf(text + tag));
    // Eight records meet room for six. The result goes to the front but is not what gives way: of
    // the signals that waited, 1 and 2 are dropped as the oldest, and n stays because it came
    // last.
    queue.putInFront(std::move(result), std::move(waiting));
    std::string order;
    for (const SignalMsgPtr& record : queue.takeAll()) order += record->content.back();
    EXPECT_EQ(order, "abc34n") << "the result first, then the newest that waited";
    EXPECT_EQ(queue.dropped().lifetime(), (BurstTally::Totals{2, 2 * charge}));
}

TEST_F(Budgets, DispatchQueueHasRoomAgainOnlyOnceTheHostHasARecord) {
    const std::string text(100, 'x');
    DispatchQueue queue(2 * (text.size() + budget::kRecordOverheadBytes));
    SignalMsgQueue records;
    for (int i = 0; i < 3; ++i) records.push_back(recordOf(text));
    // The third record takes the queue past its budget of two. hasRoom then answers false, and it
    // is up to the producer to wait.
    queue.appendAll(records);
    EXPECT_FALSE(queue.hasRoom());
    SignalMsgQueue beingDelivered;
    queue.takeAll(beingDelivered);
    EXPECT_FALSE(queue.hasRoom()) << "records being delivered still count";
    // Charges follow the records out, as in the receive queue, so room returns when the delivered
    // ones are destroyed, not when they are taken.
    beingDelivered.clear();
    EXPECT_TRUE(queue.hasRoom());
    queue.clear();
    EXPECT_EQ(queue.bytes(), 0u);
}

// A host whose receive handler blocks. The gate opens at the end of the
// test, before the fixture stops the workers.
class BlockedReceiver {
public:
    BlockedReceiver() {
        // The gate is static and may have been left open by an earlier instance, so it is closed
        // again before the callback that reads it is installed.
        open = false;
        HostCallbacks::instance().notifyCallback.store(&notify);
    }
    ~BlockedReceiver() {
        // Opening under the lock means a waiter sees either the new value or the notification.
        // Later calls find the gate open and return at once.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }

private:
    static void KIV_CALL notify(const char* name, const char* payload, int zero1, int zero2) {
        // The event is recorded before the wait, so a signal counts as received while its handler
        // still blocks.
        kivtest::RecordingHost::notify(name, payload, zero1, zero2);
        if (std::string(name) != "signal_onReceiveSignalCallback") return;
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(60), [] { return open; });
    }

    // Static because the callback is a plain function pointer that carries no object.
    static std::mutex mutex;
    static std::condition_variable opened;
    static bool open;  // guarded by `mutex`
};
std::mutex BlockedReceiver::mutex;
std::condition_variable BlockedReceiver::opened;
bool BlockedReceiver::open = false;

// Waits for condition, looked at every millisecond, up to a deadline.
bool waitUntil(const std::function<bool()>& condition) {
    // Uses the real steady clock, as the tests freeze or move the platform's one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::sleepMs(1);
    }
    return true;
}

// How the signals reach the worker: of a subtype whose processing may call
// the host (each hands on what was accepted before it), plain ones in
// intakes too small to fill a batch (each handed on at the end of a cycle),
// or plain ones in one intake of them all (handed on several batches at a
// time).
struct DispatchFeed {
    const char* label;
    int subtype;
    // How many signals go in before the feeding loop waits for the intake to drain; SIZE_MAX means
    // the whole lot in one go.
    size_t perIntake;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its label instead of
// raw bytes.
void PrintTo(const DispatchFeed& feed, std::ostream* os) { *os << feed.label; }

class DispatchBudget : public Budgets, public ::testing::WithParamInterface<DispatchFeed> {};

TEST_P(DispatchBudget, AHostThatBlocksHoldsTheQueueWithinItsBudgetAndOneBatch) {
    const DispatchFeed& feed = GetParam();
    manager.config.ownUserId.store("me");
    BlockedReceiver receiver;
    manager.startWork(false);
    const size_t length = 16000;
    const size_t charge = length + budget::kRecordOverheadBytes;
    // A quarter more signals than the budget holds, so the queue would pass its budget if the
    // worker did not wait.
    const size_t signals = budget::kDispatchBudgetBytes / charge * 5 / 4;
    const std::string plain = R"("stype":0)";
    const auto waiting = [&] { return manager.orderingWorker.dispatchRoomWaits() > 0; };
    for (size_t seq = 1; seq <= signals;) {
        for (size_t i = 0; i < feed.perIntake && seq <= signals; ++i, ++seq) {
            std::string text = kivtest::paddedSignal("A", static_cast<int>(seq), length);
            // The padded text must spell the subtype exactly as plain does: if find had no match,
            // replace would throw.
            text.replace(text.find(plain), plain.size(), R"("stype":)" + std::to_string(feed.subtype));
            manager.intake.recvSignalRoadMsg(text.c_str());
        }
        if (!waiting()) {
            // Once the worker waits for room the intake stops draining, so an empty intake cannot
            // be the sole condition; the loop would run into the deadline.
            ASSERT_TRUE(waitUntil([&] { return manager.recv.size() == 0 || waiting(); }));
        }
    }
    // Until the worker waits for room, or every signal is in the queue.
    ASSERT_TRUE(waitUntil([&] { return waiting() || manager.dispatch.bytes() >= signals * charge; }));
    // The worker hands on whole batches, so the queue may pass its budget by the batch that finds
    // the last of the room, but not by a second one.
    EXPECT_LE(manager.dispatch.bytes(),
              budget::kDispatchBudgetBytes + OrderingWorker::kDispatchBatch * charge);
}

INSTANTIATE_TEST_SUITE_P(Feeds, DispatchBudget,
                         ::testing::Values(DispatchFeed{"SubtypeThatMayCallTheHost", 1001, SIZE_MAX},
                                           DispatchFeed{"SmallIntakes", 0, 10},
                                           DispatchFeed{"OneLongIntake", 0, SIZE_MAX}));

// What the host has had stays charged until it is freed, which the
// ordering worker does within a poll, also when nothing more comes.
TEST_F(Budgets, DeliveredSignalsAreFreedWithNothingMoreComing) {
    manager.config.ownUserId.store("me");
    manager.startWork(false);
    const size_t signals = 300;
    for (int seq = 1; seq <= static_cast<int>(signals); ++seq)
        manager.intake.recvSignalRoadMsg(paddedSignal("A", seq, 1000).c_str());
    ASSERT_TRUE(host.waitFor([&] {
        return host.eventsNamed("signal_onReceiveSignalCallback").size() == signals;
    }));
    // The host having had all 300 signals does not mean their records are gone, so the empty queue
    // is waited for separately.
    EXPECT_TRUE(waitUntil([&] { return manager.dispatch.bytes() == 0; }));
}

// After an outage the intake is the whole held budget: an allocation that
// fails while the window expires (its table shrinking) must not take it
// down with it. The cycle runs here as the thread runs it, guarded.
TEST_F(Budgets, AFailureWhileTheWindowExpiresLosesNoSignalOfTheIntake) {
    manager.config.ownUserId.store("me");
    for (int seq = 1; seq <= 500; ++seq)
        manager.intake.recvSignalRoadMsg(receivedSignal("A", seq).c_str());
    setTestFault(FaultStep::windowExpiry);
    // No worker is started: the cycle runs on the test's own thread, which makes the queue sizes
    // below exact. runGuarded catches the planted failure, and the log line is what proves it
    // happened.
    EXPECT_TRUE(runGuarded("test", [&] { manager.orderingWorker.runCycle(); }));
    EXPECT_EQ(manager.dispatch.size(), 500u);
    EXPECT_EQ(manager.recv.size(), 0u);
    EXPECT_EQ(errorLines("ordering worker dropped its work"),
              std::vector<std::string>{"ordering worker dropped its work: std::bad_alloc"});
}

TEST_F(Budgets, HeldSignalsHandedOnOrDroppedAsRepeatsLeaveTheBudget) {
    manager.config.ownUserId.store("me");
    manager.startWork(false);
    for (int seq : {1, 2, 2, 3})
        manager.intake.recvSignalRoadMsg(receivedSignal("A", seq).c_str());
    // Four signals go in and three are delivered, as A_2 comes twice. The account must still reach
    // zero, so the dropped repeat has to return its charge as well.
    ASSERT_TRUE(host.waitFor([&] { return host.eventsNamed("signal_onReceiveSignalCallback").size() == 3; }));
    ASSERT_TRUE(host.waitFor([&] { return manager.recv.heldBytes() == 0; }));
}

TEST_F(Budgets, OtherRoadCacheKeepsTheSendersHeardFromLatestWithinItsBytes) {
    // While the network is down the worker takes only the copies next in
    // their sender's order (these senders are new to it) or past their lead
    // (the clock is held).
    platform::setTestClockFrozen(true);
    manager.config.netWorkLive = false;
    manager.startWork(false);
    const int senders = 700;  // of one 64 KiB copy each: 46 MB against 32 MiB
    for (int i = 0; i < senders; ++i)
        manager.intake.recvOtherRoadMsg(
            paddedSignal("s" + std::to_string(i), 1, budget::kMaxSignalTextBytes).c_str());
    OtherRoadCache& cache = manager.ordering.otherRoadCache;
    EXPECT_LE(cache.bytes(), budget::kOtherRoadCacheBudgetBytes);
    // 32 MiB divided by 64 KiB is 512, and the overheads bring the number of copies kept somewhat
    // below that, hence the loose range.
    const size_t kept = cache.senderCount();
    EXPECT_GT(kept, 400u);
    EXPECT_LT(kept, 520u);
    EXPECT_TRUE(cache.contentsOf("s0").empty()) << "heard from longest ago";
    EXPECT_EQ(cache.contentsOf("s699").size(), 1u);
    // Senders arrive in the order of their numbers, so with 500 kept, for example, s200 would be
    // the oldest one still there.
    EXPECT_EQ(cache.contentsOf("s" + std::to_string(senders - kept)).size(), 1u)
        << "exactly the latest are kept";

    endBursts();
    // The running worker writes this line itself once the burst has ended. The clock is frozen, so
    // the burst would not end without the step before.
    ASSERT_TRUE(host.waitFor([&] { return !errorLines("otherRoadCache").empty(); }));
    const std::string evicted = std::to_string(senders - kept);
    EXPECT_EQ(errorLines("otherRoadCache"),
              std::vector<std::string>{
                  "otherRoadCache over its budget of 33554432 bytes or 4096 senders: evicted " +
                  evicted + " copies (" + std::to_string(cache.evicted().lifetime().bytes) +
                  " bytes) of the senders heard from longest ago."});
    // Put back by hand, because this class's TearDown does not reset it.
    manager.config.netWorkLive = true;
}

TEST_F(Budgets, OtherRoadCacheForgetsTheSenderNotHeardFromLongest) {
    // The limit that matters here is three senders, far from the byte budget. A fourth pushes out
    // a whole sender, which is why both copies of b go together.
    OtherRoadCache cache(budget::kOtherRoadCacheBudgetBytes, 3);
    const auto copy = [&cache](const std::string& sender, int seq) {
        cache.cacheOtherRoadMsg(sender, seq, recordOf(receivedSignal(sender, seq)));
    };
    copy("a", 1);
    copy("b", 1);
    copy("b", 2);
    copy("c", 1);
    copy("a", 2);  // a is heard again: b is now the one heard from longest ago
    copy("d", 1);
    EXPECT_EQ(cache.senders(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(cache.contentsOf("a").size(), 2u);
    EXPECT_EQ(cache.evicted().lifetime().items, 2u) << "both copies of b";
    int32_t from = 1;
    EXPECT_EQ(cache.takeOtherRoadMsg("b", from, 2), nullptr);
}

TEST_F(Budgets, OtherRoadCacheEvictsTheOldestSendersLowestCopiesFirst) {
    const std::string text = receivedSignal("x", 1);
    const size_t copyCharge =
        text.size() + budget::kRecordOverheadBytes + budget::kCopyArrivalOverheadBytes;
    const size_t senderCharge = 1 + budget::kSenderEntryOverheadBytes;
    // Two senders and four copies fit exactly. The fifth copy makes one go, and the byte budget
    // gives up single copies: o keeps 2 and 3 and stays in the cache.
    OtherRoadCache cache(2 * senderCharge + 4 * copyCharge);
    for (int seq = 1; seq <= 3; ++seq) cache.cacheOtherRoadMsg("o", seq, recordOf(text));
    for (int seq = 1; seq <= 2; ++seq) cache.cacheOtherRoadMsg("n", seq, recordOf(text));
    EXPECT_EQ(cache.contentsOf("o").begin()->first, 2) << "the oldest sender's lowest copy went";
    EXPECT_EQ(cache.contentsOf("n").size(), 2u);
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_EQ(cache.evicted().lifetime(), (BurstTally::Totals{1, copyCharge}));
}

TEST_F(Budgets, DuplicateWindowPastItsBudgetForgetsTheOldestKeysEarly) {
    const size_t keyCharge = KeyWindow::chargeOf("k_10");
    OrderingState state(10 * keyCharge);
    RecvQueue queue;
    // Keys k_10 to k_24 are equally long and so equally charged. Fifteen against room for ten
    // leave k_15 to k_24.
    for (int i = 10; i < 25; ++i) state.rememberKey("k_" + std::to_string(i), 1000 + i);
    EXPECT_EQ(state.recvKeyMap.size(), 10u);
    EXPECT_EQ(state.recvKeyMap.contents().begin()->first, "k_15");
    EXPECT_EQ(state.indexedKeys(), 10u);
    EXPECT_EQ(state.keyWindowBytes(), 10 * keyCharge);
    // At 31020 the key k_19, remembered at 1019, is 30001 old and goes; k_20 is exactly 30000 old
    // and stays. Keys k_15 to k_19 thus leave by age.
    state.expireKeys(1000 + 19 + 30001, 30000);  // the window's own expiry goes on as before
    EXPECT_EQ(state.recvKeyMap.size(), 5u);
    EXPECT_EQ(state.keyWindowBytes(), 5 * keyCharge);

    endBursts();
    reportBudgetBursts(queue, state);
    // Five and not ten: keys that left by age are not counted as forgotten early.
    EXPECT_EQ(errorLines("recvKeyMap"),
              std::vector<std::string>{"recvKeyMap over its budget of " +
                                       std::to_string(10 * keyCharge) +
                                       " bytes: forgot the 5 oldest keys before their 30 s."});
}

TEST_F(Budgets, CopiesAheadPastItsBudgetForgetsTheOldestKeysEarly) {
    const size_t keyCharge = CopiesAhead::chargeOf("k_10");
    OrderingState state;
    CopiesAhead copies(10 * keyCharge);
    for (int i = 10; i < 25; ++i) copies.note("k_" + std::to_string(i), 7, 1000 + i);
    EXPECT_EQ(copies.size(), 10u);
    EXPECT_FALSE(copies.holds("k_14"));
    EXPECT_TRUE(copies.isTwin("k_15", 7));
    EXPECT_FALSE(copies.isTwin("k_15", 8)) << "other actions: another signal";
    EXPECT_EQ(copies.bytes(), 10 * keyCharge);
    // k_19 is one past the keeping time and k_20 exactly at it, so k_15 to k_19 go and five
    // remain.
    copies.expire(1000 + 19 + CopiesAhead::kKeepMs + 1);  // its own age goes on as before
    EXPECT_EQ(copies.size(), 5u);
    EXPECT_EQ(copies.bytes(), 5 * keyCharge);

    // The line comes from the state's own store, at the library's budget.
    CopiesAhead& stored = state.copiesAhead;
    EXPECT_EQ(stored.budget(), budget::kCopiesAheadBudgetBytes);
    // Fills the store until not even a three-character key fits, so the longer "one_more" has to
    // push something out whatever the budget is.
    for (size_t i = 0; stored.bytes() + CopiesAhead::chargeOf("k_1") <= stored.budget(); ++i)
        stored.note("k_" + std::to_string(i), 1, 0);
    stored.note("one_more", 1, 0);
    endBursts();
    RecvQueue queue;
    reportBudgetBursts(queue, state);
    EXPECT_EQ(errorLines("copiesAhead").size(), 1u);
}

TEST_F(Budgets, SequenceMapPastItsBudgetForgetsTheSenderHeardFromLongestAgo) {
    const size_t senderCharge = 2 + budget::kSenderEntryOverheadBytes;
    OrderingState state(budget::kKeyWindowBudgetBytes, 3 * senderCharge);
    state.lastSeqMap.set("s1", 5);
    state.lastSeqMap.set("s2", 5);
    state.lastSeqMap.set("s3", 5);
    // lastFor returns the stored 5, not the 9 offered, and also marks s1 as heard from. That
    // leaves s2 the oldest when s4 needs a place.
    EXPECT_EQ(state.lastSeqMap.lastFor("s1", 9), 5) << "heard again, and not renumbered";
    state.lastSeqMap.set("s4", 1);
    EXPECT_EQ(state.lastSeqMap.count("s2"), 0u);
    EXPECT_EQ(state.lastSeqMap.size(), 3u);
    EXPECT_EQ(state.lastSeqMap.bytes(), 3 * senderCharge);
    // Asking for an unknown sender stores it with the number offered. The map is full, so this
    // pushes out s3, the second sender counted in the line below.
    EXPECT_EQ(state.lastSeqMap.lastFor("s2", 12), 12) << "a forgotten sender starts afresh";

    endBursts();
    RecvQueue queue;
    reportBudgetBursts(queue, state);
    EXPECT_EQ(errorLines("lastSeqMap"),
              std::vector<std::string>{"lastSeqMap over its budget of " +
                                       std::to_string(3 * senderCharge) +
                                       " bytes: forgot the 2 senders heard from longest ago."});
}

TEST_F(Budgets, TextsOverTheSizeLimitAreDroppedOnBothRoadsWithALine) {
    // One text of exactly the limit and one a byte longer, so the check is pinned to the boundary
    // itself.
    const std::string atLimit = paddedSignal("u", 1, budget::kMaxSignalTextBytes);
    const std::string overLimit = paddedSignal("u", 2, budget::kMaxSignalTextBytes + 1);
    manager.intake.recvSignalRoadMsg(atLimit.c_str());
    manager.intake.recvSignalRoadMsg(overLimit.c_str());
    EXPECT_EQ(manager.recv.size(), 1u);
    manager.recv.clear();
    manager.intake.recvOtherRoadMsg(atLimit.c_str());
    manager.intake.recvOtherRoadMsg(overLimit.c_str());
    EXPECT_EQ(manager.ordering.otherRoadCache.contentsOf("u").size(), 1u);
    size_t length = 0;
    EXPECT_TRUE(signalTextFits(atLimit.c_str(), "a test", length));
    EXPECT_EQ(length, atLimit.size()) << "the length that the copy takes";
    EXPECT_FALSE(signalTextFits(overLimit.c_str(), "a test", length));
    EXPECT_EQ(errorLines("Signal text"),
              (std::vector<std::string>{
                  "Signal text from the service road is over the limit of 65536 bytes, dropped.",
                  "Signal text from the other road is over the limit of 65536 bytes, dropped.",
                  "Signal text from a test is over the limit of 65536 bytes, dropped."}));
}

TEST_F(Budgets, HistoryRepliesLoseOnlyTheTextsOverTheSizeLimit) {
    Json::Value list(Json::arrayValue);
    list.append(receivedSignal("p", 1));
    list.append(paddedSignal("p", 2, budget::kMaxSignalTextBytes + 1));
    list.append(receivedSignal("p", 3));
    // The same page is prepared for both queries, as the mid result goes to the caller and the
    // area result into the receive queue.
    for (const char* query : {"mid", "area"})
        standin_pushQueryReply(query, true, 0, kivtest::pageReplyOf(list).c_str(), true);
    std::string mid;
    ASSERT_EQ(manager.history.getMidMsg(mid), 0);
    EXPECT_EQ(kivtest::parseJson(mid)[0].size(), 2u);
    ASSERT_EQ(manager.history.getAreaMsg({}), 0);
    std::vector<std::string> keys;
    for (const SignalMsgPtr& record : manager.recv.takeAll()) keys.push_back(record->signalKey);
    EXPECT_EQ(keys, (std::vector<std::string>{"p_1", "p_3"}));
    EXPECT_EQ(errorLines("Signal text").size(), 2u) << "one line per dropped text";
}

TEST_F(Budgets, HistoryQueryStopsPagingAtItsResultBudget) {
    // 3 000 stored signals of 12 KiB: pages of 6 MiB, each within the reply
    // buffer's ceiling, the sixth past the mid query's 32 MiB.
    const size_t textBytes = 12 * budget::kKiB;
    for (int seq = 1; seq <= 3000; ++seq)
        standin_addHistory(paddedSignal("p", seq, textBytes).c_str(), 1000 + seq);
    const size_t pageCharge = 500 * (textBytes + budget::kRecordOverheadBytes);
    // Guards the arithmetic: 500 texts of 12288 bytes are 6144000 bytes, so before overheads five
    // pages stay under 33554432 and six pass it. With other constants the expected page count
    // might no longer hold.
    ASSERT_LT(5 * pageCharge, budget::kMidResultBudgetBytes);
    ASSERT_GT(6 * pageCharge, budget::kMidResultBudgetBytes);
    std::string out;
    ASSERT_EQ(manager.history.getMidMsg(out), 0) << "what was collected is the result";
    EXPECT_EQ(kivtest::parseJson(out).size(), 5u);
    EXPECT_EQ(errorLines("getMidMsg"),
              std::vector<std::string>{"getMidMsg::QuerySignalling=>pageNum=6,result over its "
                                       "budget of 33554432 bytes, query ends."});
    standin_clearHistory();
}

}  // namespace
}  // namespace kiv
