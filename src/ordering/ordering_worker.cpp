#include "ordering/ordering_worker.h"

#include <cstdlib>
#include <string>
#include <vector>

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
    while (running.load()) {
        bool networkUp = true;
        runGuarded("ordering worker", [&] {
            networkUp = networkCheck();
            if (networkUp) runCycle();
        });
        if (!networkUp) return;
        sleepOnePoll();
    }
}

void OrderingWorker::runCycle() {
    SignalMsgQueue intake = recvQueue.takeAll();
    expireDuplicateWindow();
    orderIntake(intake);
}

bool OrderingWorker::networkCheck() {
    while (!config.netWorkLive.load()) {
        if (!outagePending) {
            outageStart = platform::localTimeMs();
            outagePending = true;
        }
        sleepOnePoll();
        if (!running.load()) return false;
    }
    if (outagePending) {
        outagePending = false;
        const int64_t outage = platform::localTimeMs() - outageStart;
        if (outage >= kOutageThresholdMs) recoverAfterOutage();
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
// was held does not count against the window.
void OrderingWorker::recoverAfterOutage() {
    KIV_LOG(kLogInfo, "duringTime larger than 10s,now do query area msg.");
    platform::sleepMs(kSettleDelayMs);
    history.getAreaMsg(recvQueue.takeAll());
    ordering.delayKeys(platform::localTimeMs() - outageStart);
}

void OrderingWorker::expireDuplicateWindow() {
    ordering.expireKeys(platform::localTimeMs(), kDuplicateWindowMs);
}

void OrderingWorker::orderIntake(SignalMsgQueue& intake) {
    SignalMsgQueue forHost;
    while (!intake.empty()) {
        SignalMsgPtr record;
        const SignalMsg* front = intake.front().get();
        if (!runGuarded("ordering worker", [&] { record = nextInOrder(intake); })) {
            // The record that was being looked at is dropped, so that the
            // cycle goes on with the next.
            if (!intake.empty() && intake.front().get() == front) intake.pop_front();
            continue;
        }
        runGuarded("ordering worker", [&] { accept(std::move(record), forHost); });
    }
    dispatchQueue.appendAll(forHost);
}

void OrderingWorker::accept(SignalMsgPtr record, SignalMsgQueue& forHost) {
    if (ordering.recvKeyMap.count(record->signalKey) != 0) {
        KIV_LOG(kLogInfo, "SignalKey " << record->signalKey << " repeated,need to be removed.");
        return;  // the record is deleted here
    }
    ordering.rememberKey(record->signalKey, platform::localTimeMs());
    // A host handler that this record makes the worker call may block
    // (asking the user, say): what is accepted goes to the dispatch
    // worker first, so that it does not wait with it.
    if (!forHost.empty() && mayCallTheHost(*record)) dispatchQueue.appendAll(forHost);
    handOn(std::move(record), forHost);
    if (forHost.size() >= kDispatchBatch) {
        waitForDispatchRoom();
        dispatchQueue.appendAll(forHost);
    }
}

SignalMsgPtr OrderingWorker::nextInOrder(SignalMsgQueue& intake) {
    const auto takeFront = [&intake] {
        SignalMsgPtr front = std::move(intake.front());
        intake.pop_front();
        return front;
    };
    if (intake.front()->keyFromContent) keyFromContent(*intake.front(), reader);
    if (!ordering.otherRoadEnabled) return takeFront();
    const std::vector<std::string> pieces = splitString(intake.front()->signalKey, "_");
    if (pieces.size() != 2) return takeFront();
    const std::string& sender = pieces[0];
    const int32_t seq = static_cast<int32_t>(std::atol(pieces[1].c_str()));
    int32_t& known = ordering.lastSeqMap.lastFor(sender, seq);
    const int32_t last = known;
    if (serialDistance(last, seq) <= 1) {
        known = seq;
        return takeFront();
    }
    int32_t from = serialNext(last);
    if (SignalMsgPtr filler = takeGapFiller(sender, from, seq)) {
        known = from;
        return filler;  // the revealing record is looked at again next
    }
    KIV_LOG(kLogInfo, "AV road can't find msg,seq is between " << from << " and " << seq);
    return takeFront();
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
// the held budget, instead of in the dispatch queue.
void OrderingWorker::waitForDispatchRoom() {
    while (!dispatchQueue.hasRoom() && running.load()) sleepOnePoll();
}

void OrderingWorker::sleepOnePoll() {
    reportBudgetBursts(recvQueue, ordering);
    platform::sleepMs(kPollMs);
    ++polls_;
}

bool OrderingWorker::mayCallTheHost(const SignalMsg& record) const {
    // A record not parsed yet (from the other road or a query) is not
    // looked into here: it may.
    return record.parsed == nullptr || ReceivedSignalProcessor::mayRaiseOrSend(*record.parsed);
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
