// The ordering worker: turns the roads' raw feed into the ordered,
// de-duplicated feed for the rest of the library.
#ifndef KIV_ORDERING_ORDERING_WORKER_H
#define KIV_ORDERING_ORDERING_WORKER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "core/json_codec.h"
#include "core/memory_budget.h"
#include "core/signal_msg.h"
#include "ordering/gap_queries.h"
#include "ordering/seq_map.h"
#include "ordering/service_road_silence.h"

namespace kiv {

struct SignalConfig;
class DispatchQueue;
class HistoryQuery;
class RecvQueue;
class ReceivedSignalProcessor;
struct OrderingState;

// to - from as a 32-bit signed serial-number difference (wrapping, never
// overflowing), and the numbers after and before seq (INT32_MAX is followed
// by INT32_MIN).
int32_t serialDistance(int32_t from, int32_t to);
int32_t serialNext(int32_t seq);
int32_t serialPrevious(int32_t seq);

class OrderingWorker {
public:
    OrderingWorker(const std::atomic<bool>& running, const SignalConfig& config,
                   RecvQueue& recvQueue, OrderingState& ordering, DispatchQueue& dispatchQueue,
                   ReceivedSignalProcessor& processor, HistoryQuery& history)
        : running(running), config(config), recvQueue(recvQueue), ordering(ordering),
          dispatchQueue(dispatchQueue), processor(processor), history(history) {}

    static constexpr uint32_t kPollMs = 10;
    static constexpr int64_t kOutageThresholdMs = 10000;
    static constexpr uint32_t kSettleDelayMs = 2000;
    static constexpr int64_t kDuplicateWindowMs = 30000;
    // Signals for the host go to the dispatch queue in batches of at most
    // this many, each with one lock and each after waiting for room in the
    // queue's budget.
    static constexpr size_t kDispatchBatch = budget::kDispatchBatchRecords;
    // A long intake hands its signals on each time this many are ready, and
    // the rest at its end: a hand-over wakes the dispatch worker, which
    // delivers a batch in a fraction of the time this worker takes to order
    // it and is asleep again by the next, so each hand-over costs a wake-up.
    // Four batches at a time keep a high rate's intake (500 signals a poll
    // at 50 000 a second) to two wake-ups a poll, while its first signals
    // still reach the host as it goes, some 1.5 ms later at most. The
    // records are also handed on early, before one whose processing may
    // call the host, so that no accepted signal waits while a host handler
    // runs on this thread.
    static constexpr size_t kHandOverRecords = 4 * kDispatchBatch;
    // While the network is reported down, an other-road copy behind a gap
    // waits this long (tick count) in the cache for the history to fill the
    // gap after the outage before it goes on past it. Otherwise a copy goes
    // on as it comes, whichever of the two roads brought it first. With the
    // network up, a copy behind a gap that the service road has not shown
    // yet waits as long for the service road: the other road carries only
    // the signals addressed to this user, so the numbers of those addressed
    // to others are missing from it by design, and the service road brings
    // them a little later, out of a jitter that the gap wait is too short for.
    static constexpr uint32_t kCopyLeadMs = 1000;
    // A gap query asks no further back than this before the last signal
    // time: well inside the duplicate window, so that its result repeats
    // nothing that went on so long ago that the window forgot it.
    static constexpr int64_t kGapLookbackLimitMs = 20000;

    // Thread body: while `running` holds, waits out network outages and
    // runs one cycle over the intake every poll interval.
    void runOrderingWorker();

    // One cycle: everything queued is ordered, de-duplicated and handed on,
    // after the duplicate window forgot its old keys. The thread body runs
    // it once a poll; with the thread stopped a test may run it directly.
    void runCycle();

    // Poll intervals slept so far, for tests that wait for the worker to
    // have looked at the network flag again.
    uint64_t polls() const { return polls_.load(); }

    // Poll intervals slept waiting for room in the dispatch queue; any thread.
    uint64_t dispatchRoomWaits() const { return dispatchRoomWaits_.load(); }

    // The signals held back behind a gap, of every sender, as of the end
    // of the worker's last step; any thread.
    size_t heldBackSignals() const { return heldCount.load(); }

    // Recovered signals handed on after later numbers of their sender;
    // any thread.
    uint64_t lateSignals() const { return lateSignals_.load(); }

private:
    // A service-road signal held back behind a gap of its sender, with the
    // time (library clock) the worker took it: its wait runs from then.
    struct HeldBackSignal {
        SignalMsgPtr record;
        int32_t seq;
        uint32_t waitFrom;  // tick count: when the wait for the gap before it began
        // An other-road copy that came ahead of the service road, whose gap
        // the service road has not shown: past its gap wait it waits on for
        // the service road (up to kCopyLeadMs), until that brings its number
        // or a later one without the missing ones.
        bool awaitsServiceRoad = false;
    };
    // A sender's held signals, in the order they are to go: their numbers
    // rise from front to back.
    using HeldBackSignals = std::deque<HeldBackSignal>;
    // What one look at a sender's next signal decided.
    enum class OrderStep { handOnSignal, handOnFiller, wait };

    // False when the worker is to end; true when the network is up and the
    // cycle may run.
    bool networkCheck();
    void recoverAfterOutage(int64_t outageMs);
    // Orders the other road's copies that are next in their sender's order.
    void orderNextCopies();
    // Orders the copies cached at least leadMs ago.
    void orderCachedCopies(uint32_t leadMs);
    void noteServiceRoadTime(SignalMsg& record);
    // When the wait for the gap that a signal reveals starts (tick count),
    // given how late it came (latenessOf).
    uint32_t waitStartOf(int64_t lateness) const;
    // How far (ms) the service road's time is past the record's "t", less a
    // poll; 0 or less when it came on time or nothing tells.
    int64_t latenessOf(const SignalMsg& record) const;
    // The service road's silence: what each road brought of a sender, and
    // the area query once the service road brings a silent sender again.
    SeqMap::SenderOrder& serviceRoadBrought(const std::string& sender, int32_t seq, bool& isNew);
    void copyWentFirst(const std::string& sender, int32_t seq);
    void recoverSilentServiceRoad();
    void endHold(int64_t heldFrom);
    // Asks the history for the gaps neither road filled, when a query is due.
    void askForGaps();
    void askNextGapPage();
    int64_t serviceTimeNow();
    void askBeforeFirstHeard(const SignalMsg& record, int32_t seq);
    // Notes the numbers from..to of sender, just given up, for askForGaps.
    void gapGivenUp(const std::string& sender, const SeqMap::SenderOrder& order, int32_t from,
                    int32_t to);
    void recoverAfterOutage();
    // The received receipt ids age with the duplicate window: held from
    // the start of an outage, resumed at its end, moved on by what a long
    // one held the worker.
    void holdReceiptAges();
    void resumeReceiptAges(int64_t byMs);
    void expireDuplicateWindow();
    // Orders intake, taken at tick count takenAt: a wait ended by then is
    // given up at its end, one ended later in the next cycle.
    void orderIntake(SignalMsgQueue& intake, uint32_t takenAt);
    // The record to hand on next: the front record, or a gap filler from
    // the other road's cache that goes before it; null when the front
    // record joined its sender's held signals.
    SignalMsgPtr nextInOrder(SignalMsgQueue& intake);
    // The sender's signal seq against the sender's last number: in order,
    // a filler to hand on first, or (while mayWait) a gap to wait on. A
    // gap given up is logged as such. heard: the signal just came on a road.
    // known, where given, is the sender's order, entered or made the latest
    // heard already for this signal.
    OrderStep orderStep(const std::string& sender, int32_t seq, bool heard, bool mayWait,
                        SignalMsgPtr& filler, SeqMap::SenderOrder* known = nullptr);
    // Hands on what the held signals may now go with: fillers that came,
    // and the signals whose wait ended by tick count now (all of them when
    // endWaits).
    void releaseHeld(SignalMsgQueue& forHost, bool endWaits, uint32_t now);
    // The first number from `from` on, below `to`, whose key is not in the
    // duplicate window (to when all are), looking at no more than
    // kMostNumbersLookedUp of them.
    int32_t firstNotHandedOn(const std::string& sender, int32_t from, int32_t to) const;
    static constexpr size_t kMostNumbersLookedUp = 4096;
    SignalMsgPtr nextHeld(const std::string& sender, HeldBackSignals& held, uint32_t now,
                          bool endWaits);
    // Ends every wait at once and hands the held signals on.
    void endEveryWait();
    void countHeld();
    // takeOtherRoadMsg over the gap from..to in serial order, which may run
    // past INT32_MAX; from becomes the number of the filler taken.
    SignalMsgPtr takeGapFiller(const std::string& sender, int32_t& from, int32_t to);
    // The duplicate check, then the processing of a record handed on; a
    // record for the host joins forHost, and forHost goes to the dispatch
    // queue when it is full.
    void accept(SignalMsgPtr record, SignalMsgQueue& forHost);
    // True when the record is the service's twin (or another copy) of a
    // signal handed on from an other-road copy, which the window may have
    // forgotten.
    bool isTwinOfCopyAhead(SignalMsg& record);
    size_t actionsHash(SignalMsg& record);
    // True unless processing the record is known to raise no event and
    // send nothing; log lines aside.
    bool mayCallTheHost(const SignalMsg& record) const;
    // Offers the record to the processing; what is for the host joins
    // forHost.
    void handOn(SignalMsgPtr record, SignalMsgQueue& forHost);
    // Appends forHost to the dispatch queue once it has room.
    void toDispatch(SignalMsgQueue& forHost);
    // Once a poll in each of the worker's waits, before it sleeps: the
    // level-1 lines of the budget bursts that ended (reportBudgetBursts)
    // and the line of the signals that went on past gaps given up.
    void reportEndedBursts();
    void sleepOnePoll(uint32_t ms = kPollMs);
    uint32_t untilFirstWaitEnds() const;
    // How long a held signal at its sender's front waits in all.
    uint32_t waitLengthOf(const HeldBackSignal& signal) const;
    // True while the service road may still bring what a copy waits for:
    // the network is up and the service road not found silent.
    bool serviceRoadUp() const;
    void holdBack(const std::string& sender, HeldBackSignal signal);
    // The service road brought the sender's number seq: the held copies up
    // to it wait no longer for it, only for the rest of their gap wait.
    void serviceRoadShowed(const std::string& sender, int32_t seq);

    const std::atomic<bool>& running;
    const SignalConfig& config;
    RecvQueue& recvQueue;
    OrderingState& ordering;
    DispatchQueue& dispatchQueue;
    ReceivedSignalProcessor& processor;
    HistoryQuery& history;

    // Ordering worker only; start afresh with each thread start.
    int64_t startedAt = 0;  // window clock
    bool outagePending = false;
    // On the duplicate window's clock: the outage's length moves the
    // window's keys on, and a wall clock set during the outage must not.
    int64_t outageStart = 0;
    // The largest "t" the service road brought, and its value (or the last
    // signal time, when lower) when the outage began.
    int64_t serviceRoadTime = 0;
    int64_t outageSignalTime = 0;
    // When (window clock) serviceRoadTime last rose.
    int64_t serviceRoadTimeRoseAt = 0;
    // The last signal time as the worker last saw it change, and when
    // (window clock): what serviceTimeNow moves on from.
    int64_t signalTimeSeen = 0;
    int64_t signalTimeSeenAt = 0;
    GapQueries gapQueries;
    bool gapQueryCoversQuiet = false;  // the query in flight reaches the service's time now
    ServiceRoadSilence silence;
    // On the duplicate window's clock: when the silence opened.
    int64_t silenceHeldFrom = 0;
    bool receiptAgesHeld = false;
    std::atomic<uint64_t> polls_{0};
    std::atomic<uint64_t> dispatchRoomWaits_{0};
    JsonReader reader;  // ordering worker only
    // Per sender, its signals held back behind a gap, oldest first; a
    // sender is here only while it has some. They keep their charge to the
    // held-signal budget until they are handed on. Ordering worker only.
    std::map<std::string, HeldBackSignals> heldSenders;
    std::atomic<size_t> heldCount{0};  // written by the ordering worker
    std::atomic<uint64_t> lateSignals_{0};  // written by the ordering worker
    // The signals handed on past a gap given up before, by burst.
    BurstTally pastGapsGivenUp;
};

}  // namespace kiv

#endif
