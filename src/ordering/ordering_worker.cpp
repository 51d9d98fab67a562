#include "ordering/ordering_worker.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/recv_queue.h"
#include "core/signal_config.h"
#include "core/signal_keys.h"
#include "history/history_query.h"
#include "host/entry_guard.h"
#include "host/kiv_log.h"
#include "inbound/dispatch_queue.h"
#include "inbound/signal_processing.h"
#include "ordering/budget_reports.h"
#include "ordering/ordering_state.h"
#include "ordering/road_intake.h"
#include "platform/platform.h"

namespace kiv {

// Sequence numbers are compared as 32-bit serial numbers: the difference
// wraps, so a sender whose numbers run past INT32_MAX on to INT32_MIN stays
// in order. Computed unsigned, where wrapping is defined.
int32_t serialDistance(int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

int32_t serialNext(int32_t seq) {
    return static_cast<int32_t>(static_cast<uint32_t>(seq) + 1u);
}

void OrderingWorker::runOrderingWorker() {
    outagePending = false;
    outageStart = 0;
    heldSenders.clear();
    countHeld();
    while (running.load()) {
        bool networkUp = true;
        runGuarded("ordering worker", [&] {
            networkUp = networkCheck();
            if (networkUp) runCycle();
        });
        // Also when a recovery threw: the ids age again once it is over.
        if (!outagePending) resumeReceiptAges(0);
        if (!networkUp) break;
        sleepOnePoll(untilFirstWaitEnds());
    }
    resumeReceiptAges(0);
    heldSenders.clear();  // dropped with what the intake queue still holds
    countHeld();
}

// The window is expired before the intake is taken, and on its own: when
// it cannot have the smaller table it shrinks to (an allocation failed) it
// keeps the one it has, and the cycle goes on with no signal lost.
void OrderingWorker::runCycle() {
    runGuarded("ordering worker", [this] { expireDuplicateWindow(); });
    SignalMsgQueue intake = recvQueue.takeAll();
    orderIntake(intake);
}

bool OrderingWorker::networkCheck() {
    while (!config.netWorkLive.load()) {
        if (!outagePending) {
            // Ends the waits at once: no cycle runs until the network is
            // back, so none is left to end at the recovery.
            endEveryWait();
            outageStart = platform::localTimeMs();
            outagePending = true;
            holdReceiptAges();
        }
        sleepOnePoll();
        if (!running.load()) return false;
    }
    if (outagePending) {
        outagePending = false;
        const int64_t outage = platform::localTimeMs() - outageStart;
        if (outage >= kOutageThresholdMs) recoverAfterOutage();
        resumeReceiptAges(0);  // after a short outage they age on as they were
    }
    return true;
}

// After a long outage the queued signals are replaced by the service's
// history from the last signal time on. They are held back, not dropped:
// the query puts back those its result does not hold, or all of them when
// it fails.
//
// The query starts at the last signal time itself, since several signals
// may carry one time stamp, so its result repeats those of them handed on
// before the outage. Their keys must still be in the duplicate window when
// the result is ordered, however long the outage was: the time the worker
// was held does not count against the window. The receipt ids seen go on
// the same clock: the result may bring back a resend of a signal handed on
// before the outage, under a new number but with the same id.
void OrderingWorker::recoverAfterOutage() {
    KIV_LOG(kLogInfo, "duringTime larger than 10s,now do query area msg.");
    platform::sleepMs(kSettleDelayMs);
    history.getAreaMsg(recvQueue.takeAll());
    const int64_t heldMs = platform::localTimeMs() - outageStart;
    ordering.delayKeys(heldMs);
    resumeReceiptAges(heldMs);
}

void OrderingWorker::holdReceiptAges() {
    processor.holdReceiptAges();
    receiptAgesHeld = true;
}

void OrderingWorker::resumeReceiptAges(int64_t byMs) {
    if (!receiptAgesHeld) return;
    receiptAgesHeld = false;
    processor.resumeReceiptAges(byMs);
}

void OrderingWorker::expireDuplicateWindow() {
    faultPoint(FaultStep::windowExpiry);
    ordering.expireKeys(ordering.keyWindowNowMs(), kDuplicateWindowMs);
}

void OrderingWorker::orderIntake(SignalMsgQueue& intake) {
    SignalMsgQueue forHost;
    uint32_t lastRelease = platform::tickCountMs();
    size_t sinceLook = 0;
    while (!intake.empty()) {
        // A long intake (the held budget after an outage) takes longer than
        // a wait: the held signals whose wait ended go as it runs, once a
        // poll, so that they do not pile up behind the whole intake.
        if (++sinceLook == kDispatchBatch) {
            sinceLook = 0;
            const uint32_t now = platform::tickCountMs();
            if (!heldSenders.empty() && now - lastRelease >= kPollMs) {
                releaseHeld(forHost, false);
                lastRelease = now;
            }
        }
        SignalMsgPtr record;
        const SignalMsg* front = intake.front().get();
        if (!runGuarded("ordering worker", [&] { record = nextInOrder(intake); })) {
            // The record that was being looked at is dropped, so that the
            // cycle goes on with the next.
            if (!intake.empty() && intake.front().get() == front) intake.pop_front();
            continue;
        }
        if (record) runGuarded("ordering worker", [&] { accept(std::move(record), forHost); });
    }
    // After the intake, so that a late copy of a held sender that came
    // meanwhile has joined its held signals before a wait is given up.
    releaseHeld(forHost, false);
    toDispatch(forHost);
    countHeld();  // after: a count of 0 means what was held is on its way
}

void OrderingWorker::accept(SignalMsgPtr record, SignalMsgQueue& forHost) {
    if (!ordering.enterKey(record->signalKey, ordering.keyWindowNowMs())) {
        KIV_LOG(kLogInfo, "SignalKey " << record->signalKey << " repeated,need to be removed.");
        return;  // the record is deleted here
    }
    // A host handler that this record makes the worker call may block
    // (asking the user, say): what is accepted goes to the dispatch
    // worker first, so that it does not wait with it.
    if (!forHost.empty() && mayCallTheHost(*record)) toDispatch(forHost);
    handOn(std::move(record), forHost);
    if (forHost.size() >= kDispatchBatch) toDispatch(forHost);
}

SignalMsgPtr OrderingWorker::nextInOrder(SignalMsgQueue& intake) {
    const auto takeFront = [&intake] {
        SignalMsgPtr front = std::move(intake.front());
        intake.pop_front();
        return front;
    };
    if (intake.front()->keyFromContent) keyFromContent(*intake.front(), reader);
    if (!ordering.otherRoadEnabled) return takeFront();
    std::string sender;
    int32_t seq = 0;
    if (!splitSignalKey(intake.front()->signalKey, sender, seq)) return takeFront();
    const auto hold = [&] {
        holdBack(sender, {takeFront(), seq, platform::tickCountMs()});
        return nullptr;
    };
    // A sender with held signals keeps its order: the record joins them.
    // A repeat or an older number (at or below the sender's last) waits for
    // nothing they wait for: it goes at once, and the counter stays, so
    // that the held ones wait for no number handed on already.
    if (heldSenders.count(sender) != 0) {
        if (serialDistance(ordering.lastSeqMap.lastFor(sender, seq), seq) <= 0) return takeFront();
        return hold();
    }
    SignalMsgPtr filler;
    switch (orderStep(sender, seq, ordering.gapWaitMs.load() > 0, filler)) {
    case OrderStep::handOnFiller:
        return filler;  // the revealing record is looked at again next
    case OrderStep::wait:
        return hold();
    case OrderStep::handOnSignal:
        break;
    }
    return takeFront();
}

OrderingWorker::OrderStep OrderingWorker::orderStep(const std::string& sender, int32_t seq,
                                                    bool mayWait, SignalMsgPtr& filler) {
    SeqMap::SenderOrder& order = ordering.lastSeqMap.orderOf(sender, seq);
    if (serialDistance(order.last, seq) <= 1) {
        order.last = seq;
        return OrderStep::handOnSignal;
    }
    int32_t from = serialNext(order.last);
    // A given-up gap leaves the counter where it was; the numbers up to the
    // signal handed on past it are not waited for again.
    const bool pastGivenUp = order.passedGap && serialDistance(from, order.passedGapThrough) >= 0;
    const int32_t wanted = pastGivenUp ? serialNext(order.passedGapThrough) : from;
    // An older number moved the counter back: when every number from it up
    // to this one was handed on already, there is no gap, and no copy to
    // wait for.
    if (!pastGivenUp && firstNotHandedOn(sender, from, seq) == seq) {
        order.last = seq;
        return OrderStep::handOnSignal;
    }
    const bool numbersWanted = serialDistance(wanted, seq) > 0;
    mayWait = mayWait && numbersWanted;
    // While the wait runs, no copy above the lowest wanted number is taken:
    // it would carry the counter past the lower ones still on their way.
    filler = takeGapFiller(sender, from, mayWait ? wanted : seq);
    if (filler) {
        order.last = from;
        return OrderStep::handOnFiller;
    }
    if (mayWait) return OrderStep::wait;
    // One line per gap given up: a later signal that goes on past the
    // same gap is only counted, and the count logged once a burst ends.
    if (numbersWanted) {
        KIV_LOG(kLogInfo, "AV road can't find msg,seq is between " << wanted << " and " << seq);
    } else {
        pastGapsGivenUp.add(1, 0, platform::tickCountMs());
    }
    if (!order.passedGap || serialDistance(order.passedGapThrough, seq) > 0) {
        order.passedGapThrough = seq;
        order.passedGap = true;
    }
    return OrderStep::handOnSignal;
}

int32_t OrderingWorker::firstNotHandedOn(const std::string& sender, int32_t from, int32_t to) const {
    int32_t seq = from;
    for (size_t looked = 0; serialDistance(seq, to) > 0 && looked < kMostNumbersLookedUp; ++looked) {
        if (ordering.recvKeyMap.count(makeSignalKey(sender, seq)) == 0) break;
        seq = serialNext(seq);
    }
    return seq;
}

void OrderingWorker::releaseHeld(SignalMsgQueue& forHost, bool endWaits) {
    const uint32_t now = platform::tickCountMs();
    for (auto sender = heldSenders.begin(); sender != heldSenders.end();) {
        HeldSignals& held = sender->second;
        while (!held.empty()) {
            SignalMsgPtr record;
            const SignalMsg* front = held.front().record.get();
            if (!runGuarded("ordering worker",
                            [&] { record = nextHeld(sender->first, held, now, endWaits); })) {
                // As in the intake: the record looked at is dropped.
                if (!held.empty() && held.front().record.get() == front) held.pop_front();
                continue;
            }
            if (!record) break;  // still waiting for the copy
            runGuarded("ordering worker", [&] { accept(std::move(record), forHost); });
        }
        sender = held.empty() ? heldSenders.erase(sender) : std::next(sender);
    }
}

// The wait of a held signal runs from when the worker took it, on the tick
// count, whose 32-bit difference stays right across its wrap and which the
// wall clock being set does not move.
SignalMsgPtr OrderingWorker::nextHeld(const std::string& sender, HeldSignals& held, uint32_t now,
                                      bool endWaits) {
    HeldSignal& front = held.front();
    const bool mayWait = !endWaits && now - front.takenAt < ordering.gapWaitMs.load();
    SignalMsgPtr filler;
    switch (orderStep(sender, front.seq, mayWait, filler)) {
    case OrderStep::handOnFiller:
        return filler;
    case OrderStep::wait:
        return nullptr;
    case OrderStep::handOnSignal:
        break;
    }
    SignalMsgPtr record = std::move(front.record);
    held.pop_front();
    return record;
}

void OrderingWorker::endEveryWait() {
    if (heldSenders.empty()) return;
    SignalMsgQueue forHost;
    releaseHeld(forHost, true);
    toDispatch(forHost);
    countHeld();  // after: a count of 0 means what was held is on its way
}

void OrderingWorker::countHeld() {
    size_t count = 0;
    for (const auto& sender : heldSenders) count += sender.second.size();
    heldCount.store(count);
}

SignalMsgPtr OrderingWorker::takeGapFiller(const std::string& sender, int32_t& from, int32_t to) {
    if (from <= to) return ordering.otherRoadCache.takeOtherRoadMsg(sender, from, to);
    // The gap runs past INT32_MAX on to INT32_MIN: its first part first.
    OtherRoadCache& cache = ordering.otherRoadCache;
    if (SignalMsgPtr filler = cache.takeOtherRoadMsg(sender, from, INT32_MAX)) return filler;
    int32_t wrapped = INT32_MIN;
    SignalMsgPtr filler = cache.takeOtherRoadMsg(sender, wrapped, to);
    if (filler) from = wrapped;
    return filler;
}

// A host slow to return from its callback holds the signals back here, in
// the held budget, instead of in the dispatch queue: every hand-on waits,
// so the queue holds at most its budget and one batch.
void OrderingWorker::toDispatch(SignalMsgQueue& forHost) {
    if (forHost.empty()) return;
    while (!dispatchQueue.hasRoom() && running.load()) {
        ++dispatchRoomWaits_;
        sleepOnePoll();
    }
    dispatchQueue.appendAll(forHost);
}

void OrderingWorker::sleepOnePoll(uint32_t ms) {
    reportBudgetBursts(recvQueue, ordering);
    BurstTally::Totals passed;
    if (pastGapsGivenUp.takeEnded(platform::tickCountMs(), kBudgetBurstQuietMs, passed))
        KIV_LOG(kLogInfo, "AV road can't find msg,still: " << passed.items
                              << " later signals went on past gaps logged before.");
    platform::sleepMs(ms);
    ++polls_;
}

// A wait is given up in the first cycle after its end: the worker sleeps
// no longer than until then, so that the wait overshoots by no poll.
uint32_t OrderingWorker::untilFirstWaitEnds() const {
    if (heldSenders.empty()) return kPollMs;
    const uint32_t now = platform::tickCountMs();
    const uint32_t wait = ordering.gapWaitMs.load();
    uint32_t sleep = kPollMs;
    for (const auto& sender : heldSenders) {
        const uint32_t elapsed = now - sender.second.front().takenAt;
        const uint32_t left = elapsed < wait ? wait - elapsed : 0;
        if (left < sleep) sleep = left;
    }
    return sleep > 0 ? sleep : 1;
}

// A signal of a held sender (always above the sender's last number) goes
// behind its held signals, unless a higher number is held (it is a
// service-road copy that came late, into the gap or between held ones):
// then it goes before the first such number, sharing that one's wait, so
// that it fills the gap as a copy from the other road would. The held
// numbers thus rise from front to back, and the place is found by halving:
// a recovery brings thousands of a sender's signals in order behind one
// gap, and each goes behind at once.
void OrderingWorker::holdBack(const std::string& sender, HeldSignal signal) {
    // A held signal costs its text and its record alone, which its charge
    // covers: the parse (several times the text) is made again when it goes.
    signal.record->parsed.reset();
    HeldSignals& held = heldSenders[sender];
    const auto below = [](int32_t seq, const HeldSignal& other) {
        return serialDistance(seq, other.seq) > 0;
    };
    auto place = held.end();
    if (!held.empty() && below(signal.seq, held.back()))
        place = std::upper_bound(held.begin(), held.end(), signal.seq, below);
    if (place != held.end()) signal.takenAt = place->takenAt;
    held.insert(place, std::move(signal));
}

bool OrderingWorker::mayCallTheHost(const SignalMsg& record) const {
    // A record not parsed yet (from the other road or a query) is not
    // looked into here: it may.
    return record.parsed == nullptr ||
           ReceivedSignalProcessor::mayRaiseOrSend(record.parsed->members);
}

void OrderingWorker::handOn(SignalMsgPtr record, SignalMsgQueue& forHost) {
    faultPoint(FaultStep::orderingRecord);
    record->charge.release();  // no longer held for ordering
    const bool consumed = record->parsed ? processor.onSelfDealParsed(*record->parsed)
                                         : processor.onSelfDealRecvMsg(record->content);
    if (consumed) return;  // deleted here
    record->parsed.reset();  // the host gets the text; a waiting record holds no more
    forHost.push_back(std::move(record));
}

}  // namespace kiv
