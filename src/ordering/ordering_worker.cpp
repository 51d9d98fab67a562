#include "ordering/ordering_worker.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/entry_guard.h"
#include "base/kiv_log.h"
#include "core/recv_queue.h"
#include "core/server_time.h"
#include "core/signal_config.h"
#include "core/signal_keys.h"
#include "history/history_query.h"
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

int32_t serialPrevious(int32_t seq) {
    return static_cast<int32_t>(static_cast<uint32_t>(seq) - 1u);
}

namespace {

// True for a signal that one of the roads just brought; a history result
// tells nothing of when its sender was last heard from, or of how late a
// copy is.
bool cameOnARoad(const SignalMsg& record) { return !record.recovered || record.otherRoadCopy; }

}  // namespace

void OrderingWorker::runOrderingWorker() {
    startedAt = ordering.keyWindowNowMs();
    outagePending = false;
    outageStart = 0;
    history.abandonGapMsg();
    gapQueries.clear();
    silence.clear();
    heldSenders.clear();
    countHeld();
    while (running.load()) {
        bool networkUp = true;
        runGuarded("ordering worker", [&] {
            networkUp = networkCheck();
            if (networkUp) runCycle();
        });
        // Also when a recovery threw: the ids age again once it is over.
        if (!outagePending && !silence.open()) resumeReceiptAges(0);
        if (!networkUp) break;
        reportEndedBursts();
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
    recoverSilentServiceRoad();
    runGuarded("ordering worker", [this] { expireDuplicateWindow(); });
    const uint32_t takenAt = platform::tickCountMs();
    SignalMsgQueue intake = recvQueue.takeAll();
    orderIntake(intake, takenAt);
    // Whichever of a signal's two copies comes first goes on: the copies
    // that came meanwhile are ordered as the service road's signals are,
    // and those whose twin went on already are repeats.
    orderCachedCopies(0);
    askForGaps();
}

// The copies cached at least leadMs ago go on, the oldest first, as if the
// service road had brought them.
void OrderingWorker::orderCachedCopies(uint32_t leadMs) {
    SignalMsgQueue copies;
    const uint32_t takenAt = platform::tickCountMs();
    for (SignalMsgPtr& copy : ordering.otherRoadCache.takeCachedBefore(takenAt, leadMs)) {
        copy->recovered = true;
        copies.push_back(std::move(copy));
    }
    if (!copies.empty()) orderIntake(copies, takenAt);
}

// While the service road is down, the copies that are next in their
// sender's order go on, and with them the ones they make next; the others
// wait in the cache for the history to fill what is before them.
void OrderingWorker::orderNextCopies() {
    SignalMsgQueue next;
    const uint32_t takenAt = platform::tickCountMs();
    OtherRoadCache& cache = ordering.otherRoadCache;
    for (const std::string& sender : cache.senders()) {
        const SeqMap::SenderOrder* order = ordering.lastSeqMap.find(sender);
        if (order == nullptr) continue;
        // Past a gap given up, the order goes on after the last number
        // handed on past it.
        const bool pastGap =
            order->passedGap && serialDistance(order->last, order->passedGapThrough) > 0;
        int32_t wanted = serialNext(pastGap ? order->passedGapThrough : order->last);
        for (int32_t seq = wanted; SignalMsgPtr copy = cache.takeOtherRoadMsg(sender, seq, wanted);
             seq = wanted = serialNext(wanted)) {
            copy->recovered = true;
            next.push_back(std::move(copy));
        }
    }
    orderIntake(next, takenAt);
}

bool OrderingWorker::networkCheck() {
    while (!config.netWorkLive.load()) {
        if (!outagePending) {
            // Ends the waits at once: the service road's signals wait for
            // the recovery, and a wait must not hold them past it.
            endEveryWait();
            outageStart = ordering.keyWindowNowMs();
            outageSignalTime = serviceRoadTime > 0
                                   ? std::min(history.lastSignalTime(), serviceRoadTime)
                                   : history.lastSignalTime();
            // Gaps still to be asked for (those the waits just ended among
            // them) are asked with it: after a long outage the gap query
            // would no longer reach back to them.
            if (gapQueries.asks())
                outageSignalTime = std::min(
                    outageSignalTime,
                    std::max(gapQueries.startTime(), outageSignalTime - kGapLookbackLimitMs));
            // A silent service road is recovered by the outage's query.
            if (silence.open()) outageSignalTime = std::min(outageSignalTime, silence.startTime());
            outagePending = true;
            holdReceiptAges();
        }
        // The room goes on over the other road: its copies are ordered as
        // they come, those behind a gap after the lead, and the history
        // fills in after the outage what it missed.
        runGuarded("ordering worker", [&] {
            orderNextCopies();
            orderCachedCopies(kCopyLeadMs);
        });
        reportEndedBursts();
        sleepOnePoll(untilFirstWaitEnds());
        if (!running.load()) return false;
    }
    if (outagePending) {
        outagePending = false;
        recoverAfterOutage(ordering.keyWindowNowMs() - outageStart);
    }
    return true;
}

// After an outage of any length the queued signals are replaced by the
// service's history from the last signal time before the outage on (the
// other road's copies handed on meanwhile raised it). They are held back,
// not dropped: the query puts back those its result does not hold, or all
// of them when it fails. A long outage waits for the service to settle
// first.
//
// The query starts at the last signal time itself, since several signals
// may carry one time stamp, so its result repeats those of them handed on
// before the outage. Their keys must still be in the duplicate window when
// the result is ordered, however long the outage was: the time the worker
// was held does not count against the window. The receipt ids seen go on
// the same clock: the result may bring back a resend of a signal handed on
// before the outage, under a new number but with the same id.
void OrderingWorker::recoverAfterOutage(int64_t outageMs) {
    if (outageMs >= kOutageThresholdMs) {
        KIV_LOG(kLogInfo, "duringTime larger than 10s,now do query area msg.");
        platform::sleepMs(kSettleDelayMs);
    } else {
        KIV_LOG(kLogInfo, "network back after " << outageMs << " ms,now do query area msg.");
    }
    history.abandonGapMsg();
    if (history.getAreaMsg(recvQueue.takeAll(), outageSignalTime) != HistoryQuery::kAreaFailed)
        gapQueries.coveredAt(platform::tickCountMs());
    endHold(silence.open() ? std::min(outageStart, silenceHeldFrom) : outageStart);
}

// The history was asked: a silence is over, and the time delivery was
// held back from heldFrom on (window clock) does not count against the
// window, the keys of copies handed on, or the receipt ids.
void OrderingWorker::endHold(int64_t heldFrom) {
    silence.recovered(platform::tickCountMs());
    const int64_t heldMs = ordering.keyWindowNowMs() - heldFrom;
    ordering.delayKeys(heldMs);
    ordering.copiesAhead.delay(heldMs);
    resumeReceiptAges(heldMs);
}

// While the service road is silent the window keeps its keys, as in an
// outage: the recovery's result repeats what the other road brought
// meanwhile, however long ago.
void OrderingWorker::recoverSilentServiceRoad() {
    if (!silence.recoveryDue(platform::tickCountMs())) return;
    KIV_LOG(kLogInfo, "service road back after its silence,now do query area msg.");
    history.abandonGapMsg();
    history.getAreaMsg(recvQueue.takeAll(), silence.startTime());
    endHold(silenceHeldFrom);
}

// The sender's order, made the latest heard; isNew when it was not known.
SeqMap::SenderOrder& OrderingWorker::serviceRoadBrought(const std::string& sender, int32_t seq,
                                                        bool& isNew) {
    SeqMap::SenderOrder& order = ordering.lastSeqMap.orderOf(sender, seq, true, &isNew);
    if (silence.serviceRoadBrought(order, serviceRoadTime))
        KIV_LOG(kLogInfo, "The service road brings " << sender << "'s signals again.");
    return order;
}

void OrderingWorker::copyWentFirst(const std::string& sender, int32_t seq) {
    if (outagePending) return;  // the service road is known to be down
    SeqMap::SenderOrder& order = ordering.lastSeqMap.orderOf(sender, seq);
    const bool opens = !silence.open();
    if (!silence.copyWentFirst(order, platform::tickCountMs(), serviceRoadTime)) return;
    KIV_LOG(kLogInfo, "The service road brought none of "
                          << sender << "'s signals while the other road brought " << order.copiesAhead
                          << " of them first: taken as down until it brings them again.");
    if (!opens) return;
    silenceHeldFrom = ordering.keyWindowNowMs();
    holdReceiptAges();
}

void OrderingWorker::holdReceiptAges() {
    if (receiptAgesHeld) return;
    processor.holdReceiptAges();
    receiptAgesHeld = true;
}

void OrderingWorker::resumeReceiptAges(int64_t byMs) {
    if (!receiptAgesHeld) return;
    receiptAgesHeld = false;
    processor.resumeReceiptAges(byMs);
}

// The largest time of a signal the service road brought: the history
// holds what it missed after it. The last signal time is no such mark: the
// other road's copies and the history's results raise it too.
void OrderingWorker::noteServiceRoadTime(SignalMsg& record) {
    if (!record.parsed || !readSignalTime(*record.parsed->members.time, record.signalTime)) return;
    if (record.signalTime <= serviceRoadTime) return;
    serviceRoadTime = record.signalTime;
    serviceRoadTimeRoseAt = ordering.keyWindowNowMs();
}

// A gap's wait is for a copy still on its way. A revealing signal that came
// late itself shows that a copy of the missing one, sent before it, had as
// long to come: its wait starts that much earlier, by at most the whole
// wait. How late it came is the service road's largest time, moved on by
// the window's clock since it rose, less the signal's "t" and a poll; a
// history result or a copy held while the network is down tells nothing of
// that.
uint32_t OrderingWorker::waitStartOf(int64_t lateness) const {
    const uint32_t now = platform::tickCountMs();
    if (lateness <= 0) return now;
    return now - static_cast<uint32_t>(std::min<int64_t>(lateness, ordering.gapWaitMs.load()));
}

int64_t OrderingWorker::latenessOf(const SignalMsg& record) const {
    if (!cameOnARoad(record) || record.signalTime < 0 || serviceRoadTime == 0 || !config.netWorkLive.load())
        return 0;
    const int64_t serviceRoadNow =
        addToSignalTime(serviceRoadTime, ordering.keyWindowNowMs() - serviceRoadTimeRoseAt);
    // A signal that came on time may seem late by up to a poll: the worker
    // takes what came since its last poll at once.
    return serviceRoadNow - record.signalTime - kPollMs;
}

// The service's time now, as well as the worker can tell: the last signal
// time, moved on by how long ago (window clock) it last rose. When the
// room falls quiet the last signal time stands still while the window's
// clock runs on.
int64_t OrderingWorker::serviceTimeNow() {
    const int64_t signalTime = history.lastSignalTime();
    const int64_t now = ordering.keyWindowNowMs();
    if (signalTime != signalTimeSeen) {
        signalTimeSeen = signalTime;
        signalTimeSeenAt = now;
    }
    return addToSignalTime(signalTime, now - signalTimeSeenAt);
}

// One query, within the rate, for the numbers given up and for the senders
// gone quiet since the last query that reached the service's time now.
void OrderingWorker::askForGaps() {
    if (history.gapQueryRunning()) {
        askNextGapPage();
        return;
    }
    const int64_t serviceNow = serviceTimeNow();
    const uint32_t now = platform::tickCountMs();
    if (!gapQueries.mayAsk(now)) return;
    int64_t start = INT64_MAX;
    int64_t stop = INT64_MIN;
    const bool quiet = gapQueries.quietLookDue(now) &&
                       ordering.lastSeqMap.quietSenders(gapQueries.quietCovered(),
                                                        gapQueries.quietCoveredUntil(), now,
                                                        GapQueries::kQuietMs, start);
    if (!quiet && !gapQueries.due(now)) return;
    if (quiet) {
        start = start - GapQueries::kMarginMs;
        stop = addToSignalTime(serviceNow, GapQueries::kMarginMs);
    }
    if (gapQueries.asks()) {
        start = std::min(start, gapQueries.startTime());
        stop = std::max(stop, gapQueries.stopTime());
    }
    // The result is ordered like the area query's, so it must start late
    // enough that nothing in it left the duplicate window yet: a signal
    // stored that long ago was handed on no later than the window still
    // knows, unless its other-road copy went on before it was stored,
    // which the keys of copies handed on cover.
    start = std::max({start, serviceNow - kGapLookbackLimitMs, int64_t{0}});
    gapQueryCoversQuiet = quiet;
    gapQueries.asking(platform::tickCountMs());
    history.startGapMsg(start, stop);
    askNextGapPage();
}

// One page of the gap query a cycle: a reply of many pages (a lossy room at
// a high rate) would otherwise hold every sender's signals back for as long
// as all of them take.
void OrderingWorker::askNextGapPage() {
    const HistoryQuery::GapStep step =
        history.nextGapPage([this](const std::string& key) { gapQueries.take(key); });
    if (step == HistoryQuery::GapStep::morePages) return;
    const bool answered = step == HistoryQuery::GapStep::answered;
    gapQueries.asked(platform::tickCountMs(), answered, gapQueryCoversQuiet && answered);
}

// A sender first heard from with a number above 1 may have sent the ones
// before it since the worker started, lost on both roads: no later number
// of its own shows them as a gap. They are asked for as a time range, from
// the worker's start (at most the gap queries' reach back) to the signal.
void OrderingWorker::askBeforeFirstHeard(const SignalMsg& record, int32_t seq) {
    if (seq <= 1) return;
    const int64_t time = record.signalTime >= 0 ? record.signalTime : serviceTimeNow();
    const int64_t since = std::min(ordering.keyWindowNowMs() - startedAt, kGapLookbackLimitMs);
    gapQueries.addRange(time - std::max<int64_t>(since, 0), time, platform::tickCountMs());
}

void OrderingWorker::gapGivenUp(const std::string& sender, const SeqMap::SenderOrder& order,
                                int32_t from, int32_t to) {
    gapQueries.add(sender, from, to, order.signalTimeAtLast, history.lastSignalTime(),
                   platform::tickCountMs());
}

void OrderingWorker::expireDuplicateWindow() {
    if (silence.open()) return;  // kept for the recovery
    faultPoint(FaultStep::windowExpiry);
    const int64_t now = ordering.keyWindowNowMs();
    ordering.expireKeys(now, kDuplicateWindowMs);
    ordering.copiesAhead.expire(now);
}

void OrderingWorker::orderIntake(SignalMsgQueue& intake, uint32_t takenAt) {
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
                releaseHeld(forHost, false, now);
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
    // meanwhile has joined its held signals before a wait is given up; and
    // as of when the intake was taken, since a copy that came after that
    // is still in the queue: a cycle that ran long (the worker not given
    // the CPU, say) gives up no wait that copy would have filled.
    releaseHeld(forHost, false, takenAt);
    toDispatch(forHost);
    countHeld();  // after: a count of 0 means what was held is on its way
}

void OrderingWorker::accept(SignalMsgPtr record, SignalMsgQueue& forHost) {
    // The other road's copy of a signal handed on, or of a repeat, has done
    // its part: it would only be handed on again as a repeat.
    std::string sender;
    int32_t seq = 0;
    const bool keyed = splitSignalKey(record->signalKey, sender, seq);
    if (keyed) ordering.otherRoadCache.forget(sender, seq);
    const int64_t now = ordering.keyWindowNowMs();
    if (!ordering.enterKey(record->signalKey, now) || isTwinOfCopyAhead(*record)) {
        KIV_LOG(kLogInfo, "SignalKey " << record->signalKey << " repeated,need to be removed.");
        return;  // the record is deleted here
    }
    // The service may still bring this signal, however late: its key is
    // kept past the window.
    if (record->otherRoadCopy) {
        ordering.copiesAhead.note(record->signalKey, actionsHash(*record), now);
        if (keyed) copyWentFirst(sender, seq);
    }
    // Parsed here, once, after the window let it through: its processing
    // and the check below use the parse.
    if (!record->parsed) parseContent(*record, reader);
    if (record->late) {
        lateSignals_.fetch_add(1);
        KIV_LOG(kLogInfo, "SignalKey " << record->signalKey
                                       << " recovered after later numbers of its sender, handed on late.");
    }
    // A host handler that this record makes the worker call may block
    // (asking the user, say): what is accepted goes to the dispatch
    // worker first, so that it does not wait with it.
    if (!forHost.empty() && mayCallTheHost(*record)) toDispatch(forHost);
    handOn(std::move(record), forHost);
    if (forHost.size() >= kHandOverRecords) toDispatch(forHost);
}

SignalMsgPtr OrderingWorker::nextInOrder(SignalMsgQueue& intake) {
    const auto takeFront = [&intake] {
        SignalMsgPtr front = std::move(intake.front());
        intake.pop_front();
        return front;
    };
    const bool fromServiceRoad = intake.front()->keyFromContent;
    if (fromServiceRoad) {
        keyFromContent(*intake.front(), reader);
        noteServiceRoadTime(*intake.front());
    }
    if (!ordering.otherRoadEnabled) return takeFront();
    std::string sender;
    int32_t seq = 0;
    if (!splitSignalKey(intake.front()->signalKey, sender, seq)) return takeFront();
    const bool heard = cameOnARoad(*intake.front());
    // Looked up once for the service road's bookkeeping and the order step:
    // the entry stays where it is while this record is looked at.
    bool newSender = false;
    SeqMap::SenderOrder* senderOrder = nullptr;
    if (fromServiceRoad)
        senderOrder = &serviceRoadBrought(sender, seq, newSender);
    else
        newSender = heard && ordering.lastSeqMap.find(sender) == nullptr;
    if (heard && newSender) askBeforeFirstHeard(*intake.front(), seq);
    // A late twin of a copy handed on long ago leaves its sender's order
    // where it is; the duplicate check drops it.
    if (ordering.copiesAhead.holds(intake.front()->signalKey)) return takeFront();
    // A signal recovered after later numbers of its sender went on is
    // handed on late, once (the window drops it if it went on already),
    // and the sender's order goes on from where it is.
    if (intake.front()->recovered) {
        if (const SeqMap::SenderOrder* order = ordering.lastSeqMap.find(sender)) {
            const bool behind = serialDistance(order->last, seq) <= 0;
            intake.front()->late =
                behind || (order->passedGap && serialDistance(seq, order->passedGapThrough) > 0);
            if (behind) return takeFront();
        }
    }
    const auto hold = [&] {
        const int64_t lateness = latenessOf(*intake.front());
        // A copy the service road's time has passed already waits as the
        // service road's own signals do: its twin had its chance to come.
        const bool copyAhead = intake.front()->otherRoadCopy && lateness <= 0;
        holdBack(sender, {takeFront(), seq, waitStartOf(lateness), copyAhead});
        return nullptr;
    };
    // A sender with held signals keeps its order: the record joins them.
    // A repeat or an older number (at or below the sender's last) waits for
    // nothing they wait for: it goes at once, and the counter stays, so
    // that the held ones wait for no number handed on already.
    if (heldSenders.count(sender) != 0) {
        if (fromServiceRoad) serviceRoadShowed(sender, seq);
        if (serialDistance(ordering.lastSeqMap.lastFor(sender, seq), seq) <= 0) return takeFront();
        return hold();
    }
    SignalMsgPtr filler;
    switch (orderStep(sender, seq, heard, ordering.gapWaitMs.load() > 0, filler, senderOrder)) {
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
                                                    bool heard, bool mayWait, SignalMsgPtr& filler,
                                                    SeqMap::SenderOrder* known) {
    SeqMap::SenderOrder& order =
        known != nullptr ? *known : ordering.lastSeqMap.orderOf(sender, seq, heard);
    if (serialDistance(order.last, seq) <= 1) {
        order.last = seq;
        order.signalTimeAtLast = serviceRoadTime;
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
        // A filler past the first missing number gives up those before it.
        if (serialDistance(wanted, from) > 0) {
            KIV_LOG(kLogInfo, "AV road can't find msg,seq is between " << wanted << " and " << from);
            gapGivenUp(sender, order, wanted, serialPrevious(from));
        }
        order.last = from;
        order.signalTimeAtLast = serviceRoadTime;
        return OrderStep::handOnFiller;
    }
    if (mayWait) return OrderStep::wait;
    // One line per gap given up: a later signal that goes on past the
    // same gap is only counted, and the count logged once a burst ends.
    // The numbers not given up before are asked of the history.
    if (numbersWanted) {
        KIV_LOG(kLogInfo, "AV road can't find msg,seq is between " << wanted << " and " << seq);
        gapGivenUp(sender, order, wanted, serialPrevious(seq));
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

void OrderingWorker::releaseHeld(SignalMsgQueue& forHost, bool endWaits, uint32_t now) {
    for (auto sender = heldSenders.begin(); sender != heldSenders.end();) {
        HeldBackSignals& held = sender->second;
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

// The wait of a held signal runs from waitStartOf, on the tick count, whose
// 32-bit difference stays right across its wrap and which the wall clock
// being set does not move. It is signed: a signal held after the intake
// was taken has not begun its wait as of then.
SignalMsgPtr OrderingWorker::nextHeld(const std::string& sender, HeldBackSignals& held, uint32_t now,
                                      bool endWaits) {
    HeldBackSignal& front = held.front();
    const int32_t waited = static_cast<int32_t>(now - front.waitFrom);
    const bool mayWait = !endWaits && waited < static_cast<int32_t>(waitLengthOf(front));
    SignalMsgPtr filler;
    // Heard from when it came, not each time its wait is looked at.
    switch (orderStep(sender, front.seq, false, mayWait, filler)) {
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
    releaseHeld(forHost, true, platform::tickCountMs());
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
    while (!forHost.empty()) {
        while (!dispatchQueue.hasRoom() && running.load()) {
            ++dispatchRoomWaits_;
            reportEndedBursts();
            sleepOnePoll();
        }
        dispatchQueue.appendAll(forHost, kDispatchBatch);
    }
}

void OrderingWorker::reportEndedBursts() {
    reportBudgetBursts(recvQueue, ordering);
    BurstTally::Totals passed;
    if (pastGapsGivenUp.takeEnded(platform::tickCountMs(), kBudgetBurstQuietMs, passed))
        KIV_LOG(kLogInfo, "AV road can't find msg,still: " << passed.items
                              << " later signals went on past gaps logged before.");
}

void OrderingWorker::sleepOnePoll(uint32_t ms) {
    // What the host has had is destroyed here, on the thread that made
    // most of it (dispatch_queue.h); before the sleep, so that a wait for
    // room in the dispatch queue gets the room it frees.
    dispatchQueue.destroyDelivered();
    platform::sleepMs(ms);
    ++polls_;
}

// A wait is given up in the first cycle after its end: the worker sleeps
// no longer than until then, so that the wait overshoots by no poll.
uint32_t OrderingWorker::untilFirstWaitEnds() const {
    if (heldSenders.empty()) return kPollMs;
    const uint32_t now = platform::tickCountMs();
    uint32_t sleep = kPollMs;
    for (const auto& sender : heldSenders) {
        const HeldBackSignal& front = sender.second.front();
        const uint32_t wait = waitLengthOf(front);
        const uint32_t elapsed = now - front.waitFrom;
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
void OrderingWorker::holdBack(const std::string& sender, HeldBackSignal signal) {
    // A held signal costs its text and its record alone, which its charge
    // covers: the parse (several times the text) is made again when it goes.
    // A copy from the other road's cache is charged here.
    signal.record->parsed.reset();
    recvQueue.charge(*signal.record);
    HeldBackSignals& held = heldSenders[sender];
    const auto below = [](int32_t seq, const HeldBackSignal& other) {
        return serialDistance(seq, other.seq) > 0;
    };
    auto place = held.end();
    if (!held.empty() && below(signal.seq, held.back()))
        place = std::upper_bound(held.begin(), held.end(), signal.seq, below);
    // Inserted before a held one, it shares that one's wait, or keeps its
    // own if that started earlier.
    const uint32_t now = platform::tickCountMs();
    if (place != held.end() && now - place->waitFrom > now - signal.waitFrom)
        signal.waitFrom = place->waitFrom;
    // A copy waits for the service road to show its gap unless a number
    // above it that the service road brought shows it already.
    signal.awaitsServiceRoad =
        signal.awaitsServiceRoad && (place == held.end() || place->awaitsServiceRoad);
    held.insert(place, std::move(signal));
}

void OrderingWorker::serviceRoadShowed(const std::string& sender, int32_t seq) {
    const auto found = heldSenders.find(sender);
    if (found == heldSenders.end()) return;
    for (HeldBackSignal& held : found->second) {
        if (serialDistance(held.seq, seq) < 0) break;  // the numbers rise from the front
        held.awaitsServiceRoad = false;
    }
}

uint32_t OrderingWorker::waitLengthOf(const HeldBackSignal& signal) const {
    // No gap wait set means no wait at all, for either road.
    const uint32_t gapWait = ordering.gapWaitMs.load();
    if (gapWait == 0 || !signal.awaitsServiceRoad || !serviceRoadUp()) return gapWait;
    return std::max(gapWait, kCopyLeadMs);
}

bool OrderingWorker::serviceRoadUp() const {
    return config.netWorkLive.load() && !outagePending && !silence.open();
}

bool OrderingWorker::isTwinOfCopyAhead(SignalMsg& record) {
    return ordering.copiesAhead.holds(record.signalKey) &&
           ordering.copiesAhead.isTwin(record.signalKey, actionsHash(record));
}

// Parses the record where it is not yet: the processing then uses the parse.
size_t OrderingWorker::actionsHash(SignalMsg& record) {
    if (!record.parsed && !parseContent(record, reader)) return actionsHashOf(Json::Value());
    return actionsHashOf(*record.parsed->members.actions);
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
