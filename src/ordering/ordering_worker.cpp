#include "ordering/ordering_worker.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/recv_queue.h"
#include "core/signal_config.h"
#include "core/signal_keys.h"
#include "history/history_query.h"
#include "host/kiv_log.h"
#include "inbound/dispatch_queue.h"
#include "inbound/signal_processing.h"
#include "ordering/budget_reports.h"
#include "ordering/ordering_state.h"
#include "ordering/road_intake.h"
#include "platform/platform.h"

namespace kiv {

void OrderingWorker::runOrderingWorker() {
    outagePending = false;
    outageStart = 0;
    while (running.load()) {
        if (!networkCheck()) return;
        runCycle();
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
void OrderingWorker::recoverAfterOutage() {
    KIV_LOG(kLogInfo, "duringTime larger than 10s,now do query area msg.");
    platform::sleepMs(kSettleDelayMs);
    history.getAreaMsg(recvQueue.takeAll());
}

void OrderingWorker::expireDuplicateWindow() {
    ordering.expireKeys(platform::localTimeMs(), kDuplicateWindowMs);
}

void OrderingWorker::orderIntake(SignalMsgQueue& intake) {
    SignalMsgQueue forHost;
    while (!intake.empty()) {
        SignalMsgPtr record = nextInOrder(intake);
        if (ordering.recvKeyMap.count(record->signalKey) != 0) {
            KIV_LOG(kLogInfo, "SignalKey " << record->signalKey << " repeated,need to be removed.");
            continue;  // the record is deleted here
        }
        ordering.rememberKey(record->signalKey, platform::localTimeMs());
        handOn(std::move(record), forHost);
        if (forHost.size() >= kDispatchBatch) {
            waitForDispatchRoom();
            dispatchQueue.appendAll(forHost);
        }
    }
    dispatchQueue.appendAll(forHost);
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
    if (int64_t{seq} - last <= 1) {
        known = seq;
        return takeFront();
    }
    int32_t from = last + 1;
    if (SignalMsgPtr filler = ordering.otherRoadCache.takeOtherRoadMsg(sender, from, seq)) {
        known = from;
        return filler;  // the revealing record is looked at again next
    }
    KIV_LOG(kLogInfo, "AV road can't find msg,seq is between " << from << " and " << seq);
    return takeFront();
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

void OrderingWorker::handOn(SignalMsgPtr record, SignalMsgQueue& forHost) {
    record->charge.release();  // no longer held for ordering
    const bool consumed = record->parsed ? processor.onSelfDealParsed(*record->parsed)
                                         : processor.onSelfDealRecvMsg(record->content);
    if (consumed) return;  // deleted here
    record->parsed.reset();  // the host gets the text; a waiting record holds no more
    forHost.push_back(std::move(record));
}

}  // namespace kiv
