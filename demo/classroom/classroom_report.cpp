#include "demo/classroom/classroom_report.h"

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>

namespace classroom {
namespace {

using standin::SentSignal;
using standin::SignalKind;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// The other road's cache keeps this many copies per sender, the highest
// numbers seen.
constexpr int kCachedPerSender = 30;
// How long a signal may wait after its arrival before the ordering worker
// takes it: the stand-in's delivery and one poll, with room to spare for a
// loaded machine or a sanitizer's slowdown.
constexpr int64_t kOrderingSlackMs = 500;
// An outage this long ends in the settle delay (2 s) and an area query.
constexpr int64_t kOutageThresholdMs = 10000;
constexpr int64_t kRecoveryMs = 3000;
// A copy's arrival is stamped as the room hands it over, a moment before the
// library caches it: a copy counts as in time for a gap wait only this much
// before the wait's end.
constexpr int64_t kWaitEndSlackMs = 10;
constexpr size_t kKeysShown = 10;
// An answer counts as in time when the library took it in this long before
// the host got the give-up: the give-up is raised just after the resend
// worker's check, and on a loaded machine that thread may wait this long
// between the two.
constexpr int64_t kReceiptCheckSlackMs = 500;

int64_t firstOf(const std::vector<int64_t>& times) {
    return times.empty() ? kNever : *std::min_element(times.begin(), times.end());
}

// One sender's signals by number, with the time each first reached the
// library's ordering (service road or an area query).
struct SenderView {
    std::map<int, const SentSignal*> bySeq;
    std::map<int, int64_t> reachAt;
    std::map<int, int64_t> firstReachAbove;  // by seq: the earliest reach of any higher number
    // By seq: the earliest copy of any higher number, on either road; the
    // first such copy reveals the gap before it.
    std::map<int, int64_t> firstCopyAbove;
    int firstReachedSeq = 0;
    int highestHeard = 0;  // the highest number that reached the library on any road
    int64_t firstReachTime = kNever;

    void finish() {
        int64_t earliest = kNever;
        int64_t earliestCopy = kNever;
        for (auto it = bySeq.rbegin(); it != bySeq.rend(); ++it) {
            firstReachAbove[it->first] = earliest;
            firstCopyAbove[it->first] = earliestCopy;
            const auto reach = reachAt.find(it->first);
            if (reach != reachAt.end()) earliest = std::min(earliest, reach->second);
            earliestCopy = std::min({earliestCopy, firstOf(it->second->serviceArrivals),
                                     firstOf(it->second->otherArrivals)});
        }
    }
};

class Analysis {
public:
    Analysis(const standin::RoomLedger& ledger, const HostRecord& host, int64_t gapWaitMs)
        : ledger(ledger), host(host), gapWaitMs(gapWaitMs) {
        for (const standin::AreaQuery& query : ledger.areaQueries)
            for (const std::string& key : query.keys)
                queriedAt.emplace(key, query.atMs);  // the first query that held it
        for (const SentSignal& signal : ledger.signals) index(signal);
        for (auto& sender : senders) sender.second.finish();
        for (const Delivery& delivery : host.deliveries) {
            const std::string key = standin::ClassroomRoom::keyOf(delivery.sender, delivery.seq);
            ++receptions[key];
            firstDelivery.emplace(key, delivery.atMs);
        }
        findWitnesses();
    }

    void fill(ClassroomReport& report) {
        countRoads(report);
        countDeliveries(report);
        countLosses(report);
        countReceipts(report);
        report.areaQueries = static_cast<int64_t>(ledger.areaQueries.size());
        report.notificationsFired = ledger.notificationsFired;
        report.boundLines = host.boundLines;
        for (const char* event : {"signal_onHandReqNotifyCall", "signal_onCannelHandReqNotifyCallBack",
                                  "signal_onHandRespNotifyCallBack",
                                  "signal_onInviteAVRespNotifyCallBack"}) {
            const auto counted = host.eventCounts.find(event);
            if (counted != host.eventCounts.end()) report.notificationsRelayed += counted->second;
        }
    }

private:
    void index(const SentSignal& signal) {
        SenderView& view = senders[signal.sender];
        view.bySeq[signal.seq] = &signal;
        if (!signal.otherArrivals.empty() || !signal.serviceArrivals.empty() ||
            queryTime(signal) != kNever)
            view.highestHeard = std::max(view.highestHeard, signal.seq);
        const int64_t reach = std::min(firstOf(signal.serviceArrivals), queryTime(signal));
        if (reach == kNever) return;
        view.reachAt[signal.seq] = reach;
        if (reach < view.firstReachTime) {
            view.firstReachTime = reach;
            view.firstReachedSeq = signal.seq;
        }
    }

    int64_t queryTime(const SentSignal& signal) const {
        const auto found = queriedAt.find(standin::ClassroomRoom::keyOf(signal.sender, signal.seq));
        return found == queriedAt.end() ? kNever : found->second;
    }

    void countRoads(ClassroomReport& report) const {
        for (const SentSignal& signal : ledger.signals) {
            ++report.signalsSent;
            count(report.serviceRoad, signal.serviceArrivals.size());
            count(report.otherRoad, signal.otherArrivals.size());
        }
    }

    static void count(RoadReport& road, size_t arrivals) {
        if (arrivals == 0) ++road.lost;
        if (arrivals > 0) ++road.carried;
        if (arrivals > 1) ++road.duplicated;
    }

    void countDeliveries(ClassroomReport& report) const {
        // Per sender, the deliveries so far: number and time.
        std::unordered_map<std::string, std::map<int, int64_t>> handedOn;
        std::unordered_map<std::string, bool> seen;
        for (const Delivery& delivery : host.deliveries) {
            std::map<int, int64_t>& earlier = handedOn[delivery.sender];
            const auto higher = earlier.upper_bound(delivery.seq);
            if (higher != earlier.end()) {
                ++report.outOfOrder;
                int64_t firstHigher = kNever;
                for (auto it = higher; it != earlier.end(); ++it) firstHigher = std::min(firstHigher, it->second);
                // Its own copy came late (after a higher number went on, or
                // when the wait for it was over), or came while an outage
                // held the service road's arrivals back for the recovery.
                const int64_t arrival = serviceArrival(delivery);
                if (arrival >= firstHigher || arrival >= waitEndFor(delivery) ||
                    orderingDeferredAt(arrival))
                    ++report.outOfOrderLate;
            }
            earlier.emplace(delivery.seq, delivery.atMs);
            const std::string key = standin::ClassroomRoom::keyOf(delivery.sender, delivery.seq);
            if (seen[key]) continue;
            seen[key] = true;
            if (const SentSignal* signal = sentSignal(delivery.sender, delivery.seq)) {
                report.latenciesMs.push_back(delivery.atMs - signal->sentAtMs);
                report.timings.push_back(timingOf(*signal, delivery.atMs));
            }
        }
        for (const auto& received : receptions) {
            ++report.delivered;
            report.duplicatesDelivered += received.second - 1;
        }
    }

    static SignalTiming timingOf(const SentSignal& signal, int64_t deliveredAtMs) {
        const auto since = [&signal](const std::vector<int64_t>& arrivals) {
            const int64_t first = firstOf(arrivals);
            return first == kNever ? SignalTiming::kNoArrival : first - signal.sentAtMs;
        };
        SignalTiming timing;
        timing.serviceMs = since(signal.serviceArrivals);
        timing.otherMs = since(signal.otherArrivals);
        timing.hostMs = deliveredAtMs - signal.sentAtMs;
        timing.sender = signal.sender;
        timing.seq = signal.seq;
        timing.sentAtMs = signal.sentAtMs;
        return timing;
    }

    const SentSignal* sentSignal(const std::string& sender, int seq) const {
        const auto view = senders.find(sender);
        if (view == senders.end()) return nullptr;
        const auto signal = view->second.bySeq.find(seq);
        return signal == view->second.bySeq.end() ? nullptr : signal->second;
    }

    // When the gap wait that the first copy of a higher number began for
    // this signal was over, less the slack by which a copy's stamp comes
    // before the library takes it (as in the loss check). A copy stamped
    // later was late for the wait, though it may still come before that
    // higher number reaches the host. Never when no higher number came.
    int64_t waitEndFor(const Delivery& delivery) const {
        const auto sender = senders.find(delivery.sender);
        if (sender == senders.end()) return kNever;
        const auto reveal = sender->second.firstCopyAbove.find(delivery.seq);
        if (reveal == sender->second.firstCopyAbove.end() || reveal->second == kNever) return kNever;
        return reveal->second + std::max<int64_t>(0, gapWaitMs - kWaitEndSlackMs);
    }

    // When the signal's first service-road copy reached the library; never
    // when none did.
    int64_t serviceArrival(const Delivery& delivery) const {
        const SentSignal* signal = sentSignal(delivery.sender, delivery.seq);
        return signal ? firstOf(signal->serviceArrivals) : kNever;
    }

    void countLosses(ClassroomReport& report) {
        for (const SentSignal& signal : ledger.signals) {
            if (signal.kind != SignalKind::custom) continue;
            ++report.customSignals;
            const std::string key = standin::ClassroomRoom::keyOf(signal.sender, signal.seq);
            const bool byService = !signal.serviceArrivals.empty();
            const bool byQuery = queryTime(signal) != kNever;
            const bool byOther = !signal.otherArrivals.empty();
            if (receptions.count(key) != 0) {
                if (!byService && byQuery) ++report.recoveredByQuery;
                if (!byService && !byQuery && byOther) ++report.gapFills;
                continue;
            }
            countWhereLost(report, key, byService || byQuery || byOther, signal.storedByService);
            if (!byService && !byQuery && !byOther && signal.storedByService &&
                signal.seq > senders.at(signal.sender).highestHeard)
                ++report.lostStoredAfterLastHeard;
            if (byService || byQuery || (byOther && revealedInTime(signal))) {
                ++report.lostWithMeans;
                const char* route = byService ? "service" : byQuery ? "query" : "other";
                if (report.lostWithMeansKeys.size() < kKeysShown)
                    report.lostWithMeansKeys.push_back(key + "(" + route + ")");
            } else if (byOther) {
                ++report.lostPastRecovery;
            } else {
                ++report.lostCarriedByNeither;
            }
        }
    }

    static void countWhereLost(ClassroomReport& report, const std::string& key, bool held,
                               bool stored) {
        if (!held && !stored) {
            ++report.lostNowhere;
            return;
        }
        ++(held ? report.lostHeldByLibrary : report.lostStoredByService);
        if (report.lostHeldKeys.size() < kKeysShown)
            report.lostHeldKeys.push_back(key + (held ? "(held)" : "(stored)"));
    }

    // A copy that only the other road carried is handed on when the first
    // higher number of its sender to reach the ordering finds it cached,
    // or when it comes within the gap wait after that: that signal reveals
    // the gap, and the copy is the smallest filler in it. Later chances are
    // not counted on, since a higher filler may carry the sender's counter
    // past the copy. The copy must also still be among the sender's highest
    // cached numbers while that signal waits to be ordered, and above the
    // number the sender's ordering started from.
    bool revealedInTime(const SentSignal& signal) const {
        const SenderView& view = senders.at(signal.sender);
        if (view.firstReachTime == kNever || signal.seq <= view.firstReachedSeq) return false;
        const int64_t reveal = view.firstReachAbove.at(signal.seq);
        if (reveal == kNever) return false;
        const int64_t inTimeUntil = reveal + std::max<int64_t>(0, gapWaitMs - kWaitEndSlackMs);
        if (firstOf(signal.otherArrivals) >= inTimeUntil) return false;
        if (orderingDeferredAt(reveal)) return false;
        return higherCopiesCachedBefore(view, signal.seq, reveal + gapWaitMs + kOrderingSlackMs) <
               kCachedPerSender;
    }

    // While the network is down, and after a long outage until the area
    // query is merged, arrivals wait in the intake and the ordering takes
    // them later, in an order that depends on timing; other-road copies keep
    // coming meanwhile, and an outage ends every gap wait. No promise is
    // made for reveals in that time.
    bool orderingDeferredAt(int64_t time) const {
        for (const standin::Outage& outage : ledger.outages) {
            const int64_t end = outage.startMs + outage.lengthMs;
            const int64_t recovery = outage.lengthMs >= kOutageThresholdMs ? kRecoveryMs : kOrderingSlackMs;
            if (time >= outage.startMs - kOrderingSlackMs - gapWaitMs && time <= end + recovery)
                return true;
        }
        return false;
    }

    static int higherCopiesCachedBefore(const SenderView& view, int seq, int64_t time) {
        int cached = 0;
        for (auto it = view.bySeq.upper_bound(seq); it != view.bySeq.end(); ++it) {
            if (it->second->sentAtMs >= time) break;  // later ones cannot have arrived yet
            if (firstOf(it->second->otherArrivals) < time) ++cached;
        }
        return cached;
    }

    void countReceipts(ClassroomReport& report) const {
        std::unordered_map<std::string, const ReceiptResult*> results;
        for (const ReceiptResult& result : host.receiptResults) results.emplace(result.receiptId, &result);
        for (const standin::LocalSend& send : ledger.localSends) {
            ++report.receiptsRequested;
            const auto found = results.find(send.receiptId);
            if (found == results.end()) {
                ++report.receiptsUnresolved;
                continue;
            }
            const ReceiptResult& result = *found->second;
            report.slowestReceiptResultMs =
                std::max(report.slowestReceiptResultMs, result.atMs - send.firstSentAtMs);
            if (result.code == 0) {
                ++report.receiptsAcknowledged;
                continue;
            }
            ++report.receiptsReportedLost;
            if (!answeredInTime(send, result)) continue;
            ++report.receiptsLostAlthoughAnswered;
            if (report.receiptsLostAlthoughAnsweredTimes.size() < kKeysShown)
                report.receiptsLostAlthoughAnsweredTimes.push_back(receiptTimes(send));
        }
    }

    // "<id> to p1: sent at 503 (sends 3, answers 1), answer p1_7 sent at 528,
    // service road at 534, other road at 534; results -1 at 6995; the
    // library took the answer in by 560; outage 1500-13500": the room's
    // times, and every result the host got for it.
    std::string receiptTimes(const standin::LocalSend& send) const {
        const auto times = [](const std::vector<int64_t>& arrivals) {
            std::string text;
            for (const int64_t at : arrivals) text += (text.empty() ? "" : " ") + std::to_string(at);
            return text.empty() ? std::string("none") : text;
        };
        std::ostringstream out;
        out << send.receiptId << " to " << send.receiver << ": sent at " << send.firstSentAtMs
            << " (sends " << send.sends << ", answers " << send.answersSent << ")";
        for (const SentSignal& signal : ledger.signals) {
            if (signal.kind != SignalKind::receipt || signal.receiptId != send.receiptId) continue;
            out << ", answer " << standin::ClassroomRoom::keyOf(signal.sender, signal.seq)
                << " sent at " << signal.sentAtMs << ", service road at "
                << times(signal.serviceArrivals) << ", other road at " << times(signal.otherArrivals);
        }
        out << "; results";
        for (const ReceiptResult& result : host.receiptResults)
            if (result.receiptId == send.receiptId) out << " " << result.code << " at " << result.atMs;
        const int64_t takenIn = answerTakenInBy(send);
        out << "; the library took the answer in by "
            << (takenIn == kNever ? std::string("no later delivery") : std::to_string(takenIn));
        for (const standin::Outage& outage : ledger.outages)
            out << "; outage " << outage.startMs << "-" << outage.startMs + outage.lengthMs;
        return out.str();
    }

    // An answer the library had taken in well before the give-up. The
    // service road's intake is ordered first in, first out, so the answer
    // was taken in by the time the host got a signal that reached the
    // library after it on the service road alone; the library's ordering
    // may be seconds behind the roads on a loaded machine (ordering a
    // history reply, say), and then no such signal gets through either.
    bool answeredInTime(const standin::LocalSend& send, const ReceiptResult& result) const {
        const int64_t takenIn = answerTakenInBy(send);
        return takenIn != kNever && takenIn <= result.atMs - kReceiptCheckSlackMs;
    }

    // The first delivery of a signal that came after the answer on the
    // service road; kNever when none did, or no answer came.
    int64_t answerTakenInBy(const standin::LocalSend& send) const {
        if (send.firstAnswerArrivalMs < 0) return kNever;
        const auto later = std::upper_bound(
            witnesses.begin(), witnesses.end(), send.firstAnswerArrivalMs,
            [](int64_t arrival, const Witness& witness) { return arrival < witness.arrivalMs; });
        return later == witnesses.end() ? kNever : later->deliveredByMs;
    }

    // The signals whose delivery shows that the service road's intake was
    // taken in up to their arrival: none of them could have reached the
    // host earlier another way, from the other road's cache or a history
    // reply (which goes ahead of the intake). By arrival, each with the
    // earliest delivery of it and of those that arrived after it.
    void findWitnesses() {
        for (const SentSignal& signal : ledger.signals) {
            const auto delivered =
                firstDelivery.find(standin::ClassroomRoom::keyOf(signal.sender, signal.seq));
            if (signal.serviceArrivals.empty() || delivered == firstDelivery.end()) continue;
            const int64_t at = delivered->second;
            if (firstOf(signal.otherArrivals) <= at || queryTime(signal) <= at) continue;
            witnesses.push_back({firstOf(signal.serviceArrivals), at});
        }
        std::sort(witnesses.begin(), witnesses.end(),
                  [](const Witness& a, const Witness& b) { return a.arrivalMs < b.arrivalMs; });
        for (size_t i = witnesses.size(); i-- > 1;)
            witnesses[i - 1].deliveredByMs =
                std::min(witnesses[i - 1].deliveredByMs, witnesses[i].deliveredByMs);
    }

    struct Witness {
        int64_t arrivalMs;      // its first service-road copy at the library
        int64_t deliveredByMs;  // the host got it, or one that arrived after it, by then
    };

    const standin::RoomLedger& ledger;
    const HostRecord& host;
    const int64_t gapWaitMs;
    std::unordered_map<std::string, int64_t> queriedAt;
    std::unordered_map<std::string, SenderView> senders;
    std::unordered_map<std::string, int> receptions;
    std::unordered_map<std::string, int64_t> firstDelivery;  // by key: the host's first copy
    std::vector<Witness> witnesses;  // by arrival
};

}  // namespace

void addReport(ClassroomReport& total, const ClassroomReport& part) {
    const auto addRoad = [](RoadReport& to, const RoadReport& from) {
        to.carried += from.carried;
        to.lost += from.lost;
        to.duplicated += from.duplicated;
    };
    total.signalsSent += part.signalsSent;
    total.customSignals += part.customSignals;
    addRoad(total.serviceRoad, part.serviceRoad);
    addRoad(total.otherRoad, part.otherRoad);
    total.delivered += part.delivered;
    total.duplicatesDelivered += part.duplicatesDelivered;
    total.outOfOrder += part.outOfOrder;
    total.outOfOrderLate += part.outOfOrderLate;
    total.gapFills += part.gapFills;
    total.recoveredByQuery += part.recoveredByQuery;
    total.lostCarriedByNeither += part.lostCarriedByNeither;
    total.lostPastRecovery += part.lostPastRecovery;
    total.lostWithMeans += part.lostWithMeans;
    for (const std::string& key : part.lostWithMeansKeys)
        if (total.lostWithMeansKeys.size() < kKeysShown) total.lostWithMeansKeys.push_back(key);
    total.lostHeldByLibrary += part.lostHeldByLibrary;
    total.lostStoredByService += part.lostStoredByService;
    total.lostNowhere += part.lostNowhere;
    total.lostStoredAfterLastHeard += part.lostStoredAfterLastHeard;
    for (const std::string& key : part.lostHeldKeys)
        if (total.lostHeldKeys.size() < kKeysShown) total.lostHeldKeys.push_back(key);
    total.incidents.insert(total.incidents.end(), part.incidents.begin(), part.incidents.end());
    total.areaQueries += part.areaQueries;
    total.notificationsFired += part.notificationsFired;
    total.notificationsRelayed += part.notificationsRelayed;
    total.receiptsRequested += part.receiptsRequested;
    total.receiptsAcknowledged += part.receiptsAcknowledged;
    total.receiptsReportedLost += part.receiptsReportedLost;
    total.receiptsLostAlthoughAnswered += part.receiptsLostAlthoughAnswered;
    for (const std::string& times : part.receiptsLostAlthoughAnsweredTimes)
        if (total.receiptsLostAlthoughAnsweredTimes.size() < kKeysShown)
            total.receiptsLostAlthoughAnsweredTimes.push_back(times);
    total.receiptsUnresolved += part.receiptsUnresolved;
    total.slowestReceiptResultMs = std::max(total.slowestReceiptResultMs, part.slowestReceiptResultMs);
    total.latenciesMs.insert(total.latenciesMs.end(), part.latenciesMs.begin(), part.latenciesMs.end());
    total.timings.insert(total.timings.end(), part.timings.begin(), part.timings.end());
    total.boundLines.insert(total.boundLines.end(), part.boundLines.begin(), part.boundLines.end());
    // Every host of a room runs the library with the same wait.
    total.gapWaitMs = std::max(total.gapWaitMs, part.gapWaitMs);
}

int64_t SignalTiming::firstCopyMs() const {
    if (serviceMs == kNoArrival) return otherMs;
    if (otherMs == kNoArrival) return serviceMs;
    return std::min(serviceMs, otherMs);
}

int64_t latencyPercentileMs(const ClassroomReport& report, double share) {
    return percentileMs(report.latenciesMs, share);
}

int64_t carriedPercentileMs(const ClassroomReport& report, double share) {
    std::vector<int64_t> latencies;
    for (const SignalTiming& timing : report.timings)
        if (timing.carried()) latencies.push_back(timing.hostMs);
    return percentileMs(std::move(latencies), share);
}

int64_t firstCopyPercentileMs(const ClassroomReport& report, double share) {
    std::vector<int64_t> latencies;
    for (const SignalTiming& timing : report.timings)
        if (timing.carried()) latencies.push_back(timing.firstCopyMs());
    return percentileMs(std::move(latencies), share);
}

int64_t percentileMs(std::vector<int64_t> sorted, double share) {
    if (sorted.empty()) return 0;
    const size_t rank = std::min(sorted.size() - 1, static_cast<size_t>(share * static_cast<double>(sorted.size())));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
    return sorted[rank];
}

ClassroomReport buildReport(const standin::RoomLedger& ledger, const HostRecord& host,
                            int64_t gapWaitMs) {
    ClassroomReport report;
    report.gapWaitMs = gapWaitMs;
    Analysis(ledger, host, gapWaitMs).fill(report);
    return report;
}

std::string reportText(const ClassroomReport& r) {
    std::ostringstream out;
    out << "signals sent by the participants: " << r.signalsSent << " (" << r.customSignals
        << " custom signals for the host)\n"
        << "service road: carried " << r.serviceRoad.carried << ", lost " << r.serviceRoad.lost
        << ", duplicated " << r.serviceRoad.duplicated << "\n"
        << "other road:   carried " << r.otherRoad.carried << ", lost " << r.otherRoad.lost
        << ", duplicated " << r.otherRoad.duplicated << "\n"
        << "at the host:  delivered " << r.delivered << ", duplicates delivered "
        << r.duplicatesDelivered << ",\n"
        << "              out of their sender's order " << r.outOfOrder << " ("
        << r.outOfOrderLate << " whose own copy came late)\n"
        << "              latency from the send: median " << latencyPercentileMs(r, 0.5)
        << " ms, p99 " << latencyPercentileMs(r, 0.99) << " ms\n"
        << "              of those a road carried: median " << carriedPercentileMs(r, 0.5)
        << " ms, p99 " << carriedPercentileMs(r, 0.99) << " ms;\n"
        << "              their first copy: median " << firstCopyPercentileMs(r, 0.5)
        << " ms, p99 " << firstCopyPercentileMs(r, 0.99) << " ms\n"
        << "              (gap wait " << r.gapWaitMs << " ms)\n"
        << "              gap fills from the other road " << r.gapFills << ",\n"
        << "              recovered by the area query " << r.recoveredByQuery << " ("
        << r.areaQueries << " queries)\n"
        << "lost:         carried by neither road " << r.lostCarriedByNeither
        << ", past what the library\n"
        << "              can recover " << r.lostPastRecovery
        << ", although the library had them " << r.lostWithMeans << "\n"
        << "              held by the library " << r.lostHeldByLibrary
        << ", stored by the service " << r.lostStoredByService << ", nowhere " << r.lostNowhere
        << "\n"
        << "              stored, after their sender's last number heard "
        << r.lostStoredAfterLastHeard << "\n"
        << "receipts:     requested " << r.receiptsRequested << ", acknowledged "
        << r.receiptsAcknowledged << ", reported lost " << r.receiptsReportedLost << ",\n"
        << "              reported lost although answered " << r.receiptsLostAlthoughAnswered
        << ", unresolved " << r.receiptsUnresolved << ",\n"
        << "              slowest result " << r.slowestReceiptResultMs << " ms\n";
    for (const std::string& times : r.receiptsLostAlthoughAnsweredTimes)
        out << "  lost although answered: " << times << "\n";
    out << "notifications: fired " << r.notificationsFired << ", relayed to the host "
        << r.notificationsRelayed << "\n"
        << "memory bounds: " << (r.boundLines.empty() ? "none reached" : "reached") << "\n";
    for (const std::string& line : r.boundLines) out << "  " << line << "\n";
    for (const std::string& failure : r.failedParticipants)
        out << "failed:       " << failure << "\n";
    for (const std::string& incident : r.incidents) out << "incident:     " << incident << "\n";
    out << "guarantee:    " << (r.guaranteeHeld() ? "held" : "BROKEN");
    for (const std::string& key : r.lostWithMeansKeys) out << " " << key;
    out << "\n"
        << "lost nothing held or stored: " << (r.lostNothingHeld() ? "yes" : "NO");
    for (const std::string& key : r.lostHeldKeys) out << " " << key;
    out << "\n";
    return out.str();
}

Json::Value reportJson(const ClassroomReport& r) {
    const auto road = [](const RoadReport& road) {
        Json::Value value(Json::objectValue);
        value["carried"] = static_cast<Json::Int64>(road.carried);
        value["lost"] = static_cast<Json::Int64>(road.lost);
        value["duplicated"] = static_cast<Json::Int64>(road.duplicated);
        return value;
    };
    Json::Value out(Json::objectValue);
    out["signalsSent"] = static_cast<Json::Int64>(r.signalsSent);
    out["customSignals"] = static_cast<Json::Int64>(r.customSignals);
    out["serviceRoad"] = road(r.serviceRoad);
    out["otherRoad"] = road(r.otherRoad);
    Json::Value& host = out["host"];
    host["delivered"] = static_cast<Json::Int64>(r.delivered);
    host["duplicatesDelivered"] = static_cast<Json::Int64>(r.duplicatesDelivered);
    host["outOfOrder"] = static_cast<Json::Int64>(r.outOfOrder);
    host["outOfOrderLate"] = static_cast<Json::Int64>(r.outOfOrderLate);
    host["latencyMedianMs"] = static_cast<Json::Int64>(latencyPercentileMs(r, 0.5));
    host["latencyP99Ms"] = static_cast<Json::Int64>(latencyPercentileMs(r, 0.99));
    host["carriedLatencyMedianMs"] = static_cast<Json::Int64>(carriedPercentileMs(r, 0.5));
    host["carriedLatencyP99Ms"] = static_cast<Json::Int64>(carriedPercentileMs(r, 0.99));
    host["firstCopyMedianMs"] = static_cast<Json::Int64>(firstCopyPercentileMs(r, 0.5));
    host["firstCopyP99Ms"] = static_cast<Json::Int64>(firstCopyPercentileMs(r, 0.99));
    host["gapWaitMs"] = static_cast<Json::Int64>(r.gapWaitMs);
    host["gapFills"] = static_cast<Json::Int64>(r.gapFills);
    host["recoveredByQuery"] = static_cast<Json::Int64>(r.recoveredByQuery);
    host["areaQueries"] = static_cast<Json::Int64>(r.areaQueries);
    Json::Value& lost = out["lost"];
    lost["carriedByNeither"] = static_cast<Json::Int64>(r.lostCarriedByNeither);
    lost["pastRecovery"] = static_cast<Json::Int64>(r.lostPastRecovery);
    lost["withMeans"] = static_cast<Json::Int64>(r.lostWithMeans);
    for (const std::string& key : r.lostWithMeansKeys) lost["withMeansKeys"].append(key);
    lost["heldByLibrary"] = static_cast<Json::Int64>(r.lostHeldByLibrary);
    lost["storedByService"] = static_cast<Json::Int64>(r.lostStoredByService);
    lost["nowhere"] = static_cast<Json::Int64>(r.lostNowhere);
    lost["storedAfterLastHeard"] = static_cast<Json::Int64>(r.lostStoredAfterLastHeard);
    for (const std::string& key : r.lostHeldKeys) lost["heldKeys"].append(key);
    out["incidents"] = Json::Value(Json::arrayValue);
    for (const std::string& incident : r.incidents) out["incidents"].append(incident);
    Json::Value& receipts = out["receipts"];
    receipts["requested"] = static_cast<Json::Int64>(r.receiptsRequested);
    receipts["acknowledged"] = static_cast<Json::Int64>(r.receiptsAcknowledged);
    receipts["reportedLost"] = static_cast<Json::Int64>(r.receiptsReportedLost);
    receipts["lostAlthoughAnswered"] = static_cast<Json::Int64>(r.receiptsLostAlthoughAnswered);
    for (const std::string& times : r.receiptsLostAlthoughAnsweredTimes)
        receipts["lostAlthoughAnsweredTimes"].append(times);
    receipts["unresolved"] = static_cast<Json::Int64>(r.receiptsUnresolved);
    receipts["slowestResultMs"] = static_cast<Json::Int64>(r.slowestReceiptResultMs);
    out["notifications"]["fired"] = static_cast<Json::Int64>(r.notificationsFired);
    out["notifications"]["relayed"] = static_cast<Json::Int64>(r.notificationsRelayed);
    out["boundLines"] = Json::Value(Json::arrayValue);
    for (const std::string& line : r.boundLines) out["boundLines"].append(line);
    out["failedParticipants"] = Json::Value(Json::arrayValue);
    for (const std::string& failure : r.failedParticipants) out["failedParticipants"].append(failure);
    out["guaranteeHeld"] = r.guaranteeHeld();
    out["lostNothingHeld"] = r.lostNothingHeld();
    out["receiptsHeld"] = r.receiptsHeld();
    out["orderHeld"] = r.orderHeld();
    return out;
}

}  // namespace classroom
